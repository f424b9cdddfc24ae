// libFuzzer target: arbitrary bytes as a payload file, read as NSExtensionMain reads one
// (readPayloadFile, parseNotificationPayload), made into a request, and handed to the
// extension's NotificationService in this process: its request intake, the main queue (where the
// intake queues the attachment download), the content handler and serviceExtensionTimeWillExpire.
//
// The network: the download block that the intake queues runs only when it can't leave this
// machine or touch a local file. It is served from the main queue when its address (as the intake
// makes it, with the same NSURL parsing) is none, has a scheme that is neither file, http nor
// https (the read fails at once), or is exactly http://127.0.0.1:<port>/ and a plain path, where
// <port> is that of the tests' HTTP server (tests/support/HttpServer.h), which this process runs:
// WRENFIELD_FUZZ_PORT, else 8641 (the port of examples/attachment.apns), when free, else any. Every
// other queued block, file: URLs included, is discarded unrun with
// DispatchQueueHost::discardPending.
//
// Checked besides the sanitizers: a payload over the limit, and only such a one, is refused; the
// platform's JSON text of the payload reads back as the same text; the handler is called once by
// the intake and the main queue (none when the block was discarded) with the request's title and
// user info and at most one attachment, and once more by serviceExtensionTimeWillExpire; every
// delivery record is one line of valid JSON.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "NotificationService.h"
#include "dispatch/DispatchQueueHost.h"
#include "extension_runtime/DeliveryRecord.h"
#include "extension_runtime/NotificationPayload.h"
#include "extension_runtime/PayloadFile.h"
#include "foundation/JSONObjects.h"
#include "foundation/NSArray.h"
#include "foundation/NSData.h"
#include "foundation/NSDataTesting.h"
#include "runtime/AutoreleasePool.h"
#include "runtime/ClassRegistry.h"
#include "support/HttpServer.h"
#include "user_notifications/UNNotificationRequest.h"

