// An engine without an application controller, whose application ends with a nonzero result.

#include "RecordingEngine.h"

OBJC_CLASS_DECLARE(RecordingEngine);

class RecordingEngine : public recording::Engine {
    OBJC_CLASS_INTERFACE(RecordingEngine);

protected:
    int runResult() override { return 7; }
};

namespace {
constexpr EngineFrameworkClassMethods kClassMethods{
    &recording::Engine::getInstance<RecordingEngine>};
}  // namespace

OBJC_REGISTERED_CLASS_IMPLEMENTATION(RecordingEngine, NSObject, &kClassMethods);
