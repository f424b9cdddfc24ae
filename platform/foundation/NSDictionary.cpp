#include "foundation/NSDictionary.h"

OBJC_CLASS_IMPLEMENTATION(NSDictionary, NSObject);
OBJC_CLASS_IMPLEMENTATION(NSMutableDictionary, NSDictionary);

Ref<NSObject> NSDictionary::objectForKeyedSubscript(const Ref<NSString>& key) const {
    if (!key) return nullptr;
    auto entry = entries_.find(key->string());
    return entry == entries_.end() ? nullptr : entry->second;
}

std::string NSDictionary::description() const {
    std::string text = "{";
    for (const auto& [key, object] : entries_) {
        text += text.size() > 1 ? "; " : "";
        text += key + " = " + (object ? object->description() : "(null)");
    }
    return text + "}";
}

void NSMutableDictionary::setObject(Ref<NSObject> object, const Ref<NSString>& key) {
    if (!key) return;
    if (object) {
        entries_[key->string()] = std::move(object);
    } else {
        entries_.erase(key->string());
    }
}
