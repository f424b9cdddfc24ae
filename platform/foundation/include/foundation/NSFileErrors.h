#pragma once

#include <string>

#include "NSError.h"

// The domains, codes and user-info keys of file errors, and the one way every file operation of
// Foundation turns a failure into an error.
inline constexpr const char* NSCocoaErrorDomain = "NSCocoaErrorDomain";
inline constexpr const char* NSPOSIXErrorDomain = "NSPOSIXErrorDomain";
inline constexpr const char* NSFilePathErrorKey = "NSFilePath";
inline constexpr const char* NSUnderlyingErrorKey = "NSUnderlyingError";
// Text for a developer, not for display: the dynamic loader's own reason, for example.
inline constexpr const char* NSDebugDescriptionErrorKey = "NSDebugDescription";

enum : long {
    NSFileNoSuchFileError = 4,
    NSFileReadUnknownError = 256,
    NSFileReadNoPermissionError = 257,
    NSFileReadInvalidFileNameError = 258,
    NSFileReadNoSuchFileError = 260,
    NSFileReadUnsupportedSchemeError = 262,
    NSFileReadTooLargeError = 263,
    NSFileWriteUnknownError = 512,
    NSFileWriteNoPermissionError = 513,
    NSFileWriteInvalidFileNameError = 514,
    NSFileWriteFileExistsError = 516,
    NSFileWriteUnsupportedSchemeError = 518,
    NSFileWriteOutOfSpaceError = 640,
    NSFileWriteVolumeReadOnlyError = 642,
    // A bundle's executable that is not for this machine, and one that can't be loaded.
    NSExecutableArchitectureMismatchError = 3585,
    NSExecutableLoadError = 3587,
};

enum class NSFileAccess { Reading, Writing };

// The error for an operation on the file at `path` that failed with `errnum`: an
// NSCocoaErrorDomain code chosen from errno and the kind of access, a sentence naming the file
// (and, for writes, its folder), the path, and the POSIX error as the underlying error. Callers
// pass errno as it was right after the failing call, before any clean-up.
Ref<NSError> NSFileErrorWithErrno(int errnum, NSFileAccess access, const std::string& path);

// An NSCocoaErrorDomain error of the code with its sentence, for failures that have no errno. An
// empty path gives a sentence that names no file.
Ref<NSError> NSFileErrorWithCode(long code, const std::string& path);
