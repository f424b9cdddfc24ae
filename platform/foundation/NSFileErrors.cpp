/*
 * Turns a failed file operation into an NSError in the Cocoa domain with a readable sentence. An
 * errno is first mapped to a Cocoa code, which depends on whether the file was being read or
 * written; the code then selects the sentence. Errors that start from an errno also carry the
 * POSIX error as their underlying error, while those that start from a code have none.
 */
#include "foundation/NSFileErrors.h"

#include <cerrno>
#include <cstring>

#include "posix/Posix.h"

namespace {

std::string quoted(const std::string& name) {
    return "\u201c" + name + "\u201d";
}

// Picks the sentence for a code. The file and folder names are worked out before the switch, so
// each case can use them; codes with no case get a general sentence that shows the number.
std::string sentenceFor(long code, const std::string& path) {
    // With an empty path the name is dropped, so NSFileReadUnknownError reads "The file couldn’t
    // be opened."
    const std::string file =
        path.empty() ? "The file" : "The file " + quoted(posix::lastComponent(path));
    const std::string folder = quoted(posix::lastComponent(posix::parentPath(path)));
    switch (code) {
        case NSFileNoSuchFileError:
            // An empty path has no folder to name, so this test has to come before the sentence
            // that blames the folder.
            if (path.empty()) return "The file couldn\u2019t be found because no URL was given.";
            return file + " couldn\u2019t be saved because the folder " + folder +
                   " doesn\u2019t exist.";
        case NSFileReadNoSuchFileError:
            return file + " couldn\u2019t be opened because there is no such file.";
        case NSFileReadNoPermissionError:
            return file +
                   " couldn\u2019t be opened because you don\u2019t have permission to view it.";
        case NSFileReadInvalidFileNameError:
            return file + " couldn\u2019t be opened because the file name is invalid.";
        case NSFileReadUnsupportedSchemeError:
            return file +
                   " couldn\u2019t be opened because the specified URL type isn\u2019t supported.";
        case NSFileReadTooLargeError:
            return file + " couldn\u2019t be opened because it is too large.";
        case NSFileReadUnknownError:
            return file + " couldn\u2019t be opened.";
        case NSFileWriteNoPermissionError:
            return "You don\u2019t have permission to save the file " +
                   quoted(posix::lastComponent(path)) + " in the folder " + folder + ".";
        case NSFileWriteInvalidFileNameError:
            return file + " couldn\u2019t be saved because the file name is invalid.";
        case NSFileWriteFileExistsError:
            return file +
                   " couldn\u2019t be saved because a file with the same name already exists.";
        case NSFileWriteUnsupportedSchemeError:
            return file +
                   " couldn\u2019t be saved because the specified URL type isn\u2019t supported.";
        case NSFileWriteOutOfSpaceError:
            return file + " couldn\u2019t be saved because there isn\u2019t enough space.";
        case NSFileWriteVolumeReadOnlyError:
            return file + " couldn\u2019t be saved because the volume is read only.";
        case NSFileWriteUnknownError:
            return file + " couldn\u2019t be saved.";
        default:
            return "The operation couldn\u2019t be completed. (NSCocoaErrorDomain error " +
                   std::to_string(code) + ".)";
    }
}

// Maps an errno to a Cocoa code. The direction matters because one errno can mean different
// things: EFBIG is "too large" when reading but "out of space" when writing. An errno without a
// case becomes the unknown code of its direction, so a result is always given.
long codeForErrno(int errnum, NSFileAccess access) {
    if (access == NSFileAccess::Reading) {
        switch (errnum) {
            case ENOENT:
            // ENOTDIR means that a parent in the path is not a folder, so nothing can exist at
            // that path and it counts as missing.
            case ENOTDIR:
                return NSFileReadNoSuchFileError;
            case EACCES:
            case EPERM:
                return NSFileReadNoPermissionError;
            case ENAMETOOLONG:
                return NSFileReadInvalidFileNameError;
            case EFBIG:
            // Running out of memory, or a size that overflows its type, is reported as a file too
            // large to read.
            case ENOMEM:
            case EOVERFLOW:
                return NSFileReadTooLargeError;
            default:
                return NSFileReadUnknownError;
        }
    }
    switch (errnum) {
        // On a write, a missing path is put down to the folder: the sentence for this code says
        // that the folder doesn’t exist.
        case ENOENT:
        case ENOTDIR:
            return NSFileNoSuchFileError;
        case EACCES:
        case EPERM:
            return NSFileWriteNoPermissionError;
        case EROFS:
            return NSFileWriteVolumeReadOnlyError;
        // A file size limit and a used-up quota are reported in the same way as a full disk.
        case ENOSPC:
        case EFBIG:
        case EDQUOT:
            return NSFileWriteOutOfSpaceError;
        case ENAMETOOLONG:
            return NSFileWriteInvalidFileNameError;
        case EEXIST:
            return NSFileWriteFileExistsError;
        default:
            return NSFileWriteUnknownError;
    }
}

// Both public functions end here. The path and the underlying error are optional: an empty path or
// a null error leaves its key out of the dictionary, so readers must expect either to be absent.
Ref<NSError> errorWith(long code, const std::string& path, Ref<NSError> underlying) {
    NSDictionary::Entries info;
    info[NSLocalizedDescriptionKey] = NSString::stringWithUTF8String(sentenceFor(code, path));
    if (!path.empty()) info[NSFilePathErrorKey] = NSString::stringWithUTF8String(path);
    if (underlying) info[NSUnderlyingErrorKey] = std::move(underlying);
    return NSError::errorWithDomain(NSString::stringWithUTF8String(NSCocoaErrorDomain), code,
                                    make<NSDictionary>(std::move(info)));
}

}  // namespace

// The errno must be passed in by value, already saved by the caller, since building strings and
// objects here may change the global one.
Ref<NSError> NSFileErrorWithErrno(int errnum, NSFileAccess access, const std::string& path) {
    // strerrordesc_np gives null for a number it doesn’t know, hence the fallback that prints the
    // number.
    const char* reason = strerrordesc_np(errnum);
    Ref<NSError> posix =
        NSError::errorWithDomain(NSPOSIXErrorDomain, errnum,
                                 std::string("The operation couldn\u2019t be completed. ") +
                                     (reason ? reason : "Unknown error " + std::to_string(errnum)));
    // The mapped code decides the outer error, while the exact errno stays readable in the
    // underlying one.
    return errorWith(codeForErrno(errnum, access), path, std::move(posix));
}

Ref<NSError> NSFileErrorWithCode(long code, const std::string& path) {
    return errorWith(code, path, nullptr);
}
