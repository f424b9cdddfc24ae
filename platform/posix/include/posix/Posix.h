#pragma once

// The platform layer's few POSIX helpers, written once: a descriptor that closes itself, reads and
// writes that go on through partial transfers and interruptions, making folders, and the parts of
// a path. Every library of the layer links them privately; none of them is part of its interface.

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace posix {

// Calls `call` again for as long as it fails with EINTR.
template <class Call>
auto retryOnInterrupt(Call call) {
    decltype(call()) result;
    do {
        result = call();
    } while (result == -1 && errno == EINTR);
    return result;
}

// An open file descriptor, closed when it goes. `close` is never retried: on Linux the descriptor
// is released even when close reports EINTR, and a retry could close someone else's.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Gives up ownership; the caller closes the descriptor.
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1);
    // Closes now; false with errno set when the close reports a failure (a late write error).
    bool close();

private:
    int fd_ = -1;
};

// open(2), retried on EINTR; O_CLOEXEC is always added.
FileDescriptor openFile(const std::string& path, int flags, mode_t mode = 0);

// Writes all the bytes, through partial writes and interruptions; false with errno set.
bool writeAll(int fd, const void* bytes, std::size_t length);
// Reads exactly `length` bytes at `offset`; false at the end of the file (errno 0) or on an error.
bool readAllAt(int fd, void* buffer, std::size_t length, off_t offset);

// Makes the folder and its missing parents with the mode; a folder that exists already is
// success. On failure errno tells why and `failed`, when given, names the component that could
// not be made; something other than a folder in the way is ENOTDIR.
bool makeDirectories(const std::string& path, mode_t mode, std::string* failed = nullptr);

// The folder that holds the path's last component, trailing slashes ignored: "/a/b/" → "/a",
// "/a" → "/", "a" → ".".
std::string parentPath(std::string_view path);
// The path's last component, trailing slashes ignored: "/a/b/" → "b", "/" → "/".
std::string lastComponent(std::string_view path);

}  // namespace posix
