/*
 * Exercises NSData against files on disk: reading them mapped or whole, and writing them in place
 * or atomically. Each test has its own temporary folder; it calls dataWithContentsOfURL or
 * writeToURL and then checks the bytes, the NSError or the names left in the folder. The atomic
 * tests run once for each Road, chosen in SetUp through a switch that lives outside the fixture,
 * so TearDown has to put it back. Cases that need fewer rights, a file-size limit or the removal
 * of pending files run in a child process, which reports through its exit status and standard
 * output.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "foundation/NSData.h"
#include "foundation/NSDataTesting.h"
#include "foundation/NSFileErrors.h"
#include "foundation/PendingTemporaryFiles.h"
#include "support/PictureBytes.h"
#include "support/Process.h"
#include "support/TemporaryFolder.h"

namespace {

Ref<NSURL> fileURL(const std::string& path, bool isDirectory = false) {
    return NSURL::fileURLWithPath(NSString::stringWithUTF8String(path), isDirectory);
}

// Built from pointer and length, so zero bytes inside the data are kept. A null data must be ruled
// out before the call, as the reference is followed at once.
std::string bytesOf(const Ref<NSData>& data) {
    return std::string(reinterpret_cast<const char*>(data->bytes()), data->length());
}

Ref<NSData> dataOf(const std::string& bytes) {
    return NSData::dataWithBytes(bytes.data(), bytes.size());
}

// Whether the file is mapped into this process.
bool isMapped(const std::string& path) {
    // The kernel lists each file mapping with its path, so a text search is enough. It matches
    // substrings: a path that begins another mapped path would be found too, so the files of a
    // test need names that don't contain one another.
    return test::readFile("/proc/self/maps").find(path) != std::string::npos;
}

// --- reading ---

TEST(NSDataFileReadTest, FilesAreMappedOrReadWhole) {
    test::TemporaryFolder folder;
    struct Case {
        std::size_t size;
        NSDataReadingOptions options;
        bool mapped;
    };
    // 5 * 1024 and 3 MiB + 1 don't end on a 4096-byte page boundary, so a length rounded up to
    // whole pages would show: 5120 bytes take two such pages, 8192 bytes, yet the data must report
    // 5120.
    const Case cases[] = {
        {0, NSDataReadingMappedIfSafe, false},  // an empty file: empty data, nothing to map
        {0, 0, false},
        {1, NSDataReadingMappedIfSafe, true},
        {5 * 1024, NSDataReadingMappedIfSafe, true},
        {5 * 1024, 0, false},
        {3 * 1024 * 1024 + 1, NSDataReadingMappedIfSafe, true},
        {3 * 1024 * 1024 + 1, 0, false},
    };
    int index = 0;
    for (const Case& c : cases) {
        // Each case gets a path of its own, image-0.png, image-1.png and so on, so a mapping that
        // isMapped finds belongs to this case.
        const std::string path = folder / ("image-" + std::to_string(index++) + ".png");
        const std::string bytes = test::pictureBytes(c.size);
        test::writeFile(path, bytes);
        Ref<NSError> error;
        Ref<NSData> data = NSData::dataWithContentsOfURL(fileURL(path), c.options, &error);
        ASSERT_TRUE(data) << path << ": " << error->description();
        EXPECT_FALSE(error);
        EXPECT_TRUE(bytesOf(data) == bytes) << path;
        EXPECT_EQ(isMapped(path), c.mapped) << path;
        // This is the one reference held here. Dropping it must destroy the data, and the mapping
        // with it, before the next check looks.
        data = nullptr;
        EXPECT_FALSE(isMapped(path)) << "the mapping goes with the data: " << path;
    }
}

TEST(NSDataFileReadTest, FilesThatCantBeReadGiveNoDataAndAFileError) {
    test::TemporaryFolder folder;
    ::mkdir((folder / "folder.png").c_str(), 0755);
    struct Case {
        std::string path;
        long code;
        std::string description;
    };
    // A missing folder on the way gives the same code as a missing file, and the message names the
    // last part of the path. A folder does exist, so it gets the unknown-error code and a message
    // without a reason.
    const Case cases[] = {
        {folder / "missing.png", NSFileReadNoSuchFileError,
         "The file \u201cmissing.png\u201d couldn\u2019t be opened because there is no such file."},
        {folder / "missing/image.png", NSFileReadNoSuchFileError,
         "The file \u201cimage.png\u201d couldn\u2019t be opened because there is no such file."},
        {folder / "folder.png", NSFileReadUnknownError,
         "The file \u201cfolder.png\u201d couldn\u2019t be opened."},
    };
    // Both ways of reading must report alike. The braced list needs a single element type, hence
    // 0ul and not 0.
    for (NSDataReadingOptions options : {NSDataReadingMappedIfSafe, 0ul}) {
        for (const Case& c : cases) {
            Ref<NSError> error;
            EXPECT_FALSE(NSData::dataWithContentsOfURL(fileURL(c.path), options, &error)) << c.path;
            ASSERT_TRUE(error) << c.path;
            EXPECT_EQ(error->domain()->string(), NSCocoaErrorDomain);
            EXPECT_EQ(error->code(), c.code) << c.path;
            EXPECT_EQ(error->localizedDescription()->string(), c.description);
        }
    }
}

TEST(NSDataFileReadTest, AFileWithoutReadPermissionIsRefused) {
    // Mode 0755 on the folder lets another user pass through it, so the refusal comes from the
    // file's own 0600 and not from the folder.
    test::TemporaryFolder folder;
    ::chmod(folder.path().c_str(), 0755);
    const std::string path = folder / "secret.png";
    test::writeFile(path, "secret");
    ::chmod(path.c_str(), 0600);
    // Root passes permission checks, so the read runs in a child as an unprivileged user. Exit
    // status 1 means that data came back, 2 an error with another code, 0 the expected refusal.
    test::ProcessResult child = test::runInChild(
        [&] {
            Ref<NSError> error;
            if (NSData::dataWithContentsOfURL(fileURL(path), NSDataReadingMappedIfSafe, &error))
                return 1;
            std::fputs(error->description().c_str(), stdout);
            return error->code() == NSFileReadNoPermissionError ? 0 : 2;
        },
        test::unprivilegedUser());
    EXPECT_TRUE(child.exitedWith(0)) << child.describe();
    // The full description wraps the localized text in domain and code. The child compared the
    // same error by name, so 257 is the value of NSFileReadNoPermissionError.
    EXPECT_EQ(
        child.standardOutput,
        "Error Domain=NSCocoaErrorDomain Code=257 \"The file \u201csecret.png\u201d couldn\u2019t "
        "be opened because you don\u2019t have permission to view it.\"");
}

// --- writing ---

class NSDataWriteTest : public testing::Test {
protected:
    // The folder holds exactly these names: no temporary file was left beside them.
    void expectOnly(const std::vector<std::string>& names) { EXPECT_EQ(folder.names(), names); }

    // GoogleTest builds a new fixture for each test, so no test sees files that another one made.
    test::TemporaryFolder folder;
};

// The two roads of an atomic write: an unnamed file, as on this machine's filesystems, and the
// named temporary file of a filesystem without unnamed files (forced through the test hook).
enum class Road { unnamed, named };

// Supplies the suffix of the test names, where GoogleTest accepts letters, digits and underscores:
// the run for Road::named ends in /NamedTemporaryFile.
std::string PrintToString(Road road) {
    return road == Road::unnamed ? "UnnamedFile" : "NamedTemporaryFile";
}

// The name of a temporary file beside "image.png".
bool isTemporaryName(const std::string& name) {
    // The whole name has to match: a dot, the target's name, another dot and six letters or
    // digits, as in .image.png.a1B2c3.
    return std::regex_match(name, std::regex(R"(\.image\.png\.[A-Za-z0-9]{6})"));
}

class NSDataAtomicWriteTest : public NSDataWriteTest, public testing::WithParamInterface<Road> {
protected:
    void SetUp() override { NSDataSetAtomicWritesUseNamedTemporaryFile(GetParam() == Road::named); }
    // Runs even when an assertion ended the test early. The between-chunks function refers to
    // locals of the test body, so it must be gone before a later write in this process could call
    // it; a chunk size of 0 with no function turns it off.
    void TearDown() override {
        NSDataSetAtomicWritesUseNamedTemporaryFile(false);
        NSDataSetAtomicWriteBetweenChunks(0, nullptr);
    }
};

INSTANTIATE_TEST_SUITE_P(Roads, NSDataAtomicWriteTest, testing::Values(Road::unnamed, Road::named),
                         [](const auto& info) { return PrintToString(info.param); });

TEST_P(NSDataAtomicWriteTest, CreatesOrReplacesTheWholeFile) {
    const std::string path = folder / "image.png";
    // The rounds share one path: 4096 bytes create the file, 2 MiB replace it with something
    // longer, and the empty string replaces that, so earlier bytes left at the end would show.
    for (const std::string& bytes :
         {test::pictureBytes(4096), test::pictureBytes(2 * 1024 * 1024), std::string()}) {
        Ref<NSError> error;
        ASSERT_TRUE(dataOf(bytes)->writeToURL(fileURL(path), NSDataWritingAtomic, &error))
            << error->description();
        EXPECT_FALSE(error);
        EXPECT_TRUE(test::readFile(path) == bytes);
        expectOnly({"image.png"});
    }
    // The mode of a file made the ordinary way, not mkstemp's 0600.
    mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat status;
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    // umask can be read only by setting it, hence the two calls above, the second putting the old
    // value back. With a mask of 022 the expected mode is 0666 & ~022 = 0644.
    EXPECT_EQ(status.st_mode & 0777, 0666 & ~mask);
}

// In the middle of the write the target is still the earlier file, and only the named road has a
// name for the new one.
TEST_P(NSDataAtomicWriteTest, WhileWritingOnlyTheNamedRoadShowsATemporaryName) {
    const std::string earlier = "the earlier picture";
    test::writeFile(folder / "image.png", earlier);
    const std::string bytes = test::pictureBytes(256 * 1024);
    std::vector<std::size_t> written;
    std::vector<std::vector<std::string>> seen;
    std::vector<std::string> targets;
    // Gets the number of bytes written so far. It adds to three lists at once, so entry i of each
    // describes the same moment of the write.
    NSDataSetAtomicWriteBetweenChunks(64 * 1024, [&](std::size_t count) {
        written.push_back(count);
        seen.push_back(folder.names());
        targets.push_back(test::readFile(folder / "image.png"));
    });

    ASSERT_TRUE(
        dataOf(bytes)->writeToURL(fileURL(folder / "image.png"), NSDataWritingAtomic, nullptr));
    // 256 KiB make four chunks with three gaps between them, so there are three calls; the end of
    // the write isn't reported.
    EXPECT_EQ(written, (std::vector<std::size_t>{64 * 1024, 128 * 1024, 192 * 1024}));
    for (std::size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(written[i]);
        EXPECT_EQ(targets[i], earlier);
        if (GetParam() == Road::named) {
            // Stops before the indexing below if the count is wrong. The temporary name is
            // expected first, since '.' comes before 'i' in byte order.
            ASSERT_EQ(seen[i].size(), 2u);
            EXPECT_TRUE(isTemporaryName(seen[i][0])) << seen[i][0];
            EXPECT_EQ(seen[i][1], "image.png");
        } else {
            EXPECT_EQ(seen[i], std::vector<std::string>{"image.png"});
        }
    }
    EXPECT_TRUE(test::readFile(folder / "image.png") == bytes);
    expectOnly({"image.png"});
}

TEST_P(NSDataAtomicWriteTest, AFailedWriteLeavesTheFolderAsItWas) {
    const std::string earlier = "the earlier picture";
    test::writeFile(folder / "image.png", earlier);
    ::mkdir((folder / "taken.png").c_str(), 0755);
    struct Case {
        std::string path;
        long code;
        std::string description;
    };
    // The cases fail in different ways: there is no parent folder, a folder holds the target's
    // name, or a regular file is used as a folder. An empty description means that the text isn't
    // compared, just domain and code.
    const Case cases[] = {
        {folder / "missing/image.png", NSFileNoSuchFileError,
         "The file \u201cimage.png\u201d couldn\u2019t be saved because the folder "
         "\u201cmissing\u201d doesn\u2019t exist."},
        // The rename fails: a folder stands where the file would go.
        {folder / "taken.png", NSFileWriteUnknownError,
         "The file \u201ctaken.png\u201d couldn\u2019t be saved."},
        {folder / "image.png/inside.png", NSFileNoSuchFileError, ""},
    };
    for (const Case& c : cases) {
        Ref<NSError> error;
        EXPECT_FALSE(dataOf(test::pictureBytes(1000))
                         ->writeToURL(fileURL(c.path), NSDataWritingAtomic, &error));
        ASSERT_TRUE(error) << c.path;
        EXPECT_EQ(error->domain()->string(), NSCocoaErrorDomain);
        EXPECT_EQ(error->code(), c.code) << c.path;
        if (!c.description.empty()) {
            EXPECT_EQ(error->localizedDescription()->string(), c.description);
        }
        // Checked after each case: a temporary file left behind when the rename failed would
        // appear here as a third name.
        expectOnly({"image.png", "taken.png"});
        EXPECT_EQ(test::readFile(folder / "image.png"), earlier);
    }
}

TEST_P(NSDataAtomicWriteTest, AWriteIntoAFolderWithoutPermissionFails) {
    const std::string earlier = "the earlier picture";
    test::writeFile(folder / "image.png", earlier);
    ::chmod(folder.path().c_str(), 0555);
    // Adding or replacing a name needs write permission on the folder, which 0555 withholds. Root
    // would pass regardless, so the child runs as an unprivileged user.
    test::ProcessResult child = test::runInChild(
        [&] {
            Ref<NSError> error;
            if (dataOf("new")->writeToURL(fileURL(folder / "image.png"), NSDataWritingAtomic,
                                          &error)) {
                return 1;
            }
            std::fputs(error->localizedDescription()->UTF8String(), stdout);
            return error->code() == NSFileWriteNoPermissionError ? 0 : 2;
        },
        test::unprivilegedUser());
    EXPECT_TRUE(child.exitedWith(0)) << child.describe();
    // The message gives the folder's own name, not its path. substr(5) drops five characters, the
    // length of "/tmp/", so the expected text depends on the temporary folder being made directly
    // under such a parent.
    EXPECT_EQ(child.standardOutput,
              "You don\u2019t have permission to save the file \u201cimage.png\u201d in "
              "the folder \u201c" +
                  folder.path().substr(5) + "\u201d.");
    expectOnly({"image.png"});
    EXPECT_EQ(test::readFile(folder / "image.png"), earlier);
}

TEST_P(NSDataAtomicWriteTest, AWriteThatRunsOutOfSpaceFails) {
    const std::string earlier = "the earlier picture";
    test::writeFile(folder / "image.png", earlier);
    // A file-size limit stands in for a full disk: writes past it fail with EFBIG.
    test::ProcessResult child = test::runInChild([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        // Soft and hard limit are both 64 KiB, against 1 MiB of data. Without privilege a lowered
        // hard limit can't be raised again, so it is set in the child. SIGXFSZ is ignored first
        // because its default action would end the process before a write could return EFBIG.
        rlimit limit{64 * 1024, 64 * 1024};
        // Status 3 keeps a failed setup apart from the wrong outcomes 1 and 2.
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
        Ref<NSError> error;
        if (dataOf(test::pictureBytes(1024 * 1024))
                ->writeToURL(fileURL(folder / "image.png"), NSDataWritingAtomic, &error)) {
            return 1;
        }
        std::fputs(error->localizedDescription()->UTF8String(), stdout);
        return error->code() == NSFileWriteOutOfSpaceError ? 0 : 2;
    });
    EXPECT_TRUE(child.exitedWith(0)) << child.describe();
    EXPECT_EQ(child.standardOutput,
              "The file \u201cimage.png\u201d couldn\u2019t be saved because there isn\u2019t "
              "enough space.");
    expectOnly({"image.png"});
    EXPECT_EQ(test::readFile(folder / "image.png"), earlier);
}

// The process's own ending roads remove the pending temporary files while a write is in the
// middle: the write then fails, and the folder holds the earlier target alone. Removal is for the
// end of a process, so each case runs in a child.
TEST_P(NSDataAtomicWriteTest, RemovingThePendingFilesInTheMiddleOfAWriteLeavesOnlyTheTarget) {
    const std::string earlier = "the earlier picture";
    test::writeFile(folder / "image.png", earlier);
    test::ProcessResult child = test::runInChild([&] {
        std::vector<std::string> before;
        NSDataSetAtomicWriteBetweenChunks(64 * 1024, [&](std::size_t written) {
            // Acts at the first gap alone, when exactly 64 KiB are written. The names are taken
            // before the removal, to show what was there.
            if (written > 64 * 1024) return;
            before = folder.names();
            removePendingTemporaryFiles();
        });
        Ref<NSError> error;
        bool written = dataOf(test::pictureBytes(256 * 1024))
                           ->writeToURL(fileURL(folder / "image.png"), NSDataWritingAtomic, &error);
        // On the named road the folder goes from two names to one. On the unnamed road it has one
        // throughout, and the write has to fail all the same.
        std::printf("%zu names before, %zu after", before.size(), folder.names().size());
        if (written || !error) return 1;
        // No new temporary file may appear once the removal has run.
        NSDataSetAtomicWriteBetweenChunks(0, nullptr);
        // The function between chunks is off by now, so a failure here comes from the earlier
        // removal and not from a second one.
        if (dataOf("again")->writeToURL(fileURL(folder / "image.png"), NSDataWritingAtomic,
                                        nullptr)) {
            return 2;
        }
        return 0;
    });
    EXPECT_TRUE(child.exitedWith(0)) << child.describe();
    EXPECT_EQ(child.standardOutput,
              GetParam() == Road::named ? "2 names before, 1 after" : "1 names before, 1 after");
    expectOnly({"image.png"});
    EXPECT_EQ(test::readFile(folder / "image.png"), earlier);
}

TEST_F(NSDataWriteTest, AWriteWithoutTheAtomicOptionWritesInPlace) {
    const std::string path = folder / "image.png";
    test::writeFile(path, "a longer earlier content");
    // Three bytes go over 24, so reading back exactly "new" shows that the old content was cut off
    // and not just overwritten at the front.
    ASSERT_TRUE(dataOf("new")->writeToURL(fileURL(path), 0, nullptr));
    EXPECT_EQ(test::readFile(path), "new");
    expectOnly({"image.png"});
}

TEST_F(NSDataWriteTest, OnlyFileURLsAreWritten) {
    Ref<NSError> error;
    EXPECT_FALSE(dataOf("x")->writeToURL(NSURL::URLWithString("http://127.0.0.1/image.png"_ns),
                                         NSDataWritingAtomic, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), NSFileWriteUnsupportedSchemeError);
    // Cleared so that the next check can't pass on the error of the http URL. A null URL is
    // reported as a missing file, not as an unsupported scheme.
    error = nullptr;
    EXPECT_FALSE(dataOf("x")->writeToURL(nullptr, NSDataWritingAtomic, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), NSFileNoSuchFileError);
}

}  // namespace
