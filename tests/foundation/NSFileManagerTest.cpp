/*
 * Checks how the shared file manager creates directories, using real files in a temporary folder.
 * One table drives the main test: a row gives a path, whether missing parents may be made, and
 * either success or the error code and file name to expect. The rows run in order in the same
 * folder, around a file and a directory made beforehand.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "foundation/NSFileErrors.h"
#include "foundation/NSFileManager.h"
#include "support/TemporaryFolder.h"

namespace {

// lstat does not follow a final link, so a symbolic link to a directory gives false, as does a
// path that does not exist.
bool isDirectory(const std::string& path) {
    struct stat status;
    return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

TEST(NSFileManagerTest, TheDefaultManagerIsShared) {
    EXPECT_TRUE(NSFileManager::defaultManager());
    EXPECT_TRUE(NSFileManager::defaultManager() == NSFileManager::defaultManager());
}

TEST(NSFileManagerTest, CreatesDirectoriesAndTheirMissingParents) {
    test::TemporaryFolder folder;
    test::writeFile(folder / "file", "in the way");
    ::mkdir((folder / "existing").c_str(), 0755);
    struct Case {
        std::string path;
        bool intermediates;
        bool created;
        long code;          // when not created
        std::string named;  // the file the error names
    };
    // An existing directory is a success with intermediates and an error without. For "file/child"
    // the error names "file", the part in the way, and not the child that was asked for.
    const Case cases[] = {
        {folder / "new", false, true, 0, ""},
        {folder / "a/b/c", true, true, 0, ""},
        {folder / "existing", true, true, 0, ""},
        {folder / "existing/", true, true, 0, ""},
        {folder / "existing", false, false, NSFileWriteFileExistsError, "existing"},
        {folder / "missing/child", false, false, NSFileNoSuchFileError, "child"},
        {folder / "file", true, false, NSFileWriteFileExistsError, "file"},
        {folder / "file/child", true, false, NSFileWriteFileExistsError, "file"},
    };
    for (const Case& c : cases) {
        Ref<NSError> error;
        bool created = NSFileManager::defaultManager()->createDirectoryAtURL(
            NSURL::fileURLWithPath(NSString::stringWithUTF8String(c.path), true), c.intermediates,
            nullptr, &error);
        EXPECT_EQ(created, c.created) << c.path;
        if (c.created) {
            EXPECT_FALSE(error) << c.path;
            EXPECT_TRUE(isDirectory(c.path)) << c.path;
            continue;
        }
        ASSERT_TRUE(error) << c.path;
        EXPECT_EQ(error->domain()->string(), NSCocoaErrorDomain);
        EXPECT_EQ(error->code(), c.code) << c.path;
        EXPECT_NE(error->localizedDescription()->string().find("\u201c" + c.named + "\u201d"),
                  std::string::npos)
            << error->localizedDescription()->string();
    }
    // The rows that run into "file" must leave its bytes as they were.
    EXPECT_EQ(test::readFile(folder / "file"), "in the way");
}

}  // namespace
