#include "extension_runtime/TemporaryDirectoryLock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>

#include "foundation/NSLog.h"

namespace {

// Read-only is enough for flock, and works on a folder without write permission. O_NONBLOCK: a
// FIFO at the path must not hang the process. A trailing slash would refuse a file.
posix::FileDescriptor openForLocking(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return posix::openFile(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
}

}  // namespace

TemporaryDirectoryLock::TemporaryDirectoryLock(const std::string& folder) {
    Ref<NSString> name = NSString::stringWithUTF8String(folder);
    posix::FileDescriptor file = openForLocking(folder);
    if (!file && errno == ENOENT && posix::makeDirectories(folder, 0700)) {
        file = openForLocking(folder);
    }
    bool locked = file && flock(file.get(), LOCK_EX | LOCK_NB) == 0;
    if (file && !locked && errno == EWOULDBLOCK) {
        NSLog(
            "Another process of this extension is using the temporary folder %@; waiting for it"_ns,
            name);
        locked = posix::retryOnInterrupt([&] { return flock(file.get(), LOCK_EX); }) == 0;
    }
    if (!locked) {
        int error = errno;
        NSLog("Cannot lock the temporary folder %@: %s; going on without the lock"_ns, name,
              std::strerror(error));
        return;
    }
    file_ = std::move(file);
}

TemporaryDirectoryLock::~TemporaryDirectoryLock() = default;
