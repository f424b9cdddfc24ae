// The assembled TovrelNotificationTarget, run as the platform runs it, against a real HTTP server
// on 127.0.0.1.

#include <gtest/gtest.h>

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
    // Runs the extension on one payload that asks for the image at the path; gives back the
    // records it wrote.
    std::vector<json> run(const std::string& path, std::vector<std::string> options = {}) {
        std::string payload = folder.write(
            "payload.apns",
            R"({"aps": {"alert": {"title": "A new season begins", "body": "Your crew is waiting."},
                        "mutable-content": 1},
                "ab": {"att": {"url": ")" +
                server.url(path) + R"("}}})");
        options.insert(options.end(), {"--store", folder.file("store"), payload});
        test::ProcessOptions process{.environment = {{"TMPDIR", folder.file("tmp")}}};
        if (std::string emulator = TEST_EMULATOR; !emulator.empty()) process.launcher = {emulator};
        result = test::runProcess(kExtension, options, process);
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

}  // namespace
