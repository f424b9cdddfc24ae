#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "foundation/NSData.h"

struct FoundationNetworkLoadResult;

// NSData's road for http and https: the FoundationNetworking library, loaded on the first network
// read from the folder that holds this library and kept for the life of the process, and the
// timeout that reads are given.
class NetworkLoader {
public:
    // The process's one loader; it lives as long as the process.
    static NetworkLoader& shared();

    void setTimeout(long seconds) { timeoutSeconds_.store(seconds, std::memory_order_relaxed); }

    // The whole resource at the http or https URL; no data and an NSURLErrorDomain error when the
    // library can't be loaded or the read fails.
    Ref<NSData> load(const NSURL& url, Ref<NSError>* error);

private:
    using Entry = void (*)(const char*, long, FoundationNetworkLoadResult*);

    NetworkLoader() = default;
    void open();

    std::once_flag loaded_;
    Entry entry_ = nullptr;
    std::string failure_;
    std::atomic<long> timeoutSeconds_{60};
};
