#pragma once

// The one entry of the FoundationNetworking library. Foundation does not link the library: its
// NSData loads it on the first network read and finds this entry by name, so only a process that
// downloads carries the network code. The entry speaks plain C so that the two libraries share
// no object types.

#include <stddef.h>

extern "C" {

struct FoundationNetworkLoadResult {
    // The whole body on success, in one malloc'ed buffer that the caller takes over and frees
    // with free(); null with `length` 0 for an empty body or a failure.
    void* bytes;
    size_t length;
    // 0 on success, else an NSURLErrorDomain code.
    long errorCode;
    // The status of the last response received, 0 when none came.
    long httpStatus;
    // The loader's own words about a failure, for logs; empty on success.
    char detail[256];
};

// Reads the whole http or https resource at `url`, following redirects. A read that makes no
// progress for `timeoutSeconds` fails with NSURLErrorTimedOut.
void FoundationNetworkLoad(const char* url, long timeoutSeconds,
                           struct FoundationNetworkLoadResult* result);
}

#define FOUNDATION_NETWORK_LOAD_ENTRY "FoundationNetworkLoad"
#define FOUNDATION_NETWORKING_LIBRARY "libFoundationNetworking.so"
