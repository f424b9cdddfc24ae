/*
 * Loads a URL’s bytes through a separate networking library that is opened at run time, on the
 * first load. The shared loader opens the library once and keeps either its entry function or the
 * reason it failed. Each load then calls that function and turns the result into an NSData, or
 * into an NSURLErrorDomain error with a null return.
 */
#include "NetworkLoader.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "foundation/NSURLError.h"
#include "foundation_networking/NetworkLoad.h"
#include "posix/Posix.h"

namespace {

// The library reports its failures in codes of its own, which are NSURLErrorDomain's: each is
// Foundation's code of the same name, so a code it gives is Foundation's as it stands.
struct CodePair {
    long network;
    long foundation;
};
constexpr CodePair kCodes[] = {
    {FoundationNetworkErrorUnknown, NSURLErrorUnknown},
    {FoundationNetworkErrorBadURL, NSURLErrorBadURL},
    {FoundationNetworkErrorTimedOut, NSURLErrorTimedOut},
    {FoundationNetworkErrorUnsupportedURL, NSURLErrorUnsupportedURL},
    {FoundationNetworkErrorCannotFindHost, NSURLErrorCannotFindHost},
    {FoundationNetworkErrorCannotConnectToHost, NSURLErrorCannotConnectToHost},
    {FoundationNetworkErrorNetworkConnectionLost, NSURLErrorNetworkConnectionLost},
    {FoundationNetworkErrorHTTPTooManyRedirects, NSURLErrorHTTPTooManyRedirects},
    {FoundationNetworkErrorBadServerResponse, NSURLErrorBadServerResponse},
    {FoundationNetworkErrorCannotParseResponse, NSURLErrorCannotParseResponse},
    {FoundationNetworkErrorDataLengthExceedsMaximum, NSURLErrorDataLengthExceedsMaximum},
    {FoundationNetworkErrorSecureConnectionFailed, NSURLErrorSecureConnectionFailed},
    {FoundationNetworkErrorServerCertificateUntrusted, NSURLErrorServerCertificateUntrusted},
};
// Checks the listed pairs at compile time, which lets load pass the library’s code on without
// translating it. A new code needs a pair here to be covered.
static_assert(std::ranges::all_of(kCodes,
                                  [](const CodePair& pair) {
                                      return pair.network == pair.foundation;
                                  }),
              "FoundationNetworking's error codes are Foundation's NSURLError codes");

}  // namespace

NetworkLoader& NetworkLoader::shared() {
    // Never deleted, so no destructor runs at exit while another thread may still be loading.
    static NetworkLoader* const loader = new NetworkLoader();  // lives as long as the process
    return *loader;
}

Ref<NSData> NetworkLoader::load(const NSURL& url, Ref<NSError>* error) {
    // Concurrent first callers wait here until open has finished, so entry_ and failure_ are set
    // before they are read. A failed open is not tried again: later loads report the same reason.
    std::call_once(loaded_, [this] { open(); });
    const std::string address = url.absoluteString()->string();
    if (!entry_) {
        NSDictionary::Entries info;
        info[NSLocalizedDescriptionKey] = NSString::stringWithUTF8String(
            "The network loader couldn\u2019t be loaded: " + failure_);
        info[NSURLErrorFailingURLStringErrorKey] = NSString::stringWithUTF8String(address);
        if (error) {
            *error =
                NSError::errorWithDomain(NSString::stringWithUTF8String(NSURLErrorDomain),
                                         NSURLErrorUnknown, make<NSDictionary>(std::move(info)));
        }
        return nullptr;
    }
    FoundationNetworkLoadResult result;
    entry_(address.c_str(), timeoutSeconds_.load(std::memory_order_relaxed), &result);
    if (result.errorCode != 0) {
        // The result’s buffer belongs to this function once the call returns, even on failure;
        // free accepts null if there is none.
        std::free(result.bytes);
        if (error) {
            *error =
                NSURLErrorWithCode(result.errorCode, address, result.httpStatus, result.detail);
        }
        return nullptr;
    }
    // Success without a buffer is an empty body, so the caller gets an empty object and not null,
    // which would mean failure.
    if (!result.bytes) return make<NSData>();
    // The buffer is handed over without copying, and the callback frees it with free, matching the
    // failure path above.
    return NSData::dataWithBytesNoCopy(result.bytes, result.length,
                                       [](void* bytes, std::size_t) { std::free(bytes); });
}

// Sets entry_ on success and failure_ otherwise. It must run through call_once, as it takes no
// lock itself.
void NetworkLoader::open() {
    std::string library = FOUNDATION_NETWORKING_LIBRARY;
    Dl_info self;
    // Asks the dynamic linker which file holds NSData’s class, to look for the networking library
    // beside it. If that file’s name has no slash, the bare library name is left to dlopen’s own
    // search.
    if (::dladdr(&NSData_objc_class, &self) != 0 && self.dli_fname &&
        std::strchr(self.dli_fname, '/')) {
        library = posix::parentPath(self.dli_fname) + "/" + library;
    }
    // RTLD_NOW resolves the library’s symbols here, so a missing one is a reported failure and not
    // a crash in a later load. RTLD_LOCAL keeps its symbols out of other libraries’ lookups. The
    // handle is not closed, since entry_ points into the library.
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // dlerror is read straight away, because a later dl call can replace its message.
        const char* reason = ::dlerror();
        failure_ = reason ? reason : library;
        return;
    }
    entry_ = reinterpret_cast<Entry>(::dlsym(handle, FOUNDATION_NETWORK_LOAD_ENTRY));
    if (!entry_) failure_ = library + ": no entry " FOUNDATION_NETWORK_LOAD_ENTRY;
}
