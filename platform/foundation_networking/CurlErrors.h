#pragma once

#include <curl/curl.h>

// The NSURLErrorDomain code by which the platform reports a transfer that ended with `code`: 0 for
// CURLE_OK, NSURLErrorBadServerResponse for an HTTP status of 400 or more, NSURLErrorUnknown for a
// result the table does not list.
long NSURLErrorCodeForCurlCode(CURLcode code);
