// The built executable's frame and the bundle around it, read from the files: what the dynamic
// loader reads (readelf), and a copy of the bundle run from elsewhere.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/NSBundle.h"
#include "support/Process.h"

namespace fs = std::filesystem;

namespace {

// The application bundle under test. The launcher is the file "Wrenfield" directly inside it, and
// the frameworks are in its "Frameworks" folder.
const std::string kApp = WRENFIELD_APP;

// A failed run marks the test as failed but still returns the output, so callers go on with text
// that may be empty. A check that something is absent would pass on such text, and the failure
// recorded here is what shows.
std::string readelf(const std::vector<std::string>& arguments) {
    test::ProcessResult result = test::runProcess(READELF, arguments);
    EXPECT_TRUE(result.exitedWith(0)) << result.describe();
    return result.standardOutput;
}

// The bracketed values of the dynamic section's entries of one type ("NEEDED", "RUNPATH" …).
std::vector<std::string> dynamicEntries(const std::string& file, const std::string& type) {
    // Kept in the order of the dynamic section, which the check for the first needed library
    // relies on.
    std::vector<std::string> values;
    std::istringstream lines(readelf({"-d", "-W", file}));
    // For type "NEEDED", a line with "(NEEDED) Shared library: [libc.so.6]" gives "libc.so.6". The
    // type goes into the expression unescaped, so it must hold no characters that are special
    // there.
    const std::regex entry("\\(" + type + "\\)[^\\[]*\\[(.*)\\]");
    for (std::string line; std::getline(lines, line);) {
        if (std::smatch match; std::regex_search(line, match, entry)) values.push_back(match[1]);
    }
    return values;
}

bool isSanitizerRuntime(const std::string& library) {
    return library.starts_with("libasan.") || library.starts_with("libubsan.") ||
           library.starts_with("liblsan.");
}

// A fresh folder under /tmp, removed with what it holds when the test ends.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (fs::temp_directory_path() / "launcher-test-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs a writable buffer, and
        // afterwards the pattern holds the real path.
        if (!mkdtemp(pattern.data())) std::abort();
        path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        // The form with an error code is used because an exception leaving a destructor would end
        // the process.
        fs::remove_all(path_, ignored);
    }
    // A copy would remove the same folder a second time, perhaps while the other object still uses
    // it.
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// With an emulator, that becomes the program to run and the executable its first argument: "app
// alpha" turns into "emulator app alpha".
test::ProcessResult run(const std::string& executable, const std::vector<std::string>& arguments) {
    std::string emulator = TEST_EMULATOR;
    if (emulator.empty()) return test::runProcess(executable, arguments);
    std::vector<std::string> emulated{executable};
    emulated.insert(emulated.end(), arguments.begin(), arguments.end());
    return test::runProcess(emulator, emulated);
}

TEST(ExecutableFrameTest, IsAPositionIndependentExecutable) {
    std::string executable = kApp + "/Wrenfield";
    EXPECT_NE(readelf({"-h", "-W", executable}).find("DYN (Position-Independent Executable file)"),
              std::string::npos);
    // Shared libraries have the type DYN too. The PIE flag and the request for an interpreter,
    // checked below, are marks of a program that can be started.
    std::string flags1;
    std::istringstream lines(readelf({"-d", "-W", executable}));
    for (std::string line; std::getline(lines, line);) {
        if (line.find("(FLAGS_1)") != std::string::npos) flags1 = line;
    }
    EXPECT_NE(flags1.find("PIE"), std::string::npos) << flags1;
    EXPECT_NE(readelf({"-l", "-W", executable}).find("INTERP"), std::string::npos);
}

TEST(ExecutableFrameTest, AdQualityServiceIsTheFirstNeededLibrary) {
    std::vector<std::string> needed = dynamicEntries(kApp + "/Wrenfield", "NEEDED");
    // The sanitizers' runtimes must come before everything else.
    if (WRENFIELD_SANITIZE) std::erase_if(needed, isSanitizerRuntime);
    // Calling front on an empty vector is undefined, so the test stops here if nothing was read.
    ASSERT_FALSE(needed.empty());
    // The loader searches libraries for symbols in the order they are needed, so the first one is
    // asked before the others.
    EXPECT_EQ(needed.front(), "AdQualityService");
    EXPECT_EQ(std::count(needed.begin(), needed.end(), "AdQualityService"), 1);
    // The linker records a library's SONAME as the needed name, and the loader looks for a file
    // called that. The two must agree for the library to be found.
    EXPECT_EQ(
        dynamicEntries(kApp + "/Frameworks/AdQualityService.framework/AdQualityService", "SONAME"),
        std::vector<std::string>{"AdQualityService"});
}

TEST(ExecutableFrameTest, RunPathIsTheFrameworksFolderBesideTheExecutableThenThePlatform) {
    std::string executable = kApp + "/Wrenfield";
    // The loader replaces $ORIGIN with the executable's own folder, so the bundle can be moved.
    // The folders are searched from left to right, the bundle's own first.
    EXPECT_EQ(dynamicEntries(executable, "RUNPATH"),
              std::vector<std::string>{std::string("$ORIGIN/Frameworks:") + PLATFORM_LIB_DIR});
    // The older RPATH is searched before LD_LIBRARY_PATH, and RUNPATH after it.
    EXPECT_TRUE(dynamicEntries(executable, "RPATH").empty());
}

