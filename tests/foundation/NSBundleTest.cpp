// NSBundle against real folders: bundles written into a per-test folder, and the launcher's test
// apps (tests/launcher), whose engine frameworks are real loadable images built by CMake.

#include <gtest/gtest.h>
#include <plist/plist.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "foundation/NSArray.h"
#include "foundation/NSBundle.h"
#include "foundation/NSFileErrors.h"
#include "foundation/NSNumber.h"
#include "runtime/ClassRegistry.h"
#include "support/ElfPatch.h"
#include "support/TemporaryFolder.h"

namespace fs = std::filesystem;

namespace {

using test::writeFile;

Ref<NSString> ns(const std::string& text) {
    return NSString::stringWithUTF8String(text);
}

// The engine framework folder of one of the launcher's test apps.
Ref<NSString> engineFramework(const std::string& app) {
    return ns(std::string(LAUNCHER_TEST_APPS) + "/" + app +
              ".app/Frameworks/EngineFramework.framework");
}

// plist_t is a plain void pointer, so a unique_ptr<void> needs this deleter to know how to release
// it. Freeing the root frees the nodes hung under it as well.
struct PlistDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};

// An Info.plist with one value of each kind that bundles use, as XML or binary.
std::string samplePlist(bool binary) {
    std::unique_ptr<void, PlistDeleter> root(plist_new_dict());
    plist_dict_set_item(root.get(), "CFBundleExecutable", plist_new_string("Tool"));
    plist_dict_set_item(root.get(), "Flag", plist_new_bool(1));
    plist_dict_set_item(root.get(), "Count", plist_new_uint(42));
    plist_dict_set_item(root.get(), "Ratio", plist_new_real(0.5));
    // The list and the nested dictionary are raw pointers because the root takes them over once
    // they are set into it; freeing them here as well would release them twice.
    plist_t list = plist_new_array();
    plist_array_append_item(list, plist_new_string("a"));
    plist_array_append_item(list, plist_new_string("b"));
    plist_dict_set_item(root.get(), "List", list);
    plist_t nested = plist_new_dict();
    plist_dict_set_item(nested, "Key", plist_new_string("value"));
    plist_dict_set_item(root.get(), "Nested", nested);
    char* bytes = nullptr;
    uint32_t length = 0;
    if (binary) {
        plist_to_bin(root.get(), &bytes, &length);
    } else {
        plist_to_xml(root.get(), &bytes, &length);
    }
    // The length is passed because a binary property list can contain zero bytes. The buffer
    // belongs to libplist, so it is copied first and then given back through the free function
    // that matches the writer.
    std::string text(bytes, length);
    binary ? plist_to_bin_free(bytes) : plist_to_xml_free(bytes);
    return text;
}

TEST(NSBundleTest, BundleWithPathNeedsAFolderAndKeepsThePathAsGiven) {
    test::TemporaryFolder scratch;
    std::string folder = scratch.folder("Some.bundle");
    writeFile(scratch.path() + "/file", "x");
    struct Case {
        std::string path;
        bool bundle;
    };
    // Only an existing folder makes a bundle; a missing path, a plain file and an empty path give
    // none. Trailing slashes are accepted and must come back from bundlePath untouched, so callers
    // cannot count on a normalized path.
    const Case cases[] = {
        {folder, true},
        {folder + "/", true},
        {folder + "//", true},
        {scratch.path() + "/missing", false},
        {scratch.path() + "/file", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Ref<NSBundle> bundle = NSBundle::bundleWithPath(ns(c.path));
        ASSERT_EQ(bool(bundle), c.bundle);
        if (bundle) {
            EXPECT_EQ(bundle->bundlePath()->string(), c.path);
        }
    }
    EXPECT_FALSE(NSBundle::bundleWithPath(nullptr));
}

TEST(NSBundleTest, ReadsInfoPlistInXmlAndInBinaryForm) {
    for (bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "XML");
        test::TemporaryFolder scratch;
        std::string folder = scratch.folder("Some.bundle");
        writeFile(folder + "/Info.plist", samplePlist(binary));
        Ref<NSBundle> bundle = NSBundle::bundleWithPath(ns(folder));
        ASSERT_TRUE(bundle);
        auto value = [&](const char* key) { return bundle->objectForInfoDictionaryKey(ns(key)); };
        // One entry for each item that samplePlist sets on the root; the nested dictionary counts
        // as one. A new item there changes this number.
        EXPECT_EQ(bundle->infoDictionary()->count(), 6u);
        auto executable = ref_cast<NSString>(value("CFBundleExecutable"));
        ASSERT_TRUE(executable);
        EXPECT_EQ(executable->string(), "Tool");
        auto flag = ref_cast<NSNumber>(value("Flag"));
        auto count = ref_cast<NSNumber>(value("Count"));
        auto ratio = ref_cast<NSNumber>(value("Ratio"));
        // The three casts are checked together before they are read, so a missing value ends the
        // test instead of being dereferenced.
        ASSERT_TRUE(flag && count && ratio);
        EXPECT_TRUE(flag->boolValue());
        EXPECT_EQ(count->longLongValue(), 42);
        EXPECT_EQ(ratio->doubleValue(), 0.5);
        auto list = ref_cast<NSArray>(value("List"));
        ASSERT_TRUE(list);
        ASSERT_EQ(list->count(), 2u);
        EXPECT_EQ(ref_cast<NSString>(list->objectAtIndex(1))->string(), "b");
        auto nested = ref_cast<NSDictionary>(value("Nested"));
        ASSERT_TRUE(nested);
        EXPECT_EQ(ref_cast<NSString>(nested->objectForKeyedSubscript("Key"_ns))->string(), "value");
    }
}

