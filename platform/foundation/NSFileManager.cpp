#include "NSFileManager.h"

#include <sys/stat.h>

#include <cerrno>

#include "NSFileErrors.h"

OBJC_CLASS_IMPLEMENTATION(NSFileManager, NSObject)

namespace {

bool isDirectory(const std::string& path) {
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool fail(Ref<NSError>* slot, Ref<NSError> error) {
    if (slot) *slot = std::move(error);
    return false;
}

}  // namespace

Ref<NSFileManager> NSFileManager::defaultManager() {
    static const Ref<NSFileManager> shared = make<NSFileManager>();
    return shared;
}

// Attributes are not applied: a new folder gets the mode of mkdir, 0777 less the umask.
bool NSFileManager::createDirectoryAtURL(const Ref<NSURL>& url, bool createIntermediates,
                                         const Ref<NSDictionary>&, Ref<NSError>* error) const {
    if (!url) return fail(error, NSFileErrorWithCode(NSFileNoSuchFileError, ""));
    const std::string path = url->path()->string();
    if (!url->isFileURL()) {
        return fail(error, NSFileErrorWithCode(NSFileWriteUnsupportedSchemeError, path));
    }
    if (!createIntermediates) {
        if (::mkdir(path.c_str(), 0777) == 0) return true;
        int saved = errno;
        return fail(error, NSFileErrorWithErrno(saved, NSFileAccess::Writing, path));
    }
    // Each component from the root down: an existing folder is passed, a missing one made, and
    // anything else in the way is an error naming that component.
    for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        const std::string component = path.substr(0, end);
        struct stat status;
        if (::stat(component.c_str(), &status) == 0) {
            if (!S_ISDIR(status.st_mode)) {
                return fail(error, NSFileErrorWithCode(NSFileWriteFileExistsError, component));
            }
        } else if (::mkdir(component.c_str(), 0777) != 0) {
            int saved = errno;
            // Made by someone else between the two calls.
            if (saved != EEXIST || !isDirectory(component)) {
                return fail(error, NSFileErrorWithErrno(saved, NSFileAccess::Writing, component));
            }
        }
        if (end == std::string::npos) return true;
    }
}
