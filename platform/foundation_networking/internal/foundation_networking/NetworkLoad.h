#pragma once

// The one entry of the FoundationNetworking library. Foundation does not link the library: its
// network loader (NetworkLoader.h) loads it on the first network read and finds this entry by
// name, so only a process that downloads carries the network code. The entry speaks plain C, its
// failures in codes of its own (FoundationNetworkErrors.h), so that the two libraries share no
// object types.

#include <stddef.h>

#include "FoundationNetworkErrors.h"

extern "C" {

struct FoundationNetworkLoadResult {
    // The whole body on success, in one malloc'ed buffer that the caller takes over and frees
    // with free(); null with `length` 0 for an empty body or a failure.
    void* bytes;
    size_t length;
    // 0 on success, else a FoundationNetworkError code.
    long errorCode;
    // The status of the last final response received; 0 when none came, or when the reply was
    // no usable HTTP (FoundationNetworkErrorBadServerResponse then names no status).
    long httpStatus;
    // The loader's own words about a failure, for logs; empty on success.
    char detail[256];
};

// Reads the whole http or https resource at `url`, following redirects. A read that makes no
// progress for `timeoutSeconds` fails with FoundationNetworkErrorTimedOut. A body longer than
// FOUNDATION_NETWORK_MAXIMUM_BODY_LENGTH, counted after any decoding, or a Content-Length over it,
// fails with FoundationNetworkErrorDataLengthExceedsMaximum: no more than that is ever held. A
// Content-Length that is not a length fails with FoundationNetworkErrorCannotParseResponse.
void FoundationNetworkLoad(const char* url, long timeoutSeconds,
                           struct FoundationNetworkLoadResult* result);
}

#define FOUNDATION_NETWORK_LOAD_ENTRY "FoundationNetworkLoad"
#define FOUNDATION_NETWORKING_LIBRARY "libFoundationNetworking.so"
// The largest attachment the platform accepts (a video, 50 MB): a download that can't be attached
// is not worth holding.
#define FOUNDATION_NETWORK_MAXIMUM_BODY_LENGTH ((size_t)50 * 1024 * 1024)
