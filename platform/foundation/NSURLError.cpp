/*
 * Builds the errors of the URL loading domain. The code picks a fixed sentence from a table,
 * except for a bad server response, whose sentence is made from the HTTP status. The failing URL
 * and a debugging detail are added to the dictionary when they are not empty.
 */
#include "foundation/NSURLError.h"

namespace {

struct Sentence {
    long code;
    const char* text;
};

// NSURLErrorBadServerResponse has no entry because its text depends on the status. A code missing
// from here still gets a sentence, but one that only shows its number.
constexpr Sentence kSentences[] = {
    {NSURLErrorUnknown, "unknown error"},
    {NSURLErrorBadURL, "bad URL"},
    {NSURLErrorTimedOut, "The request timed out."},
    {NSURLErrorUnsupportedURL, "unsupported URL"},
    {NSURLErrorCannotFindHost, "A server with the specified hostname could not be found."},
    {NSURLErrorCannotConnectToHost, "Could not connect to the server."},
    {NSURLErrorNetworkConnectionLost, "The network connection was lost."},
    {NSURLErrorHTTPTooManyRedirects, "too many HTTP redirects"},
    {NSURLErrorCannotParseResponse, "cannot parse response"},
    {NSURLErrorDataLengthExceedsMaximum, "resource exceeds maximum size"},
    {NSURLErrorSecureConnectionFailed,
     "An SSL error has occurred and a secure connection to the server cannot be made."},
    {NSURLErrorServerCertificateUntrusted, "The certificate for this server is invalid."},
};

// The reason phrases of the statuses a download meets most; others are named by number alone.
const char* reasonPhrase(long status) {
    switch (status) {
        case 400:
            return "bad request";
        case 401:
            return "unauthorized";
        case 403:
            return "forbidden";
        case 404:
            return "not found";
        case 405:
            return "method not allowed";
        case 408:
            return "request timed out";
        case 410:
            return "no longer exists";
        case 429:
            return "too many requests";
        case 500:
            return "internal server error";
        case 502:
            return "bad gateway";
        case 503:
            return "service unavailable";
        case 504:
            return "gateway timed out";
        default:
            // Null tells sentenceFor to print the number without a phrase in brackets.
            return nullptr;
    }
}

// The status matters for NSURLErrorBadServerResponse alone; with other codes it is ignored.
std::string sentenceFor(long code, long httpStatus) {
    if (code == NSURLErrorBadServerResponse) {
        // Zero or less stands for having no status to show, so no number is printed.
        if (httpStatus <= 0) return "The server returned a response that could not be used.";
        std::string status = std::to_string(httpStatus);
        if (const char* phrase = reasonPhrase(httpStatus))
            status += std::string(" (") + phrase + ")";
        // Status 404 reads "HTTP status 404 (not found)." and 418, which has no phrase, reads
        // "HTTP status 418."
        return "The server responded with HTTP status " + status + ".";
    }
    // A linear search is enough for a table this short, and the first match wins.
    for (const Sentence& sentence : kSentences) {
        if (sentence.code == code) return sentence.text;
    }
    return "The operation couldn\u2019t be completed. (NSURLErrorDomain error " +
           std::to_string(code) + ".)";
}

}  // namespace

Ref<NSError> NSURLErrorWithCode(long code, const std::string& failingURL, long httpStatus,
                                const std::string& detail) {
    NSDictionary::Entries info;
    info[NSLocalizedDescriptionKey] = NSString::stringWithUTF8String(sentenceFor(code, httpStatus));
    if (!failingURL.empty()) {
        info[NSURLErrorFailingURLStringErrorKey] = NSString::stringWithUTF8String(failingURL);
    }
    // The detail goes under a key of its own, so it never becomes part of the sentence shown to
    // the user.
    if (!detail.empty()) info["NSDebugDescription"] = NSString::stringWithUTF8String(detail);
    return NSError::errorWithDomain(NSString::stringWithUTF8String(NSURLErrorDomain), code,
                                    make<NSDictionary>(std::move(info)));
}
