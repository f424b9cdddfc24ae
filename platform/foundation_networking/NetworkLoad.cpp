#include "foundation_networking/NetworkLoad.h"

#include <curl/curl.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "foundation_networking/CurlErrors.h"
#include "foundation_networking/FoundationNetworkErrors.h"

namespace {

constexpr std::size_t kMaximumBody = FOUNDATION_NETWORK_MAXIMUM_BODY_LENGTH;
constexpr std::size_t kFirstGrowth = std::size_t{64} << 10;
constexpr long kMaximumRedirects = 16;
// libcurl refuses the headers of a request past 300 KiB in all, and says so as it says a receive
// failed. The loader refuses them first, and names the fault: as no line passes 100 KiB (libcurl's
// limit of one line), a count of the lines it has been shown over 200 KiB comes before libcurl's.
constexpr std::size_t kLargestHeaders = std::size_t{200} << 10;

// The body as it arrives: one malloc'ed block, never larger than the maximum body, handed over
// whole at the end.
class Body {
public:
    Body() = default;
    Body(const Body&) = delete;
    Body& operator=(const Body&) = delete;
    ~Body() { std::free(bytes_); }

    std::size_t size() const { return size_; }

    // Grows the block to `capacity`, or to the maximum body if that is less. False when the
    // memory can't be had; the body is unchanged then.
    bool reserve(std::size_t capacity) {
        capacity = std::min(capacity, kMaximumBody);
        if (capacity <= capacity_) return true;
        void* grown = std::realloc(bytes_, capacity);
        if (!grown) return false;
        bytes_ = static_cast<std::uint8_t*>(grown);
        capacity_ = capacity;
        return true;
    }

