// NSExtensionMain end to end: extension executables in bundles that the build assembles, run as
// processes with payload files, their records read back from standard output.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "support/HttpServer.h"
#include "support/Process.h"
#include "support/TemporaryFolder.h"

namespace {

using json = nlohmann::json;

// Bundle folder and executable share one name: "SilentExtension" gives
// <TEST_EXTENSIONS_DIR>/SilentExtension.appex/SilentExtension.
std::string testExtension(const std::string& name) {
    return std::string(TEST_EXTENSIONS_DIR) + "/" + name + ".appex/" + name;
}

const std::string kTovrelNotificationTarget = std::string(APPEX_DIR) + "/TovrelNotificationTarget";

// A payload that asks for the service, with a title and a body to tell it by.
std::string mutablePayload(const std::string& body, const std::string& extra = "") {
    // Both arguments are spliced in as they are. The body must therefore already be fit for a JSON
    // string, and a test can put an invalid byte there on purpose. The extra text lands after the
    // "aps" object, so it has to begin with a comma, as in , "ab": {...}.
    return R"({"aps": {"alert": {"title": "Daily reward", "body": ")" + body +
           R"("}, "mutable-content": 1})" + extra + "}";
}

// Runs one extension process per call and reads back what it delivered. GoogleTest builds a new
// fixture for each test, so payloads, stores and temporary files of one test are not seen by
// another.
class ExtensionMainTest : public testing::Test {
protected:
    // The options are taken by value because the temporary folder and the emulator are filled in
    // here; a test that calls test::runProcess directly has to supply both itself.
    test::ProcessResult run(const std::string& executable,
                            const std::vector<std::string>& arguments,
                            test::ProcessOptions options = {}) {
        // A temporary folder of the test's own, unless the test names one: one extension process
        // holds its folder at a time. (A variable given twice is read differently by the
        // emulator, which keeps the last, and by the C library, which reads the first.)
        if (std::none_of(options.environment.begin(), options.environment.end(),
                         [](const auto& variable) { return variable.first == "TMPDIR"; })) {
            options.environment.emplace_back("TMPDIR", folder.file("tmp"));
        }
        // A cross build's programs run under its emulator.
        if (std::string emulator = TEST_EMULATOR; !emulator.empty()) options.launcher = {emulator};
        test::ProcessResult result = test::runProcess(executable, arguments, options);
        // A fatal ASSERT can't be used in a function that returns a value, so a time-out is
        // recorded as a failure and the caller still gets the result to describe.
        EXPECT_FALSE(result.timedOut) << result.describe();
        return result;
    }
    // Standard output's lines, each parsed; a line that is not JSON fails the test.
    static std::vector<json> records(const test::ProcessResult& result) {
        std::vector<json> parsed;
        std::istringstream lines(result.standardOutput);
        for (std::string line; std::getline(lines, line);) {
            // With exceptions turned off, a bad line comes back as a discarded value. It is still
            // added to the list, so the number of records stays the number of lines.
            json record = json::parse(line, nullptr, false);
            EXPECT_FALSE(record.is_discarded()) << "not JSON: " << line;
            parsed.push_back(record);
        }
        return parsed;
    }
    std::string payloadFile(const std::string& name, const std::string& text) {
        return folder.write(name, text);
    }
    // The image file that a payload asks CompletingService to attach.
    std::string imageFile() {
        // The eight bytes of the PNG signature followed by text that is no picture data; this is
        // enough for the attachment to be given the type public.png.
        return folder.write("image.png", std::string("\x89PNG\r\n\x1a\n", 8) + "pixels");
    }

    test::TemporaryFolder folder;
};

