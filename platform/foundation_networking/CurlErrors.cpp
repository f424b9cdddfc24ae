#include "foundation_networking/CurlErrors.h"

#include "foundation_networking/FoundationNetworkErrors.h"

namespace {

struct Mapping {
    CURLcode curl;
    long error;
};

constexpr Mapping kMappings[] = {
    {CURLE_OK, 0},
    {CURLE_UNSUPPORTED_PROTOCOL, FoundationNetworkErrorUnsupportedURL},
    {CURLE_URL_MALFORMAT, FoundationNetworkErrorBadURL},
    {CURLE_COULDNT_RESOLVE_PROXY, FoundationNetworkErrorCannotFindHost},
    {CURLE_COULDNT_RESOLVE_HOST, FoundationNetworkErrorCannotFindHost},
    {CURLE_COULDNT_CONNECT, FoundationNetworkErrorCannotConnectToHost},
    {CURLE_WEIRD_SERVER_REPLY, FoundationNetworkErrorCannotParseResponse},
    {CURLE_HTTP2, FoundationNetworkErrorNetworkConnectionLost},
    {CURLE_PARTIAL_FILE, FoundationNetworkErrorNetworkConnectionLost},
    {CURLE_HTTP_RETURNED_ERROR, FoundationNetworkErrorBadServerResponse},
    {CURLE_OPERATION_TIMEDOUT, FoundationNetworkErrorTimedOut},
    {CURLE_SSL_CONNECT_ERROR, FoundationNetworkErrorSecureConnectionFailed},
    {CURLE_TOO_MANY_REDIRECTS, FoundationNetworkErrorHTTPTooManyRedirects},
    {CURLE_GOT_NOTHING, FoundationNetworkErrorNetworkConnectionLost},
    {CURLE_SEND_ERROR, FoundationNetworkErrorNetworkConnectionLost},
    {CURLE_RECV_ERROR, FoundationNetworkErrorNetworkConnectionLost},
    {CURLE_SSL_CERTPROBLEM, FoundationNetworkErrorSecureConnectionFailed},
    {CURLE_SSL_CIPHER, FoundationNetworkErrorSecureConnectionFailed},
    {CURLE_PEER_FAILED_VERIFICATION, FoundationNetworkErrorServerCertificateUntrusted},
    {CURLE_SSL_CACERT_BADFILE, FoundationNetworkErrorSecureConnectionFailed},
    {CURLE_SSL_ISSUER_ERROR, FoundationNetworkErrorServerCertificateUntrusted},
    {CURLE_HTTP2_STREAM, FoundationNetworkErrorNetworkConnectionLost},
    {CURLE_HTTP3, FoundationNetworkErrorNetworkConnectionLost},
    {CURLE_QUIC_CONNECT_ERROR, FoundationNetworkErrorCannotConnectToHost},
};

}  // namespace

long FoundationNetworkErrorForCurlCode(CURLcode code, const CurlReplyState& reply) {
    // libcurl names a reply without a status line (HTTP/0.9, or bytes after an interim response)
    // as it names a scheme it won't speak; only the redirect to another scheme is the latter.
    if (code == CURLE_UNSUPPORTED_PROTOCOL && reply.web) {
        return FoundationNetworkErrorBadServerResponse;
    }
    // Closed after interim responses alone: the server answered, but never with a final status.
    if (code == CURLE_GOT_NOTHING && reply.interimOnly) {
        return FoundationNetworkErrorBadServerResponse;
    }
    // libcurl holds one header line in a buffer of 100 KiB and reports a longer line as out of
    // memory; before the final headers are in, that is what it means.
    if (code == CURLE_OUT_OF_MEMORY && !reply.finalHeaders) {
        return FoundationNetworkErrorCannotParseResponse;
    }
    for (const Mapping& mapping : kMappings) {
        if (mapping.curl == code) return mapping.error;
    }
    return FoundationNetworkErrorUnknown;
}
