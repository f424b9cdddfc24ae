// The attachment path in-process, from the payload's "ab" → "att" → "url" to a delivered
// attachment: the request intake, the attachment download block and the file store of
// NotificationService, against a real HTTP server on 127.0.0.1 and real files.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "AttachmentDownloadBlock.h"
#include "NotificationService.h"
#include "dispatch/DispatchQueueHost.h"
#include "extension_runtime/NotificationPayload.h"
#include "foundation/NSData.h"
#include "foundation/NSDataTesting.h"
#include "support/CapturedStandardError.h"
#include "support/HttpServer.h"
#include "support/TemporaryFolder.h"
#include "user_notifications/UNNotificationRequest.h"

namespace {

namespace fs = std::filesystem;

const std::string kPNG = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(4000, 'p');

// The log lines a call wrote, without their "date time process[pid:tid] " prefix.
std::vector<std::string> logLines(const std::string& log) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < log.size()) {
        std::size_t end = log.find('\n', start);
        std::string line = log.substr(start, end - start);
        std::size_t message = line.find("] ");
        lines.push_back(message == std::string::npos ? line : line.substr(message + 2));
        start = end == std::string::npos ? log.size() : end + 1;
    }
    return lines;
}

class AttachmentPathTest : public testing::Test {
protected:
    void SetUp() override {
        temporaryDirectory = folder.file("tmp");
        setenv("TMPDIR", temporaryDirectory.c_str(), 1);
        NSDataSetNetworkTimeoutInterval(60);
    }
    void TearDown() override { unsetenv("TMPDIR"); }

    static Ref<UNNotificationRequest> requestWithPayload(const std::string& text) {
        NotificationPayload payload;
        std::string fault;
        EXPECT_TRUE(parseNotificationPayload(text, &payload, &fault)) << fault;
        return UNNotificationRequest::requestWithIdentifier("request"_ns, payload.content);
    }
    static std::string payloadWithURL(const std::string& url) {
        return R"({"aps": {"alert": {"title": "Daily reward", "body": "Ready"}, "mutable-content": 1},
                   "ab": {"att": {"url": ")" +
               url + R"("}}})";
    }

    UNNotificationContentHandler recordingHandler() {
        return [this](Ref<UNNotificationContent> content) { delivered.push_back(content); };
    }

    // Runs what is queued on the main queue, then returns.
    static void runMainQueue() {
        dispatch_queue_t queue = dispatch_get_main_queue();
        dispatch_async(queue, [queue] { DispatchQueueHost::stop(*queue); });
        DispatchQueueHost::serve(*queue);
    }

    // Sends the request through the intake and the main queue; gives back the log.
    std::string receive(const Ref<UNNotificationRequest>& request) {
        CapturedStandardError log;
        service->didReceiveNotificationRequest(request, recordingHandler());
        runMainQueue();
        return log.text();
    }

    std::string imageFile() const { return temporaryDirectory + "/image.png"; }
    // Files that an atomic write left behind beside the image.
    std::vector<std::string> temporaryFiles() const {
        std::vector<std::string> names;
        if (!fs::is_directory(temporaryDirectory)) return names;
        for (const auto& entry : fs::directory_iterator(temporaryDirectory)) {
            std::string name = entry.path().filename();
            if (name != "image.png") names.push_back(name);
        }
        return names;
    }

    test::TemporaryFolder folder;
    std::string temporaryDirectory;
    test::HttpServer server;
    Ref<NotificationService> service = make<NotificationService>();
    std::vector<Ref<UNNotificationContent>> delivered;
};