TEST_F(ExtensionMainTest, APayloadWithoutMutableContentIsDeliveredAsItCameWithoutTheService) {
    std::string text =
        R"({"aps": {"alert": {"title": "T", "subtitle": "S", "body": "B"}}, "ab": [1, null]})";
    test::ProcessResult result =
        run(testExtension("CompletingExtension"), {payloadFile("plain.apns", text)});
    ASSERT_TRUE(result.exitedWith(0)) << result.describe();
    std::vector<json> delivered = records(result);
    ASSERT_EQ(delivered.size(), 1u);
    // The pattern is that of a random (version 4) UUID in capitals: the third group starts with
    // the version digit 4, and the fourth with 8, 9, A or B for the variant.
    EXPECT_TRUE(std::regex_match(
        delivered[0]["identifier"].get<std::string>(),
        std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")));
    EXPECT_EQ(delivered[0]["delivered_by"], "platform");
    json content =
        json::parse(R"({"title": "T", "subtitle": "S", "body": "B", "attachments": []})");
    // The user info is the whole payload, "aps" included. Comparing the complete content object
    // also fails on a key that should not be there, which checks of single fields would miss.
    content["userInfo"] = json::parse(text);
    EXPECT_EQ(delivered[0]["content"], content);
}

// The payload's "attach" list names the image by its absolute path. The same payload is delivered
// twice, first without a store and then with one, so the image has to survive the first run in its
// place for the second to attach it.
TEST_F(ExtensionMainTest, ARequestCompletedByTheHandlerIsDeliveredWithItsAttachments) {
    std::string image = imageFile();
    std::string payload =
        payloadFile("attach.apns", mutablePayload("one", R"(, "attach": [")" + image + "\"]"));
    std::string store = folder.file("store");

    for (bool withStore : {false, true}) {
        SCOPED_TRACE(withStore ? "with a store" : "without a store");
        std::vector<std::string> arguments{payload};
        if (withStore) arguments = {"--store", store, payload};
        test::ProcessResult result = run(testExtension("CompletingExtension"), arguments);
        ASSERT_TRUE(result.exitedWith(0)) << result.describe();
        std::vector<json> delivered = records(result);
        ASSERT_EQ(delivered.size(), 1u) << result.describe();
        const json& record = delivered[0];
        EXPECT_EQ(record["delivered_by"], "handler");
        EXPECT_EQ(record["content"]["title"], "handled");
        EXPECT_EQ(record["content"]["subtitle"],
                  "intake on the platform thread, block on the main thread");
        EXPECT_EQ(record["content"]["body"], "one");
        ASSERT_EQ(record["content"]["attachments"].size(), 1u) << result.describe();
        const json& attachment = record["content"]["attachments"][0];
        EXPECT_EQ(attachment["identifier"], "image.png");
        EXPECT_EQ(attachment["type"], "public.png");

        // Without a store the record points at the original file in the test's folder. With one it
        // points at <store>/<request identifier>/image.png, so requests that attach files of the
        // same name don't collide.
        std::string shown =
            "file://" +
            (withStore ? store + "/" + record["identifier"].get<std::string>() : folder.path()) +
            "/image.png";
        EXPECT_EQ(attachment["url"], shown);
        struct stat original, stored;
        ASSERT_EQ(stat(image.c_str(), &original), 0);  // the file stays where it was
        ASSERT_EQ(stat(shown.substr(7).c_str(), &stored), 0);
        // Equal inode numbers mean that the stored file is a hard link to the original and not a
        // copy of its bytes. In the run without a store both paths name the same file, so the
        // check holds trivially there.
        EXPECT_EQ(original.st_ino, stored.st_ino);
    }
}

// The service receives the request and does not call the handler. With a budget of one second, the
// platform first gives it the time-out entry and then delivers the original title and body itself.
TEST_F(ExtensionMainTest, ARequestNeverCompletedGetsTheTimeOutEntryThenThePlatformsDelivery) {
    test::ProcessResult result =
        run(testExtension("SilentExtension"),
            {"--time-budget", "1", payloadFile("p.apns", mutablePayload("one"))});
    ASSERT_TRUE(result.exitedWith(0)) << result.describe();
    std::vector<json> delivered = records(result);
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0]["delivered_by"], "platform");
    EXPECT_EQ(delivered[0]["content"]["title"], "Daily reward");
    EXPECT_EQ(delivered[0]["content"]["body"], "one");

    // The three messages are searched for in standard error and compared by position, which proves
    // the order of the steps and not just that each one happened. The npos checks come first,
    // because npos is the largest value and would satisfy a less-than comparison on its right
    // side.
    const std::string& log = result.standardError;
    std::size_t received =
        log.find("SilentService: received " + delivered[0]["identifier"].get<std::string>());
    std::size_t timeOut = log.find("SilentService: serviceExtensionTimeWillExpire");
    std::size_t platform = log.find("was not completed in time; delivering its original content");
    ASSERT_NE(received, std::string::npos) << log;
    ASSERT_NE(timeOut, std::string::npos) << log;
    ASSERT_NE(platform, std::string::npos) << log;
    EXPECT_LT(received, timeOut);
    EXPECT_LT(timeOut, platform);
}

