#pragma once

#include "foundation/NSData.h"
#include "user_notifications/UNNotificationAttachment.h"
#include "user_notifications/UNNotificationServiceExtension.h"

OBJC_CLASS_DECLARE(NotificationService);

// The extension's service class: it holds one request's content handler and content at a time.
class NotificationService : public UNNotificationServiceExtension {
    OBJC_CLASS_INTERFACE(NotificationService);

public:
    // The request intake: keeps the handler and a mutable copy of the content, follows the payload
    // path "ab" → "att" → "url" and queues the attachment download on the main queue, or ends the
    // request through the exit operation with the reason.
    void didReceiveNotificationRequest(const Ref<UNNotificationRequest>& request,
                                       const UNNotificationContentHandler& contentHandler) override;
    // The time-out entry: hands the stored content itself to the stored handler, when both are set.
    void serviceExtensionTimeWillExpire() override;
    // The attachment file store: writes the data as the named file in the temporary directory and
    // makes an attachment of it under the same name; no object after a failed step, which is
    // logged.
    Ref<UNNotificationAttachment> save(const Ref<NSString>& name, const Ref<NSData>& data,
                                       const Ref<NSDictionary>& options);
    // The one early exit: completes the request with a copy of the stored content, and logs a
    // non-empty reason text.
    void exitGracefully(const Ref<NSString>& text);

    // The current request's content handler, or an empty one; stored as a copy of the block given.
    UNNotificationContentHandler contentHandler() const;
    void setContentHandler(const UNNotificationContentHandler& contentHandler);
    // The current request's content (the mutable copy that is edited and delivered), or no object.
    Ref<UNMutableNotificationContent> content() const;
    void setContent(const Ref<UNMutableNotificationContent>& content);

private:
    UNNotificationContentHandler contentHandler_;
    Ref<UNMutableNotificationContent> content_;
};
