#include "CurlErrors.h"

#include "foundation/NSURLError.h"

namespace {

struct Mapping {
    CURLcode curl;
    long urlError;
};

constexpr Mapping kMappings[] = {
    {CURLE_OK, 0},
    {CURLE_UNSUPPORTED_PROTOCOL, NSURLErrorUnsupportedURL},
    {CURLE_URL_MALFORMAT, NSURLErrorBadURL},
    {CURLE_COULDNT_RESOLVE_PROXY, NSURLErrorCannotFindHost},
    {CURLE_COULDNT_RESOLVE_HOST, NSURLErrorCannotFindHost},
    {CURLE_COULDNT_CONNECT, NSURLErrorCannotConnectToHost},
    {CURLE_WEIRD_SERVER_REPLY, NSURLErrorCannotParseResponse},
    {CURLE_HTTP2, NSURLErrorNetworkConnectionLost},
    {CURLE_PARTIAL_FILE, NSURLErrorNetworkConnectionLost},
    {CURLE_HTTP_RETURNED_ERROR, NSURLErrorBadServerResponse},
    {CURLE_OPERATION_TIMEDOUT, NSURLErrorTimedOut},
    {CURLE_SSL_CONNECT_ERROR, NSURLErrorSecureConnectionFailed},
    {CURLE_TOO_MANY_REDIRECTS, NSURLErrorHTTPTooManyRedirects},
    {CURLE_GOT_NOTHING, NSURLErrorNetworkConnectionLost},
    {CURLE_SEND_ERROR, NSURLErrorNetworkConnectionLost},
    {CURLE_RECV_ERROR, NSURLErrorNetworkConnectionLost},
    {CURLE_SSL_CERTPROBLEM, NSURLErrorSecureConnectionFailed},
    {CURLE_SSL_CIPHER, NSURLErrorSecureConnectionFailed},
    {CURLE_PEER_FAILED_VERIFICATION, NSURLErrorServerCertificateUntrusted},
    {CURLE_SSL_CACERT_BADFILE, NSURLErrorSecureConnectionFailed},
    {CURLE_SSL_ISSUER_ERROR, NSURLErrorServerCertificateUntrusted},
    {CURLE_HTTP2_STREAM, NSURLErrorNetworkConnectionLost},
    {CURLE_HTTP3, NSURLErrorNetworkConnectionLost},
    {CURLE_QUIC_CONNECT_ERROR, NSURLErrorCannotConnectToHost},
};

}  // namespace

long NSURLErrorCodeForCurlCode(CURLcode code) {
    for (const Mapping& mapping : kMappings) {
        if (mapping.curl == code) return mapping.urlError;
    }
    return NSURLErrorUnknown;
}