// The record tells three ways of completion apart: "handler" for a call made before the time-out,
// "time-out" for one made in the time-out entry, as here, and "platform" when no call came at all.
TEST_F(ExtensionMainTest, AHandlerCallInTheTimeOutEntryIsDeliveredByTheTimeOut) {
    test::ProcessResult result =
        run(testExtension("TimeOutExtension"),
            {"--time-budget", "1", payloadFile("p.apns", mutablePayload("one"))});
    ASSERT_TRUE(result.exitedWith(0)) << result.describe();
    std::vector<json> delivered = records(result);
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0]["delivered_by"], "time-out");
    EXPECT_EQ(delivered[0]["content"]["title"], "from the time-out");
    EXPECT_EQ(delivered[0]["content"]["subtitle"], "platform thread");
}

// With a budget that ends at once, the time-out entry still comes only after the intake has
// returned, so it finds the handler and the content that the intake kept, every time.
TEST_F(ExtensionMainTest, AfterATinyBudgetTheTimeOutEntryFindsWhatTheIntakeKept) {
    // One process handles 50 requests, which gives an unlucky order of intake and time-out many
    // chances to show.
    constexpr int kPayloads = 50;
    // A billionth of a second is still a positive number and so a valid budget, whereas 0 is
    // refused as a usage error.
    std::vector<std::string> arguments{"--time-budget", "1e-9"};
    for (int i = 0; i < kPayloads; ++i) {
        arguments.push_back(payloadFile(std::string("p").append(std::to_string(i)).append(".apns"),
                                        mutablePayload("body " + std::to_string(i))));
    }
    test::ProcessResult result = run(testExtension("TimeOutExtension"), arguments);
    ASSERT_TRUE(result.exitedWith(0)) << result.describe();
    std::vector<json> delivered = records(result);
    ASSERT_EQ(delivered.size(), static_cast<std::size_t>(kPayloads)) << result.describe();
    // Records come out in the order of the arguments, so record i must hold the body written to
    // payload i; a handler or content mixed up between requests would show here.
    for (int i = 0; i < kPayloads; ++i) {
        EXPECT_EQ(delivered[i]["delivered_by"], "time-out");
        EXPECT_EQ(delivered[i]["content"]["title"], "from the time-out");
        EXPECT_EQ(delivered[i]["content"]["body"], "body " + std::to_string(i));
    }
}

// The first call decides the delivery: only its title reaches the record. The second leaves a log
// line with the request's identifier, and the exit status stays 0.
TEST_F(ExtensionMainTest, ASecondHandlerCallIsIgnoredAndLogged) {
    test::ProcessResult result =
        run(testExtension("TwiceExtension"), {payloadFile("p.apns", mutablePayload("one"))});
    ASSERT_TRUE(result.exitedWith(0)) << result.describe();
    std::vector<json> delivered = records(result);
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0]["delivered_by"], "handler");
    EXPECT_EQ(delivered[0]["content"]["title"], "first");
    EXPECT_NE(result.standardError.find("Content handler of request " +
                                        delivered[0]["identifier"].get<std::string>() +
                                        " called again; ignored"),
              std::string::npos)
        << result.standardError;
}

