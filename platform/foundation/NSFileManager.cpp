/*
 * Gives access to a shared file manager and creates folders for file URLs. Failures return false
 * and, when the caller passed a place for it, an NSError that names the path at fault.
 */
#include "foundation/NSFileManager.h"

#include <sys/stat.h>

#include <cerrno>

#include "foundation/NSFileErrors.h"
#include "posix/Posix.h"

OBJC_CLASS_IMPLEMENTATION(NSFileManager, NSObject);

namespace {

// Lets a failing branch store its error and return false in one statement; a null slot means the
// caller doesn’t want the error.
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
        // A folder that already exists is a failure here: mkdir sets EEXIST, which becomes
        // NSFileWriteFileExistsError.
        if (::mkdir(path.c_str(), 0777) == 0) return true;
        // errno is copied at once, because building the error may overwrite it.
        int saved = errno;
        return fail(error, NSFileErrorWithErrno(saved, NSFileAccess::Writing, path));
    }
    std::string failed;
    if (posix::makeDirectories(path, 0777, &failed)) return true;
    int saved = errno;
    // Something other than a folder in the way of the path.
    if (saved == ENOTDIR)
        return fail(error, NSFileErrorWithCode(NSFileWriteFileExistsError, failed));
    return fail(error, NSFileErrorWithErrno(saved, NSFileAccess::Writing, failed));
}
