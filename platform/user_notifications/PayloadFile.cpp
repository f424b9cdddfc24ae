/*
 * Reads a whole payload from a named file, or from standard input when the path is "-", up to a
 * size limit. The bytes reach the caller only on success; each failure fills in the fault text
 * instead.
 */
#include "PayloadFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Closes the descriptor on every return path, but only when it is owned: standard input belongs to
// the process and stays open.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd, bool owned) : fd_(fd), owned_(owned) {}
    ~FileDescriptor() {
        if (owned_ && fd_ >= 0) close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
    bool owned_;
};

}  // namespace

bool readPayloadFile(const std::string& path, std::string* bytes, std::string* fault) {
    bool standardInput = path == "-";
    FileDescriptor file(standardInput ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC),
                        !standardInput);
    if (file.get() < 0) {
        *fault = std::string("cannot open: ") + std::strerror(errno);
        return false;
    }
    // One byte more than the limit tells an oversized payload from one at the limit.
    std::string data(kMaximumPayloadSize + 1, '\0');
    std::size_t length = 0;
    while (length < data.size()) {
        // A pipe may deliver the payload in pieces, so each read appends after the bytes already
        // there until end of file or a full buffer.
        ssize_t n = read(file.get(), data.data() + length, data.size() - length);
        if (n < 0 && errno == EINTR) continue;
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
