// The assembled TovrelNotificationTarget, run as the platform runs it, against a real HTTP server
// on 127.0.0.1.

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "support/HttpServer.h"
#include "support/Process.h"
#include "support/TemporaryFolder.h"

namespace {

using json = nlohmann::json;

const std::string kExtension = std::string(APPEX_DIR) + "/TovrelNotificationTarget";
const std::string kPNG = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(100000, 'p');

class ExtensionEndToEndTest : public testing::Test {
protected:
    // A payload file that asks for the image at the path on the server.
    std::string payload(const std::string& name, const std::string& path) {
        return folder.write(
            name,
            R"({"aps": {"alert": {"title": "A new season begins", "body": "Your crew is waiting."},
                        "mutable-content": 1},
                "ab": {"att": {"url": ")" +
                server.url(path) + R"("}}})");
    }
    test::ProcessResult runExtension(const std::vector<std::string>& arguments,
                                     test::ProcessOptions options) {
        if (std::string emulator = TEST_EMULATOR; !emulator.empty()) options.launcher = {emulator};
        return test::runProcess(kExtension, arguments, options);
    }
    // Runs the extension on one payload that asks for the image at the path; gives back the
    // records it wrote.
    std::vector<json> run(const std::string& path, std::vector<std::string> options = {}) {
        options.insert(options.end(),
                       {"--store", folder.file("store"), payload("payload.apns", path)});
        result = runExtension(options, {.environment = {{"TMPDIR", folder.file("tmp")}}});
        EXPECT_TRUE(result.exitedWith(0)) << result.describe();
        std::vector<json> records;
        std::istringstream lines(result.standardOutput);
        for (std::string line; std::getline(lines, line);) records.push_back(json::parse(line));
        return records;
    }
    std::vector<std::string> logLines() const {
        std::vector<std::string> lines;
        std::istringstream log(result.standardError);
        for (std::string line; std::getline(log, line);) lines.push_back(line);
        return lines;
    }

    test::TemporaryFolder folder;
    test::HttpServer server;
    test::ProcessResult result;
};

TEST_F(ExtensionEndToEndTest, TheImageIsAttachedAndStoredByteForByte) {
    server.serve("/image.png", kPNG);
    std::vector<json> records = run("/image.png");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["delivered_by"], "handler");
    json attachments = records[0]["content"]["attachments"];
    ASSERT_EQ(attachments.size(), 1u);
    EXPECT_EQ(attachments[0]["identifier"], "image.png");
    EXPECT_EQ(attachments[0]["type"], "public.png");
    std::string url = attachments[0]["url"];
    ASSERT_TRUE(url.starts_with("file://" + folder.file("store") + "/")) << url;
    EXPECT_EQ(test::readFile(url.substr(7)), kPNG);
    // The file in the temporary directory stays.
    EXPECT_EQ(test::readFile(folder.file("tmp/image.png")), kPNG);
    EXPECT_TRUE(logLines().empty()) << result.standardError;
}

TEST_F(ExtensionEndToEndTest, AFailedDownloadIsDeliveredWithoutAttachmentAndItsTitle) {
    server.serveStatus("/image.png", 404);
    std::vector<json> records = run("/image.png");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["delivered_by"], "handler");
    EXPECT_EQ(records[0]["content"]["title"], "A new season begins");
    EXPECT_TRUE(records[0]["content"]["attachments"].empty());
    std::vector<std::string> lines = logLines();
    ASSERT_EQ(lines.size(), 1u) << result.standardError;
    EXPECT_NE(lines[0].find("] [TovrelNotificationService] Failed to load image data: The server "
                            "responded with HTTP status 404"),
              std::string::npos)
        << lines[0];
}

TEST_F(ExtensionEndToEndTest, AServerSlowerThanTheBudgetIsDeliveredOnceByTheTimeOut) {
    server.serveSlowly("/image.png", kPNG, std::chrono::seconds(4));
    std::vector<json> records = run("/image.png", {"--time-budget", "1"});
    ASSERT_EQ(records.size(), 1u) << result.standardOutput;
    EXPECT_EQ(records[0]["delivered_by"], "time-out");
    EXPECT_EQ(records[0]["content"]["title"], "A new season begins");
    EXPECT_TRUE(records[0]["content"]["attachments"].empty());
}

// A termination signal ends the process as it always has, killed by the signal, at whatever moment
// it comes: during the download of a large image, in the middle of writing it, while the
// attachment is stored, around the record. What stays is no image or the whole one, never a
// temporary or partial file, and every record line that was printed is whole. A second request,
// whose image never comes, keeps the process running after the first.
TEST_F(ExtensionEndToEndTest, ATerminationSignalAtAnyMomentLeavesNoPartialFileAndWholeRecords) {
    const std::string image = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(10 << 20, 'i');
    server.serve("/image.png", image);
    server.serveSlowly("/never.png", kPNG, std::chrono::seconds(60));
    const std::string first = payload("first.apns", "/image.png");
    const std::string second = payload("second.apns", "/never.png");
    // Milliseconds after the server has the request for the image.
    const int delays[] = {0, 1, 2, 4, 7, 10, 15, 20, 30, 45, 70, 100, 150, 250};
    int index = 0;
    for (int signal : {SIGTERM, SIGINT}) {
        for (int delay : delays) {
            SCOPED_TRACE(std::string(strsignal(signal)) + " " + std::to_string(delay) + " ms");
            const std::string name = std::to_string(index++);
            const std::string temporary = folder.file("tmp-" + name);
            const std::string store = folder.file("store-" + name);
            const int requested = server.requestCount("/image.png");
            test::ProcessResult ended = runExtension(
                {"--store", store, first, second},
                {.environment = {{"TMPDIR", temporary}},
                 .timeout = std::chrono::seconds(30),
                 .signal = test::ProcessSignal{
                     signal, std::chrono::milliseconds(delay), [&](const test::ProcessResult&) {
                         return server.requestCount("/image.png") > requested;
                     }}});
            EXPECT_EQ(ended.terminatingSignal, signal) << ended.describe();

            const std::string& output = ended.standardOutput;
            EXPECT_TRUE(output.empty() || output.back() == '\n') << output;
            std::istringstream lines(output);
            for (std::string line; std::getline(lines, line);) {
                EXPECT_FALSE(json::parse(line, nullptr, false).is_discarded()) << line;
            }
            // Every file left, in TMPDIR and in the store, is the whole image.
            for (const std::string& place : {temporary, store}) {
                std::error_code absent;
                for (const auto& entry :
                     std::filesystem::recursive_directory_iterator(place, absent)) {
                    if (entry.is_directory()) continue;
                    EXPECT_EQ(entry.path().filename(), "image.png") << entry.path();
                    EXPECT_TRUE(test::readFile(entry.path()) == image) << entry.path();
                }
            }
        }
    }
}

}  // namespace
