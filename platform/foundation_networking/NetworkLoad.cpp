#include "NetworkLoad.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "CurlErrors.h"
#include "foundation/NSURLError.h"

namespace {

// A Content-Length up to this is reserved at once, so that the body lands in one allocation. A
// larger one is only a claim until its bytes arrive: the buffer starts here and grows with them.
constexpr std::size_t kLargestUpFrontReservation = std::size_t{64} << 20;
constexpr std::size_t kFirstGrowth = std::size_t{64} << 10;
constexpr long kMaximumRedirects = 16;

// The body as it arrives: one malloc'ed block, handed over whole at the end.
class Body {
public:
    Body() = default;
    Body(const Body&) = delete;
    Body& operator=(const Body&) = delete;
    ~Body() { std::free(bytes_); }

    // False when the memory can't be had; the body is unchanged then.
    bool reserve(std::size_t capacity) {
        if (capacity <= capacity_) return true;
        void* grown = std::realloc(bytes_, capacity);
        if (!grown) return false;
        bytes_ = static_cast<std::uint8_t*>(grown);
        capacity_ = capacity;
        return true;
    }

    bool append(const char* data, std::size_t size) {
        if (size > SIZE_MAX - size_) return false;
        if (size_ + size > capacity_) {
            std::size_t doubled = capacity_ > SIZE_MAX / 2 ? SIZE_MAX : capacity_ * 2;
            if (!reserve(std::max({size_ + size, doubled, kFirstGrowth})) &&
                !reserve(size_ + size)) {
                return false;
            }
        }
        std::memcpy(bytes_ + size_, data, size);
        size_ += size;
        return true;
    }

    // Gives up the block, trimmed to the bytes it holds; null for an empty body.
    void release(void** bytes, std::size_t* length) {
        if (size_ == 0) {
            std::free(std::exchange(bytes_, nullptr));
        } else if (size_ < capacity_) {
            if (void* trimmed = std::realloc(bytes_, size_))
                bytes_ = static_cast<std::uint8_t*>(trimmed);
        }
        *bytes = std::exchange(bytes_, nullptr);
        *length = std::exchange(size_, 0);
        capacity_ = 0;
    }

private:
    std::uint8_t* bytes_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

struct Transfer {
    explicit Transfer(CURL* easy) : handle(easy) {}
    CURL* handle;
    Body body;
    bool sized = false;
    bool outOfMemory = false;
};

std::size_t writeBody(char* data, std::size_t size, std::size_t count, void* context) {
    auto* transfer = static_cast<Transfer*>(context);
    if (!transfer->sized) {
        // The first bytes of the final response: its headers, and so its length, are known now.
        transfer->sized = true;
        curl_off_t length = -1;
        if (curl_easy_getinfo(transfer->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) ==
                CURLE_OK &&
            length > 0) {
            transfer->body.reserve(
                static_cast<std::size_t>(std::min<curl_off_t>(length, kLargestUpFrontReservation)));
        }
    }
    if (!transfer->body.append(data, size * count)) {
        transfer->outOfMemory = true;
        return 0;  // anything short of the count ends the transfer
    }
    return size * count;
}

struct EasyCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

void setDetail(FoundationNetworkLoadResult* result, const char* text) {
    std::snprintf(result->detail, sizeof result->detail, "%s", text);
}

}  // namespace

extern "C" void FoundationNetworkLoad(const char* url, long timeoutSeconds,
                                      FoundationNetworkLoadResult* result) {
    *result = {};
    // Once per process; the library stays loaded, so nothing is ever cleaned up.
    static const CURLcode initialized = curl_global_init(CURL_GLOBAL_DEFAULT);
    std::unique_ptr<CURL, EasyCleanup> handle(initialized == CURLE_OK ? curl_easy_init() : nullptr);
    if (!handle) {
        result->errorCode = NSURLErrorUnknown;
        setDetail(result, "the transfer could not be set up");
        return;
    }

    Transfer transfer{handle.get()};
    char errorBuffer[CURL_ERROR_SIZE] = "";
    const long timeout = std::max(timeoutSeconds, 1L);
    CURL* easy = handle.get();
    curl_easy_setopt(easy, CURLOPT_URL, url);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // Redirects stay on http and https: a redirect can't turn a download into a file read.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaximumRedirects);
    curl_easy_setopt(easy, CURLOPT_FAILONERROR, 1L);
    // The platform's request timeout: no connection, or no byte, for that long.
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, timeout);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, timeout);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &writeBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);

    CURLcode code = curl_easy_perform(easy);
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &result->httpStatus);
    if (code == CURLE_OK) {
        transfer.body.release(&result->bytes, &result->length);
        return;
    }
    if (transfer.outOfMemory) {
        result->errorCode = NSURLErrorDataLengthExceedsMaximum;
        setDetail(result, "the body does not fit in memory");
        return;
    }
    result->errorCode = NSURLErrorCodeForCurlCode(code);
    setDetail(result, errorBuffer[0] ? errorBuffer : curl_easy_strerror(code));
}
