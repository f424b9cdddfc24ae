/*
 * Answers class questions, prints objects and counts holds for the root class. Kind tests start
 * from the virtual objcClass(), so an override decides where the superclass walk begins. An object
 * is born with a count of one, and the release that drops the last hold deletes it.
 */
#include "runtime/NSObject.h"

#include <cstdio>
#include <cstring>

#include "runtime/AutoreleasePool.h"

constinit const objc_class NSObject_objc_class{"NSObject", nullptr, &objc_createInstance<NSObject>,
                                               nullptr};

bool objc_class::isSubclassOfClass(const objc_class* other) const {
    // The walk begins at this class itself, so a class counts as its own subclass.
    for (const objc_class* cls = this; cls; cls = cls->superclass) {
        if (cls == other) return true;
    }
    return false;
}

const objc_class_side* objc_class::classSideFor(const char* interface) const {
    if (!classSide || !classSide->interface || !interface) return nullptr;
    return std::strcmp(classSide->interface, interface) == 0 ? classSide : nullptr;
}

Class NSObject::objcClass() const {
    return &NSObject_objc_class;
}

bool NSObject::isKindOfClass(Class cls) const {
    return cls && objcClass()->isSubclassOfClass(cls);
}

std::string NSObject::description() const {
    char text[64];
    std::snprintf(text, sizeof text, "<%s: %p>", objcClass()->name, static_cast<const void*>(this));
    return text;
}

void NSObject::retain() const {
    retainCount_.fetch_add(1, std::memory_order_relaxed);
}

void NSObject::release() const {
    // fetch_sub returns the count before the subtraction, so 1 means the last hold is gone.
    if (retainCount_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

const NSObject* NSObject::autorelease() const {
    objc_autoreleasePoolAdd(this);
    return this;
}
