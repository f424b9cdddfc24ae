#pragma once

#include <string>

#include "NSError.h"

// The domain of the URL loading system's errors, and the codes it uses.
inline constexpr const char* NSURLErrorDomain = "NSURLErrorDomain";
// The user-info key that holds the URL of the failed load, as text.
inline constexpr const char* NSURLErrorFailingURLStringErrorKey = "NSErrorFailingURLStringKey";

enum : long {
    NSURLErrorUnknown = -1,
    NSURLErrorBadURL = -1000,
    NSURLErrorTimedOut = -1001,
    NSURLErrorUnsupportedURL = -1002,
    NSURLErrorCannotFindHost = -1003,
    NSURLErrorCannotConnectToHost = -1004,
    NSURLErrorNetworkConnectionLost = -1005,
    NSURLErrorHTTPTooManyRedirects = -1007,
    NSURLErrorBadServerResponse = -1011,
    NSURLErrorCannotParseResponse = -1017,
    NSURLErrorDataLengthExceedsMaximum = -1103,
    NSURLErrorSecureConnectionFailed = -1200,
    NSURLErrorServerCertificateUntrusted = -1202,
};

// An NSURLErrorDomain error with the platform's sentence for the code. `httpStatus` is the status
// of the last response, named by the sentence of NSURLErrorBadServerResponse; `detail` (the
// loader's own words, may be empty) goes to the user info for logs, not to the sentence.
Ref<NSError> NSURLErrorWithCode(long code, const std::string& failingURL, long httpStatus = 0,
                                const std::string& detail = {});
