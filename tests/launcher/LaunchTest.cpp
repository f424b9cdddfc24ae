// The launcher run in test app folders (tests/launcher/CMakeLists.txt): Wrenfield as built, and
// WrenfieldTraced, the same objects with a seam that traces their platform calls. The test engines
// write each engine operation they receive.

#include <gtest/gtest.h>
#include <link.h>
#include <sys/time.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/ElfPatch.h"
#include "support/Process.h"
#include "support/TemporaryFolder.h"

namespace fs = std::filesystem;

namespace {

std::string app(const std::string& name) {
    return std::string(LAUNCHER_TEST_APPS) + "/" + name + ".app";
}

constexpr const char* kFrameworkPath = "/Frameworks/EngineFramework.framework";
constexpr const char* kFailureLine = "[Wrenfield] Failed to start the engine framework";

// One line that the seam ("launcher") or a test engine ("engine") wrote.
struct Event {
    std::string source;
    std::string call;
    std::string detail;

    // The call, with its answer when the line gives one ("launcher load -> 1").
    std::string summary() const {
        std::string text = source + " " + call;
        if (detail.starts_with("-> ")) text.append(" ").append(detail, 0, detail.find(' ', 3));
        return text;
    }
    // The value of "key=" in the detail.
    std::string value(const std::string& key) const {
        std::size_t start = detail.find(key + "=");
        if (start == std::string::npos) return {};
        start += key.size() + 1;
        return detail.substr(start, detail.find(' ', start) - start);
    }
};

struct Launch {
    test::ProcessResult process;
    std::vector<Event> events;
    std::vector<std::string> arguments;  // as the engine's run received them

    std::vector<std::string> summaries() const {
        std::vector<std::string> list;
        for (const Event& event : events) list.push_back(event.summary());
        return list;
    }
    std::optional<Event> find(const std::string& source, const std::string& call) const {
        for (const Event& event : events) {
            if (event.source == source && event.call == call) return event;
        }
        return std::nullopt;
    }
    std::vector<std::string> logLines() const {
        std::vector<std::string> lines;
        std::istringstream text(process.standardError);
        for (std::string line; std::getline(text, line);) lines.push_back(line);
        return lines;
    }
};

// Runs the executable at the path with the arguments (under the build's emulator in a cross
// build).
Launch launchAt(const std::string& path, const std::vector<std::string>& arguments = {},
                std::vector<std::pair<std::string, std::string>> environment = {}) {
    std::string emulator = TEST_EMULATOR;
    std::vector<std::string> emulated{path};
    emulated.insert(emulated.end(), arguments.begin(), arguments.end());
    Launch result;
    result.process =
        emulator.empty()
            ? test::runProcess(path, arguments, {.environment = std::move(environment)})
            : test::runProcess(emulator, emulated, {.environment = std::move(environment)});
    std::istringstream lines(result.process.standardOutput);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("  argument ")) {
            result.arguments.push_back(line.substr(11));
            continue;
        }
        std::istringstream words(line);
        Event event;
        words >> event.source >> event.call;
        if (event.source != "launcher" && event.source != "engine") continue;
        std::getline(words >> std::ws, event.detail);
        result.events.push_back(event);
    }
    return result;
}

// Runs APP/EXECUTABLE of a test app.
Launch launch(const std::string& appName, const std::string& executable,
              const std::vector<std::string>& arguments = {},
              std::vector<std::pair<std::string, std::string>> environment = {}) {
    return launchAt(app(appName) + "/" + executable, arguments, std::move(environment));
}

// The wall clock in milliseconds, truncated.
std::int64_t nowMilliseconds() {
    timeval now;
    gettimeofday(&now, nullptr);
    return std::int64_t{now.tv_sec} * 1000 + now.tv_usec / 1000;
}

// What a process must preload before an engine to preload that engine: in the sanitizer build the
// sanitizer's runtime has to come first, and it is the one this test runs with.
std::string preloadList(const std::string& engine) {
    std::string list;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            std::string name = info->dlpi_name ? info->dlpi_name : "";
            if (name.find("/libasan.so") != std::string::npos) {
                *static_cast<std::string*>(data) += name + " ";
            }
            return 0;
        },
        &list);
    return list + engine;
}

const std::vector<std::string> kStart = {
    "launcher objc_autoreleasePoolPush",
    "launcher gettimeofday",
    "launcher mainBundle",
    "launcher stringByAppendingString",
    "launcher bundleWithPath -> bundle",
};

std::vector<std::string> calls(std::vector<std::string> start,
                               const std::vector<std::string>& rest) {
    start.insert(start.end(), rest.begin(), rest.end());
    return start;
}

