#pragma once

#include <cstddef>
#include <vector>

#include "runtime/NSObject.h"

OBJC_CLASS_DECLARE(NSArray);

// An ordered list of objects, each held by the list.
class NSArray : public NSObject {
    OBJC_CLASS_INTERFACE(NSArray);

public:
    NSArray() = default;
    explicit NSArray(std::vector<Ref<NSObject>> objects) : objects_(std::move(objects)) {}

    // The first `count` objects of the C array `objects`.
    static Ref<NSArray> arrayWithObjects(const Ref<NSObject>* objects, std::size_t count);
    static Ref<NSArray> array() { return make<NSArray>(); }

    std::size_t count() const { return objects_.size(); }
    // The object at the index; no object past the end.
    Ref<NSObject> objectAtIndex(std::size_t index) const;
    const std::vector<Ref<NSObject>>& objects() const { return objects_; }

    std::string description() const override;

protected:
    std::vector<Ref<NSObject>> objects_;
};

OBJC_CLASS_DECLARE(NSMutableArray);

class NSMutableArray : public NSArray {
    OBJC_CLASS_INTERFACE(NSMutableArray);

public:
    using NSArray::NSArray;
    void addObject(Ref<NSObject> object) { objects_.push_back(std::move(object)); }
};