TEST_F(ExtensionMainTest,
       ABundleThatNamesNoUsableServiceClassIsReportedAndItsNotificationsShownAsTheyCame) {
    // The fault is matched together with the words that follow it in the log, so each text here
    // has to run to the very end of the reported fault, although it may leave out the beginning.
    struct Case {
        const char* extension;
        std::string fault;
    };
    std::string folderOf = std::string(TEST_EXTENSIONS_DIR) + "/";
    const Case cases[] = {
        {"NoInfoPlistExtension",
         folderOf + "NoInfoPlistExtension.appex/Info.plist has no NSExtension dictionary"},
        {"NoNSExtensionExtension",
         folderOf + "NoNSExtensionExtension.appex/Info.plist has no NSExtension dictionary"},
        {"WrongPointExtension",
         "NSExtensionPointIdentifier is \"com.apple.widgetkit-extension\", not "
         "\"com.apple.usernotifications.service\""},
        {"NoClassNameExtension", "names no NSExtensionPrincipalClass"},
        {"UnknownClassExtension",
         "no class \"NoSuchService\" (NSExtensionPrincipalClass) is loaded"},
        {"NotAServiceExtension",
         "class \"PlainObject\" (NSExtensionPrincipalClass) is not a "
         "UNNotificationServiceExtension made by name"},
    };
    std::string payload = payloadFile("p.apns", mutablePayload("one"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extension);
        test::ProcessResult result = run(testExtension(c.extension), {payload});
        // The broken bundle shows in the exit status 1, yet the notification is not lost: the
        // record is still written, by the platform and with its original title, although the
        // payload asks for the service.
        EXPECT_TRUE(result.exitedWith(1)) << result.describe();
        EXPECT_NE(
            result.standardError.find(c.fault + "; every notification is delivered as it came"),
            std::string::npos)
            << result.standardError;
        std::vector<json> delivered = records(result);
        ASSERT_EQ(delivered.size(), 1u);
        EXPECT_EQ(delivered[0]["delivered_by"], "platform");
        EXPECT_EQ(delivered[0]["content"]["title"], "Daily reward");
    }
}

