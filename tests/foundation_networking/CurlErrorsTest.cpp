/*
 * Checks the two steps from a libcurl result to an NSError. FoundationNetworkErrorForCurlCode
 * turns the result and the state of the reply into a URL error code, and NSURLErrorWithCode turns
 * that code, the URL and the HTTP status into an error with a domain and a sentence. Nothing is
 * transferred: the inputs are written out in tables, one with a fixed reply state and one where
 * the state decides the outcome.
 */
#include <gtest/gtest.h>

#include "foundation/NSURLError.h"
#include "foundation_networking/CurlErrors.h"

namespace {

// Each transfer result as the platform reports it: the code, and the sentence a log line shows.
// Host look-ups are shown here, not through the network: tests resolve no name.
TEST(CurlErrorsTest, TransferResultsBecomeThePlatformsURLErrors) {
    struct Case {
        CURLcode curl;
        // Used only in the second step, for the sentence. Status 403 adds "(forbidden)", 418 is
        // shown as a bare number, and the 200 and 302 of other rows do not appear in their text.
        long httpStatus;
        long code;
        const char* description;
    };
    const Case cases[] = {
        {CURLE_COULDNT_RESOLVE_HOST, 0, NSURLErrorCannotFindHost,
         "A server with the specified hostname could not be found."},
        {CURLE_COULDNT_CONNECT, 0, NSURLErrorCannotConnectToHost,
         "Could not connect to the server."},
        {CURLE_OPERATION_TIMEDOUT, 0, NSURLErrorTimedOut, "The request timed out."},
        {CURLE_PARTIAL_FILE, 200, NSURLErrorNetworkConnectionLost,
         "The network connection was lost."},
        {CURLE_GOT_NOTHING, 0, NSURLErrorNetworkConnectionLost, "The network connection was lost."},
        {CURLE_RECV_ERROR, 0, NSURLErrorNetworkConnectionLost, "The network connection was lost."},
        {CURLE_SEND_ERROR, 0, NSURLErrorNetworkConnectionLost, "The network connection was lost."},
        {CURLE_TOO_MANY_REDIRECTS, 302, NSURLErrorHTTPTooManyRedirects, "too many HTTP redirects"},
        {CURLE_URL_MALFORMAT, 0, NSURLErrorBadURL, "bad URL"},
        {CURLE_HTTP_RETURNED_ERROR, 403, NSURLErrorBadServerResponse,
         "The server responded with HTTP status 403 (forbidden)."},
        {CURLE_HTTP_RETURNED_ERROR, 418, NSURLErrorBadServerResponse,
         "The server responded with HTTP status 418."},
        {CURLE_WEIRD_SERVER_REPLY, 0, NSURLErrorCannotParseResponse, "cannot parse response"},
        {CURLE_SSL_CONNECT_ERROR, 0, NSURLErrorSecureConnectionFailed,
         "An SSL error has occurred and a secure connection to the server cannot be made."},
        {CURLE_PEER_FAILED_VERIFICATION, 0, NSURLErrorServerCertificateUntrusted,
         "The certificate for this server is invalid."},
        {CURLE_FTP_WEIRD_PASS_REPLY, 0, NSURLErrorUnknown, "unknown error"},
        {CURLE_OUT_OF_MEMORY, 200, NSURLErrorUnknown, "unknown error"},
    };
    // The state matters even in this table: CURLE_OUT_OF_MEMORY gives NSURLErrorUnknown here, but
    // NSURLErrorCannotParseResponse when finalHeaders is false.
    const CurlReplyState afterTheHeaders{.web = true, .finalHeaders = true, .interimOnly = false};
    for (const Case& c : cases) {
        long code = FoundationNetworkErrorForCurlCode(c.curl, afterTheHeaders);
        EXPECT_EQ(code, c.code) << curl_easy_strerror(c.curl);
        // The code passed on is the one just computed, not the one in the table, so a wrong
        // mapping is likely to show in the sentence as well.
        Ref<NSError> error = NSURLErrorWithCode(code, "http://127.0.0.1/image.png", c.httpStatus);
        EXPECT_EQ(error->domain()->string(), NSURLErrorDomain);
        EXPECT_EQ(error->localizedDescription()->string(), c.description)
            << curl_easy_strerror(c.curl);
    }
    // Success maps to 0 and makes no error, so it stands apart from the table, where each row goes
    // on to build one.
    EXPECT_EQ(FoundationNetworkErrorForCurlCode(CURLE_OK, afterTheHeaders), 0);
}

// Some results name different faults by what had come of the reply when the transfer ended.
TEST(CurlErrorsTest, SomeResultsAreNamedByWhatTheReplyWas) {
    struct Case {
        // Names the row when a check fails. The curl code could not, since each one appears twice
        // in the table.
        const char* what;
        CURLcode curl;
        CurlReplyState reply;
        long code;
    };
    // The rows come in pairs with the same curl code and one flag changed.
    // CURLE_UNSUPPORTED_PROTOCOL depends on web, CURLE_GOT_NOTHING on interimOnly and
    // CURLE_OUT_OF_MEMORY on finalHeaders. A change to the mapping has to keep both halves of a
    // pair apart.
    const Case cases[] = {
        {"a redirect to another scheme",
         CURLE_UNSUPPORTED_PROTOCOL,
         {.web = false, .finalHeaders = false, .interimOnly = false},
         NSURLErrorUnsupportedURL},
        {"HTTP/0.9, or bytes after an interim response",
         CURLE_UNSUPPORTED_PROTOCOL,
         {.web = true, .finalHeaders = false, .interimOnly = false},
         NSURLErrorBadServerResponse},
        {"closed after an interim response",
         CURLE_GOT_NOTHING,
         {.web = true, .finalHeaders = false, .interimOnly = true},
         NSURLErrorBadServerResponse},
        {"closed without a reply",
         CURLE_GOT_NOTHING,
         {.web = true, .finalHeaders = false, .interimOnly = false},
         NSURLErrorNetworkConnectionLost},
        {"a header line over libcurl's buffer",
         CURLE_OUT_OF_MEMORY,
         {.web = true, .finalHeaders = false, .interimOnly = false},
         NSURLErrorCannotParseResponse},
        {"out of memory in the body",
         CURLE_OUT_OF_MEMORY,
         {.web = true, .finalHeaders = true, .interimOnly = false},
         NSURLErrorUnknown},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FoundationNetworkErrorForCurlCode(c.curl, c.reply), c.code) << c.what;
    }
    // With no status to name, a response that can't be used says so.
    EXPECT_EQ(NSURLErrorWithCode(NSURLErrorBadServerResponse, "http://127.0.0.1/image.png", 0)
                  ->localizedDescription()
                  ->string(),
              "The server returned a response that could not be used.");
}

TEST(CurlErrorsTest, TheErrorNamesTheFailingURL) {
    // The last argument is a detail in libcurl's style. It must not replace the platform's
    // sentence, which the description below still shows.
    Ref<NSError> error = NSURLErrorWithCode(NSURLErrorTimedOut, "http://127.0.0.1:9/a.png", 0,
                                            "Operation timed out after 1000 milliseconds");
    auto url = ref_cast<NSString>(error->userInfo()->objectForKeyedSubscript(
        NSString::stringWithUTF8String(NSURLErrorFailingURLStringErrorKey)));
    // A null url ends the test here, because the next line dereferences it.
    ASSERT_TRUE(url);
    EXPECT_EQ(url->string(), "http://127.0.0.1:9/a.png");
    // The description holds the domain, the numeric code and the sentence, with neither the URL
    // nor the detail text. The comparison is exact, so adding either to it would fail here.
    EXPECT_EQ(error->description(),
              "Error Domain=NSURLErrorDomain Code=-1001 \"The request timed out.\"");
}

}  // namespace