// The payload path: which reason ends the request, or none when the block is queued.
TEST_F(AttachmentPathTest, ThePayloadPathDecidesTheReasonOrQueuesTheDownload) {
    server.serve("/image.png", kPNG);
    const std::string url = server.url("/image.png");
    const std::string aps = R"("aps": {"alert": {"title": "Daily reward"}, "mutable-content": 1})";
    struct Case {
        std::string name;
        std::string rest;    // the payload's keys after "aps"
        std::string reason;  // empty: the download block is queued
    };
    const std::vector<Case> cases = {
        {"no ab", "", "[TovrelNotificationService] no ab"},
        {"ab a text", R"(, "ab": "x")", "[TovrelNotificationService] no ab"},
        {"ab a number", R"(, "ab": 7)", "[TovrelNotificationService] no ab"},
        {"ab a list", R"(, "ab": [{"att": {"url": "x"}}])", "[TovrelNotificationService] no ab"},
        {"ab null", R"(, "ab": null)", "[TovrelNotificationService] no ab"},
        {"ab empty", R"(, "ab": {})", "[TovrelNotificationService] no att"},
        {"att a list", R"(, "ab": {"att": ["url"]})", "[TovrelNotificationService] no att"},
        {"att a text", R"(, "ab": {"att": "url"})", "[TovrelNotificationService] no att"},
        {"att empty", R"(, "ab": {"att": {}})", "[TovrelNotificationService] no attachmentURL"},
        {"url a number", R"(, "ab": {"att": {"url": 1}})",
         "[TovrelNotificationService] no attachmentURL"},
        {"url a list", R"(, "ab": {"att": {"url": ["x"]}})",
         "[TovrelNotificationService] no attachmentURL"},
        {"url under ab", R"(, "ab": {"url": ")" + url + R"("})",
         "[TovrelNotificationService] no att"},
        {"url at the top", R"(, "url": ")" + url + R"(")", "[TovrelNotificationService] no ab"},
        {"AB", R"(, "AB": {"att": {"url": ")" + url + R"("}})",
         "[TovrelNotificationService] no ab"},
        {"ATT", R"(, "ab": {"ATT": {"url": ")" + url + R"("}})",
         "[TovrelNotificationService] no att"},
        {"URL", R"(, "ab": {"att": {"URL": ")" + url + R"("}})",
         "[TovrelNotificationService] no attachmentURL"},
        {"the whole path", R"(, "ab": {"att": {"url": ")" + url + R"(", "other": 1}, "x": 2})", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service = make<NotificationService>();
        delivered.clear();
        int requestsBefore = server.requestCount("/image.png");
        Ref<UNNotificationRequest> request = requestWithPayload("{" + aps + c.rest + "}");

        CapturedStandardError intakeLog;
        service->didReceiveNotificationRequest(request, recordingHandler());
        std::string intakeLines = intakeLog.text();
        std::size_t deliveredByIntake = delivered.size();
        runMainQueue();

        // Both properties hold this request's values, whatever the road.
        ASSERT_TRUE(service->contentHandler());
        ASSERT_TRUE(service->content());
        EXPECT_FALSE(service->content() == request->content());
        ASSERT_EQ(delivered.size(), 1u);
        if (c.reason.empty()) {
            // Queued: the intake neither logged nor delivered; the one block fetched the address
            // once and delivered the stored content itself.
            EXPECT_EQ(intakeLines, "");
            EXPECT_EQ(deliveredByIntake, 0u);
            EXPECT_EQ(server.requestCount("/image.png"), requestsBefore + 1);
            EXPECT_TRUE(delivered[0] == service->content());
            EXPECT_EQ(delivered[0]->attachments()->count(), 1u);
        } else {
            // The exit: the reason logged as it stands, a copy delivered, the title kept.
            EXPECT_EQ(logLines(intakeLines), std::vector<std::string>{c.reason});
            EXPECT_EQ(deliveredByIntake, 1u);
            EXPECT_EQ(server.requestCount("/image.png"), requestsBefore);
            EXPECT_FALSE(delivered[0] == service->content());
            EXPECT_EQ(delivered[0]->title()->string(), "Daily reward");
            EXPECT_EQ(delivered[0]->attachments()->count(), 0u);
        }
    }
}

TEST_F(AttachmentPathTest, ARequestWithoutContentEndsWithNoContent) {
    CapturedStandardError log;
    service->didReceiveNotificationRequest(
        UNNotificationRequest::requestWithIdentifier("request"_ns, nullptr), recordingHandler());
    EXPECT_EQ(logLines(log.text()),
              std::vector<std::string>{"[TovrelNotificationService] no content"});
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_FALSE(delivered[0]);
    EXPECT_FALSE(service->content());
    EXPECT_TRUE(service->contentHandler());
}

// The download block and the file store against the server: what is logged, which road
// completes the request, and what lies in the temporary directory afterwards.
TEST_F(AttachmentPathTest, DownloadOutcomes) {
    const std::string big(11 * 1024 * 1024, 'b');
    server.serve("/image.png", kPNG);
    server.serve("/chunked.png", kPNG, true);
    server.serve("/empty.png", "");
    server.serve("/not-a-png.png", "GIF89a, not what the name says");
    server.serve("/big.png", big);
    server.serveStatus("/missing.png", 404);
    server.serveStatus("/broken.png", 500);
    server.redirect("/moved.png", server.url("/image.png"));
    server.redirect("/loop.png", server.url("/loop.png"));
    server.serveCutOff("/cut.png", kPNG, kPNG.size() / 2);
    server.hangUp("/hang-up.png");
    server.serveSlowly("/slow.png", kPNG, std::chrono::seconds(20));
    std::string localImage = folder.write("local.png", kPNG);
    const std::string failed = "[TovrelNotificationService] Failed to load image data: ";

    struct Case {
        std::string url;
        std::vector<std::string> log;  // expected lines; one ending in "…" is matched by prefix
        bool attached;                 // delivered with the image by the handler, else by the exit
        std::string storedFile;        // what image.png holds afterwards ("-" when there is none)
    };
    const std::vector<Case> cases = {
        {server.url("/image.png"), {}, true, kPNG},
        {server.url("/chunked.png"), {}, true, kPNG},
        {server.url("/moved.png"), {}, true, kPNG},
        // An empty buffer and bytes that are no PNG are stored as they came.
        {server.url("/empty.png"), {}, true, ""},
        {server.url("/not-a-png.png"), {}, true, "GIF89a, not what the name says"},
        {server.url("/missing.png"),
         {failed + "The server responded with HTTP status 404…"},
         false,
         "-"},
        {server.url("/broken.png"),
         {failed + "The server responded with HTTP status 500…"},
         false,
         "-"},
        {server.url("/loop.png"), {failed + "too many HTTP redirects"}, false, "-"},
        {server.url("/cut.png"), {failed + "The network connection was lost."}, false, "-"},
        {server.url("/hang-up.png"), {failed + "…"}, false, "-"},
        {server.url("/slow.png"), {failed + "The request timed out."}, false, "-"},
        {"http://127.0.0.1:" + std::to_string(test::closedPort()) + "/image.png",
         {failed + "Could not connect to the server."},
         false,
         "-"},
        // The address comes from a remote payload: only web addresses are fetched.
        {"ftp://127.0.0.1/image.png", {failed + "unsupported URL"}, false, "-"},
        {"file://" + localImage, {failed + "unsupported URL"}, false, "-"},
        {"file:///dev/zero", {failed + "unsupported URL"}, false, "-"},
        // Over the image size limit: stored, then refused as an attachment; the file stays.
        {server.url("/big.png"),
         {"Failed to create attachment: Error Domain=UNErrorDomain Code=102 …",
          "[TovrelNotificationService] Failed to save attachment"},
         false,
         big},
    };
    NSDataSetNetworkTimeoutInterval(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        fs::remove_all(temporaryDirectory);
        service = make<NotificationService>();
        delivered.clear();

        std::vector<std::string> lines =
            logLines(receive(requestWithPayload(payloadWithURL(c.url))));

        ASSERT_EQ(lines.size(), c.log.size()) << testing::PrintToString(lines);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const std::string& expected = c.log[i];
            if (expected.ends_with("…")) {
                EXPECT_TRUE(lines[i].starts_with(expected.substr(0, expected.size() - 3)))
                    << lines[i];
            } else {
                EXPECT_EQ(lines[i], expected);
            }
        }
        ASSERT_EQ(delivered.size(), 1u);
        Ref<UNNotificationContent> content = delivered[0];
        EXPECT_EQ(content->title()->string(), "Daily reward");
        if (c.attached) {
            EXPECT_TRUE(content == service->content());
            ASSERT_EQ(content->attachments()->count(), 1u);
            auto attachment =
                ref_cast<UNNotificationAttachment>(content->attachments()->objectAtIndex(0));
            EXPECT_EQ(attachment->identifier()->string(), "image.png");
            EXPECT_EQ(attachment->URL()->path()->string(), imageFile());
        } else {
            EXPECT_FALSE(content == service->content());
            EXPECT_EQ(content->attachments()->count(), 0u);
            EXPECT_EQ(service->content()->attachments()->count(), 0u);
        }
        if (c.storedFile == "-") {
            EXPECT_FALSE(fs::exists(imageFile()));
        } else {
            EXPECT_EQ(test::readFile(imageFile()), c.storedFile);
        }
        EXPECT_TRUE(temporaryFiles().empty()) << testing::PrintToString(temporaryFiles());
    }
}