TEST_F(ExtensionMainTest, APayloadThatCantBeReadOrIsNotValidIsNamedAndTheOthersAreStillDelivered) {
    struct Case {
        const char* name;
        std::string text;  // no text: the file is not written
        std::string fault;
    };
    // Some faults depend on exact lengths. The text {"aps": { is nine characters long, so its
    // parse error lies at column 10, where the input ends. In big.apns the body alone has 4096
    // characters, and the JSON around it takes the payload over the limit. In latin1.apns a lone
    // byte 0xE9 is followed by a quote, which is not valid UTF-8. 1e999 is well-formed JSON, but
    // too large for a double.
    const Case cases[] = {
        {"invalid.apns", "{\"aps\": {", "invalid JSON: parse error at line 1, column 10"},
        {"missing.apns", "", "cannot open: No such file or directory"},
        {"array.apns", "[{\"aps\": {}}]", "payload is not a JSON object"},
        {"no-aps.apns", "{\"ab\": {}}", "payload has no \"aps\" object"},
        {"big.apns", mutablePayload(std::string(4096, 'x')), "payload is larger than 4096 bytes"},
        {"latin1.apns", mutablePayload("caf\xe9"), "invalid JSON: parse error"},
        {"overflow.apns", "{\"aps\": {}, \"n\": 1e999}",
         "invalid JSON: number overflow parsing '1e999'"},
    };
    std::string first = payloadFile("first.apns", mutablePayload("one"));
    std::string last = payloadFile("last.apns", mutablePayload("two"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bad = c.text.empty() ? folder.file(c.name) : payloadFile(c.name, c.text);
        // The bad payload stands between two good ones, so the run shows both that earlier records
        // are kept and that reading goes on afterwards. Exit status 2 reports the fault all the
        // same.
        test::ProcessResult result = run(testExtension("CompletingExtension"), {first, bad, last});
        EXPECT_TRUE(result.exitedWith(2)) << result.describe();
        EXPECT_NE(result.standardError.find("CompletingExtension: " + bad + ": " + c.fault),
                  std::string::npos)
            << result.standardError;
        std::vector<json> delivered = records(result);
        ASSERT_EQ(delivered.size(), 2u) << result.describe();
        EXPECT_EQ(delivered[0]["content"]["body"], "one");
        EXPECT_EQ(delivered[1]["content"]["body"], "two");
    }
}

TEST_F(ExtensionMainTest, AFaultLineShowsTheBytesOfAPayloadOrItsNameEscaped) {
    struct Case {
        const char* name;
        std::string file;
        std::string text;   // no text: the file is not written
        std::string fault;  // as written, after "<program>: <file as written>: "
        std::string fileWritten;
    };
    // In the first case the invalid byte follows the 21 characters up to 1e99, hence column 22. It
    // sits in an ordinary literal joined to the raw one, since a raw literal would keep \xff as
    // four characters. The doubled backslashes in the expected texts stand for a visible backslash
    // in the output.
    const Case cases[] = {
        {"a byte that is not UTF-8", "bytes.apns",
         R"({"aps": {}, "n": 1e99)"
         "\xff}",
         "invalid JSON: parse error at line 1, column 22: syntax error while parsing object - "
         "invalid literal; last read: '1e99\\xff'; expected '}'",
         "bytes.apns"},
        {"a terminal sequence in the name", "clear\x1b[2J.apns", "",
         "cannot open: No such file or directory", "clear\\x1b[2J.apns"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bad = c.text.empty() ? folder.file(c.file) : payloadFile(c.file, c.text);
        test::ProcessResult result = run(testExtension("CompletingExtension"), {bad});
        EXPECT_TRUE(result.exitedWith(2)) << result.describe();
        // Comparing all of standard error, and not searching in it, shows that one line was
        // written and that no raw copy of the byte or of the escape sequence appears anywhere.
        EXPECT_EQ(result.standardError, "CompletingExtension: " + folder.path() + "/" +
                                            c.fileWritten + ": " + c.fault + "\n");
    }
}

TEST_F(ExtensionMainTest, AUsageErrorIsReportedBeforeAnyRequest) {
    // A payload path is appended to each case, so after a bare --time-budget or --store it stands
    // where the option's value belongs: it is no number, and no folder either. /dev/null/store
    // can't be created, because /dev/null is not a directory.
    const std::vector<std::string> cases[] = {
        {"--verbose"},
        {"--time-budget"},
        {"--time-budget", "0"},
        {"--time-budget", "soon"},
        {"--store"},
        {"--store", "/dev/null/store"},
    };
    std::string payload = payloadFile("p.apns", mutablePayload("one"));
    for (std::vector<std::string> arguments : cases) {
        // The trace is taken before the payload is appended; afterwards back() would name the
        // payload in every case.
        SCOPED_TRACE(arguments.back());
        arguments.push_back(payload);
        test::ProcessResult result = run(testExtension("CompletingExtension"), arguments);
        EXPECT_TRUE(result.exitedWith(2)) << result.describe();
        // No record at all, although a good payload was given: the arguments are checked before
        // the first delivery.
        EXPECT_EQ(result.standardOutput, "");
        EXPECT_TRUE(result.standardError.starts_with("CompletingExtension: "))
            << result.standardError;
    }
    test::ProcessResult result = run(testExtension("CompletingExtension"), {"--verbose"});
    EXPECT_NE(result.standardError.find(
                  "usage: CompletingExtension [--time-budget SECONDS] [--store DIR] [PAYLOAD ...]"),
              std::string::npos);
}

TEST_F(ExtensionMainTest, StandardInputIsAPayloadWhenNamedOrWhenNoneIsNamed) {
    // An empty argument list and a lone "-" must behave alike, so both get the same piped payload.
    for (std::vector<std::string> arguments :
         {std::vector<std::string>{}, std::vector<std::string>{"-"}}) {
        test::ProcessResult result = run(testExtension("CompletingExtension"), arguments,
                                         {.standardInput = mutablePayload("piped")});
        ASSERT_TRUE(result.exitedWith(0)) << result.describe();
        std::vector<json> delivered = records(result);
        ASSERT_EQ(delivered.size(), 1u);
        EXPECT_EQ(delivered[0]["content"]["body"], "piped");
    }
}

TEST_F(ExtensionMainTest, TheDeepestNestingAndOddValuesAreDeliveredIntact) {
    // 18446744073709551616 is 2^64, one more than an unsigned 64-bit integer holds. The text has
    // an embedded NUL and a surrogate pair; in a raw literal these escapes reach the JSON parser
    // unchanged.
    std::string prefix =
        R"({"aps": {"mutable-content": 1}, "big": 18446744073709551616, "text": "\u0000\ud83d\ude00", "deep": )";
    // Fills the payload up to the limit of 4096 bytes: one byte is kept for the closing brace, and
    // the rest is halved between opening and closing brackets. The prefix has 99 characters, so
    // the depth is (4096 - 99 - 1) / 2 = 1998 and the total is 99 + 2 * 1998 + 1 = 4096.
    std::size_t depth = (4096 - prefix.size() - 1) / 2;
    std::string text = prefix + std::string(depth, '[') + std::string(depth, ']') + "}";
    test::ProcessResult result =
        run(testExtension("CompletingExtension"), {payloadFile("deep.apns", text)});
    ASSERT_TRUE(result.exitedWith(0)) << result.describe();
    std::vector<json> delivered = records(result);
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0]["delivered_by"], "handler");
    // Both sides go through the same parser, so the big number is compared as the parser
    // represents it and not digit by digit.
    EXPECT_EQ(delivered[0]["content"]["userInfo"], json::parse(text));
}

