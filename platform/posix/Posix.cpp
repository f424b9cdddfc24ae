/*
 * Runs file operations through to the end over system calls that may stop early, and cuts paths
 * into parts by text alone. Transfers loop until the requested count is done, moving pointer and
 * remaining length by what each call reports. Failures come back as false with the reason in
 * errno, so a caller reads errno before making another call. Folder making and both path splitters
 * first drop trailing slashes, so "/a/b/" and "/a/b" give the same result.
 */
#include "posix/Posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace posix {

namespace {

// Stops at one character, so "//" becomes "/" and the root never turns into an empty path.
std::string_view withoutTrailingSlashes(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return path;
}

bool isDirectory(const std::string& path) {
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

void FileDescriptor::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

bool FileDescriptor::close() {
    // Ownership goes before the call, so the destructor can't close the same number again, even
    // when this close fails.
    return ::close(release()) == 0;
}

FileDescriptor openFile(const std::string& path, int flags, mode_t mode) {
    return FileDescriptor(
        retryOnInterrupt([&] { return ::open(path.c_str(), flags | O_CLOEXEC, mode); }));
}

bool writeAll(int fd, const void* bytes, std::size_t length) {
    // Linux moves at most about 2 GiB in one call; smaller pieces keep every count in range.
    constexpr std::size_t kLargestWrite = std::size_t{1} << 30;
    const auto* next = static_cast<const char*>(bytes);
    while (length > 0) {
        ssize_t written =
            retryOnInterrupt([&] { return ::write(fd, next, std::min(length, kLargestWrite)); });
        if (written < 0) return false;
        // A write that moves nothing sets no errno and would keep the loop running forever.
        if (written == 0) {
            errno = EIO;
            return false;
        }
        next += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

bool readAllAt(int fd, void* buffer, std::size_t length, off_t offset) {
    auto* next = static_cast<char*>(buffer);
    while (length > 0) {
        ssize_t count = retryOnInterrupt([&] { return ::pread(fd, next, length, offset); });
        if (count < 0) return false;
        if (count == 0) {
            // pread leaves errno untouched at the end of the file; a stale value would look like a
            // read error.
            errno = 0;
            return false;
        }
        next += count;
        length -= static_cast<std::size_t>(count);
        offset += count;
    }
    return true;
}

bool makeDirectories(const std::string& path, mode_t mode, std::string* failed) {
    // Each component from the root down: an existing folder is passed, a missing one made, and
    // anything else in the way ends it.
    const std::string whole(withoutTrailingSlashes(path));
    // The search starts past a leading slash: "/a/b" yields "/a", then "/a/b" when find returns
    // npos.
    for (std::size_t end = whole.find('/', 1);; end = whole.find('/', end + 1)) {
        const std::string component = whole.substr(0, end);
        struct stat status;
        if (::stat(component.c_str(), &status) == 0) {
            if (!S_ISDIR(status.st_mode)) {
                if (failed) *failed = component;
                errno = ENOTDIR;
                return false;
            }
        } else if (::mkdir(component.c_str(), mode) != 0) {
            // The stat in isDirectory may overwrite errno.
            int saved = errno;
            // Made by someone else between the two calls.
            if (saved != EEXIST || !isDirectory(component)) {
                if (failed) *failed = component;
                errno = saved;
                return false;
            }
        }
        if (end == std::string::npos) return true;
    }
}

std::string parentPath(std::string_view path) {
    path = withoutTrailingSlashes(path);
    std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return ".";
    return slash == 0 ? "/" : std::string(path.substr(0, slash));
}

std::string lastComponent(std::string_view path) {
    path = withoutTrailingSlashes(path);
    std::size_t slash = path.rfind('/');
    // For "/" the substr below would give an empty string.
    if (slash == std::string_view::npos || path == "/") return std::string(path);
    return std::string(path.substr(slash + 1));
}

}  // namespace posix