namespace {

// A broken property is a crash, so that libFuzzer keeps the input.
#define FUZZ_CHECK(condition)                                                               \
    do {                                                                                    \
        if (!(condition)) {                                                                 \
            std::fprintf(stderr, "payload_fuzzer: check failed at line %d: %s\n", __LINE__, \
                         #condition);                                                       \
            std::abort();                                                                   \
        }                                                                                   \
    } while (0)

constexpr std::uint16_t kPreferredPort = 8641;

// The tests' HTTP server on 127.0.0.1, for the download blocks that may run: "/empty.png" is an
// empty body, any other path that ends in ".png" the sample image, anything else 404.
test::HttpServer* startServer(std::uint16_t preferredPort, std::string image) {
    auto* server = new test::HttpServer(preferredPort);
    server->serve("/empty.png", "");
    server->setFallback([image = std::move(image)](const std::string& path) {
        test::HttpReply reply;
        if (path.size() > 4 && path.ends_with(".png")) {
            reply.body = image;
        } else {
            reply.status = 404;
            reply.body = "not here";
        }
        return reply;
    });
    return server;
}

struct Fuzzing {
    test::HttpServer* server = nullptr;  // lives as long as the process
    int payloadFile = -1;                // a memory file that holds the input
    std::string payloadPath;             // its name in /proc/self/fd
    Class serviceClass = nullptr;
};
Fuzzing fuzzing;

// Whether the download block for the address may run: it reads nothing local and sends nothing
// but to this process's own server.
bool downloadMayRun(const Ref<NSURL>& address) {
    if (!address) return true;
    if (address->isFileURL()) return false;
    if (address->scheme() != "http" && address->scheme() != "https") return true;
    std::string prefix = fuzzing.server->url("/");
    std::string url = address->absoluteString()->string();
    if (!url.starts_with(prefix)) return false;
    for (char c : url.substr(prefix.size())) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '.' || c == '_' || c == '-' || c == '/';
        if (!plain) return false;
    }
    return true;
}

// The address that the intake queues a download for, as it finds it: userInfo "ab" → "att" →
// "url"; false when it queues none.
bool queuedAddress(const Ref<UNNotificationContent>& content, Ref<NSURL>* address) {
    Ref<NSDictionary> userInfo = content->userInfo();
    auto ab =
        ref_cast<NSDictionary>(userInfo ? userInfo->objectForKeyedSubscript("ab"_ns) : nullptr);
    auto att = ref_cast<NSDictionary>(ab ? ab->objectForKeyedSubscript("att"_ns) : nullptr);
    auto url = ref_cast<NSString>(att ? att->objectForKeyedSubscript("url"_ns) : nullptr);
    if (!url) return false;
    *address = NSURL::URLWithString(url);
    return true;
}

// The platform's record of a delivery: one line of valid JSON.
void checkRecord(const Ref<NSString>& identifier, DeliveredBy deliveredBy,
                 const Ref<UNNotificationContent>& content) {
    std::vector<DeliveredAttachment> attachments;
    if (content) {
        for (const Ref<NSObject>& object : content->attachments()->objects()) {
            auto attachment = ref_cast<UNNotificationAttachment>(object);
            FUZZ_CHECK(attachment);
            attachments.push_back({attachment, attachment->URL()});
        }
    }
    std::string line = deliveryRecordLine({identifier, deliveredBy, content, attachments});
    FUZZ_CHECK(!line.empty() && line.back() == '\n');
    FUZZ_CHECK(line.find('\n') == line.size() - 1);
    FUZZ_CHECK(nlohmann::json::accept(line.begin(), line.end() - 1));
}

std::string jsonText(const Ref<NSObject>& object) {
    return JSONTextWithObject(object);
}

// What the service delivered: as the content handler saw it.
struct Deliveries {
    int count = 0;
    Ref<UNNotificationContent> last;
};

void checkDelivered(const Deliveries& deliveries, const Ref<UNNotificationRequest>& request) {
    const Ref<UNNotificationContent>& content = deliveries.last;
    FUZZ_CHECK(content);
    // The request's title and user info are kept on every road.
    FUZZ_CHECK(jsonText(content->title()) == jsonText(request->content()->title()));
    FUZZ_CHECK(jsonText(content->userInfo()) == jsonText(request->content()->userInfo()));
    std::size_t attachments = content->attachments()->objects().size();
    FUZZ_CHECK(attachments <= 1);
    checkRecord(request->identifier(), DeliveredBy::handler, content);
}

void fuzzOne(const std::uint8_t* data, std::size_t size) {
    // The bytes as a payload file, read as the extension reads one.
    FUZZ_CHECK(::ftruncate(fuzzing.payloadFile, 0) == 0);
    FUZZ_CHECK(::pwrite(fuzzing.payloadFile, data, size, 0) == static_cast<ssize_t>(size));
    std::string bytes;
    std::string fault;
    bool read = readPayloadFile(fuzzing.payloadPath, &bytes, &fault);
    FUZZ_CHECK(read == (size <= kMaximumPayloadSize));
    if (!read) return;
    FUZZ_CHECK(bytes.size() == size && std::memcmp(bytes.data(), data, size) == 0);

    NotificationPayload payload;
    if (!parseNotificationPayload(bytes, &payload, &fault)) {
        FUZZ_CHECK(!fault.empty());
        return;
    }
    // The platform's JSON text of the payload reads back as the same objects.
    std::string text = jsonText(payload.dictionary);
    std::string again;
    Ref<NSObject> reread = JSONObjectWithText(text, &again);
    FUZZ_CHECK(reread);
    FUZZ_CHECK(jsonText(reread) == text);

    Ref<UNNotificationRequest> request = UNNotificationRequest::requestWithIdentifier(
        "8E0C5D0A-6A4B-4F43-9C1B-FUZZFUZZFUZZ"_ns, payload.content);
    FUZZ_CHECK(request->content());
    // The platform's own delivery, for a payload that does not ask for the service.
    checkRecord(request->identifier(), DeliveredBy::platform, request->content());

    // Every payload goes to the service here, whether it asks for mutable content or not.
    auto service = ref_cast<NotificationService>(objc_createInstanceOfClass(fuzzing.serviceClass));
    FUZZ_CHECK(service);
    Deliveries deliveries;
    service->didReceiveNotificationRequest(request,
                                           [&deliveries](Ref<UNNotificationContent> content) {
                                               ++deliveries.count;
                                               deliveries.last = std::move(content);
                                           });
    Ref<NSURL> address;
    bool queued = queuedAddress(request->content(), &address);
    bool ran = queued && downloadMayRun(address);
    dispatch_queue_t queue = dispatch_get_main_queue();
    if (ran) {
        // Serves what is queued, then stops.
        dispatch_async(queue, [queue] { DispatchQueueHost::stop(*queue); });
        DispatchQueueHost::serve(*queue);
    } else {
        DispatchQueueHost::discardPending(*queue);
    }
    FUZZ_CHECK(deliveries.count == (queued && !ran ? 0 : 1));
    if (deliveries.count) checkDelivered(deliveries, request);

    // The time-out entry hands the stored content to the stored handler once more.
    service->serviceExtensionTimeWillExpire();
    FUZZ_CHECK(deliveries.count == (queued && !ran ? 1 : 2));
    FUZZ_CHECK(deliveries.last && deliveries.last->attachments()->objects().size() <= 1);
    checkRecord(request->identifier(), DeliveredBy::timeOut, deliveries.last);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // No proxy: the only requests go to 127.0.0.1.
    for (const char* name :
         {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        ::unsetenv(name);
    }
    std::ifstream sample(SAMPLE_IMAGE, std::ios::binary);
    std::string image((std::istreambuf_iterator<char>(sample)), std::istreambuf_iterator<char>());
    if (image.empty()) {
        std::fprintf(stderr, "payload_fuzzer: can't read %s\n", SAMPLE_IMAGE);
        std::exit(1);
    }
    const char* port = std::getenv("WRENFIELD_FUZZ_PORT");
    fuzzing.server =
        startServer(port && *port ? static_cast<std::uint16_t>(std::atoi(port)) : kPreferredPort,
                    std::move(image));
    std::fprintf(stderr, "payload_fuzzer: download blocks run against %s\n",
                 fuzzing.server->url("/").c_str());
    NSDataSetNetworkTimeoutInterval(2);

    fuzzing.payloadFile = ::memfd_create("payload", MFD_CLOEXEC);
    if (fuzzing.payloadFile < 0) {
        std::perror("payload_fuzzer: memfd_create");
        std::exit(1);
    }
    fuzzing.payloadPath = "/proc/self/fd/" + std::to_string(fuzzing.payloadFile);

    fuzzing.serviceClass = objc_getClass("NotificationService");
    if (!fuzzing.serviceClass) {
        std::fprintf(stderr, "payload_fuzzer: no class NotificationService\n");
        std::exit(1);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    void* pool = objc_autoreleasePoolPush();
    fuzzOne(data, size);
    objc_autoreleasePoolPop(pool);
    return 0;
}