TEST(LaunchTest, SendsEachOperationOnceInOrderAndEndsWithTheStatusOfItsRoad) {
    struct Case {
        const char* app;
        bool preloaded;  // the engine framework loaded before main, by the dynamic loader
        std::vector<std::string> calls;
        int status;
    };
    const std::vector<std::string> engineRun = {
        "engine getInstance",
        "engine appController",
        "engine setExecuteHeader",
        "engine initActivityTimer",
        "engine runUIApplicationMainWithArgc",
        "engine dealloc",
        "launcher objc_autoreleasePoolPop",
    };
    const Case cases[] = {
        {"Recording", false,
         calls(kStart, calls({"launcher isLoaded -> 0", "launcher load -> 1",
                              "launcher principalClass -> RecordingEngine"},
                             engineRun)),
         0},
        {"Recording", true,
         calls(kStart,
               calls({"launcher isLoaded -> 1", "launcher principalClass -> RecordingEngine"},
                     engineRun)),
         0},
        {"Controller", false,
         calls(kStart, {"launcher isLoaded -> 0", "launcher load -> 1",
                        "launcher principalClass -> ControllerEngine", "engine getInstance",
                        "engine appController", "engine initActivityTimer",
                        "engine runUIApplicationMainWithArgc", "engine dealloc",
                        "launcher objc_autoreleasePoolPop"}),
         0},
        {"NoInstance", false,
         calls(kStart, {"launcher isLoaded -> 0", "launcher load -> 1",
                        "launcher principalClass -> NoInstanceEngine", "engine getInstance",
                        "launcher objc_autoreleasePoolPop"}),
         1},
        {"NoPrincipalClass", false,
         calls(kStart, {"launcher isLoaded -> 0", "launcher load -> 1",
                        "launcher principalClass -> none", "launcher objc_autoreleasePoolPop"}),
         1},
        // The class is asked for its instance and, being no engine, gives none.
        {"NotAnEngine", false,
         calls(kStart,
               {"launcher isLoaded -> 0", "launcher load -> 1",
                "launcher principalClass -> NotAnEngine", "launcher objc_autoreleasePoolPop"}),
         1},
        {"OtherInterface", false,
         calls(kStart, {"launcher isLoaded -> 0", "launcher load -> 1",
                        "launcher principalClass -> OtherInterfaceClass",
                        "launcher objc_autoreleasePoolPop"}),
         1},
        {"UnresolvedSymbol", false,
         calls(kStart, {"launcher isLoaded -> 0", "launcher load -> 0",
                        "launcher principalClass -> none", "launcher objc_autoreleasePoolPop"}),
         1},
        {"NoExecutable", false,
         calls(kStart, {"launcher isLoaded -> 0", "launcher load -> 0",
                        "launcher principalClass -> none", "launcher objc_autoreleasePoolPop"}),
         1},
        {"BrokenExecutable", false,
         calls(kStart, {"launcher isLoaded -> 0", "launcher load -> 0",
                        "launcher principalClass -> none", "launcher objc_autoreleasePoolPop"}),
         1},
        {"NoBundle",
         false,
         {"launcher objc_autoreleasePoolPush", "launcher gettimeofday", "launcher mainBundle",
          "launcher stringByAppendingString", "launcher bundleWithPath -> none",
          "launcher objc_autoreleasePoolPop"},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.app) + (c.preloaded ? ", preloaded" : ""));
        std::vector<std::pair<std::string, std::string>> environment;
        if (c.preloaded) {
            environment.emplace_back(
                "LD_PRELOAD",
                preloadList(app(c.app) + "/Frameworks/EngineFramework.framework/EngineFramework"));
        }
        Launch run = launch(c.app, "WrenfieldTraced", {}, environment);
        EXPECT_EQ(run.summaries(), c.calls) << run.process.describe();
        EXPECT_TRUE(run.process.exitedWith(c.status)) << run.process.describe();
    }
}

TEST(LaunchTest, ReadsTheClockWithoutATimeZoneBeforeAskingForTheMainBundle) {
    Launch run = launch("Recording", "WrenfieldTraced");
    ASSERT_GE(run.events.size(), 3u) << run.process.describe();
    EXPECT_EQ(run.events[1].call, "gettimeofday");
    EXPECT_EQ(run.events[1].detail, "zone=none");
    EXPECT_EQ(run.events[2].call, "mainBundle");
}

