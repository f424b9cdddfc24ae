#pragma once

#include <atomic>
#include <string>
#include <type_traits>

#include "Ref.h"

class NSObject;

// The head of a class side: a table of class operations whose layout the interface named here
// declares, as a struct that derives from this one. The name is compared as text, so that an
// image and the host that loads it agree on an interface without sharing any symbol.
struct objc_class_side {
    const char* interface;
};

// A class object: constant data that the runtime reads; registering one runs no code.
struct objc_class {
    const char* name;
    const objc_class* superclass;
    // alloc + init: a new instance with one hold, or null for a class that is not made by name.
    NSObject* (*createInstance)();
    // The class side, or null for a class without class operations. Read it through
    // classSideFor, which checks its interface.
    const objc_class_side* classSide;

    bool isSubclassOfClass(const objc_class* other) const;
    // The class side when it follows the named interface, else null.
    const objc_class_side* classSideFor(const char* interface) const;
};
using Class = const objc_class*;

// A class of the platform is written with three macros, each used as a declaration that ends in
// ";", in this order:
//
//     OBJC_CLASS_DECLARE(X);              // before the class: declares X and its class object
//     class X : public Super {
//         OBJC_CLASS_INTERFACE(X);        // first in the body: the class object accessors
//     public:
//         ...
//     };
//     OBJC_CLASS_IMPLEMENTATION(X, Super);  // in one source file: defines the class object
//
// The interface takes the class object's address, so the declaration comes before the class; the
// implementation names the superclass's class object, so Super's declaration is visible there. A
// class that the runtime makes by name uses OBJC_REGISTERED_CLASS_IMPLEMENTATION(X, Super, side);
// instead of OBJC_CLASS_IMPLEMENTATION.

#define OBJC_CLASS_DECLARE(cls) \
    class cls;                  \
    extern const objc_class cls##_objc_class

// Leaves the class body's access public.
#define OBJC_CLASS_INTERFACE(cls)          \
public:                                    \
    using ObjCClassType = cls;             \
    static constexpr Class classObject() { \
        return &cls##_objc_class;          \
    }                                      \
    Class objcClass() const override

// Defines a class's class object. Its superclass and class side are addresses, so the whole entry
// is constant data. The superclass is one of the class's C++ bases, so that an object of a kind is
// also an object of that C++ type (ref_cast relies on it).
#define OBJC_CLASS_OBJECT(cls, super, create, meta)                                 \
    static_assert(std::is_base_of_v<super, cls>, #super " is not a base of " #cls); \
    Class cls::objcClass() const {                                                  \
        return &cls##_objc_class;                                                   \
    }                                                                               \
    constinit const objc_class cls##_objc_class = {#cls, &super##_objc_class, create, meta}

#define OBJC_CLASS_IMPLEMENTATION(cls, super) OBJC_CLASS_OBJECT(cls, super, nullptr, nullptr)

// A class that the runtime makes by name (a principal class): its class object is also listed, as
// a constant pointer, in the "objc_classlist" section of the image that defines it, where the
// runtime finds it without any code of the image running.
#define OBJC_REGISTERED_CLASS_IMPLEMENTATION(cls, super, meta)                            \
    OBJC_CLASS_OBJECT(cls, super, &objc_createInstance<cls>, meta);                       \
    [[gnu::used,                                                                          \
      gnu::section("objc_classlist")]] constinit const Class cls##_objc_classlist_entry = \
        &cls##_objc_class

template <class T>
NSObject* objc_createInstance() {
    return new T();
}

OBJC_CLASS_DECLARE(NSObject);

// The root of the platform's reference-counted object model.
class NSObject {
public:
    using ObjCClassType = NSObject;

    NSObject() = default;
    NSObject(const NSObject&) = delete;
    NSObject& operator=(const NSObject&) = delete;
    virtual ~NSObject() = default;

    static constexpr Class classObject() { return &NSObject_objc_class; }
    virtual Class objcClass() const;
    // True when the object is an instance of the class or of one of its subclasses.
    bool isKindOfClass(Class cls) const;
    // What %@ prints.
    virtual std::string description() const;

    void retain() const;
    void release() const;
    // Hands one hold to the innermost autorelease pool of the calling thread.
    const NSObject* autorelease() const;
    long retainCount() const { return retainCount_.load(std::memory_order_relaxed); }

private:
    mutable std::atomic<long> retainCount_{1};
};
