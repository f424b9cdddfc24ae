/*
 * Exercises strings, collections, errors, log formatting and URLs in memory, comparing the text or
 * objects that come back with literals. Logging is tested at two levels: NSLogFormat and
 * NSLogEscape are called directly for their result, and whole log calls are read back from
 * captured stderr, where loggedMessage cuts off the varying prefix. Several tests walk a local
 * table and attach the row's text or name to a failure. Null arguments are passed on purpose,
 * because those calls must accept them and give a defined answer.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/NSArray.h"
#include "foundation/NSDictionary.h"
#include "foundation/NSError.h"
#include "foundation/NSLog.h"
#include "foundation/NSNull.h"
#include "foundation/NSNumber.h"
#include "foundation/NSString.h"

namespace {

TEST(NSStringTest, AppendingIsPlainConcatenation) {
    EXPECT_EQ(("/app/"_ns)->stringByAppendingString("/Frameworks"_ns)->string(),
              "/app//Frameworks");
    EXPECT_EQ(("a"_ns)->stringByAppendingString(nullptr)->string(), "a");
    EXPECT_TRUE(("a"_ns)->isEqualToString("a"_ns));
    EXPECT_FALSE(("a"_ns)->isEqualToString(nullptr));
}

TEST(NSDictionaryTest, LookUpIsExactAndNoKeyFindsNothing) {
    Ref<NSMutableDictionary> dictionary = make<NSMutableDictionary>();
    dictionary->setObject("v"_ns, "ab"_ns);
    EXPECT_TRUE(dictionary->objectForKeyedSubscript("ab"_ns));
    EXPECT_FALSE(dictionary->objectForKeyedSubscript("AB"_ns));
    EXPECT_FALSE(dictionary->objectForKeyedSubscript(nullptr));
    // Storing null under a key takes the entry out, so the count falls from 1 back to 0.
    dictionary->setObject(nullptr, "ab"_ns);
    EXPECT_EQ(dictionary->count(), 0u);
}

TEST(NSArrayTest, ArrayWithObjectsTakesCountObjects) {
    // Three objects are at hand but the count passed is 2, so the null object must stay out, and
    // index 2, just past the end, gives an empty reference.
    Ref<NSObject> objects[] = {"a"_ns, NSNumber::numberWithLongLong(2), NSNull::null()};
    Ref<NSArray> array = NSArray::arrayWithObjects(objects, 2);
    ASSERT_EQ(array->count(), 2u);
    EXPECT_TRUE(array->objectAtIndex(0) == objects[0]);
    EXPECT_FALSE(array->objectAtIndex(2));
    EXPECT_EQ(array->description(), "(a, 2)");
}

TEST(NSErrorTest, DescribesItselfInThePlatformsForm) {
    Ref<NSError> error =
        NSError::errorWithDomain("NSURLErrorDomain", -1004, "Could not connect to the server.");
    EXPECT_EQ(error->localizedDescription()->string(), "Could not connect to the server.");
    EXPECT_EQ(error->description(),
              "Error Domain=NSURLErrorDomain Code=-1004 \"Could not connect to the server.\"");
    // With a null description the sentence is built from the domain and the code instead.
    Ref<NSError> bare = NSError::errorWithDomain("NSPOSIXErrorDomain"_ns, 2, nullptr);
    EXPECT_EQ(bare->localizedDescription()->string(),
              "The operation couldn\u2019t be completed. (NSPOSIXErrorDomain error 2.)");
}

TEST(NSLogTest, FormatsObjectsTextsAndNumbers) {
    struct Case {
        std::string format;
        std::vector<NSLogArgument> arguments;
        std::string message;
    };
    Ref<NSString> text = "image.png"_ns;
    // A null object prints (null), while a placeholder with no argument left, or with one of the
    // wrong kind such as a number for %s, prints (?). In the third row %5.1f pads 99.5 to five
    // characters, which together with the format's own space makes the two spaces after "done".
    const Case cases[] = {
        {"Failed: %@", {static_cast<const NSObject*>(text.get())}, "Failed: image.png"},
        {"Failed: %@", {static_cast<const NSObject*>(nullptr)}, "Failed: (null)"},
        {"%d of %lu, %s %5.1f%%",
         {std::int64_t{3}, std::uint64_t{4}, "done", 99.5},
         "3 of 4, done  99.5%"},
        {"%@ and %@", {static_cast<const NSObject*>(nullptr)}, "(null) and (?)"},
        {"%s", {std::int64_t{1}}, "(?)"},
        {"trailing %", {}, "trailing %"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NSLogFormat(c.format, c.arguments), c.message) << c.format;
    }
}

TEST(NSLogTest, WritesOneLineWithTheProcessPrefix) {
    testing::internal::CaptureStderr();
    Ref<NSError> error = NSError::errorWithDomain("D", 1, "broken");
    NSLog("Failed to save file: %@"_ns, error);
    std::string line = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(line.ends_with(" Failed to save file: Error Domain=D Code=1 \"broken\"\n")) << line;
    EXPECT_NE(line.find(std::string(program_invocation_short_name) + "["), std::string::npos);
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
}

// The message of the one line that an NSLog call writes: the line after its
// "date time process[pid:tid] " prefix, without the line feed.
std::string loggedMessage(const char* format, const std::vector<NSLogArgument>& arguments) {
    testing::internal::CaptureStderr();
    NSLogv(NSString::stringWithUTF8String(format), arguments);
    std::string line = testing::internal::GetCapturedStderr();
    // The search for "] " starts at the process name and takes the first match, so brackets in the
    // message are not mistaken for the end of the prefix. If the name is absent, process is npos
    // and the second search finds nothing either.
    std::size_t process = line.find(std::string(program_invocation_short_name) + "[");
    std::size_t start = line.find("] ", process);
    if (process == std::string::npos || start == std::string::npos || !line.ends_with('\n') ||
        std::count(line.begin(), line.end(), '\n') != 1) {
        return "(not one log line: " + line + ")";
    }
    // Skips the two characters of "] " and drops the line feed: for "x[1:1] hi\n" the size is 10
    // and start is 5, so 2 characters are taken from position 7, giving "hi".
    return line.substr(start + 2, line.size() - start - 3);
}

TEST(NSLogTest, WritesEveryArgumentWholeWhateverItsLength) {
    const std::string large(100000, 'x');
    const std::string path = "/" + std::string(600, 'p') + "/EngineFramework";
    struct Case {
        const char* format;
        std::vector<NSLogArgument> arguments;
        std::string message;
    };
    const Case cases[] = {
        {"%s", {large.c_str()}, large},
        {"[%s] and [%s]", {large.c_str(), path.c_str()}, "[" + large + "] and [" + path + "]"},
        {"Error loading %s: %s: undefined symbol",
         {path.c_str(), path.c_str()},
         "Error loading " + path + ": " + path + ": undefined symbol"},
        {"%-600s|", {"left"}, "left" + std::string(596, ' ') + "|"},
        {"%600d", {std::int64_t{7}}, std::string(599, ' ') + "7"},
        {"%.3s", {"precision"}, "pre"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        std::string message = loggedMessage(c.format, c.arguments);
        // The sizes are compared first so that a cut message shows by how much, and the texts
        // through EXPECT_TRUE with 200 bytes printed, so that a failure does not dump 100000
        // characters.
        EXPECT_EQ(message.size(), c.message.size());
        EXPECT_TRUE(message == c.message) << message.substr(0, 200);
    }
}

TEST(NSLogTest, EscapesWhatIsNotPrintableUTF8AndKeepsTheRest) {
    struct Case {
        const char* name;
        std::string text;
        std::string written;
    };
    const Case cases[] = {
        {"invalid byte", "a\xff!", "a\\xff!"},
        {"terminal colour", "\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
        {"lone continuation byte", "a\x80!", "a\\x80!"},
        {"truncated sequence at the end", "end\xe2\x80", "end\\xe2\\x80"},
        {"truncated sequence before text", "\xf0\x9f\x98z", "\\xf0\\x9f\\x98z"},
        {"C1 control", "a\xc2\x85!\xc2\x9b!", "a\\u{85}!\\u{9b}!"},
        {"first and last C1", "\xc2\x80\xc2\x9f", "\\u{80}\\u{9f}"},
        {"line breaks and tab", "one\ntwo\r\tthree", "one\\ntwo\\r\\tthree"},
        {"other C0 and DEL", "\x01\x07\x7f", "\\x01\\x07\\x7f"},
        {"overlong form", "\xc0\xaf\xe0\x80\xaf", "\\xc0\\xaf\\xe0\\x80\\xaf"},
        {"surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"past U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"valid text", "Caf\xc3\xa9 \xe2\x80\x9cquoted\xe2\x80\x9d \xf0\x9f\x98\x80",
         "Caf\xc3\xa9 \xe2\x80\x9cquoted\xe2\x80\x9d \xf0\x9f\x98\x80"},
        {"no-break space and U+10FFFF", "\xc2\xa0\xf4\x8f\xbf\xbf", "\xc2\xa0\xf4\x8f\xbf\xbf"},
        {"printable ASCII", " ~a\\x41{}", " ~a\\x41{}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NSLogEscape(c.text), c.written);
        EXPECT_EQ(loggedMessage("%s", {c.text.c_str()}), c.written);
        // The format's own text is escaped as its arguments are.
        EXPECT_EQ(loggedMessage(("<" + c.text + ">").c_str(), {}), "<" + c.written + ">");
    }
    // The length is given because a view made from the bare literal would end at its zero byte.
    // The %s route above cannot carry this case, as a C string ends there too.
    EXPECT_EQ(NSLogEscape(std::string_view("a\0b", 3)), "a\\x00b");
}

}  // namespace

#include "foundation/NSURL.h"

namespace {

TEST(NSURLTest, URLWithStringTakesOnlyWhatIsAURL) {
    struct Case {
        const char* text;
        bool valid;
        const char* scheme;
        const char* host;
        const char* path;
    };
    // In valid rows absoluteString must return the text unchanged, while the parts are processed:
    // the scheme becomes lower case, the host keeps its case and %20 in the path becomes a space.
    // A relative path is valid with an empty scheme and host; a raw space, a bad escape, a second
    // # or a non-ASCII host byte is refused.
    const Case cases[] = {
        {"http://127.0.0.1:8080/img/a.png?x=1#f", true, "http", "127.0.0.1", "/img/a.png"},
        {"HTTPS://Example.test/a%20b.png", true, "https", "Example.test", "/a b.png"},
        {"file:///tmp/image.png", true, "file", "", "/tmp/image.png"},
        {"relative/path.png", true, "", "", "relative/path.png"},
        {"", false, "", "", ""},
        {"http://host/a b.png", false, "", "", ""},
        {"http://host/%zz", false, "", "", ""},
        {"http://host/a#b#c", false, "", "", ""},
        {"http://h\xc3\xa9/", false, "", "", ""},
    };
    for (const Case& c : cases) {
        Ref<NSURL> url = NSURL::URLWithString(NSString::stringWithUTF8String(c.text));
        ASSERT_EQ(bool(url), c.valid) << c.text;
        if (!url) continue;
        EXPECT_EQ(url->absoluteString()->string(), c.text);
        EXPECT_EQ(url->scheme(), c.scheme) << c.text;
        EXPECT_EQ(url->host(), c.host) << c.text;
        EXPECT_EQ(url->path()->string(), c.path) << c.text;
    }
    EXPECT_FALSE(NSURL::URLWithString(nullptr));
}

TEST(NSURLTest, FileURLsAndPathComponents) {
    // The true argument marks a directory, which adds the trailing slash to the URL and encodes
    // the space as %20. path() undoes both, and appending a component below reuses that slash
    // rather than adding another.
    Ref<NSURL> directory = NSURL::fileURLWithPath("/tmp/my dir"_ns, true);
    EXPECT_EQ(directory->absoluteString()->string(), "file:///tmp/my%20dir/");
    EXPECT_TRUE(directory->isFileURL());
    EXPECT_TRUE(directory->hasDirectoryPath());
    EXPECT_EQ(directory->path()->string(), "/tmp/my dir");

    Ref<NSURL> file = directory->URLByAppendingPathComponent("image.png"_ns);
    EXPECT_EQ(file->absoluteString()->string(), "file:///tmp/my%20dir/image.png");
    EXPECT_EQ(file->path()->string(), "/tmp/my dir/image.png");
    EXPECT_EQ(file->lastPathComponent()->string(), "image.png");
    EXPECT_EQ(file->pathExtension(), "png");
    // A directory path given without its slash gets one, and only one.
    EXPECT_EQ(NSURL::fileURLWithPath("/tmp/"_ns, true)->absoluteString()->string(), "file:///tmp/");
    EXPECT_FALSE(NSURL::fileURLWithPath(""_ns, false));
}

}  // namespace