TEST_F(AttachmentPathTest, AMissingAddressTakesTheFailedDownloadRoad) {
    // An empty "url" passes the intake and gives no URL; the block hands it on all the same.
    std::vector<std::string> lines = logLines(receive(requestWithPayload(payloadWithURL(""))));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("[TovrelNotificationService] Failed to load image data: "))
        << lines[0];
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_FALSE(delivered[0] == service->content());
}

TEST_F(AttachmentPathTest, TheBlockReadsTheHandlerWhenItRunsAndReplacesEarlierAttachments) {
    server.serve("/image.png", kPNG);
    Ref<UNNotificationRequest> request =
        requestWithPayload(payloadWithURL(server.url("/image.png")));
    service->didReceiveNotificationRequest(request, recordingHandler());
    Ref<UNMutableNotificationContent> stored = service->content();
    Ref<NSObject> earlier[] = {make<UNNotificationAttachment>("a"_ns, nullptr, "public.png"_ns),
                               make<UNNotificationAttachment>("b"_ns, nullptr, "public.png"_ns)};
    stored->setAttachments(NSArray::arrayWithObjects(earlier, 2));

    // A handler stored after the submission is the one that the block calls.
    std::vector<Ref<UNNotificationContent>> later;
    service->setContentHandler(
        [&](Ref<UNNotificationContent> content) { later.push_back(content); });
    runMainQueue();

    EXPECT_TRUE(delivered.empty());
    ASSERT_EQ(later.size(), 1u);
    EXPECT_TRUE(later[0] == stored);
    ASSERT_EQ(stored->attachments()->count(), 1u);
    EXPECT_EQ(ref_cast<UNNotificationAttachment>(stored->attachments()->objectAtIndex(0))
                  ->identifier()
                  ->string(),
              "image.png");
}