TEST(NSBundleTest, InfoDictionaryIsEmptyWithoutAReadableDictionary) {
    // In order: no file at all, an empty file, text that is no property list, and a property list
    // whose root is an array. The bundle is still created in each case and its dictionary is an
    // empty object, not null, so callers can look keys up without a check.
    const char* contents[] = {nullptr, "", "not a property list", "<plist><array/></plist>"};
    for (const char* content : contents) {
        SCOPED_TRACE(content ? content : "(no file)");
        test::TemporaryFolder scratch;
        std::string folder = scratch.folder("Some.bundle");
        if (content) writeFile(folder + "/Info.plist", content);
        Ref<NSBundle> bundle = NSBundle::bundleWithPath(ns(folder));
        ASSERT_TRUE(bundle);
        ASSERT_TRUE(bundle->infoDictionary());
        EXPECT_EQ(bundle->infoDictionary()->count(), 0u);
    }
}

TEST(NSBundleTest, ExecutableIsCFBundleExecutableElseTheFolderNameWithoutItsExtension) {
    struct Case {
        const char* folder;
        const char* executable;  // CFBundleExecutable, or none
        const char* path;        // the executable's path after the scratch folder
    };
    // Without a CFBundleExecutable only the last extension is removed, so Two.dots.bundle gives
    // Two.dots, and the leading dot of .hidden does not start an extension. No executable is
    // written into these folders: the path is worked out from names and does not depend on the
    // file being there.
    const Case cases[] = {
        {"Engine.framework", nullptr, "/Engine.framework/Engine"},
        {"Engine.framework", "Binary", "/Engine.framework/Binary"},
        {"Tool", nullptr, "/Tool/Tool"},
        {"Two.dots.bundle", nullptr, "/Two.dots.bundle/Two.dots"},
        {".hidden", nullptr, "/.hidden/.hidden"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        test::TemporaryFolder scratch;
        std::string folder = scratch.folder(c.folder);
        if (c.executable) {
            writeFile(folder + "/Info.plist",
                      std::string("<plist><dict><key>CFBundleExecutable</key><string>") +
                          c.executable + "</string></dict></plist>");
        }
        EXPECT_EQ(NSBundle::bundleWithPath(ns(folder))->executablePath()->string(),
                  scratch.path() + c.path);
        // A path given with a trailing slash keeps it: the name is still the folder's.
        EXPECT_EQ(NSBundle::bundleWithPath(ns(folder + "/"))->executablePath()->string(),
                  folder + "//" + fs::path(c.path).filename().string());
    }
}

TEST(NSBundleTest, MainBundleIsTheFolderOfTheRunningExecutable) {
    // /proc/self/exe is a symbolic link to the running program; canonical follows it to the real
    // file, whose parent is the expected folder.
    fs::path executable = fs::canonical("/proc/self/exe");
    Ref<NSBundle> main = NSBundle::mainBundle();
    ASSERT_TRUE(main);
    EXPECT_EQ(main->bundlePath()->string(), executable.parent_path().string());
    EXPECT_TRUE(NSBundle::mainBundle() == main);
}

TEST(NSBundleTest, LoadOpensTheExecutableAndThePrincipalClassIsFoundByName) {
    Ref<NSBundle> bundle = NSBundle::bundleWithPath(engineFramework("Recording"));
    ASSERT_TRUE(bundle);
    EXPECT_FALSE(bundle->isLoaded());
    // The class must be unknown before the load, which proves that loading the image is what
    // registers it. This holds only while nothing earlier in the process has loaded this app's
    // framework from its own folder; the failure tests further down use copies of it.
    EXPECT_EQ(objc_getClass("RecordingEngine"), nullptr);
    EXPECT_TRUE(bundle->load());
    EXPECT_TRUE(bundle->isLoaded());
    EXPECT_TRUE(bundle->load());  // once loaded, loading again is a success with nothing to do
    // Another bundle object for the same folder sees the image that the loader holds.
    EXPECT_TRUE(NSBundle::bundleWithPath(engineFramework("Recording"))->isLoaded());
    Class principal = bundle->principalClass();
    ASSERT_NE(principal, nullptr);
    EXPECT_STREQ(principal->name, "RecordingEngine");
    EXPECT_EQ(principal, objc_getClass("RecordingEngine"));
    EXPECT_NE(principal->classSide, nullptr);
}

TEST(NSBundleTest, PrincipalClassLoadsTheBundleWhenItIsNotLoaded) {
    // A different app from the test above, because load state lives in the process: a framework
    // that was already loaded could not show that principalClass does the loading.
    Ref<NSBundle> bundle = NSBundle::bundleWithPath(engineFramework("Controller"));
    ASSERT_TRUE(bundle);
    EXPECT_FALSE(bundle->isLoaded());
    Class principal = bundle->principalClass();
    ASSERT_NE(principal, nullptr);
    EXPECT_STREQ(principal->name, "ControllerEngine");
    EXPECT_TRUE(bundle->isLoaded());
}

TEST(NSBundleTest, PrincipalClassIsNoneWhenTheNamedClassIsNotThere) {
    Ref<NSBundle> bundle = NSBundle::bundleWithPath(engineFramework("NoPrincipalClass"));
    ASSERT_TRUE(bundle);
    // The load itself succeeds here, so a null principal class does not by itself mean that the
    // bundle failed to load.
    EXPECT_EQ(bundle->principalClass(), nullptr);
    EXPECT_TRUE(bundle->isLoaded());
}

// "The bundle “PATH” " and the rest of an error's sentence.
std::string bundleSentence(const std::string& path, const std::string& rest) {
    // The escapes are the UTF-8 bytes of the curly quotes. A \x escape swallows all hex digits
    // that follow it, so the path is joined as a separate string and a space follows the closing
    // quote.
    return "The bundle \xe2\x80\x9c" + path + "\xe2\x80\x9d " + rest;
}

const std::string kDamaged =
    "couldn\xe2\x80\x99t be loaded because it is damaged or missing necessary resources.";
const std::string kOtherMachine =
    "couldn\xe2\x80\x99t be loaded because it doesn\xe2\x80\x99t contain a version for the current "
    "architecture.";
const std::string kNotLocated =
    "couldn\xe2\x80\x99t be loaded because its executable couldn\xe2\x80\x99t be located.";

TEST(NSBundleTest, AFailedLoadIsLoggedOnceWithItsReason) {
    struct Case {
        const char* app;
        std::string reason;
    };
    const Case cases[] = {
        {"NoExecutable", bundleSentence(engineFramework("NoExecutable")->string(), kNotLocated)},
        // A short text: caught before the loader sees it.
        {"BrokenExecutable",
         bundleSentence(engineFramework("BrokenExecutable")->string(), kDamaged)},
        // A complete image that the loader refuses: the loader's reason.
        {"UnresolvedSymbol",
         "Error loading " + engineFramework("UnresolvedSymbol")->string() +
             "/EngineFramework: " + engineFramework("UnresolvedSymbol")->string() +
             "/EngineFramework: undefined symbol: "
             "WrenfieldTestFunctionThatNoImageDefines"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.app);
        Ref<NSBundle> bundle = NSBundle::bundleWithPath(engineFramework(c.app));
        ASSERT_TRUE(bundle);
        testing::internal::CaptureStderr();
        // Four calls run under one capture, and the first three each need the image. Exactly one
        // line may come out, so the failure has to be remembered by the bundle, and neither the
        // second load nor principalClass may report it again.
        EXPECT_FALSE(bundle->load());
        EXPECT_FALSE(bundle->load());
        EXPECT_EQ(bundle->principalClass(), nullptr);
        EXPECT_FALSE(bundle->isLoaded());
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
        EXPECT_TRUE(log.ends_with("] " + c.reason + "\n")) << log;
    }
}

// A copy of a test app's engine framework in the folder, its executable cut to `size` bytes or,
// with `machine`, naming that machine in its header.
std::string copyOfEngineFramework(const test::TemporaryFolder& scratch, const std::string& app,
                                  std::optional<std::uintmax_t> size,
                                  std::optional<std::uint16_t> machine) {
    // Working on a copy keeps the shared test app intact for other tests, and its new path keeps
    // the loader from answering with an image that is already loaded from the original folder.
    std::string copy = scratch.file("EngineFramework.framework");
    fs::copy(engineFramework(app)->string(), copy, fs::copy_options::recursive);
    std::string executable = copy + "/EngineFramework";
    // This tests whether a size was given, not its value: 0 truncates the file to nothing, while
    // an empty optional leaves it whole. A case whose app has no executable must leave both
    // options empty, since resize_file throws on a missing file.
    if (size) fs::resize_file(executable, *size);
    if (machine) {
        EXPECT_TRUE(test::setElfMachine(executable, *machine));
    }
    return copy;
}

TEST(NSBundleTest, LoadAndReturnErrorGivesTheFailuresCodeAndSentence) {
    // Measured on the untouched original, so that fullSize - 1 cuts exactly the last byte of the
    // copy.
    const auto fullSize =
        fs::file_size(engineFramework("Recording")->string() + "/EngineFramework");
    struct Case {
        std::string name;
        const char* app;
        std::optional<std::uintmax_t> size;
        std::optional<std::uint16_t> machine;
        long code;
        std::string sentence;
        std::string loaderReason;  // NSDebugDescription, the loader's own words, if any
    };
    // The sizes step through the file's structure: a 64-bit ELF header takes 64 bytes, so 63 cuts
    // into it and 64 leaves a whole header with nothing behind it. Every damaged file shares one
    // code and sentence; another machine and a missing executable each have their own. Only the
    // complete image that the loader refuses carries the loader's words.
    const Case cases[] = {
        {"cut to 0 bytes", "Recording", 0, {}, NSExecutableLoadError, kDamaged, ""},
        {"cut to 63 bytes", "Recording", 63, {}, NSExecutableLoadError, kDamaged, ""},
        {"cut to the ELF header", "Recording", 64, {}, NSExecutableLoadError, kDamaged, ""},
        {"cut to 4000 bytes", "Recording", 4000, {}, NSExecutableLoadError, kDamaged, ""},
        {"cut one byte short", "Recording", fullSize - 1, {}, NSExecutableLoadError, kDamaged, ""},
        {"for another machine",
         "Recording",
         {},
         test::otherMachine(),
         NSExecutableArchitectureMismatchError,
         kOtherMachine,
         ""},
        {"a text", "BrokenExecutable", {}, {}, NSExecutableLoadError, kDamaged, ""},
        {"missing", "NoExecutable", {}, {}, NSFileNoSuchFileError, kNotLocated, ""},
        {"refused by the loader",
         "UnresolvedSymbol",
         {},
         {},
         NSExecutableLoadError,
         kDamaged,
         "undefined symbol: WrenfieldTestFunctionThatNoImageDefines"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TemporaryFolder scratch;
        std::string folder = copyOfEngineFramework(scratch, c.app, c.size, c.machine);
        Ref<NSBundle> bundle = NSBundle::bundleWithPath(ns(folder));
        ASSERT_TRUE(bundle);
        // Capturing starts before the first attempt, so the empty log expected at the end covers
        // the repeated calls too.
        testing::internal::CaptureStderr();
        Ref<NSError> error;
        EXPECT_FALSE(bundle->loadAndReturnError(&error));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain()->string(), NSCocoaErrorDomain);
        EXPECT_EQ(error->code(), c.code);
        EXPECT_EQ(error->localizedDescription()->string(), bundleSentence(folder, c.sentence));
        auto reason = ref_cast<NSString>(
            error->userInfo()->objectForKeyedSubscript(ns(NSDebugDescriptionErrorKey)));
        // Checks both directions in one comparison. With an expected reason, the text must exist
        // and end with it. With none, the right side is false, and since any string ends with an
        // empty one, a reason that is present gives true and fails; only a missing entry passes.
        EXPECT_EQ(reason ? reason->string().ends_with(c.loaderReason) : false,
                  !c.loaderReason.empty())
            << (reason ? reason->string() : "(no reason)");
        // Asked again: the same failure, without a second attempt.
        Ref<NSError> again;
        EXPECT_FALSE(bundle->loadAndReturnError(&again));
        // The repeated call must hand back the stored error object, and a caller that wants no
        // error may pass null.
        EXPECT_TRUE(again == error);
        EXPECT_FALSE(bundle->loadAndReturnError(nullptr));
        EXPECT_FALSE(bundle->isLoaded());
        // The error is the caller's to report: nothing is logged.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
}

}  // namespace
