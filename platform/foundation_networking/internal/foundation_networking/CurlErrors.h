#pragma once

#include <curl/curl.h>

// What the loader had seen of the reply when a transfer ended: some results of libcurl name
// different faults depending on it.
struct CurlReplyState {
    // The address last asked for is an http or https one; false after a redirect to another
    // scheme, which libcurl refuses.
    bool web = true;
    // The headers of the final response (the one whose body is the resource) had arrived.
    bool finalHeaders = false;
    // The last response whose headers arrived was an interim (1xx) one.
    bool interimOnly = false;
};

// The code (FoundationNetworkErrors.h) by which the platform reports a transfer that ended with
// `code`: 0 for CURLE_OK, FoundationNetworkErrorBadServerResponse for an HTTP status of 400 or more
// and for a reply that is no usable HTTP (HTTP/0.9, or no final status),
// FoundationNetworkErrorCannotParseResponse for headers libcurl could not read,
// FoundationNetworkErrorUnknown for a result the table does not list.
long FoundationNetworkErrorForCurlCode(CURLcode code, const CurlReplyState& reply);
