#pragma once

/* The codes by which FoundationNetworkLoad reports a failure: NSURLErrorDomain's codes, as plain C
 * constants of this library, so that the library Foundation opens on demand shares no types with
 * Foundation. Foundation checks that each one equals its own NSURLError code. */
enum FoundationNetworkError {
    FoundationNetworkErrorUnknown = -1,
    FoundationNetworkErrorBadURL = -1000,
    FoundationNetworkErrorTimedOut = -1001,
    FoundationNetworkErrorUnsupportedURL = -1002,
    FoundationNetworkErrorCannotFindHost = -1003,
    FoundationNetworkErrorCannotConnectToHost = -1004,
    FoundationNetworkErrorNetworkConnectionLost = -1005,
    FoundationNetworkErrorHTTPTooManyRedirects = -1007,
    FoundationNetworkErrorBadServerResponse = -1011,
    FoundationNetworkErrorCannotParseResponse = -1017,
    FoundationNetworkErrorDataLengthExceedsMaximum = -1103,
    FoundationNetworkErrorSecureConnectionFailed = -1200,
    FoundationNetworkErrorServerCertificateUntrusted = -1202
};