TEST(LaunchTest, FrameworkPathIsTheBundlePathWithTheLiteralAppended) {
    struct Case {
        std::string bundlePath;
        std::string frameworkPath;
    };
    const std::string recording = app("Recording");
    const Case cases[] = {
        {recording, recording + kFrameworkPath},
        {recording + "/", recording + "/" + kFrameworkPath},    // a doubled slash, kept
        {recording + "//", recording + "//" + kFrameworkPath},  // nothing is normalised
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bundlePath);
        Launch run = launch("Recording", "WrenfieldTraced", {},
                            {{"LAUNCHER_SEAM_MAIN_BUNDLE", c.bundlePath}});
        auto append = run.find("launcher", "stringByAppendingString");
        auto bundle = run.find("launcher", "bundleWithPath");
        ASSERT_TRUE(append && bundle) << run.process.describe();
        EXPECT_EQ(append->detail, "receiver=" + c.bundlePath + " argument=" + kFrameworkPath);
        EXPECT_EQ(bundle->value("path"), c.frameworkPath);
        // The folder is found under that path, and the engine runs.
        EXPECT_TRUE(run.find("engine", "runUIApplicationMainWithArgc"));
        EXPECT_TRUE(run.process.exitedWith(0)) << run.process.describe();
    }
}

TEST(LaunchTest, LaunchTimeIsSecondsTimesAThousandPlusTheWholeMillisecondsOfTheMicroseconds) {
    struct Case {
        const char* clock;  // seconds,microseconds
        std::int64_t launchTime;
    };
    const Case cases[] = {
        {"0,0", 0},
        {"1767225600,0", 1767225600000},
        {"1767225600,999", 1767225600000},  // a partial millisecond adds nothing
        {"1767225600,1000", 1767225600001},
        {"1767225600,1999", 1767225600001},
        {"1767225600,999999", 1767225600999},
        {"4102444800,500000", 4102444800500},  // seconds beyond 32 bits
        {"-1,0", -1000},                       // before the epoch
        {"-1,-999", -1000},                    // the quotient truncates toward zero
        {"-1,-1000", -1001},
        {"9223372036854775,807000", INT64_MAX},  // the largest value that fits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clock);
        Launch run = launch("Recording", "WrenfieldTraced", {}, {{"LAUNCHER_SEAM_CLOCK", c.clock}});
        auto timer = run.find("engine", "initActivityTimer");
        ASSERT_TRUE(timer) << run.process.describe();
        EXPECT_EQ(timer->value("launchTime"), std::to_string(c.launchTime));
    }
}

TEST(LaunchTest, LaunchTimeIsTheWallClockBeforeTheFrameworkLoads) {
    std::int64_t before = nowMilliseconds();
    Launch run = launch("Recording", "Wrenfield");
    std::int64_t after = nowMilliseconds();
    auto instance = run.find("engine", "getInstance");  // the engine's own reading, after its load
    auto timer = run.find("engine", "initActivityTimer");
    ASSERT_TRUE(instance && timer) << run.process.describe();
    std::int64_t launchTime = std::stoll(timer->value("launchTime"));
    EXPECT_LE(before, launchTime);
    EXPECT_LE(launchTime, std::stoll(instance->value("clock")));
    EXPECT_LE(launchTime, after);
}

TEST(LaunchTest, HeaderSentIsTheExecutablesOwnElfHeader) {
    Launch run = launch("Recording", "Wrenfield");
    auto header = run.find("engine", "setExecuteHeader");
    ASSERT_TRUE(header) << run.process.describe();
    EXPECT_NE(header->value("header"), "(nil)");
    EXPECT_EQ(header->value("header"), header->value("image"));
    EXPECT_EQ(header->value("matchesFile"), "1");
}

TEST(LaunchTest, AdQualityServiceHasStartedBeforeTheLauncherRuns) {
    Launch run = launch("Recording", "Wrenfield");
    auto instance = run.find("engine", "getInstance");
    ASSERT_TRUE(instance) << run.process.describe();
    EXPECT_EQ(instance->value("adQualityServiceStarted"), "1");
}

TEST(LaunchTest, RunReceivesMainsCountAndVeryVector) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"one"},
        {"", "two words", "--flag=value", "-",
         "\xc3\xbcnic\xc3\xb8"
         "de"},
        std::vector<std::string>(100, "many"),
    };
    for (const auto& arguments : cases) {
        SCOPED_TRACE(arguments.size());
        Launch run = launch("Recording", "Wrenfield", arguments);
        auto main = run.find("engine", "runUIApplicationMainWithArgc");
        ASSERT_TRUE(main) << run.process.describe();
        EXPECT_EQ(main->value("argc"), std::to_string(arguments.size() + 1));
        // The pointer the C library started the process with: nothing copied.
        EXPECT_EQ(main->value("argv"), main->value("processArgv"));
        std::vector<std::string> expected{app("Recording") + "/Wrenfield"};
        expected.insert(expected.end(), arguments.begin(), arguments.end());
        EXPECT_EQ(run.arguments, expected);
    }
}

TEST(LaunchTest, AfterARunTheExitStatusIsZeroWhateverTheRunGaveBack) {
    // The recording engine's run gives back 7, the controller engine's -1.
    for (const char* name : {"Recording", "Controller"}) {
        SCOPED_TRACE(name);
        Launch run = launch(name, "Wrenfield");
        EXPECT_TRUE(run.find("engine", "runUIApplicationMainWithArgc"));
        EXPECT_TRUE(run.process.exitedWith(0)) << run.process.describe();
        EXPECT_EQ(run.process.standardError, "");
    }
}

