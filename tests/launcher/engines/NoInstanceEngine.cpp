// An engine class that gives no instance.

#include "RecordingEngine.h"

// The registered class-side table leads to getInstance, which writes one line and returns null, so
// no instance operation can follow.
OBJC_CLASS_DECLARE(NoInstanceEngine);

class NoInstanceEngine : public recording::Engine {
    OBJC_CLASS_INTERFACE(NoInstanceEngine);

public:
    static Ref<EngineFramework> getInstance() {
        // Written before the null return, so the output shows that getInstance was reached.
        recording::record("engine getInstance");
        return nullptr;
    }
};

namespace {
constexpr EngineFrameworkClassMethods kClassMethods{&NoInstanceEngine::getInstance};
}  // namespace

OBJC_REGISTERED_CLASS_IMPLEMENTATION(NoInstanceEngine, NSObject, &kClassMethods);
