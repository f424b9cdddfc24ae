#include "extension_runtime/NotificationPayload.h"

#include <variant>

#include "foundation/JSONObjects.h"
#include "foundation/NSNumber.h"

namespace {

bool isOne(const Ref<NSNumber>& number) {
    if (!number || std::holds_alternative<bool>(number->value())) return false;
    return number->doubleValue() == 1.0;
}

Ref<UNNotificationContent> contentWithPayload(const Ref<NSDictionary>& dictionary,
                                              const Ref<NSDictionary>& aps) {
    Ref<UNMutableNotificationContent> content = make<UNMutableNotificationContent>();
    content->setUserInfo(dictionary);
    Ref<NSObject> alert = aps->objectForKeyedSubscript("alert"_ns);
    if (Ref<NSString> body = ref_cast<NSString>(alert)) {
        content->setBody(body);
    } else if (Ref<NSDictionary> fields = ref_cast<NSDictionary>(alert)) {
        content->setTitle(ref_cast<NSString>(fields->objectForKeyedSubscript("title"_ns)));
        content->setSubtitle(ref_cast<NSString>(fields->objectForKeyedSubscript("subtitle"_ns)));
        content->setBody(ref_cast<NSString>(fields->objectForKeyedSubscript("body"_ns)));
    }
    return content->copy();
}

}  // namespace

bool parseNotificationPayload(std::string_view text, NotificationPayload* payload,
                              std::string* fault) {
    std::string parseFault;
    Ref<NSObject> object = JSONObjectWithText(text, &parseFault);
    if (!object) {
        *fault = "invalid JSON: " + parseFault;
        return false;
    }
    Ref<NSDictionary> dictionary = ref_cast<NSDictionary>(object);
    if (!dictionary) {
        *fault = "payload is not a JSON object";
        return false;
    }
    Ref<NSDictionary> aps = ref_cast<NSDictionary>(dictionary->objectForKeyedSubscript("aps"_ns));
    if (!aps) {
        *fault = "payload has no \"aps\" object";
        return false;
    }
    payload->dictionary = dictionary;
    payload->asksForMutableContent =
        isOne(ref_cast<NSNumber>(aps->objectForKeyedSubscript("mutable-content"_ns)));
    payload->content = contentWithPayload(dictionary, aps);
    return true;
}
