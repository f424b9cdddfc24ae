#include "foundation/NSData.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "NetworkLoader.h"
#include "foundation/NSDataTesting.h"
#include "foundation/NSFileErrors.h"
#include "foundation/NSURLError.h"
#include "foundation/PendingTemporaryFiles.h"
#include "posix/Posix.h"

OBJC_CLASS_IMPLEMENTATION(NSData, NSObject);

namespace {

using posix::FileDescriptor;
using posix::retryOnInterrupt;

struct FreeDeleter {
    void operator()(void* bytes) const { std::free(bytes); }
};

void freeBytes(void* bytes, std::size_t) {
    std::free(bytes);
}

void store(Ref<NSError>* slot, Ref<NSError> error) {
    if (slot) *slot = std::move(error);
}

// --- file: URLs ---

// Reads to the end of the file. `expected` (the file's size, or 0 when unknown) sizes the buffer,
// so a regular file is read into one allocation of its own size.
Ref<NSData> readToEnd(int fd, std::size_t expected, const std::string& path, Ref<NSError>* error) {
    std::size_t capacity = expected > 0 ? expected : 16 * 1024;
    std::unique_ptr<std::uint8_t, FreeDeleter> buffer(
        static_cast<std::uint8_t*>(std::malloc(capacity)));
    std::size_t size = 0;
    auto grow = [&](std::size_t needed) {
        std::size_t larger = std::max(needed, capacity > SIZE_MAX / 2 ? SIZE_MAX : capacity * 2);
        void* grown = std::realloc(buffer.get(), larger);
        if (!grown) return false;
        buffer.release();
        buffer.reset(static_cast<std::uint8_t*>(grown));
        capacity = larger;
        return true;
    };
    if (!buffer) {
        store(error, NSFileErrorWithErrno(ENOMEM, NSFileAccess::Reading, path));
        return nullptr;
    }
    for (;;) {
        if (size == capacity) {
            // Full: a small read tells the end of the file from a file that grew, without
            // doubling the buffer of a file that is exactly as large as it said.
            std::uint8_t probe[4096];
            ssize_t count = retryOnInterrupt([&] { return ::read(fd, probe, sizeof probe); });
            if (count == 0) break;
            if (count < 0 || !grow(size + static_cast<std::size_t>(count))) {
                int saved = count < 0 ? errno : ENOMEM;
                store(error, NSFileErrorWithErrno(saved, NSFileAccess::Reading, path));
                return nullptr;
            }
            std::memcpy(buffer.get() + size, probe, static_cast<std::size_t>(count));
            size += static_cast<std::size_t>(count);
            continue;
        }
        ssize_t count =
            retryOnInterrupt([&] { return ::read(fd, buffer.get() + size, capacity - size); });
        if (count == 0) break;
        if (count < 0) {
            int saved = errno;
            store(error, NSFileErrorWithErrno(saved, NSFileAccess::Reading, path));
            return nullptr;
        }
        size += static_cast<std::size_t>(count);
    }
    if (size == 0) return make<NSData>();
    if (size < capacity) {
        if (void* trimmed = std::realloc(buffer.get(), size)) {
            buffer.release();
            buffer.reset(static_cast<std::uint8_t*>(trimmed));
        }
    }
    return NSData::dataWithBytesNoCopy(buffer.release(), size, &freeBytes);
}

Ref<NSData> readFile(const std::string& path, NSDataReadingOptions options, Ref<NSError>* error) {
    FileDescriptor fd = posix::openFile(path, O_RDONLY);
    struct stat status;
    if (!fd || ::fstat(fd.get(), &status) != 0) {
        int saved = errno;
        store(error, NSFileErrorWithErrno(saved, NSFileAccess::Reading, path));
        return nullptr;
    }
    if (S_ISDIR(status.st_mode)) {
        store(error, NSFileErrorWithErrno(EISDIR, NSFileAccess::Reading, path));
        return nullptr;
    }
    std::size_t size = 0;
    if (S_ISREG(status.st_mode)) {
        if (static_cast<std::uintmax_t>(status.st_size) > SIZE_MAX) {
            store(error, NSFileErrorWithErrno(EFBIG, NSFileAccess::Reading, path));
            return nullptr;
        }
        size = static_cast<std::size_t>(status.st_size);
    }
    // Only a regular file with bytes is mapped; an empty one (or one that the kernel fills on
    // reading, as in /proc) is read.
    if ((options & NSDataReadingMappedIfSafe) && size > 0) {
        void* mapping = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd.get(), 0);
        if (mapping != MAP_FAILED) {
            return NSData::dataWithBytesNoCopy(
                mapping, size, [](void* bytes, std::size_t length) { ::munmap(bytes, length); });
        }
    }
    return readToEnd(fd.get(), size, path, error);
}

