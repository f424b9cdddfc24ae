// The assembled bundle's frame, read from the files: what the dynamic loader reads of its two
// executables, the launcher Wrenfield and the notification service extension
// TovrelNotificationTarget, of the frameworks beside them and of the platform's libraries; and
// copies of the bundle run from elsewhere.

#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/NSBundle.h"
#include "support/ElfFile.h"
#include "support/HttpServer.h"
#include "support/PictureBytes.h"
#include "support/Process.h"
#include "support/TemporaryFolder.h"

namespace fs = std::filesystem;
using json = nlohmann::json;
using test::ElfFile;

namespace {

const std::string kApp = WRENFIELD_APP;
const std::string kAppex = APPEX_DIR;
const std::string kPlatform = PLATFORM_LIB_DIR;
const std::string kLauncher = kApp + "/Wrenfield";
const std::string kExtension = kAppex + "/TovrelNotificationTarget";

// Runs a program of the build, under the cross build's emulator when there is one.
test::ProcessResult run(const std::string& executable, const std::vector<std::string>& arguments,
                        test::ProcessOptions options = {}) {
    if (std::string emulator = TEST_EMULATOR; !emulator.empty()) options.launcher = {emulator};
    return test::runProcess(executable, arguments, options);
}

// A text value of a property list, or "(none)".
std::string textOf(const Ref<NSObject>& value) {
    auto text = ref_cast<NSString>(value);
    return text ? text->string() : "(none)";
}

bool hasSymbol(const std::vector<ElfFile::Symbol>& symbols, const std::string& name, bool defined) {
    return std::any_of(symbols.begin(), symbols.end(), [&](const ElfFile::Symbol& symbol) {
        return symbol.name == name && symbol.defined == defined;
    });
}

// --- Both executables ---

struct Executable {
    std::string name;
    std::string path;
    std::string runPath;  // DT_RUNPATH, exactly
    // Its own objects, as the build lists them ("a.o|b.o"), and how many there are.
    std::string objects;
    std::size_t objectCount;
    // Its objects register a class of the runtime, as data: an objc_classlist section.
    bool registersAClass;
};

void PrintTo(const Executable& executable, std::ostream* out) {
    *out << executable.name;
}

const Executable kExecutables[] = {
    // main.cpp and EngineFrameworkLaunch.cpp; the launcher looks the engine's class up by name.
    {"Wrenfield", kLauncher, "$ORIGIN/Frameworks", LAUNCHER_OBJECTS, 2, false},
    // NotificationService.cpp and AttachmentDownloadBlock.cpp: its own Frameworks folder, then the
    // application's.
    {"TovrelNotificationTarget", kExtension, "$ORIGIN/Frameworks:$ORIGIN/../../Frameworks",
     NOTIFICATION_SERVICE_OBJECTS, 2, true},
};

class ExecutableFrameTest : public testing::TestWithParam<Executable> {};

TEST_P(ExecutableFrameTest, IsAPositionIndependentProgramForTheBuildsMachine) {
    ElfFile elf = ElfFile::read(GetParam().path);
    ASSERT_TRUE(elf.valid);
    EXPECT_EQ(elf.type, ET_DYN);
    EXPECT_TRUE(elf.flags1 & DF_1_PIE) << elf.flags1;
    EXPECT_TRUE(elf.hasInterpreter);
    EXPECT_EQ(elf.machine, ElfFile::buildMachine());
}

TEST_P(ExecutableFrameTest, RunPathIsExactlyTheBundlesFrameworksFolders) {
    ElfFile elf = ElfFile::read(GetParam().path);
    ASSERT_TRUE(elf.valid);
    EXPECT_EQ(elf.runPath, GetParam().runPath);
    EXPECT_EQ(elf.rPath, "");
}

TEST_P(ExecutableFrameTest, OwnObjectsAddNoLoadTimeCode) {
    if (WRENFIELD_SANITIZE) {
        GTEST_SKIP() << "the sanitizers add a module constructor to every object they instrument";
    }
    std::stringstream objects(GetParam().objects);
    std::size_t count = 0;
    bool classListed = false;
    for (std::string object; std::getline(objects, object, '|'); ++count) {
        SCOPED_TRACE(object);
        ElfFile elf = ElfFile::read(object);
        ASSERT_TRUE(elf.valid);
        EXPECT_EQ(elf.type, ET_REL);
        EXPECT_EQ(elf.loadTimeCodeSections(), std::vector<std::string>{});
        classListed = classListed || elf.hasSection("objc_classlist");
    }
    EXPECT_EQ(count, GetParam().objectCount);
    if (GetParam().registersAClass) {
        EXPECT_TRUE(classListed);
    }
}

INSTANTIATE_TEST_SUITE_P(Executables, ExecutableFrameTest, testing::ValuesIn(kExecutables),
                         [](const testing::TestParamInfo<Executable>& info) {
                             return info.param.name;
                         });

// --- The launcher ---

// AdQualityService first, then the platform's Foundation and object runtime, named by their
// absolute paths; besides them only the C and C++ runtimes, whose order is theirs.
TEST(LauncherFrameTest, NamesAdQualityServiceFirstThenThePlatformsLibrariesInOrder) {
    ElfFile elf = ElfFile::read(kLauncher);
    ASSERT_TRUE(elf.valid);
    std::vector<std::string> needed = elf.needed;
    // The sanitizers' runtimes must come before everything else.
    std::erase_if(needed, test::isSanitizerRuntime);
    const std::vector<std::string> named{"AdQualityService", kPlatform + "/libFoundation.so",
                                         kPlatform + "/libRuntime.so"};
    ASSERT_GT(needed.size(), named.size()) << testing::PrintToString(elf.needed);
    EXPECT_EQ(std::vector<std::string>(needed.begin(), needed.begin() + named.size()), named);
    for (auto rest = needed.begin() + named.size(); rest != needed.end(); ++rest) {
        EXPECT_TRUE(test::isStandardRuntime(*rest)) << *rest;
    }
    EXPECT_NE(std::find(needed.begin(), needed.end(), "libc.so.6"), needed.end());

    ElfFile adQuality =
        ElfFile::read(kApp + "/Frameworks/AdQualityService.framework/AdQualityService");
    EXPECT_EQ(adQuality.soname, "AdQualityService");
}

TEST(LauncherFrameTest, ImportsNothingOfTheEngine) {
    ElfFile elf = ElfFile::read(kLauncher);
    ASSERT_TRUE(elf.valid);
    ASSERT_FALSE(elf.dynamicSymbols.empty());
    for (const ElfFile::Symbol& symbol : elf.dynamicSymbols) {
        EXPECT_EQ(symbol.name.find("EngineFramework"), std::string::npos) << symbol.name;
        EXPECT_EQ(symbol.name.find("DemoEngine"), std::string::npos) << symbol.name;
    }
}

// --- The extension ---

// Every library that the extension names is the platform's, by its absolute path: it links none
// of the frameworks that the bundle carries, and nothing is looked up through its run path.
TEST(ExtensionFrameTest, NamesThePlatformsLibrariesByAbsolutePathAndNoOther) {
    ElfFile elf = ElfFile::read(kExtension);
    ASSERT_TRUE(elf.valid);
    const std::string platformFolder = kPlatform + "/";
    std::vector<std::string> platform;
    for (const std::string& library : elf.needed) {
        if (test::isStandardRuntime(library) || test::isSanitizerRuntime(library)) continue;
        EXPECT_TRUE(library.starts_with(platformFolder)) << library;
        EXPECT_TRUE(fs::is_regular_file(library)) << library;
        platform.push_back(library);
    }
    for (const char* library : {"libExtensionMain.so", "libUserNotifications.so",
                                "libFoundation.so", "libRuntime.so", "libDispatch.so"}) {
        EXPECT_NE(std::find(platform.begin(), platform.end(), platformFolder + library),
                  platform.end())
            << library;
    }
}

// The executable's entry is NSExtensionMain itself: the program defines no main, the C library's
// start code finds `main` in the entry library, and there it is NSExtensionMain.
TEST(ExtensionFrameTest, EntryIsNSExtensionMainItself) {
    ElfFile elf = ElfFile::read(kExtension);
    ASSERT_TRUE(elf.valid);
    EXPECT_TRUE(hasSymbol(elf.dynamicSymbols, "main", false));
    EXPECT_FALSE(hasSymbol(elf.symbols, "main", true));
    EXPECT_FALSE(hasSymbol(elf.symbols, "NSExtensionMain", true));

    void* entryLibrary =
        dlopen((kPlatform + "/libExtensionMain.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(entryLibrary) << dlerror();
    void* entry = dlsym(entryLibrary, "main");
    EXPECT_TRUE(entry);
    EXPECT_EQ(entry, dlsym(entryLibrary, "NSExtensionMain"));
    // The handle is kept: a loaded library stays loaded for the process's life.
}

// --- The bundle and the platform's libraries ---

// Each platform library's install name is its absolute path, which is what every image that links
// it records, and the platform's libraries name one another by it too: whatever run path a process
// starts with, none of them is looked up through it. A name without a folder is never one of them.
TEST(BundleTest, ThePlatformsLibrariesAreNamedByTheirAbsolutePaths) {
    std::set<std::string> libraries;
    for (const fs::directory_entry& entry : fs::directory_iterator(kPlatform)) {
        if (entry.path().extension() == ".so") libraries.insert(entry.path().string());
    }
    for (const char* library :
         {"libRuntime.so", "libFoundation.so", "libFoundationNetworking.so", "libDispatch.so",
          "libUserNotifications.so", "libExtensionRuntime.so", "libExtensionMain.so"}) {
        EXPECT_TRUE(libraries.contains(kPlatform + "/" + library)) << library;
    }
    for (const std::string& library : libraries) {
        SCOPED_TRACE(library);
        ElfFile elf = ElfFile::read(library);
        ASSERT_TRUE(elf.valid);
        EXPECT_EQ(elf.soname, library);
        EXPECT_EQ(elf.runPath, "");
        EXPECT_EQ(elf.rPath, "");
        for (const std::string& needed : elf.needed) {
            if (needed.find('/') != std::string::npos) {
                EXPECT_TRUE(libraries.contains(needed)) << needed;
            } else {
                EXPECT_FALSE(fs::exists(kPlatform + "/" + needed)) << needed;
            }
        }
    }
}

// The frameworks that the bundle carries and the platform layer are built for the same machine as
// the executables: a cross build leaves no host image behind.
TEST(BundleTest, EveryImageOfTheBundleAndThePlatformIsForTheBuildsMachine) {
    std::set<std::string> seen;
    for (const fs::path& folder : {fs::path(kApp), fs::path(kPlatform)}) {
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
            if (!entry.is_regular_file() || entry.is_symlink()) continue;
            ElfFile elf = ElfFile::readHeader(entry.path().string());
            if (!elf.valid) continue;  // Info.plist and other files that are not images
            EXPECT_EQ(elf.machine, ElfFile::buildMachine()) << entry.path();
            seen.insert(entry.path().filename().string());
        }
    }
    for (const char* image : {"Wrenfield", "TovrelNotificationTarget", "AdQualityService",
                              "EngineFramework", "libFoundation.so", "libRuntime.so"}) {
        EXPECT_TRUE(seen.contains(image)) << image;
    }
}

TEST(BundleTest, HoldsTheLauncherAndBothFrameworks) {
    auto text = [](const Ref<NSBundle>& bundle, const char* key) {
        return textOf(bundle->objectForInfoDictionaryKey(NSString::stringWithUTF8String(key)));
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
    EXPECT_EQ(fs::read_symlink(kApp + "/Frameworks/AdQualityService"),
              "AdQualityService.framework/AdQualityService");
}

TEST(BundleTest, HoldsTheExtensionWithItsInfoPlist) {
    EXPECT_TRUE(kAppex.ends_with("/Wrenfield.app/PlugIns/TovrelNotificationTarget.appex"));
    Ref<NSBundle> bundle = NSBundle::bundleWithPath(NSString::stringWithUTF8String(kAppex));
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->executablePath()->string(), kExtension);
    auto extension = ref_cast<NSDictionary>(bundle->objectForInfoDictionaryKey("NSExtension"_ns));
    ASSERT_TRUE(extension);
    EXPECT_EQ(textOf(extension->objectForKeyedSubscript("NSExtensionPointIdentifier"_ns)),
              "com.apple.usernotifications.service");
    EXPECT_EQ(textOf(extension->objectForKeyedSubscript("NSExtensionPrincipalClass"_ns)),
              "NotificationService");
}

// --- A copy of the bundle, elsewhere ---

class MovedBundleTest : public testing::Test {
protected:
    void SetUp() override {
        copy = fs::path(scratch.path()) / "elsewhere" / "Wrenfield.app";
        fs::create_directories(copy.parent_path());
        fs::copy(kApp, copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    }

    // The copy of an executable of the bundle (its path in the bundle).
    fs::path copyOf(const std::string& executable) const {
        return copy / fs::path(executable).lexically_relative(kApp);
    }
    // Writes a file named as each of the platform's libraries, garbage all of them, into each
    // folder of the copied executable's run path ($ORIGIN being its folder), and says how many it
    // wrote.
    int writeDecoys(const fs::path& executable) const {
        ElfFile elf = ElfFile::read(executable.string());
        EXPECT_TRUE(elf.valid) << executable;
        int decoys = 0;
        std::stringstream runPath(elf.runPath);
        for (std::string entry; std::getline(runPath, entry, ':');) {
            EXPECT_TRUE(entry.starts_with("$ORIGIN/")) << entry;
            const fs::path frameworks =
                executable.parent_path() / entry.substr(std::string("$ORIGIN/").size());
            fs::create_directories(frameworks);
            for (const fs::directory_entry& library : fs::directory_iterator(kPlatform)) {
                test::writeFile((frameworks / library.path().filename()).string(),
                                "not a library\n");
                ++decoys;
            }
        }
        return decoys;
    }

    test::TemporaryFolder scratch;
    fs::path copy;
};

TEST_F(MovedBundleTest, TheLauncherStartsFromACopyOfTheBundleMovedElsewhere) {
    test::ProcessResult result = run(copyOf(kLauncher), {"alpha", "beta"});
    EXPECT_TRUE(result.exitedWith(0)) << result.describe();
    const std::string& output = result.standardOutput;
    EXPECT_NE(output.find("argv[0] = " + copyOf(kLauncher).string() + "\n"), std::string::npos)
        << output;
    EXPECT_NE(output.find("argv[2] = beta\n"), std::string::npos) << output;
    EXPECT_NE(output.find("this process's own ELF header"), std::string::npos) << output;
}

// Files named as the platform's libraries in the launcher's Frameworks folder, garbage all of them,
// stand in for none of those libraries: the launcher starts and runs as before.
TEST_F(MovedBundleTest, TheLauncherStartsWithFilesNamedAsThePlatformsLibrariesInItsRunPath) {
    ASSERT_GE(writeDecoys(copyOf(kLauncher)), 6);
    test::ProcessResult result = run(copyOf(kLauncher), {"alpha"});
    EXPECT_TRUE(result.exitedWith(0)) << result.describe();
    EXPECT_NE(result.standardOutput.find("argv[1] = alpha\n"), std::string::npos)
        << result.standardOutput;
    EXPECT_NE(result.standardOutput.find("this process's own ELF header"), std::string::npos)
        << result.standardOutput;
}

TEST_F(MovedBundleTest, TheLauncherDoesNotStartWithoutAdQualityService) {
    // The bundle's own copy is the one the loader finds: without it the process does not start.
    for (const char* removed :
         {"Frameworks/AdQualityService", "Frameworks/AdQualityService.framework"}) {
        fs::remove_all(copy / removed);
        test::ProcessResult result = run(copyOf(kLauncher), {});
        EXPECT_TRUE(result.exitedWith(127)) << removed << ": " << result.describe();
        EXPECT_NE(result.standardError.find("AdQualityService"), std::string::npos)
            << result.standardError;
        EXPECT_EQ(result.standardOutput, "");
    }
}

// Files named as the platform's libraries in both folders of the extension's run path stand in
// for none of those libraries: the extension starts, downloads its image and delivers it.
TEST_F(MovedBundleTest, TheExtensionDeliversWithFilesNamedAsThePlatformsLibrariesInItsRunPath) {
    ASSERT_GE(writeDecoys(copyOf(kExtension)), 12);

    test::HttpServer server;
    const std::string png = test::pictureBytes(14);
    server.serve("/image.png", png);
    const std::string payload = scratch.write(
        "payload.apns", R"({"aps": {"alert": {"title": "Daily reward", "body": "Your crew is )"
                        R"(waiting."}, "mutable-content": 1}, "ab": {"att": {"url": ")" +
                            server.url("/image.png") + R"("}}})");
    test::ProcessResult result =
        run(copyOf(kExtension), {"--store", scratch.file("store"), payload},
            {.environment = {{"TMPDIR", scratch.file("tmp")}}});
    EXPECT_TRUE(result.exitedWith(0)) << result.describe();
    ASSERT_EQ(std::count(result.standardOutput.begin(), result.standardOutput.end(), '\n'), 1)
        << result.describe();
    json record = json::parse(result.standardOutput, nullptr, false);
    ASSERT_TRUE(record.is_object()) << result.standardOutput;
    EXPECT_EQ(record["delivered_by"], "handler");
    ASSERT_EQ(record["content"]["attachments"].size(), 1u) << result.standardOutput;
    EXPECT_EQ(test::readFile(scratch.file("tmp/image.png")), png);
    EXPECT_EQ(server.requestCount("/image.png"), 1);
}

}  // namespace
