#include "foundation/NSArray.h"

OBJC_CLASS_IMPLEMENTATION(NSArray, NSObject);
OBJC_CLASS_IMPLEMENTATION(NSMutableArray, NSArray);

Ref<NSArray> NSArray::arrayWithObjects(const Ref<NSObject>* objects, std::size_t count) {
    return make<NSArray>(std::vector<Ref<NSObject>>(objects, objects + count));
}

Ref<NSObject> NSArray::objectAtIndex(std::size_t index) const {
    return index < objects_.size() ? objects_[index] : nullptr;
}

std::string NSArray::description() const {
    std::string text = "(";
    for (std::size_t i = 0; i < objects_.size(); ++i) {
        text += i ? ", " : "";
        text += objects_[i] ? objects_[i]->description() : "(null)";
    }
    return text + ")";
}