// Two payloads show that a main queue stuck since the first request does not keep the second from
// being delivered. The process then ends itself with status 0 instead of waiting for the service's
// block to return.
TEST_F(ExtensionMainTest, AMainQueueThatStaysBlockedEndsTheProcessAfterEveryRecordIsWritten) {
    test::ProcessResult result =
        run(testExtension("StuckExtension"),
            {"--time-budget", "1", payloadFile("a.apns", mutablePayload("one")),
             payloadFile("b.apns", mutablePayload("two"))});
    ASSERT_TRUE(result.exitedWith(0)) << result.describe();
    std::vector<json> delivered = records(result);
    ASSERT_EQ(delivered.size(), 2u);
    for (const json& record : delivered) EXPECT_EQ(record["delivered_by"], "platform");
    EXPECT_NE(result.standardError.find(
                  "Service code is still running on the main queue; ending the process"),
              std::string::npos)
        << result.standardError;
}

// The extension's own service with its image write made slow, ended in the middle of that write
// by each way that a process ends: SIGTERM, SIGINT, and the platform's own end after the grace
// while the main queue is still inside the write. On both roads of the atomic write, none of them
// leaves a file in the temporary directory; the named road's temporary file, there until the
// end, goes with it.
TEST_F(ExtensionMainTest, AProcessEndedInTheMiddleOfAnAtomicWriteLeavesNoFile) {
    test::HttpServer server;
    // Eight signature bytes and 10 MiB of filler (10 << 20 = 10485760), large enough for a write
    // that reports its progress per MiB to be interrupted partway.
    server.serve("/image.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(10 << 20, 'p'));
    std::string payload =
        payloadFile("p.apns", mutablePayload("one", R"(, "ab": {"att": {"url": ")" +
                                                        server.url("/image.png") + R"("}})"));
    struct Case {
        const char* extension;
        bool named;
        int signal;  // 0: the platform's end after the grace
    };
    const Case cases[] = {
        {"SlowWriteExtension", false, SIGTERM},    {"SlowWriteExtension", false, SIGINT},
        {"SlowWriteExtension", false, 0},          {"SlowNamedWriteExtension", true, SIGTERM},
        {"SlowNamedWriteExtension", true, SIGINT}, {"SlowNamedWriteExtension", true, 0},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.extension) + " " + (c.signal ? strsignal(c.signal) : "grace"));
        // Each case gets a folder of its own, so a file left behind by one can't be counted
        // against the next.
        std::string temporary = folder.folder("tmp-" + std::to_string(index++));
        auto names = [&] {
            std::vector<std::string> found;
            for (const auto& entry : std::filesystem::directory_iterator(temporary)) {
                found.push_back(entry.path().filename());
            }
            return found;
        };
        test::ProcessOptions options{.environment = {{"TMPDIR", temporary}}};
        std::vector<std::string> arguments{payload};
        std::vector<std::string> inTheWrite;
        if (c.signal) {
            // After the first chunk: what the folder holds then, and the signal at once.
            options.signal = test::ProcessSignal{
                c.signal, std::chrono::milliseconds(0), [&](const test::ProcessResult& sofar) {
                    // 1048576 bytes is the first MiB. Until that message appears the condition is
                    // false and no signal is sent; once it does, the folder is listed before the
                    // signal goes out, while the write is still under way.
                    if (sofar.standardError.find("1048576 bytes written") == std::string::npos) {
                        return false;
                    }
                    inTheWrite = names();
                    return true;
                }};
        } else {
            // Without a signal the process has to reach its own end, so the budget is cut to one
            // second to let the time-out and the grace pass while the write is still running.
            arguments.insert(arguments.begin(), {"--time-budget", "1"});
        }
        test::ProcessResult result = run(testExtension(c.extension), arguments, options);

        if (c.signal) {
            // The process must die of the signal itself and not turn it into an ordinary exit
            // status, so that whoever started it can see why it ended.
            EXPECT_EQ(result.terminatingSignal, c.signal) << result.describe();
            EXPECT_EQ(result.standardOutput, "");
            // The named road shows one hidden file in the folder during the write, the other road
            // none. The assertion is fatal because the next check reads element 0.
            ASSERT_EQ(inTheWrite.size(), c.named ? 1u : 0u) << result.describe();
            if (c.named) {
                EXPECT_TRUE(inTheWrite[0].starts_with(".image.png.")) << inTheWrite[0];
            }
        } else {
            EXPECT_TRUE(result.exitedWith(0)) << result.describe();
            std::vector<json> delivered = records(result);
            ASSERT_EQ(delivered.size(), 1u);
            EXPECT_EQ(delivered[0]["delivered_by"], "time-out");
            std::size_t written = result.standardError.find("1048576 bytes written");
            std::size_t ended = result.standardError.find(
                "Service code is still running on the main queue; ending the process");
            // Checked before the comparison below, which a missing message would pass as npos. A
            // missing "1048576 bytes written" fails that comparison, so it needs no check of its
            // own.
            ASSERT_NE(ended, std::string::npos) << result.standardError;
            EXPECT_LT(written, ended);
            // 9437184 is nine MiB of a little over ten. Its absence proves that the process ended
            // inside the write; otherwise an empty folder would say nothing about interrupted
            // writes.
            EXPECT_EQ(result.standardError.find("9437184 bytes written"), std::string::npos)
                << "the write was over before the end";
        }
        // Run after the process is gone, for signals and grace alike: even the temporary file
        // listed during the write on the named road must have been removed.
        EXPECT_EQ(names(), std::vector<std::string>{});
    }
}