// --- writing ---

// The test hooks of NSDataTesting.h.
class AtomicWriteHooks {
public:
    static AtomicWriteHooks& shared() {
        // Lives as long as the process.
        static AtomicWriteHooks* const hooks = new AtomicWriteHooks();
        return *hooks;
    }

    bool namedTemporaryFile() const { return named_.load(std::memory_order_relaxed); }
    void setNamedTemporaryFile(bool named) { named_.store(named, std::memory_order_relaxed); }

    struct BetweenChunks {
        std::size_t chunkSize = 0;
        std::function<void(std::size_t)> call;
    };
    BetweenChunks betweenChunks() {
        std::lock_guard lock(mutex_);
        return betweenChunks_;
    }
    void setBetweenChunks(BetweenChunks betweenChunks) {
        std::lock_guard lock(mutex_);
        betweenChunks_ = std::move(betweenChunks);
    }

private:
    std::atomic<bool> named_{false};
    std::mutex mutex_;
    BetweenChunks betweenChunks_;
};

// The name of an atomic write's temporary file: removed when it goes, unless the file was renamed
// into place.
class TemporaryName {
public:
    explicit TemporaryName(const char* path) : path_(path) {}
    TemporaryName(const TemporaryName&) = delete;
    TemporaryName& operator=(const TemporaryName&) = delete;
    ~TemporaryName() {
        if (!kept_) ::unlink(path_);
    }
    void keep() { kept_ = true; }

private:
    const char* path_;
    bool kept_ = false;
};

mode_t currentUmask() {
    // umask() can only be read by setting it, which would change it under other threads' feet.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Umask:", 0) == 0) {
            return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
        }
    }
    mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

// Puts "<folder>/.<name>.<suffix>" into the place's name; false when it is too long.
bool setTemporaryName(PendingTemporaryFile& pending, const std::string& path,
                      std::string_view suffix) {
    std::string name = posix::parentPath(path) + "/." + posix::lastComponent(path) + ".";
    name += suffix;
    if (name.size() >= PendingTemporaryFile::kNameCapacity) return false;
    std::memcpy(pending.name(), name.c_str(), name.size() + 1);
    return true;
}

// Six letters or digits, as mkstemp makes them.
std::string randomSuffix() {
    static constexpr char kCharacters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string suffix(6, '\0');
    for (char& character : suffix) character = kCharacters[::arc4random_uniform(62)];
    return suffix;
}

bool writeContents(int fd, const std::uint8_t* bytes, std::size_t length) {
    AtomicWriteHooks::BetweenChunks hook = AtomicWriteHooks::shared().betweenChunks();
    if (!hook.call || hook.chunkSize == 0) return posix::writeAll(fd, bytes, length);
    for (std::size_t written = 0; written < length;) {
        std::size_t chunk = std::min(hook.chunkSize, length - written);
        if (!posix::writeAll(fd, bytes + written, chunk)) return false;
        written += chunk;
        if (written < length) hook.call(written);
    }
    return true;
}

// The two roads of an atomic write give back 0, or the errno of the call that failed, taken before
// any clean-up.

// An unnamed file (opened with O_TMPFILE in the target's folder) is written whole and synced, and
// only then given a name: a fresh one beside the target, for linkat will not replace a file, which
// is then renamed over the target. A write that stops before the link leaves nothing, whatever
// stops it; the moment between the link and the rename is covered by the pending files.
int writeUnnamed(FileDescriptor fd, const std::string& path, const std::uint8_t* bytes,
                 std::size_t length) {
    if (!writeContents(fd.get(), bytes, length)) return errno;
    if (retryOnInterrupt([&] { return ::fsync(fd.get()); }) != 0) return errno;
    PendingTemporaryFile pending;
    if (!pending) return errno;
    // AT_EMPTY_PATH would need a privilege; the descriptor's /proc link followed needs none.
    const std::string source = "/proc/self/fd/" + std::to_string(fd.get());
    for (int attempt = 1;; ++attempt) {
        if (!setTemporaryName(pending, path, randomSuffix())) return ENAMETOOLONG;
        if (::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, pending.name(), AT_SYMLINK_FOLLOW) == 0) {
            break;
        }
        if (errno != EEXIST || attempt == 100) return errno;
    }
    pending.publish();
    TemporaryName temporary(pending.name());  // goes before pending: unlinked on every failure road
    if (!fd.close()) return errno;
    if (::rename(pending.name(), path.c_str()) != 0) return errno;
    temporary.keep();
    return 0;
}

