// A stand-in for the game engine: its application only reports what the host handed it, then ends.

#include <link.h>

#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <string>

#include "EngineFramework.h"

namespace {

// Where the main program's ELF header lies in memory: the start of its segment that maps the file
// from offset 0. The main program is the first object that dl_iterate_phdr reports.
const void* mainProgramHeader() {
    const void* header = nullptr;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& segment = info->dlpi_phdr[i];
                if (segment.p_type == PT_LOAD && segment.p_offset == 0) {
                    *static_cast<const void**>(data) =
                        reinterpret_cast<const void*>(info->dlpi_addr + segment.p_vaddr);
                    break;
                }
            }
            return 1;  // the main program only
        },
        &header);
    return header;
}

// "2025-01-31 12:34:56.789 UTC" for milliseconds since the epoch.
std::string utcText(std::int64_t milliseconds) {
    std::int64_t seconds = milliseconds / 1000;
    std::int64_t rest = milliseconds % 1000;
    if (rest < 0) {
        seconds -= 1;
        rest += 1000;
    }
    std::time_t time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    char text[64] = "?";
    if (gmtime_r(&time, &parts)) {
        std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
        std::snprintf(text + length, sizeof text - length, ".%03d UTC", static_cast<int>(rest));
    }
    return text;
}

}  // namespace

OBJC_CLASS_DECLARE(DemoEngine);

class DemoEngine : public EngineFramework {
    OBJC_CLASS_INTERFACE(DemoEngine);

public:
    static Ref<EngineFramework> getInstance() {
        static const Ref<EngineFramework> instance = make<DemoEngine>();
        return instance;
    }

    // The demo's application makes its controller only when it runs.
    Ref<NSObject> appController() override { return nullptr; }
    void setExecuteHeader(const ElfW(Ehdr) * header) override { header_ = header; }
    void initActivityTimer(std::int64_t launchTime) override {
        launchTime_ = launchTime;
        timerStarted_ = true;
    }

    int runUIApplicationMainWithArgc(int argc, char** argv) override {
        std::printf("DemoEngine: application started with %d argument%s\n", argc,
                    argc == 1 ? "" : "s");
        for (int i = 0; i < argc; ++i) std::printf("  argv[%d] = %s\n", i, argv[i]);
        if (timerStarted_) {
            std::printf("  launch time: %" PRId64 " ms (%s)\n", launchTime_,
                        utcText(launchTime_).c_str());
        } else {
            std::printf("  launch time: not given\n");
        }
        if (!header_) {
            std::printf("  executable header: not given\n");
        } else {
            bool own = header_ == mainProgramHeader();
            std::printf("  executable header: %p, %s\n", static_cast<const void*>(header_),
                        own ? "this process's own ELF header" : "NOT this process's ELF header");
        }
        std::printf("DemoEngine: application ended\n");
        std::fflush(stdout);
        return 0;
    }

private:
    const ElfW(Ehdr) * header_ = nullptr;
    std::int64_t launchTime_ = 0;
    bool timerStarted_ = false;
};

namespace {
constexpr EngineFrameworkClassMethods kDemoEngineClassMethods{&DemoEngine::getInstance};
}  // namespace

OBJC_REGISTERED_CLASS_IMPLEMENTATION(DemoEngine, NSObject, &kDemoEngineClassMethods);
