// An engine that calls a function that no image defines: a complete image for this machine that
// the loader refuses, as it binds every symbol when the bundle loads.

#include "RecordingEngine.h"

extern "C" void WrenfieldTestFunctionThatNoImageDefines();

OBJC_CLASS_DECLARE(UnresolvedEngine);

class UnresolvedEngine : public recording::Engine {
    OBJC_CLASS_INTERFACE(UnresolvedEngine);

public:
    static Ref<EngineFramework> getInstance() {
        WrenfieldTestFunctionThatNoImageDefines();
        return nullptr;
    }
};

namespace {
constexpr EngineFrameworkClassMethods kClassMethods{&UnresolvedEngine::getInstance};
}  // namespace

OBJC_REGISTERED_CLASS_IMPLEMENTATION(UnresolvedEngine, NSObject, &kClassMethods);
