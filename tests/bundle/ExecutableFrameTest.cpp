// The built executable's frame and the bundle around it, read from the files: what the dynamic
// loader reads, and a copy of the bundle run from elsewhere.

#include <elf.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/NSBundle.h"
#include "support/ElfFile.h"
#include "support/Process.h"
#include "support/TemporaryFolder.h"

namespace fs = std::filesystem;
using test::ElfFile;

namespace {

const std::string kApp = WRENFIELD_APP;

ElfFile readLauncher() {
    return ElfFile::read(kApp + "/Wrenfield");
}

test::ProcessResult run(const std::string& executable, const std::vector<std::string>& arguments) {
    std::string emulator = TEST_EMULATOR;
    if (emulator.empty()) return test::runProcess(executable, arguments);
    std::vector<std::string> emulated{executable};
    emulated.insert(emulated.end(), arguments.begin(), arguments.end());
    return test::runProcess(emulator, emulated);
}

TEST(ExecutableFrameTest, IsAPositionIndependentExecutableForTheBuildsMachine) {
    ElfFile elf = readLauncher();
    ASSERT_TRUE(elf.valid);
    EXPECT_EQ(elf.type, ET_DYN);
    EXPECT_TRUE(elf.flags1 & DF_1_PIE) << elf.flags1;
    EXPECT_TRUE(elf.hasInterpreter);
    EXPECT_EQ(elf.machine, ElfFile::buildMachine());
}

const std::string kPlatform = PLATFORM_LIB_DIR;

// AdQualityService first, then the platform's Foundation and object runtime, named by their
// absolute paths; besides them only the C and C++ runtimes, whose order is theirs.
TEST(ExecutableFrameTest, NamesAdQualityServiceFirstThenThePlatformsLibrariesInOrder) {
    ElfFile elf = readLauncher();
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

TEST(ExecutableFrameTest, RunPathIsTheFrameworksFolderBesideTheExecutableAlone) {
    ElfFile elf = readLauncher();
    ASSERT_TRUE(elf.valid);
    EXPECT_EQ(elf.runPath, "$ORIGIN/Frameworks");
    EXPECT_EQ(elf.rPath, "");
}

// Each platform library's install name is its absolute path, which is what every image that links
// it records, and the platform's libraries name one another by it too: whatever run path a process
// starts with, none of them is looked up through it. A name without a folder is never one of them.
TEST(ExecutableFrameTest, ThePlatformsLibrariesAreNamedByTheirAbsolutePaths) {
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

TEST(ExecutableFrameTest, ImportsNothingOfTheEngine) {
    ElfFile elf = readLauncher();
    ASSERT_TRUE(elf.valid);
    ASSERT_FALSE(elf.dynamicSymbols.empty());
    for (const ElfFile::Symbol& symbol : elf.dynamicSymbols) {
        EXPECT_EQ(symbol.name.find("EngineFramework"), std::string::npos) << symbol.name;
        EXPECT_EQ(symbol.name.find("DemoEngine"), std::string::npos) << symbol.name;
    }
}

// The frameworks that the bundle carries and the platform layer are built for the same machine as
// the executables: a cross build leaves no host image behind.
TEST(ExecutableFrameTest, EveryImageOfTheBundleAndThePlatformIsForTheBuildsMachine) {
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

TEST(ExecutableFrameTest, LaunchersOwnObjectsAddNoLoadTimeCode) {
    if (WRENFIELD_SANITIZE) {
        GTEST_SKIP() << "the sanitizers add a module constructor to every object they instrument";
    }
    std::stringstream objects(LAUNCHER_OBJECTS);
    int count = 0;
    for (std::string object; std::getline(objects, object, '|'); ++count) {
        SCOPED_TRACE(object);
        ElfFile elf = ElfFile::read(object);
        ASSERT_TRUE(elf.valid);
        EXPECT_EQ(elf.type, ET_REL);
        EXPECT_EQ(elf.loadTimeCodeSections(), std::vector<std::string>{});
    }
    EXPECT_EQ(count, 2);  // main.cpp and EngineFrameworkLaunch.cpp
}

TEST(ExecutableFrameTest, BundleHoldsTheLauncherAndBothFrameworks) {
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
    EXPECT_EQ(fs::read_symlink(kApp + "/Frameworks/AdQualityService"),
              "AdQualityService.framework/AdQualityService");
}

class MovedBundleTest : public testing::Test {
protected:
    void SetUp() override {
        copy = fs::path(scratch.path()) / "elsewhere" / "Wrenfield.app";
        fs::create_directories(copy.parent_path());
        fs::copy(kApp, copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    }
    test::TemporaryFolder scratch;
    fs::path copy;
};

TEST_F(MovedBundleTest, StartsFromACopyOfTheBundleMovedElsewhere) {
    test::ProcessResult result = run(copy / "Wrenfield", {"alpha", "beta"});
    EXPECT_TRUE(result.exitedWith(0)) << result.describe();
    const std::string& output = result.standardOutput;
    EXPECT_NE(output.find("argv[0] = " + (copy / "Wrenfield").string() + "\n"), std::string::npos)
        << output;
    EXPECT_NE(output.find("argv[2] = beta\n"), std::string::npos) << output;
    EXPECT_NE(output.find("this process's own ELF header"), std::string::npos) << output;
}

// Files named as the platform's libraries in the bundle's Frameworks folder, garbage all of them,
// stand in for none of those libraries: the launcher starts and runs as before.
TEST_F(MovedBundleTest, StartsWithFilesNamedAsThePlatformsLibrariesInItsFrameworks) {
    int decoys = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(kPlatform)) {
        test::writeFile((copy / "Frameworks" / entry.path().filename()).string(),
                        "not a library\n");
        ++decoys;
    }
    ASSERT_GE(decoys, 6);
    test::ProcessResult result = run(copy / "Wrenfield", {"alpha"});
    EXPECT_TRUE(result.exitedWith(0)) << result.describe();
    EXPECT_NE(result.standardOutput.find("argv[1] = alpha\n"), std::string::npos)
        << result.standardOutput;
    EXPECT_NE(result.standardOutput.find("this process's own ELF header"), std::string::npos)
        << result.standardOutput;
}

TEST_F(MovedBundleTest, DoesNotStartWithoutAdQualityService) {
    // The bundle's own copy is the one the loader finds: without it the process does not start.
    for (const char* removed :
         {"Frameworks/AdQualityService", "Frameworks/AdQualityService.framework"}) {
        fs::remove_all(copy / removed);
        test::ProcessResult result = run(copy / "Wrenfield", {});
        EXPECT_TRUE(result.exitedWith(127)) << removed << ": " << result.describe();
        EXPECT_NE(result.standardError.find("AdQualityService"), std::string::npos)
            << result.standardError;
        EXPECT_EQ(result.standardOutput, "");
    }
}

}  // namespace
