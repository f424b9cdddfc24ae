/*
 * Supplies the default extension behaviour: the request's content goes to the handler unchanged, a
 * null request gives null content, and expiry does nothing.
 */
#include "user_notifications/UNNotificationServiceExtension.h"

OBJC_CLASS_IMPLEMENTATION(UNNotificationServiceExtension, NSObject);

void UNNotificationServiceExtension::didReceiveNotificationRequest(
    const Ref<UNNotificationRequest>& request, const UNNotificationContentHandler& contentHandler) {
    if (contentHandler) contentHandler(request ? request->content() : nullptr);
}

void UNNotificationServiceExtension::serviceExtensionTimeWillExpire() {
}
