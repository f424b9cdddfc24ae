#include "extension_runtime/PayloadFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "posix/Posix.h"

bool readPayloadFile(const std::string& path, std::string* bytes, std::string* fault) {
    bool standardInput = path == "-";
    posix::FileDescriptor opened =
        standardInput ? posix::FileDescriptor() : posix::openFile(path, O_RDONLY);
    const int fd = standardInput ? STDIN_FILENO : opened.get();
    if (fd < 0) {
        *fault = std::string("cannot open: ") + std::strerror(errno);
        return false;
    }
    // One byte more than the limit tells an oversized payload from one at the limit.
    std::string data(kMaximumPayloadSize + 1, '\0');
    std::size_t length = 0;
    while (length < data.size()) {
        ssize_t n = posix::retryOnInterrupt(
            [&] { return ::read(fd, data.data() + length, data.size() - length); });
        if (n < 0) {
            *fault = std::string("cannot read: ") + std::strerror(errno);
            return false;
        }
        if (n == 0) break;
        length += static_cast<std::size_t>(n);
    }
    if (length > kMaximumPayloadSize) {
        *fault = "payload is larger than " + std::to_string(kMaximumPayloadSize) + " bytes";
        return false;
    }
    data.resize(length);
    *bytes = std::move(data);
    return true;
}
