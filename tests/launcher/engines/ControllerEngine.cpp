// An engine that already has an application controller, whose application ends with -1.

#include "RecordingEngine.h"

OBJC_CLASS_DECLARE(ControllerEngine);

class ControllerEngine : public recording::Engine {
    OBJC_CLASS_INTERFACE(ControllerEngine);

protected:
    Ref<NSObject> controller() override { return controller_; }
    int runResult() override { return -1; }

private:
    Ref<NSObject> controller_ = make<NSObject>();
};

namespace {
constexpr EngineFrameworkClassMethods kClassMethods{
    &recording::Engine::getInstance<ControllerEngine>};
}  // namespace

OBJC_REGISTERED_CLASS_IMPLEMENTATION(ControllerEngine, NSObject, &kClassMethods);
