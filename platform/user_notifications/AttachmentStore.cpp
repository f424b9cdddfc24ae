/*
 * Keeps attachment files in one folder per request under a store folder. openAt must succeed
 * first, since it makes and records the folder that storeAttachment builds its paths on. Each file
 * is placed by hard link or, failing that, by copying, and a taken name leads to a numbered one.
 * errno carries the outcome from one step to the next.
 */
#include "AttachmentStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "foundation/NSFileErrors.h"
#include "posix/Posix.h"

namespace {

constexpr int kMostNameTries = 1000;

// Copies the file into a new file at the target, which must not exist yet; on failure nothing is
// left at the target and errno tells why.
bool copyFile(const std::string& source, const std::string& target) {
    posix::FileDescriptor in = posix::openFile(source, O_RDONLY);
    if (!in) return false;
    // O_EXCL makes a taken name fail with EEXIST rather than overwrite the file there.
    posix::FileDescriptor out = posix::openFile(target, O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (!out) return false;
    char buffer[64 * 1024];
    for (;;) {
        ssize_t n =
            posix::retryOnInterrupt([&] { return ::read(in.get(), buffer, sizeof buffer); });
        if (n == 0) return true;
        if (n < 0 || !posix::writeAll(out.get(), buffer, static_cast<std::size_t>(n))) {
            // unlink may change errno, so the cause of the failed copy is kept across it.
            int saved = errno;
            unlink(target.c_str());
            errno = saved;
            return false;
        }
    }
}

}  // namespace

bool AttachmentStore::openAt(const std::string& folder, AttachmentStore* store,
                             std::string* fault) {
    if (!posix::makeDirectories(folder, 0755)) {
        *fault = "cannot make the store folder \"" + folder + "\": " + std::strerror(errno);
        return false;
    }
    // Trailing slashes go, but a lone "/" stays: "/a/b//" becomes "/a/b".
    store->folder_ = folder;
    while (store->folder_.size() > 1 && store->folder_.back() == '/') store->folder_.pop_back();
    return true;
}

Ref<NSURL> AttachmentStore::storeAttachment(const std::string& requestIdentifier,
                                            const Ref<UNNotificationAttachment>& attachment,
                                            Ref<NSError>* error) const {
    std::string source = attachment->URL()->path()->string();
    std::string name = attachment->URL()->lastPathComponent()->string();
    std::string requestFolder = folder_ + "/" + requestIdentifier;
    // An existing folder is fine, as an earlier attachment of the same request may have made it.
    if (mkdir(requestFolder.c_str(), 0755) != 0 && errno != EEXIST) {
        if (error) *error = NSFileErrorWithErrno(errno, NSFileAccess::Writing, requestFolder);
        return nullptr;
    }
    // For "cat.png" the names tried are "cat.png", "2-cat.png", "3-cat.png" and so on.
    for (int attempt = 1; attempt <= kMostNameTries; ++attempt) {
        std::string target =
            requestFolder + "/" + (attempt == 1 ? "" : std::to_string(attempt) + "-") + name;
        if (linkat(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
            (errno != EEXIST && copyFile(source, target))) {
            return NSURL::fileURLWithPath(NSString::stringWithUTF8String(target), false);
        }
        // EEXIST from either the link or the copy means the name is taken, so the loop goes on;
        // another error ends it.
        if (errno != EEXIST) {
            if (error) *error = NSFileErrorWithErrno(errno, NSFileAccess::Writing, target);
            return nullptr;
        }
    }
    if (error)
        *error = NSFileErrorWithErrno(EEXIST, NSFileAccess::Writing, requestFolder + "/" + name);
    return nullptr;
}
