#pragma once

#include "user_notifications/UNNotificationServiceExtension.h"

class NotificationService;
OBJC_CLASS_DECLARE(NotificationService);

// The extension's service class: it holds one request's content handler and content at a time.
class NotificationService : public UNNotificationServiceExtension {
    OBJC_CLASS_INTERFACE(NotificationService);

public:
    // The time-out entry: hands the stored content itself to the stored handler, when both are set.
    void serviceExtensionTimeWillExpire() override;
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
