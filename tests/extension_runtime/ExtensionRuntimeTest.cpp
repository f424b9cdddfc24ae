/*
 * Exercises the path of a push notification through a service extension: text is parsed into
 * objects and a payload, a request is made from content, a runner hands it to a service object,
 * attachments are stored and the delivery is written as one JSON line. The arguments, exit status,
 * temporary folder lock and termination signals around that path are tested beside it. The service
 * classes defined here report to the tests through global atomics, because their intake runs on
 * another thread. Several tests change state of the whole process, such as standard error, the
 * file size limit and signal handling, so they are not made to run side by side in one process.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <functional>
#include <future>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "extension_runtime/AttachmentStore.h"
#include "extension_runtime/DeliveryRecord.h"
#include "extension_runtime/ExitStatus.h"
#include "extension_runtime/ExtensionArguments.h"
#include "extension_runtime/NotificationPayload.h"
#include "extension_runtime/OneShotEvent.h"
#include "extension_runtime/PayloadFile.h"
#include "extension_runtime/RequestRunner.h"
#include "extension_runtime/TemporaryDirectoryLock.h"
#include "extension_runtime/TerminationSignals.h"
#include "foundation/JSONObjects.h"
#include "foundation/NSFileErrors.h"
#include "foundation/NSNull.h"
#include "foundation/NSNumber.h"
#include "runtime/ClassRegistry.h"
#include "support/CapturedStandardError.h"
#include "support/Process.h"
#include "support/TemporaryFolder.h"

namespace {

// --- JSON and objects ---

TEST(JSONObjectsTest, TurnsEachKindOfValueIntoItsObjectAndBack) {
    std::string fault;
    // The value of "u" is 2^64 - 1, the largest unsigned 64-bit integer. It would lose its last
    // digits if it went through a double, and the exact text expected below shows that it does
    // not.
    Ref<NSObject> object = JSONObjectWithText(
        R"({"s": "text", "i": -3, "u": 18446744073709551615, "f": 1.5, "t": true, "n": null,)"
        R"( "a": [1, "x"], "o": {"k": {}}})",
        &fault);
    auto dictionary = ref_cast<NSDictionary>(object);
    ASSERT_TRUE(dictionary) << fault;
    auto at = [&](const char* key) {
        return dictionary->objectForKeyedSubscript(NSString::stringWithUTF8String(key));
    };
    EXPECT_TRUE(at("s")->isKindOfClass(NSString::classObject()));
    EXPECT_TRUE(at("i")->isKindOfClass(NSNumber::classObject()));
    EXPECT_TRUE(at("u")->isKindOfClass(NSNumber::classObject()));
    EXPECT_TRUE(at("f")->isKindOfClass(NSNumber::classObject()));
    EXPECT_TRUE(ref_cast<NSNumber>(at("t"))->boolValue());
    EXPECT_TRUE(at("n")->isKindOfClass(NSNull::classObject()));
    EXPECT_EQ(ref_cast<NSArray>(at("a"))->count(), 2u);
    EXPECT_TRUE(ref_cast<NSDictionary>(at("o"))->objectForKeyedSubscript("k"_ns)->isKindOfClass(
        NSDictionary::classObject()));

    // The writer sorts keys: the input order s, i, u, f, t, n, a, o comes back as a, f, i, n, o,
    // s, t, u. The spaces after commas and colons are part of the expected form.
    EXPECT_EQ(
        JSONTextWithObject(object),
        R"({"a": [1, "x"], "f": 1.5, "i": -3, "n": null, "o": {"k": {}}, "s": "text", "t": true,)"
        R"( "u": 18446744073709551615})");
}

TEST(JSONObjectsTest, RefusesTextThatIsNotJSONWithTheParsersReason) {
    // The list covers empty text, an unfinished object, a trailing comma, a missing colon, text
    // after the value, two strings that are not UTF-8 and an unfinished literal. The byte \xc3
    // opens a two-byte character, and the quote after it can't continue one.
    const char* texts[] = {"",   "{", "[1,]", "{\"a\" 1}", "{} x", "\"\xff\"", "{\"a\": \"\xc3\"}",
                           "nul"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        std::string fault;
        EXPECT_FALSE(JSONObjectWithText(text, &fault));
        EXPECT_NE(fault.find("parse error at line 1, column"), std::string::npos) << fault;
    }
}

TEST(JSONObjectsTest, IntegersBeyondTheirRangeBecomeDoublesAndInfiniteNumbersAreRefused) {
    std::string fault;
    // The first number is 2^64, one above the unsigned range, and the second is -2^63 - 1, one
    // below the signed range. Both still parse, with the precision of a double.
    Ref<NSObject> object =
        JSONObjectWithText("[18446744073709551616, -9223372036854775809, 1e308]", &fault);
    ASSERT_TRUE(object) << fault;
    EXPECT_EQ(JSONTextWithObject(object),
              "[1.8446744073709552e+19, -9.223372036854776e+18, 1e+308]");
    // 1e400 lies beyond the largest double, about 1.8e308. It is refused at parsing rather than
    // turned into infinity.
    for (const char* text : {"[1e400]", "[-1e400]"}) {
        EXPECT_FALSE(JSONObjectWithText(text, &fault));
        EXPECT_NE(fault.find("number overflow"), std::string::npos) << fault;
    }
    // Numbers made in code can be infinite or not a number, which the parser never lets in. JSON
    // has no form for them, so the writer puts null in their place.
    Ref<NSObject> infinite[] = {NSNumber::numberWithDouble(HUGE_VAL),
                                NSNumber::numberWithDouble(NAN)};
    EXPECT_EQ(JSONTextWithObject(NSArray::arrayWithObjects(infinite, 2)), "[null, null]");
}

TEST(JSONObjectsTest, WritesTextEscapedAndRepairsTextThatIsNotUTF8) {
    // The third element is a null reference, which the writer turns into null just as it would an
    // NSNull. The stray byte \xff comes out as ef bf bd, the UTF-8 form of the replacement
    // character U+FFFD.
    Ref<NSObject> values[] = {NSString::stringWithUTF8String("quote \" backslash \\ tab \t é \x01"),
                              NSString::stringWithUTF8String("bad \xff byte"), nullptr};
    EXPECT_EQ(JSONTextWithObject(NSArray::arrayWithObjects(values, 3)),
              "[\"quote \\\" backslash \\\\ tab \\t é \\u0001\", \"bad \xef\xbf\xbd byte\", null]");
}

// The deepest nesting that a payload of the largest size can hold, converted, written and
// destroyed on a thread with 2 MB of stack, the least that the C library gives a thread by default
// (with no stack limit set). Destroying the nested objects recurses; it takes about 1 MB here.
TEST(JSONObjectsTest, TheDeepestPayloadNestingIsSafeOnAThread) {
    std::string prefix = R"({"aps": {}, "deep": )";
    // Each level costs two bytes, its opening and its closing bracket, and the 1 is the final
    // brace. With the limit of 4096 bytes and a prefix of 20, the depth is (4096 - 20 - 1) / 2 =
    // 2037 and the text is 20 + 4074 + 1 = 4095 bytes long.
    std::size_t depth = (kMaximumPayloadSize - prefix.size() - 1) / 2;
    // Carries the input to the thread and its results back. It lives on the test's stack, so the
    // thread must be joined before the test reads it or returns.
    struct Work {
        std::string text;
        std::string written;
        std::string fault;
    } work{prefix + std::string(depth, '[') + std::string(depth, ']') + "}", "", ""};
    ASSERT_LE(work.text.size(), kMaximumPayloadSize);

    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // The size is set explicitly so that the result does not depend on the stack limit of the
    // shell that starts the test.
    pthread_attr_setstacksize(&attributes, 2 * 1024 * 1024);
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attributes,
                  [](void* argument) -> void* {
                      auto* work = static_cast<Work*>(argument);
                      // The object is local to the thread function, so its recursive destruction
                      // also happens on the small stack, at the return.
                      Ref<NSObject> object = JSONObjectWithText(work->text, &work->fault);
                      work->written = JSONTextWithObject(object);
                      return nullptr;
                  },
                  &work),
              0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    ASSERT_EQ(work.fault, "");
    // Compares parsed values, not text, since the writer's spacing and key order need not be those
    // of the input.
    EXPECT_EQ(nlohmann::json::parse(work.written), nlohmann::json::parse(work.text));
}

// --- Payloads ---

TEST(NotificationPayloadTest, RefusesWhatThePushServiceRefuses) {
    struct Case {
        const char* text;
        const char* fault;
    };
    // Faults are compared by their beginning, because the parser adds its own details after the
    // column. The unfinished text is 8 characters long, so its fault is at column 9, just past the
    // end.
    const Case cases[] = {
        {"{\"aps\": ", "invalid JSON: parse error at line 1, column 9"},
        {"[]", "payload is not a JSON object"},
        {"\"text\"", "payload is not a JSON object"},
        {"{}", "payload has no \"aps\" object"},
        {"{\"aps\": []}", "payload has no \"aps\" object"},
        {"{\"aps\": \"x\"}", "payload has no \"aps\" object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        NotificationPayload payload;
        std::string fault;
        EXPECT_FALSE(parseNotificationPayload(c.text, &payload, &fault));
        EXPECT_TRUE(fault.starts_with(c.fault)) << fault;
    }
}

TEST(NotificationPayloadTest, OnlyMutableContentOneAsksForTheService) {
    struct Case {
        const char* aps;
        bool asks;
    };
    // The value must be the number 1, whether written as 1 or 1.0. JSON's true also becomes an
    // NSNumber, so a test of the number's value alone would wrongly accept it.
    const Case cases[] = {
        {R"({"mutable-content": 1})", true},
        {R"({"mutable-content": 1.0})", true},
        {R"({"mutable-content": 0})", false},
        {R"({"mutable-content": 2})", false},
        {R"({"mutable-content": "1"})", false},
        {R"({"mutable-content": true})", false},
        {R"({})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.aps);
        NotificationPayload payload;
        std::string fault;
        ASSERT_TRUE(
            parseNotificationPayload(std::string("{\"aps\": ") + c.aps + "}", &payload, &fault))
            << fault;
        EXPECT_EQ(payload.asksForMutableContent, c.asks);
    }
}

TEST(NotificationPayloadTest, ContentComesFromTheAlertAndUserInfoIsTheWholePayload) {
    struct Case {
        const char* alert;
        const char* title;
        const char* subtitle;
        const char* body;
    };
    // An alert that is plain text becomes the body. In an alert object, a member that is not text,
    // such as the body 5, counts as absent without making the payload fail, and an absent member
    // gives empty text, not null.
    const Case cases[] = {
        {R"("Your chest is ready.")", "", "", "Your chest is ready."},
        {R"({"title": "T", "subtitle": "S", "body": "B"})", "T", "S", "B"},
        {R"({"title": "T", "body": 5})", "T", "", ""},
        {"null", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alert);
        NotificationPayload payload;
        std::string fault;
        ASSERT_TRUE(parseNotificationPayload(
            std::string(R"({"ab": {"att": {"url": "u"}}, "aps": {"alert": )") + c.alert + "}}",
            &payload, &fault))
            << fault;
        const Ref<UNNotificationContent>& content = payload.content;
        // The parsed content is not the mutable kind; a service has to make its own mutable
        // content to change it.
        EXPECT_FALSE(content->isKindOfClass(UNMutableNotificationContent::classObject()));
        EXPECT_EQ(content->title()->string(), c.title);
        EXPECT_EQ(content->subtitle()->string(), c.subtitle);
        EXPECT_EQ(content->body()->string(), c.body);
        // The user info holds everything in the payload, "aps" included, so a service finds its
        // own keys, here "ab", beside it.
        EXPECT_TRUE(content->userInfo() == payload.dictionary);
        EXPECT_EQ(content->attachments()->count(), 0u);
    }
}

TEST(PayloadFileTest, ReadsUpToTheLimitAndNamesTheFault) {
    test::TemporaryFolder folder;
    std::string bytes;
    std::string fault;
    // Spaces alone are no valid payload, yet reading them succeeds: the reader checks size and
    // access, and leaves the JSON to parseNotificationPayload.
    std::string atLimit(kMaximumPayloadSize, ' ');
    EXPECT_TRUE(readPayloadFile(folder.write("limit.apns", atLimit), &bytes, &fault)) << fault;
    EXPECT_EQ(bytes, atLimit);

    // One byte more, 4097 in all, is a fault; the text is not cut to the limit.
    EXPECT_FALSE(readPayloadFile(folder.write("over.apns", atLimit + " "), &bytes, &fault));
    EXPECT_EQ(fault, "payload is larger than 4096 bytes");
    EXPECT_FALSE(readPayloadFile(folder.file("missing.apns"), &bytes, &fault));
    EXPECT_EQ(fault, "cannot open: No such file or directory");
    // A folder can be opened for reading on Linux and fails only at the read, which is why this
    // fault says "cannot read" and the one before it "cannot open".
    EXPECT_FALSE(readPayloadFile(folder.path(), &bytes, &fault));
    EXPECT_EQ(fault, "cannot read: Is a directory");
}

// --- Arguments ---

// Parses the arguments as the command line after the program's name.
bool parse(std::vector<std::string> arguments, ExtensionArguments* parsed, std::string* fault) {
    // The name has to go in before the pointers below are taken, since inserting into the vector
    // moves its strings. The pointers refer to this function's own copy of the arguments and are
    // good only until it returns.
    arguments.insert(arguments.begin(), "TovrelNotificationTarget");
    std::vector<char*> argv;
    for (std::string& text : arguments) argv.push_back(text.data());
    return parseExtensionArguments(static_cast<int>(argv.size()), argv.data(), parsed, fault);
}

TEST(ExtensionArgumentsTest, ReadsOptionsAndPayloadsInOrder) {
    struct Case {
        std::vector<std::string> arguments;
        double budget;
        std::string store;
        std::vector<std::string> payloads;
    };
    // With no arguments the budget is 30 seconds and the one payload is "-". A lone "-" counts as
    // a payload, not as an unknown option, and options may follow payloads. The upper end of the
    // budget, 86400, is itself allowed.
    const Case cases[] = {
        {{}, 30, "", {"-"}},
        {{"a.apns", "-", "b.apns"}, 30, "", {"a.apns", "-", "b.apns"}},
        {{"--time-budget", "1", "--store", "out", "a.apns"}, 1, "out", {"a.apns"}},
        {{"a.apns", "--time-budget", "0.25"}, 0.25, "", {"a.apns"}},
        {{"--time-budget", "86400"}, 86400, "", {"-"}},
    };
    for (const Case& c : cases) {
        ExtensionArguments arguments;
        std::string fault;
        ASSERT_TRUE(parse(c.arguments, &arguments, &fault)) << fault;
        EXPECT_DOUBLE_EQ(arguments.timeBudget.count(), c.budget);
        EXPECT_EQ(arguments.storeDirectory, c.store);
        EXPECT_EQ(arguments.payloadPaths, c.payloads);
    }
}

TEST(ExtensionArgumentsTest, RefusesUnknownOptionsAndBadValues) {
    struct Case {
        std::vector<std::string> arguments;
        const char* fault;
    };
    // An option that comes last without its value and an option given an empty value have
    // different faults: "--store" alone needs a value, while an empty one needs a folder.
    const Case cases[] = {
        {{"--verbose"}, "unknown option \"--verbose\""},
        {{"-x", "a.apns"}, "unknown option \"-x\""},
        {{"--time-budget"}, "--time-budget needs a value"},
        {{"--store"}, "--store needs a value"},
        {{"--store", ""}, "--store needs a folder"},
        {{"--time-budget", "0"},
         "--time-budget needs a number of seconds above 0 and at most 86400, not \"0\""},
    };
    for (const Case& c : cases) {
        ExtensionArguments arguments;
        std::string fault;
        EXPECT_FALSE(parse(c.arguments, &arguments, &fault));
        EXPECT_EQ(fault, c.fault);
    }
    // The whole text must be a finite number in range. "1s" has text after the number and " 1" a
    // space before it, "nan" and "inf" are words that C number parsing accepts, and 86400.5 is
    // just above the limit.
    for (const char* budget : {"-1", "abc", "1s", "", "nan", "inf", "86400.5", " 1"}) {
        // The parser takes char*, not const char*, so each argument is put in a string of its own
        // that can be written to.
        std::string texts[] = {"x", "--time-budget", budget};
        char* argv[] = {texts[0].data(), texts[1].data(), texts[2].data()};
        ExtensionArguments arguments;
        std::string fault;
        EXPECT_FALSE(parseExtensionArguments(3, argv, &arguments, &fault)) << budget;
    }
}

// --- Exit status ---

TEST(ExitStatusTest, APayloadFaultGoesBeforeAMissingServiceClassAndAnOutputFault) {
    struct Case {
        bool payloadFault;
        bool noServiceClass;
        bool outputFault;
        int status;
    };
    // A payload fault gives 2 whatever else was noted. A missing service class and an output fault
    // both give 1, alone or together, so the status does not tell them apart.
    const Case cases[] = {
        {false, false, false, 0}, {false, true, false, 1}, {false, false, true, 1},
        {false, true, true, 1},   {true, false, false, 2}, {true, true, true, 2},
    };
    for (const Case& c : cases) {
        ExitStatus status;
        if (c.payloadFault) status.notePayloadFault();
        if (c.noServiceClass) status.noteNoServiceClass();
        if (c.outputFault) status.noteOutputFault();
        EXPECT_EQ(status.value(), c.status) << c.payloadFault << c.noServiceClass << c.outputFault;
    }
    // Wrong usage shares the value 2 with a payload fault.
    EXPECT_EQ(ExitStatus::kUsageError, 2);
}

// --- One-shot events ---

TEST(OneShotEventTest, AWaitEndsWhenTheEventIsRaisedOrAtTheDeadline) {
    auto now = [] { return std::chrono::steady_clock::now(); };
    OneShotEvent event;
    EXPECT_FALSE(event.isRaised());
    // Nobody has raised the event yet, so this wait can end only at its deadline, 10 ms on, and
    // reports false.
    EXPECT_FALSE(event.waitUntil(now() + std::chrono::milliseconds(10)));

    std::thread raiser([&] { event.raise(); });
    // The thread may raise the event before or after this wait begins; both must give true. The 30
    // seconds only bound a failing run, since a raise ends the wait at once.
    EXPECT_TRUE(event.waitUntil(now() + std::chrono::seconds(30)));
    raiser.join();
    event.raise();  // a second raise changes nothing
    EXPECT_TRUE(event.isRaised());
    // The deadline is long past, yet the wait reports true: an event that has been raised counts
    // before the deadline does.
    EXPECT_TRUE(event.waitUntil(std::chrono::steady_clock::time_point::min()));
}

// --- Completion ---

Ref<UNNotificationRequest> makeRequest(const char* title) {
    // The title is how the tests recognise the original content later, and REQUEST-ID is the
    // identifier that they look for in the log lines.
    Ref<UNMutableNotificationContent> content = make<UNMutableNotificationContent>();
    content->setTitle(NSString::stringWithUTF8String(title));
    return UNNotificationRequest::requestWithIdentifier("REQUEST-ID"_ns, content->copy());
}

TEST(RequestCompletionTest, TheFirstCallCompletesWithTheContentAsItWasThenLaterCallsAreLogged) {
    auto completion = std::make_shared<RequestCompletion>(makeRequest("original"));
    UNNotificationContentHandler handler = completion->contentHandler();
    Ref<UNMutableNotificationContent> content = make<UNMutableNotificationContent>();
    content->setTitle("first"_ns);
    handler(content);
    // Edits the object that the handler already took. The delivered title must stay "first", so
    // completing has to take a copy and not keep a reference to the caller's object.
    content->setTitle("edited after"_ns);

    // The capture starts after the first call, so it holds only what the later calls log.
    CapturedStandardError log;
    handler(content);
    // Completing with the original content after a completion is silent and changes nothing. Only
    // the handler call above logs, hence the single line counted below.
    completion->completeWithOriginalContent();
    std::string logged = log.text();

    // The deadline is the present moment, so this asks whether the request is complete already,
    // without waiting for it.
    EXPECT_TRUE(completion->waitUntilCompleted(std::chrono::steady_clock::now()));
    EXPECT_EQ(completion->deliveredBy(), DeliveredBy::handler);
    EXPECT_EQ(completion->deliveredContent()->title()->string(), "first");
    EXPECT_NE(logged.find("Content handler of request REQUEST-ID called again; ignored"),
              std::string::npos)
        << logged;
    EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 1);
}

TEST(RequestCompletionTest, SaysWhoCompleted) {
    {
        auto completion = std::make_shared<RequestCompletion>(makeRequest("original"));
        EXPECT_FALSE(completion->waitUntilCompleted(std::chrono::steady_clock::now()));
        // From here on a call of the content handler is credited to the time-out. The same call
        // without this step is credited to the handler, as the last case shows.
        completion->beginTimeOut();
        completion->contentHandler()(make<UNMutableNotificationContent>());
        EXPECT_EQ(completion->deliveredBy(), DeliveredBy::timeOut);
    }
    {
        auto completion = std::make_shared<RequestCompletion>(makeRequest("original"));
        completion->beginTimeOut();
        // The original content is credited to the platform even when the time-out has begun.
        completion->completeWithOriginalContent();
        EXPECT_EQ(completion->deliveredBy(), DeliveredBy::platform);
        EXPECT_EQ(completion->deliveredContent()->title()->string(), "original");
    }
    {
        // No content: the original content is shown.
        auto completion = std::make_shared<RequestCompletion>(makeRequest("original"));
        // Keeps anything logged about the null content out of the test's own output; the text is
        // not checked.
        CapturedStandardError log;
        completion->contentHandler()(nullptr);
        EXPECT_EQ(completion->deliveredBy(), DeliveredBy::handler);
        EXPECT_EQ(completion->deliveredContent()->title()->string(), "original");
    }
    EXPECT_EQ(deliveredByName(DeliveredBy::handler), "handler");
    // This name also appears in the delivery record, as the value of "delivered_by".
    EXPECT_EQ(deliveredByName(DeliveredBy::timeOut), "time-out");
    EXPECT_EQ(deliveredByName(DeliveredBy::platform), "platform");
}

// The wait before the time-out entry ends with the intake's return, or with the completion
// when that comes first.
TEST(RequestCompletionTest, TheWaitForTheIntakeAlsoEndsWithTheCompletion) {
    // A deadline in the past turns each wait into a plain question about the state, so the test
    // needs no threads and no sleeping.
    const auto past = std::chrono::steady_clock::time_point::min();
    {
        auto completion = std::make_shared<RequestCompletion>(makeRequest("original"));
        EXPECT_FALSE(completion->waitUntilCompletedOrIntakeReturned(past));
        completion->intakeReturned();
        EXPECT_TRUE(completion->waitUntilCompletedOrIntakeReturned(past));
        // The intake's return ends only the combined wait. A service may keep the handler and call
        // it later, so the request itself is still open.
        EXPECT_FALSE(completion->waitUntilCompleted(past));
    }
    {
        auto completion = std::make_shared<RequestCompletion>(makeRequest("original"));
        // The intake has not returned here, and the combined wait ends all the same because the
        // request is complete.
        completion->completeWithOriginalContent();
        EXPECT_TRUE(completion->waitUntilCompletedOrIntakeReturned(past));
        EXPECT_TRUE(completion->waitUntilCompleted(past));
    }
}

}  // namespace

// --- The runner, with a service class of this test ---

OBJC_CLASS_DECLARE(CountingService);

namespace {
// Counts constructions from the start of the process and is not reset, so the runner test can
// expect exactly 2 after its two requests.
std::atomic<int> gServiceObjects{0};
std::atomic<bool> gIntakeOnCallingThread{false};
// Not atomic, so it has to be set before the runner starts an intake that reads it.
std::thread::id gCallingThread;
}  // namespace

// Completes each request at once, inside the intake, with the content it was given. That keeps the
// time-out out of play, and the test can look only at the number of objects and the thread of the
// call.
class CountingService : public UNNotificationServiceExtension {
    OBJC_CLASS_INTERFACE(CountingService);

public:
    CountingService() { ++gServiceObjects; }
    void didReceiveNotificationRequest(
        const Ref<UNNotificationRequest>& request,
        const UNNotificationContentHandler& contentHandler) override {
        if (std::this_thread::get_id() == gCallingThread) gIntakeOnCallingThread = true;
        contentHandler(request->content());
    }
};

// Registration makes the class known by its name; the tests get it through objc_getClass with that
// text, so the two must agree.
OBJC_REGISTERED_CLASS_IMPLEMENTATION(CountingService, UNNotificationServiceExtension, nullptr);

namespace {

TEST(RequestRunnerTest, EachRequestGetsANewServiceObjectOnAnotherThread) {
    gCallingThread = std::this_thread::get_id();
    // The first time is the budget of each request and the second the grace that an intake gets
    // after it. Neither should be reached here, as the intake delivers immediately.
    RequestRunner runner(objc_getClass("CountingService"), std::chrono::seconds(30),
                         std::chrono::seconds(1));
    for (const char* title : {"one", "two"}) {
        Delivery delivery = runner.run(makeRequest(title));
        EXPECT_EQ(delivery.deliveredBy, DeliveredBy::handler);
        EXPECT_EQ(delivery.content->title()->string(), title);
    }
    // Requests have been delivered by now, but finish is still asked for, so that the counters are
    // read after the runner's work has ended.
    EXPECT_TRUE(runner.finish(std::chrono::steady_clock::now() + std::chrono::seconds(30)));
    EXPECT_EQ(gServiceObjects, 2);
    EXPECT_FALSE(gIntakeOnCallingThread);
}

}  // namespace

// A service whose intake takes a while before it keeps the handler, and whose time-out entry notes
// whether the intake had returned by then and completes the request with what it kept.
OBJC_CLASS_DECLARE(SlowIntakeService);
// A service whose intake does not return until the test lets it go.
OBJC_CLASS_DECLARE(StuckIntakeService);

namespace {
std::atomic<bool> gIntakeHasReturned{false};
// Shared by SlowIntakeService and StuckIntakeService, so each test that reads it sets it to 0
// first.
std::atomic<int> gTimeOutCalls{0};
std::atomic<bool> gTimeOutAfterIntake{false};
// A promise can be fulfilled only once, so only one test can release the stuck intake, and only
// once in a process. It has to be defined before the shared future below, which is made from it.
std::promise<void> gLetTheIntakeGo;
std::shared_future<void> gTheIntakeMayGo = gLetTheIntakeGo.get_future().share();
}  // namespace

class SlowIntakeService : public UNNotificationServiceExtension {
    OBJC_CLASS_INTERFACE(SlowIntakeService);

public:
    void didReceiveNotificationRequest(
        const Ref<UNNotificationRequest>& request,
        const UNNotificationContentHandler& contentHandler) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Kept only after the sleep. A time-out entry called too early would find no handler,
        // could not complete the request, and the delivery would not be credited to the time-out.
        handler_ = contentHandler;
        content_ = request->content();
        // Set as the last step of the intake, so that the time-out entry sees true only if
        // everything before it is done.
        gIntakeHasReturned = true;
    }
    void serviceExtensionTimeWillExpire() override {
        ++gTimeOutCalls;
        // Records the order of the two calls as seen from inside the service, where the test can't
        // look directly.
        gTimeOutAfterIntake = gIntakeHasReturned.load();
        if (handler_) handler_(content_);
    }

private:
    // Written by the intake and read by the time-out entry with no lock between them. This relies
    // on the runner's rule that the two calls never overlap on one object.
    UNNotificationContentHandler handler_;
    Ref<UNNotificationContent> content_;
};

OBJC_REGISTERED_CLASS_IMPLEMENTATION(SlowIntakeService, UNNotificationServiceExtension, nullptr);

class StuckIntakeService : public UNNotificationServiceExtension {
    OBJC_CLASS_INTERFACE(StuckIntakeService);

public:
    void didReceiveNotificationRequest(const Ref<UNNotificationRequest>&,
                                       const UNNotificationContentHandler&) override {
        // Blocks without keeping or calling the handler, so nothing in the service can ever
        // complete the request.
        gTheIntakeMayGo.wait();
    }
    void serviceExtensionTimeWillExpire() override { ++gTimeOutCalls; }
};

OBJC_REGISTERED_CLASS_IMPLEMENTATION(StuckIntakeService, UNNotificationServiceExtension, nullptr);

namespace {

// With a budget that ends at once, the time-out entry still waits for the intake: the two never
// run at the same time on one service object.
TEST(RequestRunnerTest, TheTimeOutEntryIsCalledOnlyAfterTheIntakeHasReturned) {
    gTimeOutCalls = 0;
    // The budget of one nanosecond is over before the intake's 100 ms sleep ends, and the grace of
    // 30 seconds is far longer than that sleep. The intake therefore returns within the grace and
    // the time-out entry is called.
    RequestRunner runner(objc_getClass("SlowIntakeService"), std::chrono::nanoseconds(1),
                         std::chrono::seconds(30));
    CapturedStandardError log;
    Delivery delivery = runner.run(makeRequest("original"));
    std::string logged = log.text();
    // The handler is the same one that the intake received, but it is called after the time-out
    // began, so the delivery counts as the time-out's.
    EXPECT_EQ(delivery.deliveredBy, DeliveredBy::timeOut);
    EXPECT_EQ(delivery.content->title()->string(), "original");
    EXPECT_EQ(gTimeOutCalls, 1);
    EXPECT_TRUE(gTimeOutAfterIntake);
    EXPECT_NE(
        logged.find("Request REQUEST-ID ran out of time; calling serviceExtensionTimeWillExpire"),
        std::string::npos)
        << logged;
    EXPECT_TRUE(runner.finish(std::chrono::steady_clock::now() + std::chrono::seconds(30)));
}

// An intake that has not returned a grace after the budget gets no time-out call, then or later:
// the platform delivers the original content.
TEST(RequestRunnerTest, AnIntakeThatDoesNotReturnLeavesTheRequestToThePlatform) {
    gTimeOutCalls = 0;
    constexpr auto kGrace = std::chrono::milliseconds(200);
    // The grace of 200 ms runs out while the intake is still blocked, which leads to the
    // platform's delivery. It is kept short because the test has to sit through it.
    RequestRunner runner(objc_getClass("StuckIntakeService"), std::chrono::nanoseconds(1), kGrace);
    CapturedStandardError log;
    auto start = std::chrono::steady_clock::now();
    Delivery delivery = runner.run(makeRequest("original"));
    auto waited = std::chrono::steady_clock::now() - start;
    std::string logged = log.text();
    EXPECT_EQ(delivery.deliveredBy, DeliveredBy::platform);
    EXPECT_EQ(delivery.content->title()->string(), "original");
    // Shows that the runner gave the intake its full grace and did not give up as soon as the
    // budget was over.
    EXPECT_GE(waited, kGrace);
    EXPECT_NE(logged.find("Request REQUEST-ID did not return from didReceiveNotificationRequest in "
                          "time; delivering its original content"),
              std::string::npos)
        << logged;
    // One line only: the message about calling serviceExtensionTimeWillExpire must not appear as
    // well.
    EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 1);

    // The intake is still blocked on another thread. It has to be let go before finish, which is
    // expected to succeed within its deadline.
    gLetTheIntakeGo.set_value();
    EXPECT_TRUE(runner.finish(std::chrono::steady_clock::now() + std::chrono::seconds(30)));
    // Read after finish, so that a time-out call made late, once the intake had returned, would be
    // counted too.
    EXPECT_EQ(gTimeOutCalls, 0);
}

// --- Store and record ---

class AttachmentStoreTest : public testing::Test {
protected:
    ~AttachmentStoreTest() override {
        // The error is taken and dropped, because the form of remove_all without it can throw,
        // which a destructor must not do. This folder lies outside the test folder and needs its
        // own removal.
        std::error_code ignored;
        if (!otherFolder_.empty()) std::filesystem::remove_all(otherFolder_, ignored);
    }
    Ref<UNNotificationAttachment> attachmentFor(const std::string& path) {
        Ref<NSURL> url = NSURL::fileURLWithPath(NSString::stringWithUTF8String(path), false);
        // The identifier is the same for every attachment made here. The stored name follows the
        // file instead: small.png is stored under that name, although its identifier is image.png.
        return UNNotificationAttachment::attachmentWithIdentifier("image.png"_ns, url, nullptr,
                                                                  nullptr);
    }
    // A store on another file system than the test folder, where a file of the test folder can't
    // be linked and is copied: in /dev/shm, a memory file system on Linux. Empty when there is no
    // such file system.
    std::string otherFileSystemStore() {
        struct stat shm, here;
        // The same device number means that the test folder itself lies on that file system. Files
        // could then be linked, and the tests of copying would not test a copy, so they are
        // skipped.
        if (stat("/dev/shm", &shm) != 0 || stat(folder.path().c_str(), &here) != 0 ||
            shm.st_dev == here.st_dev) {
            return "";
        }
        // mkdtemp writes the chosen name over the X's, so this must be an array that can be
        // changed and not a pointer to the literal.
        char pattern[] = "/dev/shm/extension-store-XXXXXX";
        if (!mkdtemp(pattern)) return "";
        otherFolder_ = pattern;
        return otherFolder_;
    }
    static AttachmentStore storeAt(const std::string& path) {
        AttachmentStore store;
        std::string fault;
        // An EXPECT, since an ASSERT can't be used in a function that returns a value. After a
        // failure the caller goes on with a store that was not opened.
        EXPECT_TRUE(AttachmentStore::openAt(path, &store, &fault)) << fault;
        return store;
    }
    static long underlyingCode(const Ref<NSError>& error) {
        // The file system's own error number lies in an error nested under this key; 0 stands for
        // no nested error. The error passed in must not be null, so callers assert that first.
        auto underlying = ref_cast<NSError>(error->userInfo()->objectForKeyedSubscript(
            NSString::stringWithUTF8String(NSUnderlyingErrorKey)));
        return underlying ? underlying->code() : 0;
    }

    test::TemporaryFolder folder;

private:
    std::string otherFolder_;
};

TEST_F(AttachmentStoreTest, LinksEachFileUnderItsRequestAndLeavesTheOriginal) {
    AttachmentStore store;
    std::string fault;
    // Neither "store" nor "nested" exists yet; opening the store makes both levels.
    ASSERT_TRUE(AttachmentStore::openAt(folder.file("store/nested"), &store, &fault)) << fault;
    ASSERT_EQ(mkdir(folder.file("a").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(folder.file("b").c_str(), 0755), 0);
    std::string first = folder.write("a/image.png", "first");
    std::string second = folder.write("b/image.png", "second");

    Ref<NSError> error;
    Ref<NSURL> one = store.storeAttachment("R1", attachmentFor(first), &error);
    // Both files are called image.png and go to one request, so the second gets the name
    // 2-image.png and does not replace the first. The numbering is per request: under R2 the plain
    // name is free again.
    Ref<NSURL> two = store.storeAttachment("R1", attachmentFor(second), &error);
    Ref<NSURL> other = store.storeAttachment("R2", attachmentFor(first), &error);
    ASSERT_TRUE(one && two && other) << error->description();
    EXPECT_EQ(one->path()->string(), folder.file("store/nested/R1/image.png"));
    EXPECT_EQ(two->path()->string(), folder.file("store/nested/R1/2-image.png"));
    EXPECT_EQ(other->path()->string(), folder.file("store/nested/R2/image.png"));
    EXPECT_EQ(test::readFile(two->path()->string()), "second");

    struct stat original, stored;
    ASSERT_EQ(stat(first.c_str(), &original), 0);
    ASSERT_EQ(stat(one->path()->UTF8String(), &stored), 0);
    // Inode numbers can be compared because the store lies inside the test folder, on the same
    // file system.
    EXPECT_EQ(original.st_ino, stored.st_ino);  // a link, not a copy
    EXPECT_EQ(test::readFile(first), "first");
}

// The store takes the file that the attachment was made from: what lies at its name by the time
// of the store changes nothing. A file that is gone from its folder can't be linked, and is copied
// from the open file.
TEST_F(AttachmentStoreTest, StoresTheFileTheAttachmentWasMadeFromWhateverItsNameMeansLater) {
    struct Case {
        const char* name;
        // Runs between the making of the attachment and the store, and gets the image's path and
        // the path of a second file in the same folder.
        std::function<void(const std::string& path, const std::string& other)> change;
    };
    const Case cases[] = {
        {"renamed away",
         [](const std::string& path, const std::string&) {
             ASSERT_EQ(rename(path.c_str(), (path + ".old").c_str()), 0);
         }},
        {"replaced by another file",
         [](const std::string& path, const std::string& other) {
             ASSERT_EQ(rename(other.c_str(), path.c_str()), 0);
         }},
        {"replaced by a symbolic link to another file",
         [](const std::string& path, const std::string& other) {
             ASSERT_EQ(unlink(path.c_str()), 0);
             ASSERT_EQ(symlink(other.c_str(), path.c_str()), 0);
         }},
        {"replaced by a hard link to another file",
         [](const std::string& path, const std::string& other) {
             ASSERT_EQ(unlink(path.c_str()), 0);
             ASSERT_EQ(link(other.c_str(), path.c_str()), 0);
         }},
        {"removed",
         [](const std::string& path, const std::string&) { ASSERT_EQ(unlink(path.c_str()), 0); }},
    };
    AttachmentStore store = storeAt(folder.file("store"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case's position in the array, taken from its address, gives case-0 to case-4. This
        // needs the loop variable to be a reference into the array. The name serves as both the
        // source folder and the request, which keeps the cases apart in the shared store.
        std::string folderName = "case-" + std::to_string(&c - cases);
        folder.folder(folderName);
        std::string path = folder.write(folderName + "/image.png", "the image of the request");
        // Larger than an image may be, and another user's where the test can make it so.
        std::string other = folder.file(folderName + "/other.png");
        test::writeFile(other, "another file");
        // Lengthens the file to 11534336 bytes without writing them, so it takes up hardly any
        // space.
        ASSERT_EQ(truncate(other.c_str(), 11 * 1024 * 1024), 0);
        // Only root may give a file to another user; for anyone else the file stays the test's
        // own.
        if (geteuid() == 0) {
            ASSERT_EQ(chown(other.c_str(), 65534, 65534), 0);
        }

        Ref<UNNotificationAttachment> attachment = attachmentFor(path);
        ASSERT_TRUE(attachment);
        c.change(path, other);
        // An ASSERT that fails inside the case's function returns only from that function, so the
        // test has to ask whether to stop.
        if (testing::Test::HasFatalFailure()) return;
        Ref<NSError> error;
        Ref<NSURL> stored = store.storeAttachment(folderName, attachment, &error);
        ASSERT_TRUE(stored) << error->description();
        EXPECT_EQ(test::readFile(stored->path()->string()), "the image of the request");
    }
}

TEST_F(AttachmentStoreTest, ACopyIsNoMoreOpenToOthersThanItsSource) {
    std::string other = otherFileSystemStore();
    if (other.empty()) GTEST_SKIP() << "no second file system to copy to";
    AttachmentStore store = storeAt(other);
    // The mask can be read only by setting a new one, so it is set to 0 for a moment and put
    // straight back.
    mode_t mask = umask(0);
    umask(mask);
    const mode_t modes[] = {0600, 0640, 0644, 0400, 0755, 0666, 04755, 02750, 01777};
    for (mode_t mode : modes) {
        std::ostringstream octal;
        octal << std::oct << mode;
        SCOPED_TRACE("mode " + octal.str());
        // The number is written in decimal, so mode 0600 gives the request R384. Each mode gets a
        // request of its own, and with it a folder and file name that are not taken.
        std::string request = std::string("R").append(std::to_string(mode));
        std::string source = folder.write(request + ".png", "bytes");
        // The mode is set after the bytes are written, since a file of mode 0400 could not be
        // opened for writing by an ordinary user.
        ASSERT_EQ(chmod(source.c_str(), mode), 0);
        Ref<NSError> error;
        Ref<NSURL> stored = store.storeAttachment(request, attachmentFor(source), &error);
        ASSERT_TRUE(stored) << error->description();
        EXPECT_EQ(test::readFile(stored->path()->string()), "bytes");
        struct stat copy;
        ASSERT_EQ(stat(stored->path()->UTF8String(), &copy), 0);
        // The copy gets the source's permission bits less the mask. With a mask of 022, 0666
        // becomes 0644 and 0640 stays. The left side keeps the bits above 0777 and the right side
        // drops them, so a source of 04755 must give a copy without set-user-ID.
        EXPECT_EQ(copy.st_mode & 07777, mode & 0777 & ~mask);
    }
}

// A store that fails leaves nothing of the failed step: not the file, and not the request's
// folder when the step made it, but what an earlier attachment of the request stored stays. The
// store is full: a file size limit that the small file fits and the large one does not.
TEST_F(AttachmentStoreTest, AFailedStoreLeavesNothingBehind) {
    std::string other = otherFileSystemStore();
    // A link writes no bytes and would succeed under any size limit. Only a store on another file
    // system has to copy, and so can fail half-way.
    if (other.empty()) GTEST_SKIP() << "no second file system to copy to";
    AttachmentStore store = storeAt(other);
    Ref<UNNotificationAttachment> small = attachmentFor(folder.write("small.png", "small"));
    // Both source files are written before the limit is lowered, as the large one, at 100000
    // bytes, would not fit under it either.
    Ref<UNNotificationAttachment> large =
        attachmentFor(folder.write("large.png", std::string(100000, 'x')));
    ASSERT_TRUE(small && large);

    struct Case {
        const char* request;
        std::vector<Ref<UNNotificationAttachment>> stored;
        // The file names expected in the request's folder after the failure; an empty list means
        // that the folder itself must be gone.
        std::vector<std::string> left;
    };
    const Case cases[] = {
        {"first", {}, {}},
        {"after-an-earlier-one", {small}, {"small.png"}},
    };
    struct rlimit unlimited;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &unlimited), 0);
    // By default this signal ends a process that writes past the limit. Ignored, it leaves the
    // write to fail with EFBIG, which the store can then report.
    auto previous = signal(SIGXFSZ, SIG_IGN);
    struct rlimit full = unlimited;
    // Only the soft limit is lowered. A process may raise it again up to the hard limit without
    // special rights, which lets the end of the test put it back.
    full.rlim_cur = 50000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        Ref<NSError> error;
        for (const auto& attachment : c.stored) {
            EXPECT_TRUE(store.storeAttachment(c.request, attachment, &error));
        }
        EXPECT_FALSE(store.storeAttachment(c.request, large, &error));
        ASSERT_TRUE(error);
        // The outer error says that space ran out, while the nested one keeps the exact cause,
        // EFBIG.
        EXPECT_EQ(error->code(), NSFileWriteOutOfSpaceError);
        EXPECT_EQ(underlyingCode(error), EFBIG);
        std::vector<std::string> left;
        // In the first case the folder does not exist. With an error code to fill, the iterator is
        // then simply empty and does not throw.
        std::error_code missing;
        for (const auto& entry :
             std::filesystem::directory_iterator(other + "/" + c.request, missing)) {
            left.push_back(entry.path().filename());
        }
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(std::filesystem::exists(other + "/" + c.request), !c.left.empty());
    }
    setrlimit(RLIMIT_FSIZE, &unlimited);
    signal(SIGXFSZ, previous);
}

TEST_F(AttachmentStoreTest, FailsWithAnErrorForAnAttachmentWithoutAFileAndAStoreThatIsAFile) {
    AttachmentStore store = storeAt(folder.file("store"));
    // Built directly and not through attachmentFor, so the attachment has no open file even though
    // its URL names one that exists. The store must fail with EBADF rather than fall back to the
    // path.
    Ref<UNNotificationAttachment> withoutFile = make<UNNotificationAttachment>(
        "image.png"_ns,
        NSURL::fileURLWithPath(NSString::stringWithUTF8String(folder.write("image.png", "x")),
                               false),
        "public.png"_ns);
    Ref<NSError> error;
    EXPECT_FALSE(store.storeAttachment("R", withoutFile, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain()->string(), NSCocoaErrorDomain);
    EXPECT_EQ(underlyingCode(error), EBADF);
    // The failure must not leave an empty request folder either.
    EXPECT_FALSE(std::filesystem::exists(folder.file("store/R")));

    std::string fault;
    EXPECT_FALSE(AttachmentStore::openAt(folder.write("file", "x"), &store, &fault));
    EXPECT_NE(fault.find("Not a directory"), std::string::npos) << fault;
}

// --- The temporary folder's lock ---

// Whether another open file of the path could take the lock now.
bool lockableByAnother(const std::string& path) {
    // A lock of flock belongs to the open file, not the process, so a second open in this same
    // process does compete with the holder. O_NONBLOCK matters for the fifo, where opening for
    // reading would otherwise wait for a writer.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // A path that can't be opened counts as not lockable, so a true result also shows that the
    // path exists.
    if (fd < 0) return false;
    bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
    // Closing gives the lock up again, so asking does not change the answer for the next caller.
    close(fd);
    return free;
}

TEST(TemporaryDirectoryLockTest, HoldsWhateverIsThereAndMakesAMissingFolder) {
    test::TemporaryFolder folder;
    folder.folder("folder");
    ASSERT_EQ(chmod(folder.folder("read-only").c_str(), 0555), 0);
    folder.write("file", "not a folder");
    ASSERT_EQ(mkfifo(folder.file("fifo").c_str(), 0600), 0);
    // In the last name neither level exists. The lock works for the other kinds because it needs
    // only an open file, not a folder or the right to write to it.
    for (const char* name : {"folder", "read-only", "file", "fifo", "missing/nested"}) {
        SCOPED_TRACE(name);
        std::string path = folder.file(name);
        CapturedStandardError log;
        {
            // As NSTemporaryDirectory gives it: with a slash at the end.
            TemporaryDirectoryLock lock(path + "/");
            // A regular file named with a slash at its end can't be opened, so holding "file/"
            // shows that the slash is taken off first.
            EXPECT_TRUE(lock.isHeld());
            EXPECT_FALSE(lockableByAnother(path));
        }
        // The lock object is gone with its block, and the lock with it.
        EXPECT_TRUE(lockableByAnother(path));
        EXPECT_EQ(log.text(), "");
    }
    struct stat made;
    ASSERT_EQ(stat(folder.file("missing/nested").c_str(), &made), 0);
    EXPECT_TRUE(S_ISDIR(made.st_mode));
    // The folder that was made is open to its owner alone, and has no special bits set.
    EXPECT_EQ(made.st_mode & 07777, 0700u);
}

TEST(TemporaryDirectoryLockTest, APathThatCantBeMadeIsLoggedAndNotHeld) {
    test::TemporaryFolder folder;
    // A regular file stands where a folder is needed, so "tmp" can't be made below it. The log
    // shows the path as it was given, with its closing slash.
    std::string path = folder.write("file", "not a folder") + "/tmp/";
    CapturedStandardError log;
    TemporaryDirectoryLock lock(path);
    EXPECT_FALSE(lock.isHeld());
    std::string logged = log.text();
    EXPECT_NE(logged.find("Cannot lock the temporary folder " + path +
                          ": Not a directory; going on without the lock"),
              std::string::npos)
        << logged;
    EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 1);
}

TEST(DeliveryRecordTest, IsOneJSONLineInTheDocumentedForm) {
    Ref<UNMutableNotificationContent> content = make<UNMutableNotificationContent>();
    content->setTitle("T \"1\""_ns);
    content->setBody("B"_ns);
    NSDictionary::Entries payload;
    // The user info ends up inside the record as nested JSON, not as quoted text.
    payload["aps"] = NSDictionary::dictionary();
    content->setUserInfo(make<NSDictionary>(std::move(payload)));
    Ref<UNNotificationAttachment> attachment = make<UNNotificationAttachment>(
        "image.png"_ns, NSURL::fileURLWithPath("/tmp/image.png"_ns, false), "public.png"_ns);
    // The attachment's own URL points into /tmp, but the record must show the URL of the stored
    // file paired with it. The subtitle was never set and appears as empty text. Keys keep the
    // order shown here, unlike the sorted keys of JSONTextWithObject.
    std::string line = deliveryRecordLine(
        {"ID"_ns,
         DeliveredBy::timeOut,
         content,
         {{attachment, NSURL::fileURLWithPath("/store/ID/image.png"_ns, false)}}});
    EXPECT_EQ(
        line,
        R"({"identifier": "ID", "delivered_by": "time-out", "content": {"title": "T \"1\"", )"
        R"("subtitle": "", "body": "B", "userInfo": {"aps": {}}, "attachments": [{"identifier": )"
        R"("image.png", "url": "file:///store/ID/image.png", "type": "public.png"}]}})"
        "\n");
}

// --- Termination signals ---

// A signal that comes while a record is owed ends the process only once the record is written,
// and by the signal; from then on no record is begun. One never paid holds the end for the grace
// alone. A signal that the process was started with ignored stays ignored.
TEST(TerminationSignalsTest, EndTheProcessByTheSignalOnceTheOwedRecordIsWritten) {
    struct Case {
        int signal;
        bool ignoredAtStart;
        bool paid;
        std::string output;
    };
    const Case cases[] = {
        {SIGTERM, false, true, "no new record\nthe owed record\n"},
        {SIGINT, false, true, "no new record\nthe owed record\n"},
        {SIGTERM, false, false, "no new record\n"},
        {SIGINT, true, true, "still running\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.ignoredAtStart ? ", ignored" : "") +
                     (c.paid ? "" : ", never paid"));
        // Signals are taken over for a whole process, so each case runs in a child of its own.
        test::ProcessResult end = test::runInChild([&] {
            // Writes straight to the descriptor. The child is ended by a signal, and text waiting
            // in a stream's buffer would be lost with it.
            auto say = [](const std::string& text) {
                (void)!write(STDOUT_FILENO, text.data(), text.size());
            };
            // Has to come before takeOver, which must find the signal already ignored in order to
            // leave it so.
            if (c.ignoredAtStart) std::signal(c.signal, SIG_IGN);
            TerminationSignals& signals = TerminationSignals::shared();
            // A paid record is written well within 30 seconds, so the grace plays no part there.
            // Where nothing is paid, the grace is what ends the child, after 200 ms.
            signals.takeOver(c.paid ? std::chrono::seconds(30) : std::chrono::milliseconds(200));
            // Held while the signal comes in, which is what keeps the process alive long enough to
            // print the lines below.
            TerminationSignals::OwedRecord owed = signals.oweRecord();
            kill(getpid(), c.signal);
            // An ignored signal does nothing: a tenth of a second shows it.
            for (int waited = 0; waited < (c.ignoredAtStart ? 100 : 5000); ++waited) {
                // The result is false once the signal has been taken. Until then the call owes one
                // more record, but that temporary object is gone by the end of the condition and
                // so holds nothing up. At 1 ms a round, the loop gives up after about 5 seconds.
                if (!signals.oweRecord()) {
                    say("no new record\n");
                    break;
                }
                usleep(1000);
            }
            if (c.ignoredAtStart) {
                say("still running\n");
                return 0;
            }
            if (!c.paid) {
                // The record stays owed for ever. The loop is needed because pause returns after a
                // handled signal, and only the signal at the end of the grace may end the child.
                for (;;) pause();
            }
            say("the owed record\n");
            // Assigning an empty object pays the record. It comes after the line is written, since
            // the process may be ended at any moment from here on.
            owed = TerminationSignals::OwedRecord();
            for (;;) pause();
        });
        EXPECT_EQ(end.standardOutput, c.output) << end.describe();
        if (c.ignoredAtStart) {
            EXPECT_TRUE(end.exitedWith(0)) << end.describe();
        } else {
            // The parent must see a death by that very signal, not an ordinary exit with some
            // status.
            EXPECT_EQ(end.terminatingSignal, c.signal) << end.describe();
        }
    }
}

}  // namespace
