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

long NSURLErrorCodeForCurlCode(CURLcode code, const CurlReplyState& reply) {
    // libcurl names a reply without a status line (HTTP/0.9, or bytes after an interim response)
    // as it names a scheme it won't speak; only the redirect to another scheme is the latter.
    if (code == CURLE_UNSUPPORTED_PROTOCOL && reply.web) return NSURLErrorBadServerResponse;
    // Closed after interim responses alone: the server answered, but never with a final status.
    if (code == CURLE_GOT_NOTHING && reply.interimOnly) return NSURLErrorBadServerResponse;
    // libcurl holds one header line in a buffer of 100 KiB and reports a longer line as out of
    // memory; before the final headers are in, that is what it means.
    if (code == CURLE_OUT_OF_MEMORY && !reply.finalHeaders) return NSURLErrorCannotParseResponse;
    for (const Mapping& mapping : kMappings) {
        if (mapping.curl == code) return mapping.urlError;
    }
    return NSURLErrorUnknown;
}
