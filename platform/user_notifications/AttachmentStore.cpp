#include "AttachmentStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr int kMostNameTries = 1000;

Ref<NSError> posixError(int code, const std::string& what) {
    return NSError::errorWithDomain("NSPOSIXErrorDomain", code, what + ": " + std::strerror(code));
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Makes the folder and its missing parents; an existing folder is success. Sets errno on failure.
bool makeFolders(const std::string& path) {
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        std::string part = path.substr(0, slash);
        if (!part.empty() && mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) break;
    }
    struct stat status;
    if (stat(path.c_str(), &status) != 0) return false;
    if (!S_ISDIR(status.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

bool writeAll(int fd, const char* data, std::size_t length) {
    while (length > 0) {
        ssize_t n = write(fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

// Copies the file into a new file at the target, which must not exist yet; on failure nothing is
// left at the target and errno tells why.
bool copyFile(const std::string& source, const std::string& target) {
    FileDescriptor in(open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) return false;
    FileDescriptor out(open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (out.get() < 0) return false;
    char buffer[64 * 1024];
    for (;;) {
        ssize_t n = read(in.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) return true;
        if (n < 0 || !writeAll(out.get(), buffer, static_cast<std::size_t>(n))) {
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
    if (!makeFolders(folder)) {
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
    std::string source = attachment->URL()->path()->string();
    std::string name = attachment->URL()->lastPathComponent()->string();
    std::string requestFolder = folder_ + "/" + requestIdentifier;
    if (mkdir(requestFolder.c_str(), 0755) != 0 && errno != EEXIST) {
        if (error) *error = posixError(errno, "cannot make \"" + requestFolder + "\"");
        return nullptr;
    }
    for (int attempt = 1; attempt <= kMostNameTries; ++attempt) {
        std::string target =
            requestFolder + "/" + (attempt == 1 ? "" : std::to_string(attempt) + "-") + name;
        if (linkat(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
            (errno != EEXIST && copyFile(source, target))) {
            return NSURL::fileURLWithPath(NSString::stringWithUTF8String(target), false);
        }
        if (errno != EEXIST) {
            if (error) *error = posixError(errno, "cannot store \"" + source + "\"");
            return nullptr;
        }
    }
    if (error) *error = posixError(EEXIST, "cannot store \"" + source + "\"");
    return nullptr;
}