TEST(ExecutableFrameTest, ImportsNothingOfTheEngine) {
    // The dynamic symbol table lists what the loader has to resolve. Searching for a part of the
    // text also finds these names inside mangled C++ symbols.
    std::string symbols = readelf({"--dyn-syms", "-W", kApp + "/Wrenfield"});
    EXPECT_EQ(symbols.find("EngineFramework"), std::string::npos) << symbols;
    EXPECT_EQ(symbols.find("DemoEngine"), std::string::npos) << symbols;
}

TEST(ExecutableFrameTest, LaunchersOwnObjectsAddNoLoadTimeCode) {
    if (WRENFIELD_SANITIZE) {
        GTEST_SKIP() << "the sanitizers add a module constructor to every object they instrument";
    }
    std::stringstream objects(LAUNCHER_OBJECTS);
    int count = 0;
    // The object paths arrive as one string, separated by "|".
    for (std::string object; std::getline(objects, object, '|'); ++count) {
        SCOPED_TRACE(object);
        std::string sections = readelf({"-S", "-W", object});
        for (const char* name : {".init_array", ".preinit_array", ".ctors", ".init"}) {
            // The space after the name keeps ".init" from matching ".init_array", so a failure
            // names the right section.
            EXPECT_EQ(sections.find(std::string(name) + " "), std::string::npos) << name;
        }
    }
    // Without this count, an empty list would pass with no object looked at.
    EXPECT_EQ(count, 2);  // main.cpp and EngineFrameworkLaunch.cpp
}

TEST(ExecutableFrameTest, BundleHoldsTheLauncherAndBothFrameworks) {
    // Gives "(none)" for a key without a string value, so that the comparison fails with a
    // readable message and no null is dereferenced.
    auto text = [](const Ref<NSBundle>& bundle, const char* key) {
        auto value = ref_cast<NSString>(
            bundle->objectForInfoDictionaryKey(NSString::stringWithUTF8String(key)));
        return value ? value->string() : "(none)";
    };
    Ref<NSBundle> application = NSBundle::bundleWithPath(NSString::stringWithUTF8String(kApp));
    ASSERT_TRUE(application);
    EXPECT_EQ(text(application, "CFBundleExecutable"), "Wrenfield");

    Ref<NSBundle> engine = NSBundle::bundleWithPath(
        NSString::stringWithUTF8String(kApp + "/Frameworks/EngineFramework.framework"));
    ASSERT_TRUE(engine);
    EXPECT_EQ(text(engine, "CFBundleExecutable"), "EngineFramework");
    EXPECT_EQ(text(engine, "NSPrincipalClass"), "DemoEngine");
    EXPECT_TRUE(fs::is_regular_file(engine->executablePath()->string()));

    Ref<NSBundle> adQuality = NSBundle::bundleWithPath(
        NSString::stringWithUTF8String(kApp + "/Frameworks/AdQualityService.framework"));
    ASSERT_TRUE(adQuality);
    EXPECT_EQ(text(adQuality, "CFBundleExecutable"), "AdQualityService");
    // read_symlink returns the text of the link itself. It is relative, so it still leads to the
    // framework in a copy of the bundle.
    EXPECT_EQ(fs::read_symlink(kApp + "/Frameworks/AdQualityService"),
              "AdQualityService.framework/AdQualityService");
}

// Gives each test a fresh copy of the bundle, so a test may delete parts of it without touching
// the built one or another test's copy.
class MovedBundleTest : public testing::Test {
protected:
    void SetUp() override {
        copy = scratch.path() / "elsewhere" / "Wrenfield.app";
        fs::create_directories(copy.parent_path());
        // Without copy_symlinks the link "Frameworks/AdQualityService" would become a separate
        // copy of the library, and the bundle would no longer have the layout that was built.
        fs::copy(kApp, copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    }
    ScratchFolder scratch;
    fs::path copy;
};

TEST_F(MovedBundleTest, StartsFromACopyOfTheBundleMovedElsewhere) {
    test::ProcessResult result = run(copy / "Wrenfield", {"alpha", "beta"});
    EXPECT_TRUE(result.exitedWith(0)) << result.describe();
    const std::string& output = result.standardOutput;
    // The program's own path shows that the moved copy is what ran. "alpha" is argv[1], so "beta"
    // is argv[2].
    EXPECT_NE(output.find("argv[0] = " + (copy / "Wrenfield").string() + "\n"), std::string::npos)
        << output;
    EXPECT_NE(output.find("argv[2] = beta\n"), std::string::npos) << output;
    EXPECT_NE(output.find("this process's own ELF header"), std::string::npos) << output;
}

TEST_F(MovedBundleTest, DoesNotStartWithoutAdQualityService) {
    // The bundle's own copy is the one the loader finds: without it the process does not start.
    for (const char* removed :
         {"Frameworks/AdQualityService", "Frameworks/AdQualityService.framework"}) {
        // The removals add up: the first pass takes away only the link, and the second runs with
        // both the link and the framework gone.
        fs::remove_all(copy / removed);
        test::ProcessResult result = run(copy / "Wrenfield", {});
        // 127 is the status with which the dynamic loader exits when it can't load a needed
        // library, after naming that library on standard error.
        EXPECT_TRUE(result.exitedWith(127)) << removed << ": " << result.describe();
        EXPECT_NE(result.standardError.find("AdQualityService"), std::string::npos)
            << result.standardError;
        // Empty output shows that the process ended before the launcher printed anything.
        EXPECT_EQ(result.standardOutput, "");
    }
}

}  // namespace
