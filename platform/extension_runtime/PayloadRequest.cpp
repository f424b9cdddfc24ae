#include "extension_runtime/PayloadRequest.h"

#include "extension_runtime/PayloadFile.h"
#include "foundation/RandomUUID.h"

bool readNotificationPayload(const std::string& path, NotificationPayload* payload,
                             std::string* fault) {
    std::string bytes;
    std::string why;
    if (readPayloadFile(path, &bytes, &why) && parseNotificationPayload(bytes, payload, &why)) {
        return true;
    }
    *fault = (path == "-" ? "standard input" : path) + ": " + why;
    return false;
}

Ref<UNNotificationRequest> notificationRequestWithPayload(const NotificationPayload& payload) {
    return UNNotificationRequest::requestWithIdentifier(
        NSString::stringWithUTF8String(randomUUIDString()), payload.content);
}
