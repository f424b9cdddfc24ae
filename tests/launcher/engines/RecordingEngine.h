#pragma once

// Test engines: each engine operation the launcher sends is written to standard output as one line,
// "engine <operation> key=value ...", with what the engine can check from inside the process.

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/time.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "EngineFramework.h"

namespace recording {

// The argument vector that the C library started the process with: the loader hands it to the
// start-up code of every object it loads, this engine's too.
// Each engine is one source, so each module has one of these.
inline char** processArgv = nullptr;
[[gnu::constructor]] static void captureProcessArgv(int, char** argv, char**) {
    processArgv = argv;
}

[[gnu::format(printf, 1, 2)]] inline void record(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::vprintf(format, arguments);
    va_end(arguments);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

inline std::int64_t nowMilliseconds() {
    timeval now;
    gettimeofday(&now, nullptr);
    return std::int64_t{now.tv_sec} * 1000 + now.tv_usec / 1000;
}

// Where the main program's image starts in memory: its segment that maps the file from offset 0.
inline const void* mainProgramImage() {
    const void* image = nullptr;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
                if (info->dlpi_phdr[i].p_type == PT_LOAD && info->dlpi_phdr[i].p_offset == 0) {
                    *static_cast<const void**>(data) =
                        reinterpret_cast<const void*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
                }
            }
            return 1;  // the main program is reported first
        },
        &image);
    return image;
}

// Whether the bytes at `header` are the ELF header of the running executable's file.
inline bool matchesExecutableFile(const ElfW(Ehdr) * header) {
    ElfW(Ehdr) fromFile;
    int fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool read = pread(fd, &fromFile, sizeof fromFile, 0) == sizeof fromFile;
    close(fd);
    return read && std::memcmp(&fromFile, header, sizeof fromFile) == 0;
}

// Whether AdQualityService is loaded in this process and its start-up code has run.
inline bool adQualityServiceStarted() {
    auto started = reinterpret_cast<bool (*)()>(dlsym(RTLD_DEFAULT, "AdQualityServiceStarted"));
    return started && started();
}

// The recording engine's behaviour; the registered classes choose the controller and the run's
// result.
class Engine : public EngineFramework {
public:
    ~Engine() override { record("engine dealloc"); }

    template <class T>
    static Ref<EngineFramework> getInstance() {
        record("engine getInstance clock=%" PRId64 " adQualityServiceStarted=%d", nowMilliseconds(),
               adQualityServiceStarted());
        return make<T>();
    }

    Ref<NSObject> appController() override {
        record("engine appController");
        return controller();
    }
    void setExecuteHeader(const ElfW(Ehdr) * header) override {
        record("engine setExecuteHeader header=%p image=%p matchesFile=%d",
               static_cast<const void*>(header), mainProgramImage(), matchesExecutableFile(header));
    }
    void initActivityTimer(std::int64_t launchTime) override {
        record("engine initActivityTimer launchTime=%" PRId64, launchTime);
    }
    int runUIApplicationMainWithArgc(int argc, char** argv) override {
        record("engine runUIApplicationMainWithArgc argc=%d argv=%p processArgv=%p", argc,
               static_cast<void*>(argv), static_cast<void*>(processArgv));
        for (int i = 0; i < argc; ++i) record("  argument %s", argv[i]);
        return runResult();
    }

protected:
    virtual Ref<NSObject> controller() { return nullptr; }
    virtual int runResult() { return 0; }
};

}  // namespace recording
