// The traced launcher: the launcher's own objects linked with this seam, which stands between them
// and the platform. Each platform call that the launcher's code makes is written to standard
// output as one line, "launcher <call> ...", and forwarded to the platform's own function. Calls
// that the platform libraries make among themselves pass untraced.
//
// Two environment variables change what the launcher is given:
//   LAUNCHER_SEAM_CLOCK=SECONDS,MICROSECONDS   the wall-clock reading that gettimeofday gives it
//   LAUNCHER_SEAM_MAIN_BUNDLE=PATH             its main bundle is the bundle at PATH, kept as given

#include <dlfcn.h>
#include <sys/time.h>

#include <cinttypes>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "foundation/NSBundle.h"
#include "runtime/AutoreleasePool.h"

// The linker's bounds of this executable's code.
extern "C" const char __executable_start[];
extern "C" const char etext[];

namespace {

// Whether a call returns into this executable's code, that is, comes from the launcher.
bool fromLauncher(const void* returnAddress) {
    auto address = reinterpret_cast<std::uintptr_t>(returnAddress);
    return address >= reinterpret_cast<std::uintptr_t>(__executable_start) &&
           address < reinterpret_cast<std::uintptr_t>(etext);
}

[[gnu::format(printf, 1, 2)]] void trace(const char* format, ...) {
    std::fputs("launcher ", stdout);
    va_list arguments;
    va_start(arguments, format);
    std::vprintf(format, arguments);
    va_end(arguments);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The platform's own definition of a symbol that this executable stands in for.
template <class Function>
Function platform(const char* symbol) {
    void* found = dlsym(RTLD_NEXT, symbol);
    if (!found) {
        std::fprintf(stderr, "launcher seam: no %s after the executable\n", symbol);
        std::abort();
    }
    return reinterpret_cast<Function>(found);
}

const char* text(const Ref<NSString>& string) {
    return string ? string->UTF8String() : "(null)";
}

#define CALLER __builtin_return_address(0)

}  // namespace

extern "C" void* objc_autoreleasePoolPush() {
    static const auto push = platform<void* (*)()>("objc_autoreleasePoolPush");
    if (fromLauncher(CALLER)) trace("objc_autoreleasePoolPush");
    return push();
}

extern "C" void objc_autoreleasePoolPop(void* token) {
    static const auto pop = platform<void (*)(void*)>("objc_autoreleasePoolPop");
    if (fromLauncher(CALLER)) trace("objc_autoreleasePoolPop");
    pop(token);
}

extern "C" int gettimeofday(timeval* __restrict clock, void* __restrict zone) noexcept {
    static const auto read = platform<int (*)(timeval*, void*)>("gettimeofday");
    if (!fromLauncher(CALLER)) return read(clock, zone);
    trace("gettimeofday zone=%s", zone ? "given" : "none");
    long long seconds = 0;
    long long microseconds = 0;
    const char* fake = std::getenv("LAUNCHER_SEAM_CLOCK");
    if (fake && std::sscanf(fake, "%lld,%lld", &seconds, &microseconds) == 2) {
        clock->tv_sec = static_cast<time_t>(seconds);
        clock->tv_usec = static_cast<suseconds_t>(microseconds);
        return 0;
    }
    return read(clock, zone);
}

Ref<NSBundle> NSBundle::mainBundle() {
    static const auto mainBundle = platform<Ref<NSBundle> (*)()>("_ZN8NSBundle10mainBundleEv");
    static const auto bundleWithPath = platform<Ref<NSBundle> (*)(const Ref<NSString>&)>(
        "_ZN8NSBundle14bundleWithPathERK3RefI8NSStringE");
    if (fromLauncher(CALLER)) trace("mainBundle");
    if (const char* path = std::getenv("LAUNCHER_SEAM_MAIN_BUNDLE")) {
        return bundleWithPath(NSString::stringWithUTF8String(path));
    }
    return mainBundle();
}

Ref<NSString> NSString::stringByAppendingString(const Ref<NSString>& other) const {
    // A member function is called as a function with the object first.
    static const auto append = platform<Ref<NSString> (*)(const NSString*, const Ref<NSString>&)>(
        "_ZNK8NSString23stringByAppendingStringERK3RefIS_E");
    if (fromLauncher(CALLER)) {
        trace("stringByAppendingString receiver=%s argument=%s", UTF8String(), text(other));
    }
    return append(this, other);
}

Ref<NSBundle> NSBundle::bundleWithPath(const Ref<NSString>& path) {
    static const auto bundleWithPath = platform<Ref<NSBundle> (*)(const Ref<NSString>&)>(
        "_ZN8NSBundle14bundleWithPathERK3RefI8NSStringE");
    bool traced = fromLauncher(CALLER);
    Ref<NSBundle> bundle = bundleWithPath(path);
    if (traced) trace("bundleWithPath -> %s path=%s", bundle ? "bundle" : "none", text(path));
    return bundle;
}

bool NSBundle::isLoaded() const {
    static const auto isLoaded = platform<bool (*)(const NSBundle*)>("_ZNK8NSBundle8isLoadedEv");
    bool traced = fromLauncher(CALLER);
    bool loaded = isLoaded(this);
    if (traced) trace("isLoaded -> %d", loaded);
    return loaded;
}

bool NSBundle::load() {
    static const auto load = platform<bool (*)(NSBundle*)>("_ZN8NSBundle4loadEv");
    bool traced = fromLauncher(CALLER);
    bool loaded = load(this);
    if (traced) trace("load -> %d", loaded);
    return loaded;
}

Class NSBundle::principalClass() {
    static const auto principalClass =
        platform<Class (*)(NSBundle*)>("_ZN8NSBundle14principalClassEv");
    bool traced = fromLauncher(CALLER);
    Class found = principalClass(this);
    if (traced) trace("principalClass -> %s", found ? found->name : "none");
    return found;
}
