#include "extension_runtime/NotificationPayload.h"

#include <variant>

#include "foundation/JSONObjects.h"
#include "foundation/NSNumber.h"

namespace {

Ref<NSDictionary> apsOf(const Ref<NSDictionary>& payload) {
    return payload ? ref_cast<NSDictionary>(payload->objectForKeyedSubscript("aps"_ns)) : nullptr;
}

bool isOne(const Ref<NSNumber>& number) {
    if (!number || std::holds_alternative<bool>(number->value())) return false;
    return number->doubleValue() == 1.0;
}

}  // namespace

Ref<NSDictionary> notificationPayloadWithText(std::string_view text, std::string* fault) {
    std::string parseFault;
    Ref<NSObject> object = JSONObjectWithText(text, &parseFault);
    if (!object) {
        *fault = "invalid JSON: " + parseFault;
        return nullptr;
    }
    Ref<NSDictionary> payload = ref_cast<NSDictionary>(object);
    if (!payload) {
        *fault = "payload is not a JSON object";
        return nullptr;
    }
    if (!apsOf(payload)) {
        *fault = "payload has no \"aps\" object";
        return nullptr;
    }
    return payload;
}

bool payloadAsksForMutableContent(const Ref<NSDictionary>& payload) {
    Ref<NSDictionary> aps = apsOf(payload);
    return aps && isOne(ref_cast<NSNumber>(aps->objectForKeyedSubscript("mutable-content"_ns)));
}

Ref<UNNotificationContent> notificationContentWithPayload(const Ref<NSDictionary>& payload) {
    Ref<UNMutableNotificationContent> content = make<UNMutableNotificationContent>();
    content->setUserInfo(payload);
    Ref<NSObject> alert =
        apsOf(payload) ? apsOf(payload)->objectForKeyedSubscript("alert"_ns) : nullptr;
    if (Ref<NSString> body = ref_cast<NSString>(alert)) {
        content->setBody(body);
    } else if (Ref<NSDictionary> fields = ref_cast<NSDictionary>(alert)) {
        content->setTitle(ref_cast<NSString>(fields->objectForKeyedSubscript("title"_ns)));
        content->setSubtitle(ref_cast<NSString>(fields->objectForKeyedSubscript("subtitle"_ns)));
        content->setBody(ref_cast<NSString>(fields->objectForKeyedSubscript("body"_ns)));
    }
    return content->copy();
}