    // Appends bytes that keep the body within the maximum; false when the memory can't be had.
    bool append(const char* data, std::size_t size) {
        if (size_ + size > capacity_) {
            if (!reserve(std::max({size_ + size, capacity_ * 2, kFirstGrowth})) &&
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

// One response's header fields that the loader reads itself, as its header lines arrive.
struct ResponseHeaders {
    // The Content-Length's digits without leading zeros, when one came.
    std::optional<std::string> length;
    // Why the Content-Length is no length; empty while it is one.
    std::string lengthFault;
    bool location = false;
    // The blank line after the headers has come: what follows is the body, then maybe trailers.
    bool complete = false;
};

struct Transfer {
    explicit Transfer(CURL* easy) : handle(easy) {}
    CURL* handle;
    Body body;
    bool sized = false;
    ResponseHeaders response;
    // The header bytes of the current request, interim responses included.
    std::size_t headerBytes = 0;
    long lastStatus = 0;
    CurlReplyState reply;
    // Why a callback ended the transfer: a FoundationNetworkError code and the loader's words.
    long refusal = 0;
    std::string refusalDetail;
};

// Ends the transfer from a callback, which then returns 0: anything short of the count given to it
// stops libcurl.
std::size_t refuse(Transfer* transfer, long code, std::string detail) {
    transfer->refusal = code;
    transfer->refusalDetail = std::move(detail);
    return 0;
}

std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

bool namedAs(std::string_view name, std::string_view field) {
    return name.size() == field.size() &&
           std::equal(name.begin(), name.end(), field.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == b;
           });
}

// A Content-Length field: a length, or a list of one length repeated, as a field given twice is
// read (RFC 9110, 8.6). Digits only, of any count: a length too long for a number is still one.
void readLength(std::string_view value, ResponseHeaders* response) {
    if (!response->lengthFault.empty()) return;
    for (std::size_t start = 0; start <= value.size();) {
        std::size_t comma = std::min(value.find(',', start), value.size());
        std::string_view element = trimmed(value.substr(start, comma - start));
        start = comma + 1;
        if (element.empty() || element.find_first_not_of("0123456789") != std::string_view::npos) {
            response->lengthFault =
                "Content-Length \"" + std::string(trimmed(value)) + "\" is not a length";
            return;
        }
        std::string digits(
            element.substr(std::min(element.find_first_not_of('0'), element.size() - 1)));
        if (response->length && *response->length != digits) {
            response->lengthFault =
                "Content-Lengths " + *response->length + " and " + digits + " disagree";
            return;
        }
        response->length = std::move(digits);
    }
}

bool longerThanTheMaximum(const std::string& digits) {
    std::uint64_t length = 0;
    auto [end, fault] = std::from_chars(digits.data(), digits.data() + digits.size(), length);
    return fault == std::errc::result_out_of_range || length > kMaximumBody;
}

// The headers of a response are complete. The final response's length is judged here, before any
// of its body is read.
std::size_t endHeaders(Transfer* transfer, std::size_t count) {
    ResponseHeaders& response = transfer->response;
    response.complete = true;
    long status = 0;
    curl_easy_getinfo(transfer->handle, CURLINFO_RESPONSE_CODE, &status);
    transfer->lastStatus = status;
    transfer->reply.interimOnly = status >= 100 && status < 200;
    // A redirect that is followed, and a status of 400 or more, deliver no body.
    const bool followed = status >= 300 && status < 400 && response.location;
    if (status < 200 || followed || status >= 400) return count;
    transfer->reply.finalHeaders = true;
    if (!response.lengthFault.empty()) {
        return refuse(transfer, FoundationNetworkErrorCannotParseResponse, response.lengthFault);
    }
    if (response.length && longerThanTheMaximum(*response.length)) {
        return refuse(transfer, FoundationNetworkErrorDataLengthExceedsMaximum,
                      "Content-Length " + *response.length + " is over the maximum of " +
                          std::to_string(kMaximumBody) + " bytes");
    }
    return count;
}

std::size_t readHeader(char* data, std::size_t size, std::size_t count, void* context) {
    auto* transfer = static_cast<Transfer*>(context);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        // A status line: the next response of this request, or the first one of a redirect's.
        if (transfer->response.complete && transfer->lastStatus >= 200) transfer->headerBytes = 0;
        transfer->response = {};
    } else if (transfer->response.complete) {
        return line.size();  // a trailer after a chunked body
    }
    transfer->headerBytes += line.size();
    if (transfer->headerBytes > kLargestHeaders) {
        return refuse(
            transfer, FoundationNetworkErrorCannotParseResponse,
            "the response's headers are over " + std::to_string(kLargestHeaders) + " bytes");
    }
    if (trimmed(line).empty()) return endHeaders(transfer, line.size());
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return line.size();
    const std::string_view name = trimmed(line.substr(0, colon));
    if (namedAs(name, "content-length")) {
        readLength(line.substr(colon + 1), &transfer->response);
    } else if (namedAs(name, "location")) {
        transfer->response.location = true;
    }
    return line.size();
}

std::size_t writeBody(char* data, std::size_t size, std::size_t count, void* context) {
    auto* transfer = static_cast<Transfer*>(context);
    const std::size_t length = size * count;
    if (!transfer->sized) {
        // The first bytes of the final response: its length, checked with its headers, is known.
        transfer->sized = true;
        curl_off_t announced = -1;
        if (curl_easy_getinfo(transfer->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) ==
                CURLE_OK &&
            announced > 0) {
            transfer->body.reserve(static_cast<std::size_t>(
                std::min<curl_off_t>(announced, static_cast<curl_off_t>(kMaximumBody))));
        }
    }
    if (length > kMaximumBody - transfer->body.size()) {
        return refuse(transfer, FoundationNetworkErrorDataLengthExceedsMaximum,
                      "the body is over the maximum of " + std::to_string(kMaximumBody) + " bytes");
    }
    if (!transfer->body.append(data, length)) {
        return refuse(transfer, FoundationNetworkErrorDataLengthExceedsMaximum,
                      "the body does not fit in memory");
    }
    return length;
}

bool isWebAddress(const char* url) {
    return url && (strncasecmp(url, "http://", 7) == 0 || strncasecmp(url, "https://", 8) == 0);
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
        result->errorCode = FoundationNetworkErrorUnknown;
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
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &readHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &writeBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);

    CURLcode code = curl_easy_perform(easy);
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    // A status is a final response's: none when only interim ones came, or none HTTP could read.
    result->httpStatus =
        transfer.reply.finalHeaders || code == CURLE_HTTP_RETURNED_ERROR ? status : 0;
    if (code == CURLE_OK) {
        transfer.body.release(&result->bytes, &result->length);
        return;
    }
    if (transfer.refusal != 0) {
        result->errorCode = transfer.refusal;
        setDetail(result, transfer.refusalDetail.c_str());
        return;
    }
    char* effective = nullptr;
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
    transfer.reply.web = isWebAddress(effective);
    result->errorCode = FoundationNetworkErrorForCurlCode(code, transfer.reply);
    setDetail(result, errorBuffer[0] ? errorBuffer : curl_easy_strerror(code));
}
