#include "extension_runtime/AttachmentStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "foundation/NSFileErrors.h"
#include "posix/Posix.h"

namespace {

constexpr int kMostNameTries = 1000;

// A hard link at the target to the open file itself. Through /proc, linkat follows the descriptor
// to its file, which needs no privilege (unlike AT_EMPTY_PATH); an unlinked file can't be linked.
bool linkFile(int file, const std::string& target) {
    std::string self = "/proc/self/fd/" + std::to_string(file);
    return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// Copies the open file into a new file at the target, which must not exist yet. The copy is no
// more open to others than its source: it gets the source's permission bits (never set-user-ID,
// set-group-ID or sticky), narrowed by the umask. On failure nothing is left at the target and
// errno tells why.
bool copyFile(int file, const std::string& target) {
    struct stat status;
    if (fstat(file, &status) != 0) return false;
    posix::FileDescriptor out =
        posix::openFile(target, O_WRONLY | O_CREAT | O_EXCL, status.st_mode & 0777);
    if (!out) return false;
    char buffer[64 * 1024];
    // pread: the attachment's descriptor is shared, its offset is not this copy's to move.
    for (off_t offset = 0;;) {
        ssize_t n =
            posix::retryOnInterrupt([&] { return ::pread(file, buffer, sizeof buffer, offset); });
        if (n == 0) return true;
        if (n < 0 || !posix::writeAll(out.get(), buffer, static_cast<std::size_t>(n))) {
            int saved = errno;
            unlink(target.c_str());
            errno = saved;
            return false;
        }
        offset += n;
    }
}

}  // namespace

bool AttachmentStore::openAt(const std::string& folder, AttachmentStore* store,
                             std::string* fault) {
    if (!posix::makeDirectories(folder, 0755)) {
        *fault = "cannot make the store folder \"" + folder + "\": " + std::strerror(errno);
        return false;
    }
    store->folder_ = folder;
    while (store->folder_.size() > 1 && store->folder_.back() == '/') store->folder_.pop_back();
    return true;
}

Ref<NSURL> AttachmentStore::storeAttachment(const std::string& requestIdentifier,
                                            const Ref<UNNotificationAttachment>& attachment,
                                            Ref<NSError>* error) const {
    std::string name = attachment->URL()->lastPathComponent()->string();
    const auto& file = attachment->file();
    if (!file || !*file) {
        if (error) {
            *error = NSFileErrorWithErrno(EBADF, NSFileAccess::Reading,
                                          attachment->URL()->path()->string());
        }
        return nullptr;
    }
    std::string requestFolder = folder_ + "/" + requestIdentifier;
    bool madeFolder = mkdir(requestFolder.c_str(), 0755) == 0;
    if (!madeFolder && errno != EEXIST) {
        if (error) *error = NSFileErrorWithErrno(errno, NSFileAccess::Writing, requestFolder);
        return nullptr;
    }
    int failure = EEXIST;
    std::string failedPath = requestFolder + "/" + name;
    for (int attempt = 1; attempt <= kMostNameTries; ++attempt) {
        std::string target =
            requestFolder + "/" + (attempt == 1 ? "" : std::to_string(attempt) + "-") + name;
        if (linkFile(file->get(), target) || (errno != EEXIST && copyFile(file->get(), target))) {
            return NSURL::fileURLWithPath(NSString::stringWithUTF8String(target), false);
        }
        if (errno != EEXIST) {
            failure = errno;
            failedPath = target;
            break;
        }
    }
    // A failed step leaves nothing behind: the request's folder goes too when this step made it.
    // rmdir takes only an empty folder, so what an earlier attachment put there stays.
    if (madeFolder) rmdir(requestFolder.c_str());
    if (error) *error = NSFileErrorWithErrno(failure, NSFileAccess::Writing, failedPath);
    return nullptr;
}
