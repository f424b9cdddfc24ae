// A fresh process for the tests that need one: Foundation keeps some choices for the life of a
// process (the private temporary folder, the loaded network loader).
//
//     foundation_io_probe temporary-directory   prints NSTemporaryDirectory()
//     foundation_io_probe read URL              prints the data's length, or the error (exit 1)
//     foundation_io_probe read-out-of-descriptors URL
//                                               the same, with every descriptor that the process
//                                               may open in use while it reads

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/NSData.h"
#include "foundation/NSTemporaryDirectory.h"
#include "posix/Posix.h"

namespace {

Ref<NSData> read(const char* address, Ref<NSError>* error) {
    return NSData::dataWithContentsOfURL(
        NSURL::URLWithString(NSString::stringWithUTF8String(address)), NSDataReadingMappedIfSafe,
        error);
}

// Every descriptor that the process may open taken, under a lowered limit, until it goes: a step
// that must open a file meanwhile fails with EMFILE.
class DescriptorsInUse {
public:
    bool take() {
        if (::getrlimit(RLIMIT_NOFILE, &saved_) != 0) return false;
        rlimit lowered = saved_;
        if (lowered.rlim_cur > kLimit) lowered.rlim_cur = kLimit;
        if (::setrlimit(RLIMIT_NOFILE, &lowered) != 0) return false;
        lowered_ = true;
        for (int fd; (fd = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0)) >= 0;)
            taken_.emplace_back(fd);
        return errno == EMFILE;
    }
    ~DescriptorsInUse() {
        taken_.clear();
        if (lowered_) ::setrlimit(RLIMIT_NOFILE, &saved_);
    }

private:
    static constexpr rlim_t kLimit = 64;
    rlimit saved_{};
    bool lowered_ = false;
    std::vector<posix::FileDescriptor> taken_;
};

int report(const Ref<NSData>& data, const Ref<NSError>& error) {
    if (data) {
        std::printf("%zu", data->length());
        return 0;
    }
    std::fputs(error ? error->description().c_str() : "no error", stdout);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "temporary-directory") == 0) {
        std::fputs(NSTemporaryDirectory()->UTF8String(), stdout);
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "read") == 0) {
        Ref<NSError> error;
        Ref<NSData> data = read(argv[2], &error);
        return report(data, error);
    }
    if (argc == 3 && std::strcmp(argv[1], "read-out-of-descriptors") == 0) {
        Ref<NSError> error;
        Ref<NSData> data;
        {
            DescriptorsInUse descriptors;
            if (!descriptors.take()) {
                std::fprintf(stderr, "foundation_io_probe: cannot use up the descriptors: %s\n",
                             std::strerror(errno));
                return 3;
            }
            data = read(argv[2], &error);
        }
        return report(data, error);
    }
    std::fputs(
        "usage: foundation_io_probe temporary-directory | read URL | read-out-of-descriptors URL\n",
        stderr);
    return 2;
}
