// Principal classes that are not engines: one registered without a class side, and one whose
// class side follows another interface, though its first operation has the engine's signature.

#include <cstdio>

#include "EngineFramework.h"

OBJC_CLASS_DECLARE(NotAnEngine);

class NotAnEngine : public NSObject {
    OBJC_CLASS_INTERFACE(NotAnEngine);
};

OBJC_REGISTERED_CLASS_IMPLEMENTATION(NotAnEngine, NSObject, nullptr);

OBJC_CLASS_DECLARE(OtherInterfaceClass);

class OtherInterfaceClass : public NSObject {
    OBJC_CLASS_INTERFACE(OtherInterfaceClass);
};

namespace {

struct OtherClassMethods : objc_class_side {
    Ref<EngineFramework> (*sharedObject)();
};

Ref<EngineFramework> sharedObject() {
    std::puts("engine getInstance");  // reached only if the table were read as an engine's
    std::fflush(stdout);
    return nullptr;
}

constexpr OtherClassMethods kClassMethods{{"OtherClassMethods"}, &sharedObject};

}  // namespace

OBJC_REGISTERED_CLASS_IMPLEMENTATION(OtherInterfaceClass, NSObject, &kClassMethods);
