/*
 * Checks which folder NSTemporaryDirectory names and that a file can be stored there. The tests
 * set or unset TMPDIR through a guard object, which must be in place before the call that reads
 * the variable, since the environment belongs to the whole process. Cases that need another user
 * run in a separate process, either the probe program or a child of the test, and their outcome
 * comes back through standard output and the exit status.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "foundation/NSData.h"
#include "foundation/NSFileErrors.h"
#include "foundation/NSFileManager.h"
#include "foundation/NSTemporaryDirectory.h"
#include "support/PictureBytes.h"
#include "support/Process.h"
#include "support/TemporaryFolder.h"

namespace {

// Sets TMPDIR (or unsets it, for no value) for one test and puts the old value back after.
class TemporaryDirectoryVariable {
public:
    explicit TemporaryDirectoryVariable(const std::optional<std::string>& value) {
        // The old value is copied before the change because setenv and unsetenv may invalidate the
        // pointer from getenv. An empty optional means that TMPDIR was not set, so the destructor
        // can tell that from a value that was set but empty.
        if (const char* old = std::getenv("TMPDIR")) old_ = old;
        value ? setenv("TMPDIR", value->c_str(), 1) : unsetenv("TMPDIR");
    }
    ~TemporaryDirectoryVariable() {
        old_ ? setenv("TMPDIR", old_->c_str(), 1) : unsetenv("TMPDIR");
    }

private:
    std::optional<std::string> old_;
};

// For user 44691 this is /tmp/foundation-tmp-44691, without the slash that NSTemporaryDirectory
// adds.
std::string privateFolderOf(uid_t user) {
    return "/tmp/foundation-tmp-" + std::to_string(user);
}

TEST(NSTemporaryDirectoryTest, IsTMPDIRWhenSetAlwaysEndingInASlash) {
    const struct {
        const char* value;
        const char* directory;
    } cases[] = {
        {"/var/cache/app", "/var/cache/app/"},
        {"/var/cache/app/", "/var/cache/app/"},
        {"relative", "relative/"},
    };
    for (const auto& c : cases) {
        TemporaryDirectoryVariable variable(std::string(c.value));
        EXPECT_EQ(NSTemporaryDirectory()->string(), c.directory);
    }
}

TEST(NSTemporaryDirectoryTest, IsAPrivateFolderOfTheUserWithoutTMPDIR) {
    // An empty TMPDIR must give the same kind of folder as none at all.
    for (const std::optional<std::string>& value :
         {std::optional<std::string>(), std::optional<std::string>("")}) {
        TemporaryDirectoryVariable variable(value);
        const std::string directory = NSTemporaryDirectory()->string();
        ASSERT_TRUE(directory.ends_with("/")) << directory;
        struct stat status;
        ASSERT_EQ(::lstat(directory.c_str(), &status), 0) << directory;
        EXPECT_TRUE(S_ISDIR(status.st_mode));
        EXPECT_EQ(status.st_uid, ::geteuid());
        // 077 covers the permission bits of the group and of others: mode 0700 leaves 0, while
        // 0750 would leave 050 and fail.
        EXPECT_EQ(status.st_mode & 077, 0u) << directory;
        // A second call must name the same folder and not make another.
        EXPECT_EQ(NSTemporaryDirectory()->string(), directory);
    }
}

// A folder at the private folder's place that is not safe to use is passed over for a new one of
// the user's own. These cases need other users, and so root.
TEST(NSTemporaryDirectoryTest, AnUnsafeFolderInThePrivatePlaceIsNotUsed) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to act as users made up for the test";
    test::TemporaryFolder elsewhere;
    struct Case {
        const char* what;
        // Runs as root before the probe starts, so a folder made here without chown belongs to
        // root and is another user's folder to the probe.
        std::function<void(const std::string& place, uid_t user)> prepare;
        // True when the probe should print the place itself. Otherwise it should print a folder
        // whose name is the place followed by "-" and something more.
        bool used;
    };
    const Case cases[] = {
        {"a private folder of the user",
         [](const std::string& place, uid_t user) {
             ::mkdir(place.c_str(), 0700);
             ::chown(place.c_str(), user, user);
         },
         true},
        {"nothing yet", [](const std::string&, uid_t) {}, true},
        {"another user's folder",
         [](const std::string& place, uid_t) { ::mkdir(place.c_str(), 0700); }, false},
        {"a folder open to others",
         [](const std::string& place, uid_t user) {
             ::mkdir(place.c_str(), 0777);
             ::chmod(place.c_str(), 0777);
             ::chown(place.c_str(), user, user);
         },
         false},
        {"a link to the user's folder",
         [&](const std::string& place, uid_t user) {
             // The target gets the same owner and mode as the folder in the first case, so what
             // sets this case apart is the link.
             const std::string target = elsewhere / std::to_string(user);
             ::mkdir(target.c_str(), 0700);
             ::chown(target.c_str(), user, user);
             ::symlink(target.c_str(), place.c_str());
         },
         false},
        {"a file", [](const std::string& place, uid_t) { test::writeFile(place, ""); }, false},
    };
    TemporaryDirectoryVariable noVariable(std::nullopt);
    // The users depend on the process id: 12345 gives 40000 + 2345 * 2 = 44690, and as the loop
    // adds one before each case, the six cases use 44691 to 44696. Each case so has a place of its
    // own.
    uid_t user = 40000 + static_cast<uid_t>(::getpid() % 10000) * 2;
    for (const Case& c : cases) {
        ++user;
        const std::string place = privateFolderOf(user);
        std::error_code ignored;
        // Clears what an earlier run may have left. For a link, remove_all removes the link and
        // not its target.
        std::filesystem::remove_all(place, ignored);
        c.prepare(place, user);
        // Only the probe runs as the made-up user. The test stays root and can inspect and remove
        // that user's folders afterwards.
        test::ProcessOptions options{.user = user};
        if (std::string emulator = TEST_EMULATOR; !emulator.empty()) options.launcher = {emulator};
        test::ProcessResult child =
            test::runProcess(FOUNDATION_IO_PROBE, {"temporary-directory"}, options);
        const std::string& directory = child.standardOutput;
        EXPECT_TRUE(child.exitedWith(0)) << c.what << ": " << child.describe();
        EXPECT_EQ(directory == place + "/", c.used) << c.what << ": " << directory;
        if (!c.used) {
            EXPECT_TRUE(directory.starts_with(place + "-")) << c.what << ": " << directory;
        }
        struct stat status;
        ASSERT_EQ(::lstat(directory.c_str(), &status), 0) << c.what << ": " << directory;
        EXPECT_TRUE(S_ISDIR(status.st_mode)) << c.what;
        EXPECT_EQ(status.st_uid, user) << c.what;
        EXPECT_EQ(status.st_mode & 077, 0u) << c.what;
        std::filesystem::remove_all(place, ignored);
        // The prefix is checked first because the path comes from the probe's output: an
        // unexpected answer must not lead to some other folder being deleted.
        if (directory.starts_with(place + "-")) std::filesystem::remove_all(directory, ignored);
    }
}

// The steps that store a file in the temporary directory: directory URL, create the directory,
// append the name, write atomically.
struct StoreResult {
    bool created = false;
    bool written = false;
    Ref<NSError> error;
};

// Stops at the first failure: if the directory can't be created, written stays false and error is
// the one from that step.
StoreResult storeInTemporaryDirectory(const std::string& bytes) {
    StoreResult result;
    Ref<NSURL> directory = NSURL::fileURLWithPath(NSTemporaryDirectory(), true);
    result.created = NSFileManager::defaultManager()->createDirectoryAtURL(directory, true, nullptr,
                                                                           &result.error);
    if (!result.created) return result;
    result.written = NSData::dataWithBytes(bytes.data(), bytes.size())
                         ->writeToURL(directory->URLByAppendingPathComponent("image.png"_ns),
                                      NSDataWritingAtomic, &result.error);
    return result;
}

TEST(NSTemporaryDirectoryTest, AFileIsStoredInTheTemporaryDirectoryAndReplacedByTheNext) {
    test::TemporaryFolder folder;
    TemporaryDirectoryVariable variable(folder / "not/yet/there");
    // The second picture is shorter, so bytes left over from the first would show in the
    // comparison. The second pass also finds the directory already there, which must count as
    // created.
    for (const std::string& bytes : {test::pictureBytes(3000), test::pictureBytes(500)}) {
        StoreResult result = storeInTemporaryDirectory(bytes);
        // The streamed description is evaluated only when the assertion fails, so a null error
        // does no harm on success.
        ASSERT_TRUE(result.created && result.written) << result.error->description();
        EXPECT_TRUE(test::readFile(folder / "not/yet/there/image.png") == bytes);
    }
    // A single entry shows that the atomic write left no helper file beside image.png.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder / "not/yet/there"),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(NSTemporaryDirectoryTest, ATemporaryDirectoryThatCantBeMadeOrWrittenFails) {
    test::TemporaryFolder folder;
    test::writeFile(folder / "file", "");
    {
        // A regular file stands where the parent directory would be, so creation fails. The block
        // ends this guard before the next one saves and sets TMPDIR.
        TemporaryDirectoryVariable variable(folder / "file/tmp");
        StoreResult result = storeInTemporaryDirectory("bytes");
        EXPECT_FALSE(result.created);
        ASSERT_TRUE(result.error);
        EXPECT_EQ(result.error->code(), NSFileWriteFileExistsError);
    }
    ::mkdir((folder / "closed").c_str(), 0555);
    ::chmod(folder.path().c_str(), 0755);
    // With the outer folder at 0755 and "closed" at 0555, another user can reach and list "closed"
    // but can't create a file in it.
    TemporaryDirectoryVariable variable(folder / "closed");
    // Root is not held back by permission bits, so the write is tried as an unprivileged user. The
    // verdict is the child's exit status, and the printed error helps to explain a failure.
    test::ProcessResult child = test::runInChild(
        [] {
            StoreResult result = storeInTemporaryDirectory("bytes");
            std::fputs(result.error ? result.error->description().c_str() : "no error", stdout);
            // Creation must succeed because the directory exists, and only the write may fail. The
            // error's code is read only once the write is known to have failed.
            return result.created && !result.written &&
                           result.error->code() == NSFileWriteNoPermissionError
                       ? 0
                       : 1;
        },
        test::unprivilegedUser());
    EXPECT_TRUE(child.exitedWith(0)) << child.describe();
    EXPECT_TRUE(std::filesystem::is_empty(folder / "closed"));
}

}  // namespace
