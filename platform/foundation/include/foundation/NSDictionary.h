#pragma once

#include <map>
#include <string>

#include "NSString.h"

OBJC_CLASS_DECLARE(NSDictionary);

// A map from texts to objects, each held by the map. Keys compare by their text.
class NSDictionary : public NSObject {
    OBJC_CLASS_INTERFACE(NSDictionary);

public:
    using Entries = std::map<std::string, Ref<NSObject>>;
    NSDictionary() = default;
    explicit NSDictionary(Entries entries) : entries_(std::move(entries)) {}

    static Ref<NSDictionary> dictionary() { return make<NSDictionary>(); }

    // dictionary[key]: the object under the key, or no object (also for no key).
    Ref<NSObject> objectForKeyedSubscript(const Ref<NSString>& key) const;
    std::size_t count() const { return entries_.size(); }
    const Entries& entries() const { return entries_; }

    std::string description() const override;

protected:
    Entries entries_;
};

OBJC_CLASS_DECLARE(NSMutableDictionary);

class NSMutableDictionary : public NSDictionary {
    OBJC_CLASS_INTERFACE(NSMutableDictionary);

public:
    using NSDictionary::NSDictionary;
    // Stores the object under the key; no object removes the key.
    void setObject(Ref<NSObject> object, const Ref<NSString>& key);
};