constexpr const char* kDamaged =
    "\xe2\x80\x9d couldn\xe2\x80\x99t be loaded because it is damaged or missing necessary "
    "resources.";

TEST(LaunchTest, WithoutAnEngineInstanceOneLineIsLoggedAndTheStatusIsOne) {
    struct Case {
        const char* app;
        const char* loaderReason;  // the platform's own log line before the launcher's, if any
    };
    const Case cases[] = {
        {"NoBundle", nullptr},
        {"NoExecutable",
         "couldn\xe2\x80\x99t be loaded because its executable couldn\xe2\x80\x99t be located"},
        // A short text is a damaged executable, found before the loader sees it; a complete image
        // that the loader refuses is reported in the loader's words.
        {"BrokenExecutable", kDamaged},
        {"UnresolvedSymbol", "Error loading "},
        {"NoPrincipalClass", nullptr},
        {"NoInstance", nullptr},
        {"NotAnEngine", "+[NotAnEngine getInstance]: unrecognized selector sent to class 0x"},
        {"OtherInterface",
         "+[OtherInterfaceClass getInstance]: unrecognized selector sent to class 0x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.app);
        Launch run = launch(c.app, "Wrenfield");
        EXPECT_TRUE(run.process.exitedWith(1)) << run.process.describe();
        EXPECT_FALSE(run.find("engine", "runUIApplicationMainWithArgc"));
        std::vector<std::string> lines = run.logLines();
        ASSERT_EQ(lines.size(), c.loaderReason ? 2u : 1u) << run.process.standardError;
        if (c.loaderReason) {
            EXPECT_NE(lines.front().find(c.loaderReason), std::string::npos) << lines.front();
        }
        EXPECT_TRUE(lines.back().ends_with(std::string("] ") + kFailureLine)) << lines.back();
    }
}

// A copy of a test app in the folder, made as the build makes one: its link to AdQualityService
// stays a link.
std::string copyOfApp(const test::TemporaryFolder& scratch, const std::string& name) {
    std::string copy = scratch.file(name + ".app");
    fs::copy(app(name), copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    return copy;
}

TEST(LaunchTest, ADamagedEngineFrameworkEndsTheLaunchWithItsReasonAndStatusOne) {
    const std::string engine = std::string(kFrameworkPath) + "/EngineFramework";
    const auto fullSize = fs::file_size(app("Recording") + engine);
    const char* otherMachine =
        "\xe2\x80\x9d couldn\xe2\x80\x99t be loaded because it doesn\xe2\x80\x99t contain a "
        "version "
        "for the current architecture.";
    const char* notAnEngine = "+[NotAnEngine getInstance]: unrecognized selector sent to class 0x";
    struct Case {
        std::string name;
        const char* app;
        std::optional<std::uintmax_t> size;  // the engine cut to this size
        bool otherMachine;                   // the engine's header naming another machine
        const char* reason;                  // in the platform's log line
    };
    std::vector<Case> cases;
    for (std::uintmax_t size :
         {std::uintmax_t{0}, std::uintmax_t{64}, std::uintmax_t{500}, std::uintmax_t{1000},
          std::uintmax_t{4000}, std::uintmax_t{16000}, fullSize / 2, fullSize - 1}) {
        cases.push_back({"cut to " + std::to_string(size), "Recording", size, false, kDamaged});
    }
    cases.push_back({"for another machine", "Recording", {}, true, otherMachine});
    cases.push_back({"principal class not an engine", "NotAnEngine", {}, false, notAnEngine});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TemporaryFolder scratch;
        std::string copy = copyOfApp(scratch, c.app);
        if (c.size) fs::resize_file(copy + engine, *c.size);
        if (c.otherMachine) {
            ASSERT_TRUE(test::setElfMachine(copy + engine, test::otherMachine()));
        }
        for (const char* executable : {"Wrenfield", "WrenfieldTraced"}) {
            SCOPED_TRACE(executable);
            Launch run = launchAt(copy + "/" + executable);
            EXPECT_FALSE(run.process.terminatingSignal) << run.process.describe();
            EXPECT_TRUE(run.process.exitedWith(1)) << run.process.describe();
            EXPECT_FALSE(run.find("engine", "getInstance"));
            std::vector<std::string> lines = run.logLines();
            ASSERT_EQ(lines.size(), 2u) << run.process.describe();
            EXPECT_NE(lines.front().find(c.reason), std::string::npos) << lines.front();
            EXPECT_TRUE(lines.back().ends_with(std::string("] ") + kFailureLine)) << lines.back();
        }
    }
}

}  // namespace