// Where the filesystem has no unnamed files: a named file beside the target, from mkstemp, renamed
// over the target when it is whole. It is removed on every failure road, and, as a pending file,
// on the process's own ending roads.
int writeNamed(const std::string& path, const std::uint8_t* bytes, std::size_t length) {
    PendingTemporaryFile pending;
    if (!pending) return errno;
    if (!setTemporaryName(pending, path, "XXXXXX")) return ENAMETOOLONG;
    FileDescriptor fd(::mkostemp(pending.name(), O_CLOEXEC));
    if (!fd) return errno;
    pending.publish();
    TemporaryName temporary(pending.name());  // goes before fd and pending
    if (!writeContents(fd.get(), bytes, length)) return errno;
    // mkstemp makes the file 0600; the target gets the mode of a file created normally.
    if (::fchmod(fd.get(), 0666 & ~currentUmask()) != 0) return errno;
    if (retryOnInterrupt([&] { return ::fsync(fd.get()); }) != 0) return errno;
    if (!fd.close()) return errno;
    if (::rename(pending.name(), path.c_str()) != 0) return errno;
    temporary.keep();
    return 0;
}

bool writeAtomically(const std::string& path, const std::uint8_t* bytes, std::size_t length,
                     Ref<NSError>* error) {
    int failure = 0;
    FileDescriptor fd;
    if (!AtomicWriteHooks::shared().namedTemporaryFile()) {
        // Mode 0666, so that the umask applies as to a file created normally.
        fd = posix::openFile(posix::parentPath(path), O_TMPFILE | O_WRONLY, 0666);
        // Old kernels and some filesystems have no unnamed files: the named road instead.
        if (!fd && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) failure = errno;
    }
    if (failure == 0) {
        failure =
            fd ? writeUnnamed(std::move(fd), path, bytes, length) : writeNamed(path, bytes, length);
    }
    if (failure != 0) {
        store(error, NSFileErrorWithErrno(failure, NSFileAccess::Writing, path));
        return false;
    }
    return true;
}

bool writeInPlace(const std::string& path, const std::uint8_t* bytes, std::size_t length,
                  Ref<NSError>* error) {
    FileDescriptor fd = posix::openFile(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (!fd || !posix::writeAll(fd.get(), bytes, length) || !fd.close()) {
        int saved = errno;
        store(error, NSFileErrorWithErrno(saved, NSFileAccess::Writing, path));
        return false;
    }
    return true;
}

}  // namespace

NSData::~NSData() {
    if (deallocator_) deallocator_(bytes_, length_);
}

Ref<NSData> NSData::dataWithBytes(const void* bytes, std::size_t length) {
    if (length == 0) return make<NSData>();
    void* copy = std::malloc(length);
    if (!copy) return nullptr;
    std::memcpy(copy, bytes, length);
    return dataWithBytesNoCopy(copy, length, &freeBytes);
}

Ref<NSData> NSData::dataWithContentsOfURL(const Ref<NSURL>& url, NSDataReadingOptions options,
                                          Ref<NSError>* error) {
    if (!url) {
        store(error, NSFileErrorWithCode(NSFileNoSuchFileError, ""));
        return nullptr;
    }
    if (url->isFileURL()) return readFile(url->path()->string(), options, error);
    if (url->scheme() == "http" || url->scheme() == "https") {
        return NetworkLoader::shared().load(*url, error);
    }
    store(error, NSURLErrorWithCode(NSURLErrorUnsupportedURL, url->absoluteString()->string()));
    return nullptr;
}

bool NSData::writeToURL(const Ref<NSURL>& url, NSDataWritingOptions options,
                        Ref<NSError>* error) const {
    if (!url) {
        store(error, NSFileErrorWithCode(NSFileNoSuchFileError, ""));
        return false;
    }
    const std::string path = url->path()->string();
    if (!url->isFileURL()) {
        store(error, NSFileErrorWithCode(NSFileWriteUnsupportedSchemeError, path));
        return false;
    }
    return (options & NSDataWritingAtomic) ? writeAtomically(path, bytes(), length_, error)
                                           : writeInPlace(path, bytes(), length_, error);
}

void NSDataSetNetworkTimeoutInterval(long seconds) {
    NetworkLoader::shared().setTimeout(seconds);
}

void NSDataSetAtomicWritesUseNamedTemporaryFile(bool named) {
    AtomicWriteHooks::shared().setNamedTemporaryFile(named);
}

void NSDataSetAtomicWriteBetweenChunks(std::size_t chunkSize,
                                       std::function<void(std::size_t written)> between) {
    AtomicWriteHooks::shared().setBetweenChunks({chunkSize, std::move(between)});
}
