#include "NotificationService.h"

#include "foundation/NSLog.h"

OBJC_REGISTERED_CLASS_IMPLEMENTATION(NotificationService, UNNotificationServiceExtension, nullptr)

void NotificationService::serviceExtensionTimeWillExpire() {
    if (!contentHandler()) return;
    if (!content()) return;
    contentHandler()(content());
}

void NotificationService::exitGracefully(const Ref<NSString>& text) {
    Ref<UNMutableNotificationContent> stored = content();
    Ref<UNMutableNotificationContent> copy = stored ? stored->mutableCopy() : nullptr;
    // The copy keeps its title and the reason goes to the log; an empty text means that the caller
    // has logged the reason already.
    if (text && !text->string().empty()) NSLog("%@"_ns, text);
    contentHandler()(copy);
}

UNNotificationContentHandler NotificationService::contentHandler() const {
    return contentHandler_;
}

void NotificationService::setContentHandler(const UNNotificationContentHandler& contentHandler) {
    contentHandler_ = contentHandler;
}

Ref<UNMutableNotificationContent> NotificationService::content() const {
    return content_;
}

void NotificationService::setContent(const Ref<UNMutableNotificationContent>& content) {
    content_ = content;
}
