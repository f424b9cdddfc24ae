#include "foundation/NSTemporaryDirectory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

// The per-user folder used when TMPDIR is not set: chosen once, on first use.
class PrivateTemporaryDirectory {
public:
    static const std::string& path() {
        static const std::string chosen = choose();
        return chosen;
    }

private:
    // A real folder (not a link to one) of this user that no one else may enter.
    static bool isPrivate(const std::string& path) {
        struct stat status;
        return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
               status.st_uid == ::geteuid() && (status.st_mode & 077) == 0;
    }

    static std::string choose() {
        const std::string folder = "/tmp/foundation-tmp-" + std::to_string(::geteuid());
        if (::mkdir(folder.c_str(), 0700) == 0) {
            ::chmod(folder.c_str(), 0700);  // whatever the umask took away
            return folder + "/";
        }
        if (errno == EEXIST && isPrivate(folder)) return folder + "/";
        // Someone else's, a link, or open to others: a new folder of this process's own instead.
        std::string fresh = folder + "-XXXXXX";
        if (::mkdtemp(fresh.data())) return fresh + "/";
        return "/tmp/";
    }
};

}  // namespace

Ref<NSString> NSTemporaryDirectory() {
    const char* variable = std::getenv("TMPDIR");
    std::string path =
        variable && *variable ? std::string(variable) : PrivateTemporaryDirectory::path();
    if (path.back() != '/') path += '/';
    return NSString::stringWithUTF8String(path);
}
