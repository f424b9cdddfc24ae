#include "EngineFrameworkLaunch.h"

#include <sys/time.h>

#include <cstdint>

#include "foundation/NSBundle.h"

// The linker's name for this executable's ELF header, the first byte of its image as loaded.
extern "C" [[gnu::visibility("hidden")]] const ElfW(Ehdr) __ehdr_start;

Ref<EngineFramework> loadEngineFramework() {
    // First of all, so that finding and loading the framework falls after the launch time.
    timeval clock;
    gettimeofday(&clock, nullptr);
    std::int64_t seconds = clock.tv_sec;
    std::int32_t microseconds = static_cast<std::int32_t>(clock.tv_usec);

    // Plain concatenation: the literal brings its own slash.
    Ref<NSString> frameworkPath = NSBundle::mainBundle()->bundlePath()->stringByAppendingString(
        "/Frameworks/EngineFramework.framework"_ns);
    Ref<NSBundle> frameworkBundle = NSBundle::bundleWithPath(frameworkPath);

    // With no bundle, no class or no instance, every later message would go to no object and do
    // nothing: the step ends with no object.
    if (frameworkBundle && !frameworkBundle->isLoaded()) {
        frameworkBundle->load();  // a failure is logged by the bundle; the class lookup shows it
    }
    Class principalClass = frameworkBundle ? frameworkBundle->principalClass() : nullptr;
    if (!principalClass) return nullptr;
    Ref<EngineFramework> instance = EngineFramework::getInstance(principalClass);
    if (!instance) return nullptr;

    if (!instance->appController()) {
        instance->setExecuteHeader(&__ehdr_start);
    }

    std::int64_t launchTime = seconds * 1000 + std::int64_t{microseconds / 1000};
    instance->initActivityTimer(launchTime);
    return instance;
}
