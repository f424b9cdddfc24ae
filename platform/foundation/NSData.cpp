#include "NSData.h"

#include <dlfcn.h>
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
#include <utility>

#include "NSFileErrors.h"
#include "NSURLError.h"
#include "foundation_networking/NetworkLoad.h"
#include "posix/Posix.h"

OBJC_CLASS_IMPLEMENTATION(NSData, NSObject)

namespace {

using posix::FileDescriptor;
using posix::retryOnInterrupt;

// The temporary file of an atomic write: removed when it goes, unless it was renamed into place.
class TemporaryFile {
public:
    explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        if (!kept_) ::unlink(path_.c_str());
    }
    void keep() { kept_ = true; }

private:
    std::string path_;
    bool kept_ = false;
};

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

// --- http and https ---

// The network loader library, loaded on the first network read from the folder that holds this
// library and kept for the life of the process; and the timeout that reads are given.
class NetworkLoader {
public:
    static NetworkLoader& shared() {
        static NetworkLoader* const loader = new NetworkLoader();  // lives as long as the process
        return *loader;
    }

    void setTimeout(long seconds) { timeoutSeconds_.store(seconds, std::memory_order_relaxed); }

    Ref<NSData> load(const NSURL& url, Ref<NSError>* error) {
        std::call_once(loaded_, [this] { open(); });
        const std::string address = url.absoluteString()->string();
        if (!entry_) {
            NSDictionary::Entries info;
            info[NSLocalizedDescriptionKey] = NSString::stringWithUTF8String(
                "The network loader couldn\u2019t be loaded: " + failure_);
            info[NSURLErrorFailingURLStringErrorKey] = NSString::stringWithUTF8String(address);
            store(error,
                  NSError::errorWithDomain(NSString::stringWithUTF8String(NSURLErrorDomain),
                                           NSURLErrorUnknown, make<NSDictionary>(std::move(info))));
            return nullptr;
        }
        FoundationNetworkLoadResult result;
        entry_(address.c_str(), timeoutSeconds_.load(std::memory_order_relaxed), &result);
        if (result.errorCode != 0) {
            std::free(result.bytes);
            store(error,
                  NSURLErrorWithCode(result.errorCode, address, result.httpStatus, result.detail));
            return nullptr;
        }
        if (!result.bytes) return make<NSData>();
        return NSData::dataWithBytesNoCopy(result.bytes, result.length, &freeBytes);
    }

private:
    using Entry = void (*)(const char*, long, FoundationNetworkLoadResult*);

    void open() {
        std::string library = FOUNDATION_NETWORKING_LIBRARY;
        Dl_info self;
        if (::dladdr(&NSData_objc_class, &self) != 0 && self.dli_fname &&
            std::strchr(self.dli_fname, '/')) {
            library = posix::parentPath(self.dli_fname) + "/" + library;
        }
        void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* reason = ::dlerror();
            failure_ = reason ? reason : library;
            return;
        }
        entry_ = reinterpret_cast<Entry>(::dlsym(handle, FOUNDATION_NETWORK_LOAD_ENTRY));
        if (!entry_) failure_ = library + ": no entry " FOUNDATION_NETWORK_LOAD_ENTRY;
    }

    std::once_flag loaded_;
    Entry entry_ = nullptr;
    std::string failure_;
    std::atomic<long> timeoutSeconds_{60};
};

// --- writing ---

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

bool writeAtomically(const std::string& path, const std::uint8_t* bytes, std::size_t length,
                     Ref<NSError>* error) {
    auto fail = [&](int saved) {
        store(error, NSFileErrorWithErrno(saved, NSFileAccess::Writing, path));
        return false;
    };
    std::string temporaryPath =
        posix::parentPath(path) + "/." + posix::lastComponent(path) + ".XXXXXX";
    FileDescriptor fd(::mkostemp(temporaryPath.data(), O_CLOEXEC));
    if (!fd) return fail(errno);
    TemporaryFile temporary(temporaryPath);  // goes before fd: unlinked on every road but success
    if (!posix::writeAll(fd.get(), bytes, length)) return fail(errno);
    // mkstemp makes the file 0600; the target gets the mode of a file created normally.
    if (::fchmod(fd.get(), 0666 & ~currentUmask()) != 0) return fail(errno);
    if (retryOnInterrupt([&] { return ::fsync(fd.get()); }) != 0) return fail(errno);
    if (!fd.close()) return fail(errno);
    if (::rename(temporaryPath.c_str(), path.c_str()) != 0) return fail(errno);
    temporary.keep();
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