TEST_F(ExtensionMainTest, AnOutputThatCantBeWrittenIsAnErrorNotTheEndOfTheProcess) {
    // A file size limit of 1 MiB (2048 blocks of 512 bytes) and an output file that holds as much
    // already: each write to it fails with EFBIG (and SIGXFSZ). ThreadSanitizer's runtime writes a
    // file of its own before main, which a limit of 0 would end the process on.
    const std::string output = folder.write("out", std::string(1024 * 1024, '.'));
    // With sh -c, the first argument after the script becomes $0, here the output file, and the
    // others become "$@", the command to run. exec replaces the shell, so the status seen is the
    // command's own, and >> appends to the full file instead of emptying it.
    std::vector<std::string> command{"-c", "ulimit -f 2048; exec \"$@\" >> \"$0\"", output};
    if (std::string emulator = TEST_EMULATOR; !emulator.empty()) command.push_back(emulator);
    command.insert(command.end(), {testExtension("CompletingExtension"),
                                   payloadFile("p.apns", mutablePayload("one"))});
    test::ProcessResult result =
        test::runProcess("/bin/sh", command, {.environment = {{"TMPDIR", folder.file("tmp")}}});
    // A normal exit with 1 shows that SIGXFSZ, which ends a process by default, did not do so
    // here.
    EXPECT_TRUE(result.exitedWith(1)) << result.describe();
    EXPECT_NE(result.standardError.find("Failed to write the record of request"), std::string::npos)
        << result.standardError;
    EXPECT_NE(result.standardError.find(std::strerror(EFBIG)), std::string::npos)
        << result.standardError;
}

