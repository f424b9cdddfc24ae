/*
 * Checks dataWithContentsOfURL on network URLs against an HTTP server that the fixture runs on
 * 127.0.0.1. Tests register replies by path, from plain bodies to endless, stalling or malformed
 * ones, read them through the fixture's helper and compare the bytes or the exact error. The
 * timeout is set outside the fixture, so tests that shorten it depend on TearDown to restore it.
 * Which libraries are loaded is a matter of the whole process as well: one test is meaningful only
 * before the first network read, and another starts separate probe processes with a library path
 * of their own.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "foundation/NSData.h"
#include "foundation/NSDataTesting.h"
#include "foundation/NSFileErrors.h"
#include "foundation/NSURLError.h"
#include "support/HttpServer.h"
#include "support/PictureBytes.h"
#include "support/Process.h"
#include "support/TemporaryFolder.h"

namespace {

using namespace std::chrono_literals;

class NetworkReadTest : public testing::Test {
protected:
    // libcurl takes proxies from these environment variables, so they are removed once, before the
    // suite's first test, and stay removed for the rest of the process.
    static void SetUpTestSuite() {
        // Every request goes straight to the server on 127.0.0.1, never through a proxy.
        for (const char* name :
             {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
            unsetenv(name);
        }
    }
    // Some tests shorten the interval to 1 or 5 seconds. This runs even after a failed assertion,
    // so a later test with a large body isn't cut short.
    void TearDown() override { NSDataSetNetworkTimeoutInterval(60); }

    // Uses the same entry point as a file read, so it is the URL's scheme that sends the read to
    // the network.
    static Ref<NSData> read(const std::string& url, Ref<NSError>* error) {
        return NSData::dataWithContentsOfURL(
            NSURL::URLWithString(NSString::stringWithUTF8String(url)), NSDataReadingMappedIfSafe,
            error);
    }

    // Made and destroyed with each test, so replies and request counts start afresh.
    test::HttpServer server;
};

std::string bytesOf(const Ref<NSData>& data) {
    return std::string(reinterpret_cast<const char*>(data->bytes()), data->length());
}

TEST_F(NetworkReadTest, BodiesArriveByteForByte) {
    struct Case {
        const char* path;
        std::string body;
        bool chunked;
    };
    // The odd sizes, 3 MiB + 17 and 2 MiB + 5, make the last piece a partial one, so a tail that
    // is dropped or padded would show. An empty body must still give a data object, of length
    // zero, and no error. Bytes that are no picture pass through unchecked.
    const Case cases[] = {
        {"/small.png", test::pictureBytes(6 * 1024), false},
        {"/large.png", test::pictureBytes(3 * 1024 * 1024 + 17), false},
        {"/chunked.png", test::pictureBytes(2 * 1024 * 1024 + 5), true},
        {"/empty.png", "", false},
        {"/empty-chunked.png", "", true},
        {"/not-a-picture.png", "GIF89a, or just text: these bytes are no PNG\n", false},
    };
    for (const Case& c : cases) server.serve(c.path, c.body, c.chunked);
    for (const Case& c : cases) {
        Ref<NSError> error;
        Ref<NSData> data = read(server.url(c.path), &error);
        // The error may be null even when the data is missing, so it is tested before its
        // description is asked for.
        ASSERT_TRUE(data) << c.path << ": " << (error ? error->description() : "");
        EXPECT_FALSE(error) << c.path;
        EXPECT_EQ(data->length(), c.body.size()) << c.path;
        EXPECT_TRUE(bytesOf(data) == c.body) << c.path;
        // One request for each path means no probing beforehand and no silent second try.
        EXPECT_EQ(server.requestCount(c.path), 1) << c.path;
    }
}

TEST_F(NetworkReadTest, RedirectsAreFollowedToTheBytes) {
    const std::string body = test::pictureBytes(10 * 1024);
    server.serve("/image.png", body);
    server.redirect("/moved", server.url("/image.png"), 301);
    server.redirect("/first", "/moved");  // a relative location, then a permanent redirect

    Ref<NSError> error;
    // The chain is /first, /moved, /image.png, each requested once. The server finds and counts
    // /first without the query that follows it.
    Ref<NSData> data = read(server.url("/first?id=7"), &error);
    ASSERT_TRUE(data) << error->description();
    EXPECT_TRUE(bytesOf(data) == body);
    EXPECT_EQ(server.requestCount("/first"), 1);
    EXPECT_EQ(server.requestCount("/moved"), 1);
    EXPECT_EQ(server.requestCount("/image.png"), 1);
}

TEST_F(NetworkReadTest, FailuresGiveNoDataAndThePlatformsError) {
    const std::string body = test::pictureBytes(256 * 1024);
    server.serveStatus("/missing.png", 404, "<html>not here</html>");
    server.serveStatus("/broken.png", 500);
    server.redirect("/loop", "/loop");
    server.redirect("/to-file", "file:///etc/hostname");
    // The connection ends after 131072 of 262144 bytes. The half that did arrive must be dropped,
    // not returned as data.
    server.serveCutOff("/cut.png", body, body.size() / 2);
    server.hangUp("/hung-up.png");
    // A length no memory could hold, then a few bytes and the end of the connection.
    test::HttpReply lying;
    // The escape ends at the P, which is no hexadecimal digit, so the body is four bytes long.
    lying.body = "\x89PNG";
    // This is 2 to the power of 40, or 1 TiB. The announced length has to decide the outcome:
    // judged by the bytes that came, the reply would be a lost connection like /cut.png.
    lying.headers = {{"Content-Length", "1099511627776"}};
    server.setReply("/lying.png", lying);

    struct Case {
        std::string url;
        long code;
        const char* description;
    };
    // An error status gives no data even when the reply has a body, as the 404 page does. A
    // redirect may not lead from http to a file URL, which would let a server choose a local file
    // to read. Another scheme, or none at all as in "image.png", is unsupported.
    const Case cases[] = {
        {server.url("/missing.png"), NSURLErrorBadServerResponse,
         "The server responded with HTTP status 404 (not found)."},
        {server.url("/broken.png"), NSURLErrorBadServerResponse,
         "The server responded with HTTP status 500 (internal server error)."},
        {server.url("/loop"), NSURLErrorHTTPTooManyRedirects, "too many HTTP redirects"},
        {server.url("/to-file"), NSURLErrorUnsupportedURL, "unsupported URL"},
        {server.url("/cut.png"), NSURLErrorNetworkConnectionLost,
         "The network connection was lost."},
        {server.url("/hung-up.png"), NSURLErrorNetworkConnectionLost,
         "The network connection was lost."},
        {server.url("/lying.png"), NSURLErrorDataLengthExceedsMaximum,
         "resource exceeds maximum size"},
        {"http://127.0.0.1:" + std::to_string(test::closedPort()) + "/image.png",
         NSURLErrorCannotConnectToHost, "Could not connect to the server."},
        {"ftp://127.0.0.1/image.png", NSURLErrorUnsupportedURL, "unsupported URL"},
        {"image.png", NSURLErrorUnsupportedURL, "unsupported URL"},
    };
    for (const Case& c : cases) {
        Ref<NSError> error;
        Ref<NSData> data = read(c.url, &error);
        EXPECT_FALSE(data) << c.url;
        ASSERT_TRUE(error) << c.url;
        EXPECT_EQ(error->domain()->string(), NSURLErrorDomain) << c.url;
        EXPECT_EQ(error->code(), c.code) << c.url;
        EXPECT_EQ(error->localizedDescription()->string(), c.description) << c.url;
    }
    // The loop was followed as far as the redirect limit allows, and not further.
    EXPECT_EQ(server.requestCount("/loop"), 17);
}

// The largest attachment the platform accepts (a video): no download holds more.
constexpr std::size_t kMaximumBody = 50 * 1024 * 1024;

// The headers are a list of pairs and not a map, because some replies need the same name twice, in
// a given order.
test::HttpReply withHeaders(std::string body,
                            std::vector<std::pair<std::string, std::string>> headers) {
    test::HttpReply reply;
    reply.body = std::move(body);
    reply.headers = std::move(headers);
    return reply;
}

// Zeros shrink to about a thousandth under gzip, so a limit counted on the bytes received would
// let far more than the maximum into memory. That is why the gzip variant is read as well as the
// plain and chunked ones.
test::HttpReply endless(bool chunked, bool gzip) {
    test::HttpReply reply;
    reply.body = std::string(64 * 1024, '\0');
    reply.endless = true;
    reply.chunked = chunked;
    reply.gzip = gzip;
    return reply;
}

test::HttpReply chunked(std::string body) {
    test::HttpReply reply;
    reply.body = std::move(body);
    reply.chunked = true;
    return reply;
}

test::HttpReply gzipped(std::string body) {
    test::HttpReply reply;
    reply.body = std::move(body);
    reply.gzip = true;
    return reply;
}

// The bytes bring their own status line and headers, if they have any, so a test can send a reply
// that has none.
test::HttpReply raw(std::string bytes) {
    test::HttpReply reply;
    reply.raw = std::move(bytes);
    return reply;
}

// The location is passed on as given, so it may be relative, as in "/http-0.9".
test::HttpReply redirectTo(std::string location) {
    test::HttpReply reply;
    reply.status = 302;
    reply.headers = {{"Location", std::move(location)}};
    return reply;
}

// Up to the maximum, counted after decoding, a body arrives whole, however it is sent.
TEST_F(NetworkReadTest, ABodyOfTheMaximumArrivesWhole) {
    const std::string body = test::pictureBytes(kMaximumBody);
    const std::string zeros(kMaximumBody, '\0');
    struct Case {
        const char* path;
        test::HttpReply reply;
        // A reference, so the expected values aren't further copies of 50 MiB. The strings it
        // refers to must outlive the array.
        const std::string& expected;
    };
    // The same limit is reached with a plain body, in chunks and after decoding, where far fewer
    // bytes travel than the data holds. With the one-byte-over cases of the test for hostile
    // replies this fixes the limit exactly: 52428800 bytes pass and 52428801 fail.
    const Case cases[] = {
        {"/length-at-the-maximum.png", withHeaders(body, {}), body},
        {"/chunked-at-the-maximum.png", chunked(body), body},
        {"/gzip-at-the-maximum.png", gzipped(zeros), zeros},
    };
    for (const Case& c : cases) {
        server.setReply(c.path, c.reply);
        Ref<NSError> error;
        Ref<NSData> data = read(server.url(c.path), &error);
        ASSERT_TRUE(data) << c.path << ": " << (error ? error->description() : "");
        EXPECT_FALSE(error) << c.path;
        EXPECT_EQ(data->length(), c.expected.size()) << c.path;
        EXPECT_TRUE(bytesOf(data) == c.expected) << c.path;
    }
}

// A length that is one length said twice is that length.
TEST_F(NetworkReadTest, ALengthRepeatedIsThatLength) {
    const std::string body = test::pictureBytes(1000);
    // The values must be compared as numbers, since "01000" and "1000" are equal though their
    // texts differ. A list in one header counts the same as two headers.
    server.setReply("/list.png", withHeaders(body, {{"Content-Length", "1000, 1000"}}));
    server.setReply("/twice.png",
                    withHeaders(body, {{"Content-Length", "1000"}, {"Content-Length", "01000"}}));
    for (const char* path : {"/list.png", "/twice.png"}) {
        Ref<NSError> error;
        Ref<NSData> data = read(server.url(path), &error);
        ASSERT_TRUE(data) << path << ": " << (error ? error->description() : "");
        EXPECT_TRUE(bytesOf(data) == body) << path;
    }
}

// Whatever a server sends, a download holds no more than the maximum body, and a reply that is no
// usable HTTP is named for what it is.
TEST_F(NetworkReadTest, HostileRepliesFailWithTheErrorThatNamesThem) {
    // A client that waited for the body of a length it can't take would time out instead.
    NSDataSetNetworkTimeoutInterval(5);
    // Announces 52428801 bytes and then sends nothing for 60 seconds. With the 5-second timeout,
    // the expected too-large error can come only from the header; waiting for the body would give
    // a timeout error.
    test::HttpReply overTheMaximum =
        withHeaders("", {{"Content-Length", std::to_string(kMaximumBody + 1)}});
    overTheMaximum.delayBeforeBody = std::chrono::seconds(60);
    const std::string thousand = test::pictureBytes(1000);
    std::vector<std::pair<std::string, std::string>> manyHeaders;
    // 320 values of 1000 bytes are 320,000 bytes in all, while each line stays near 1 KB. So it is
    // the total that is refused here, not the length of a single line.
    for (int i = 0; i < 320; ++i) {
        manyHeaders.emplace_back("X-Padding-" + std::to_string(i), std::string(1000, 'a'));
    }
    const std::string picture = test::pictureBytes(4000);

    // Each text goes with one code in the table below: kTooLarge with
    // NSURLErrorDataLengthExceedsMaximum, kUnusable with NSURLErrorBadServerResponse, kUnparsable
    // with NSURLErrorCannotParseResponse. The bad-response code has another text when there is a
    // final status to name, as with 404.
    constexpr const char* kTooLarge = "resource exceeds maximum size";
    constexpr const char* kUnusable = "The server returned a response that could not be used.";
    constexpr const char* kUnparsable = "cannot parse response";
    struct Case {
        const char* path;
        test::HttpReply reply;
        long code;
        const char* description;
    };
    // The wording of a length decides between too large and unparsable. 23 digits overflow 64 bits
    // but still say a number over the maximum, while "abc", "-5", "12abc" and an empty value are
    // no lengths. When two lengths disagree neither is chosen, though 1000 is the true size of the
    // body.
    const Case cases[] = {
        {"/endless", endless(false, false), NSURLErrorDataLengthExceedsMaximum, kTooLarge},
        {"/endless-chunked", endless(true, false), NSURLErrorDataLengthExceedsMaximum, kTooLarge},
        {"/gzip-bomb", endless(false, true), NSURLErrorDataLengthExceedsMaximum, kTooLarge},
        {"/gzip-one-byte-over", gzipped(std::string(kMaximumBody + 1, '\0')),
         NSURLErrorDataLengthExceedsMaximum, kTooLarge},
        {"/chunked-one-byte-over", chunked(std::string(kMaximumBody + 1, 'x')),
         NSURLErrorDataLengthExceedsMaximum, kTooLarge},
        {"/length-over-the-maximum", overTheMaximum, NSURLErrorDataLengthExceedsMaximum, kTooLarge},
        // All digits is a length, however long: one over the maximum.
        {"/length-of-23-digits",
         withHeaders(thousand, {{"Content-Length", "99999999999999999999999"}}),
         NSURLErrorDataLengthExceedsMaximum, kTooLarge},
        {"/length-not-a-number", withHeaders(thousand, {{"Content-Length", "abc"}}),
         NSURLErrorCannotParseResponse, kUnparsable},
        {"/length-negative", withHeaders(thousand, {{"Content-Length", "-5"}}),
         NSURLErrorCannotParseResponse, kUnparsable},
        {"/length-with-text", withHeaders(thousand, {{"Content-Length", "12abc"}}),
         NSURLErrorCannotParseResponse, kUnparsable},
        {"/length-empty", withHeaders(thousand, {{"Content-Length", ""}}),
         NSURLErrorCannotParseResponse, kUnparsable},
        {"/lengths-that-disagree",
         withHeaders(thousand, {{"Content-Length", "10"}, {"Content-Length", "1000"}}),
         NSURLErrorCannotParseResponse, kUnparsable},
        {"/length-list-that-disagrees", withHeaders(thousand, {{"Content-Length", "1000, 10"}}),
         NSURLErrorCannotParseResponse, kUnparsable},
        // Replies with no final status: an interim response alone, or one followed by bytes
        // that are no response; and HTTP/0.9, the body alone, straight or after a redirect.
        {"/interim-only", raw("HTTP/1.1 100 Continue\r\n\r\n"), NSURLErrorBadServerResponse,
         kUnusable},
        {"/interim-then-bytes", raw("HTTP/1.1 103 Early Hints\r\nLink: </a.png>\r\n\r\n" + picture),
         NSURLErrorBadServerResponse, kUnusable},
        {"/http-0.9", raw(picture), NSURLErrorBadServerResponse, kUnusable},
        {"/redirect-to-http-0.9", redirectTo("/http-0.9"), NSURLErrorBadServerResponse, kUnusable},
        // Headers past what libcurl takes: one line over its 100 KiB, or many lines together.
        {"/header-line-of-128-KiB",
         withHeaders(thousand, {{"X-Padding", std::string(128 * 1024, 'a')}}),
         NSURLErrorCannotParseResponse, kUnparsable},
        {"/headers-of-320-KiB", withHeaders(thousand, manyHeaders), NSURLErrorCannotParseResponse,
         kUnparsable},
    };
    // All replies are in place before the first read, because /redirect-to-http-0.9 leads to the
    // path of another case.
    for (const Case& c : cases) server.setReply(c.path, c.reply);
    for (const Case& c : cases) {
        Ref<NSError> error;
        Ref<NSData> data = read(server.url(c.path), &error);
        EXPECT_FALSE(data) << c.path;
        ASSERT_TRUE(error) << c.path;
        EXPECT_EQ(error->domain()->string(), NSURLErrorDomain) << c.path;
        EXPECT_EQ(error->code(), c.code) << c.path << ": " << error->description();
        EXPECT_EQ(error->localizedDescription()->string(), c.description) << c.path;
        // Counted right after the case's own read. /http-0.9 is requested again by the redirect
        // case, so that case must stay behind it in the table, or the count here would be 2.
        EXPECT_EQ(server.requestCount(c.path), 1) << c.path;
    }
}

TEST_F(NetworkReadTest, AReplyThatStallsPastTheTimeoutTimesOut) {
    NSDataSetNetworkTimeoutInterval(1);
    // The first path holds back its headers, the second answers at once and holds back the body,
    // so the timeout has to cover both kinds of silence. The waits of 30 seconds are far longer
    // than the 1-second interval, so no answer can come first.
    server.serveSlowly("/slow-headers.png", "late", 30s);
    server.serveSlowly("/slow-body.png", test::pictureBytes(1000), 0s, 30s);
    for (const char* path : {"/slow-headers.png", "/slow-body.png"}) {
        Ref<NSError> error;
        Ref<NSData> data = read(server.url(path), &error);
        EXPECT_FALSE(data) << path;
        ASSERT_TRUE(error) << path;
        EXPECT_EQ(error->description(),
                  "Error Domain=NSURLErrorDomain Code=-1001 \"The request timed out.\"")
            << path;
    }
    // The server is still waiting to answer; its destructor ends those waits.
}

TEST_F(NetworkReadTest, AMissingURLIsAnErrorToo) {
    // Without a URL there is no scheme to go by, and the error belongs to the Cocoa domain, as for
    // a file, and not to NSURLErrorDomain.
    Ref<NSError> error;
    EXPECT_FALSE(NSData::dataWithContentsOfURL(nullptr, NSDataReadingMappedIfSafe, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain()->string(), NSCocoaErrorDomain);
    EXPECT_EQ(error->code(), NSFileNoSuchFileError);
    // No error slot at all is allowed as well.
    EXPECT_FALSE(NSData::dataWithContentsOfURL(nullptr, 0, nullptr));
}

bool networkCodeIsLoaded() {
    for (const char* library : {"libFoundationNetworking.so", "libcurl.so.4"}) {
        // RTLD_NOLOAD returns a handle only if the library is already in the process, so asking
        // doesn't load it. A handle that is returned counts as one more reference, which dlclose
        // gives back. Finding either library is enough for a yes.
        if (void* handle = dlopen(library, RTLD_LAZY | RTLD_NOLOAD)) {
            dlclose(handle);
            return true;
        }
    }
    return false;
}

TEST_F(NetworkReadTest, TheNetworkCodeIsLoadedByTheFirstNetworkReadOnly) {
    // After an earlier network read this process can no longer show what the first one loads. The
    // test does its work when it runs alone or ahead of the others.
    if (networkCodeIsLoaded())
        GTEST_SKIP() << "an earlier test of this process read from the network";
    test::TemporaryFolder folder;
    test::writeFile(folder / "image.png", "bytes");
    // The file read comes first and must bring in neither library; the network read below must
    // then change the answer.
    Ref<NSData> local = NSData::dataWithContentsOfURL(
        NSURL::fileURLWithPath(NSString::stringWithUTF8String(folder / "image.png"), false),
        NSDataReadingMappedIfSafe, nullptr);
    ASSERT_TRUE(local);
    EXPECT_FALSE(networkCodeIsLoaded());

    server.serve("/image.png", "bytes");
    EXPECT_TRUE(read(server.url("/image.png"), nullptr));
    EXPECT_TRUE(networkCodeIsLoaded());
}

// The first network read loads the network loader and, with it, libcurl, which is found as the
// system finds its own libraries. In a process whose library path leads to a broken libcurl, files
// are read as ever, and a network read is an error that gives the loader's reason and makes no
// request.
TEST_F(NetworkReadTest, WhenTheNetworkLoaderCantBeLoadedANetworkReadIsAnError) {
    using Environment = std::vector<std::pair<std::string, std::string>>;
    // Runs the probe program in a new process, because the dynamic loader takes LD_LIBRARY_PATH
    // from the environment a process starts with. Where an emulator is configured, it launches the
    // probe.
    auto probe = [](const std::string& url, const Environment& environment) {
        test::ProcessOptions options{.environment = environment};
        if (std::string emulator = TEST_EMULATOR; !emulator.empty()) options.launcher = {emulator};
        return test::runProcess(FOUNDATION_IO_PROBE, {"read", url}, options);
    };
    server.serve("/image.png", "bytes");
    // The probe prints the length of what it read, 5 for "bytes". This run with no changes to the
    // environment shows that the probe can reach the server, so the later failure can be put down
    // to the library path.
    test::ProcessResult loaded = probe(server.url("/image.png"), {});
    EXPECT_TRUE(loaded.exitedWith(0)) << loaded.describe();
    EXPECT_EQ(loaded.standardOutput, "5");

    test::TemporaryFolder folder;
    test::writeFile(folder / "libcurl.so.4", "not a library\n");
    test::writeFile(folder / "image.png", "local");
    // The loader searches this path before the system's own folders, so it meets the text file
    // named libcurl.so.4 first.
    const Environment brokenCurl{{"LD_LIBRARY_PATH", folder.path()}};
    // The path is absolute, so the URL has three slashes and no host. The 5 is the length of
    // "local": reading a file doesn't need the broken library.
    test::ProcessResult local = probe("file://" + (folder / "image.png"), brokenCurl);
    EXPECT_TRUE(local.exitedWith(0)) << local.describe();
    EXPECT_EQ(local.standardOutput, "5");

    test::ProcessResult remote = probe(server.url("/image.png"), brokenCurl);
    EXPECT_TRUE(remote.exitedWith(1)) << remote.describe();
    // Just the start is compared, as the rest is the dynamic loader's own wording. The path of the
    // broken file, looked for next, shows that this was the file it tried.
    EXPECT_TRUE(remote.standardOutput.starts_with(
        "Error Domain=NSURLErrorDomain Code=-1 \"The network loader couldn\u2019t be loaded: "))
        << remote.standardOutput;
    EXPECT_NE(remote.standardOutput.find(folder / "libcurl.so.4"), std::string::npos)
        << remote.standardOutput;
    // Still 1, from the first probe: the failed load came before any request was sent.
    EXPECT_EQ(server.requestCount("/image.png"), 1);
}

}  // namespace