// The file store on its own: its three steps and their log lines.
TEST_F(AttachmentPathTest, TheFileStoreWritesReplacesAndReportsEachStep) {
    Ref<NSData> first = NSData::dataWithBytes("first", 5);
    Ref<NSData> second = NSData::dataWithBytes("second", 6);
    Ref<UNNotificationAttachment> a = service->save("image.png"_ns, first, nullptr);
    Ref<UNNotificationAttachment> b = service->save("image.png"_ns, second, nullptr);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->identifier()->string(), "image.png");
    EXPECT_EQ(b->identifier()->string(), "image.png");
    EXPECT_EQ(a->URL()->path()->string(), b->URL()->path()->string());
    EXPECT_EQ(test::readFile(imageFile()), "second");

    struct Failure {
        std::string name;
        std::function<void()> arrange;
        Ref<NSData> data;
        std::string log;  // a prefix of the one line written
    };
    const std::vector<Failure> failures = {
        // The temporary directory can't be made: a file lies where its parent should be.
        {"directory",
         [&] {
             std::string parent = folder.write("a-file", "x");
             setenv("TMPDIR", (parent + "/tmp").c_str(), 1);
         },
         second, "Failed to create directory: Error Domain=NSCocoaErrorDomain"},
        // The write can't replace what lies at the path: a folder named image.png.
        {"write",
         [&] {
             fs::remove_all(temporaryDirectory);
             fs::create_directories(temporaryDirectory + "/image.png/inside");
         },
         second, "Failed to save file: Error Domain=NSCocoaErrorDomain"},
        // No data buffer at all: the write counts as failed, with no error object.
        {"no data", [] {}, nullptr, "Failed to save file: (null)"},
        // The attachment step refuses a name without a known type; the file stays.
        {"attachment", [] {}, second,
         "Failed to create attachment: Error Domain=UNErrorDomain Code=101"},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.name);
        setenv("TMPDIR", temporaryDirectory.c_str(), 1);
        f.arrange();
        Ref<NSString> name = f.name == "attachment" ? "image.unknown"_ns : "image.png"_ns;
        CapturedStandardError log;
        EXPECT_FALSE(service->save(name, f.data, nullptr));
        std::vector<std::string> lines = logLines(log.text());
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(lines[0].starts_with(f.log)) << lines[0];
    }
    EXPECT_EQ(test::readFile(temporaryDirectory + "/image.unknown"), "second");
    EXPECT_EQ(temporaryFiles(), std::vector<std::string>{"image.unknown"});
}

TEST_F(AttachmentPathTest, AFailedWriteLeavesTheEarlierImageAndNoTemporaryFile) {
    ASSERT_TRUE(service->save("image.png"_ns, NSData::dataWithBytes("earlier", 7), nullptr));

    // A disk that is full for files over 1000 bytes: the log line still fits, the image doesn't.
    rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    sighandler_t savedHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit full = saved;
    full.rlim_cur = 1000;
    setrlimit(RLIMIT_FSIZE, &full);
    std::string bigger(4000, 'x');
    CapturedStandardError log;
    Ref<UNNotificationAttachment> attachment =
        service->save("image.png"_ns, NSData::dataWithBytes(bigger.data(), bigger.size()), nullptr);
    std::vector<std::string> lines = logLines(log.text());
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, savedHandler);

    EXPECT_FALSE(attachment);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(
        lines[0].starts_with("Failed to save file: Error Domain=NSCocoaErrorDomain Code=640"))
        << lines[0];
    EXPECT_EQ(test::readFile(imageFile()), "earlier");
    EXPECT_TRUE(temporaryFiles().empty()) << testing::PrintToString(temporaryFiles());
}

}  // namespace