// --- The extension itself ---

// Whatever the process is started with reaches NSExtensionMain as it stands and in order, and its
// result is the exit status.
TEST_F(ExtensionMainTest, TheExtensionHandsItsArgumentsUnchangedToNSExtensionMain) {
    std::string first = payloadFile("first.apns", R"({"aps": {"alert": "one"}})");
    std::string last = payloadFile("last.apns", R"({"aps": {"alert": "three"}, "ab": 1})");
    // The name holds a combining diaeresis (the bytes CC 88 after the a) and two spaces in a row,
    // so normalising the text or splitting it at spaces would alter it. The file is not written:
    // the "cannot open" message below then repeats the name as the program received it.
    std::string odd = folder.file("na\xcc\x88me with  spaces.apns");
    // The "-" stands between files, so the record of standard input must come second.
    test::ProcessResult result =
        run(kTovrelNotificationTarget, {"--time-budget", "20", first, "-", odd, last},
            {.standardInput = R"({"aps": {"alert": "two", "mutable-content": 1}})"});
    // Status 2 comes from the one unreadable payload. The run with only a good payload at the end
    // gives 0, so the two together show that the result is passed on and not fixed.
    EXPECT_TRUE(result.exitedWith(2)) << result.describe();
    EXPECT_NE(result.standardError.find("TovrelNotificationTarget: " + odd + ": cannot open"),
              std::string::npos)
        << result.standardError;
    std::vector<json> delivered = records(result);
    ASSERT_EQ(delivered.size(), 3u) << result.describe();
    EXPECT_EQ(delivered[0]["content"]["body"], "one");
    EXPECT_EQ(delivered[0]["delivered_by"], "platform");
    EXPECT_EQ(delivered[1]["content"]["body"], "two");
    EXPECT_EQ(delivered[1]["delivered_by"], "handler");  // the service completed it
    EXPECT_EQ(delivered[2]["content"]["body"], "three");

    EXPECT_TRUE(run(kTovrelNotificationTarget, {first}).exitedWith(0));
}

}  // namespace
