// The fault and bad-input suite: the assembled TovrelNotificationTarget, run as a process as the
// platform runs it, against a local HTTP server on 127.0.0.1. One fixture and one table: each row
// says how the server answers, which payloads the process gets (and with which arguments), what is
// changed in its environment, and what must come of it. Every row is checked for the same things:
//
// - the process ended by itself with the row's exit status: not by a signal, not killed on a
//   time-out;
// - exactly one complete JSON line per accepted payload, in order, delivered by whom the row says,
//   with the payload's title and user info kept, and with or without the image as its attachment;
//   no line for a refused payload;
// - the log shows the road each payload took, line by line;
// - TMPDIR holds no temporary file (".image.png.XXXXXX") and no partial image: image.png is there
//   only where the row says, byte for byte what a successful download writes;
// - the --store folder holds only the complete files of the attachments that were delivered, and
//   no empty folder;
// - the server got the requests the row says (none for a refused payload).
//
// All traffic goes to 127.0.0.1: every URL names that address, and no proxy is used.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/HttpServer.h"
#include "support/PictureBytes.h"
#include "support/Process.h"
#include "support/TemporaryFolder.h"

namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

const std::string kExtension = std::string(APPEX_DIR) + "/TovrelNotificationTarget";
const std::string kProgram = "TovrelNotificationTarget";
constexpr std::size_t kMiB = 1024 * 1024;
// The payload limit of the push service, which the platform applies to payload files.
constexpr std::size_t kPayloadLimit = 4096;
// Unset for every process: the requests go to 127.0.0.1 itself, through no proxy.
const std::vector<std::string> kProxyVariables = {"http_proxy",  "HTTP_PROXY", "https_proxy",
                                                  "HTTPS_PROXY", "all_proxy",  "ALL_PROXY"};

// --- Images ---

// Bytes that rows name: made on first use, so that a row process makes only its own.
using Bytes = const std::string& (*)();

const std::string& image() {
    static const std::string bytes = test::pictureBytes(100000);
    return bytes;
}
const std::string& smallImage() {
    static const std::string bytes = test::pictureBytes(20000);
    return bytes;
}
// The largest image an attachment may be, and one over the limit.
const std::string& tenMiBImage() {
    static const std::string bytes = test::pictureBytes(10 * kMiB);
    return bytes;
}
const std::string& elevenMiBImage() {
    static const std::string bytes = test::pictureBytes(11 * kMiB);
    return bytes;
}
const std::string& noBytes() {
    static const std::string bytes;
    return bytes;
}
// A local file that a payload names by a file: URL.
const std::string& localFile() {
    static const std::string bytes = "a local file, not from the server\n";
    return bytes;
}

// A file size limit between the small image and the image: the small one can be written, the
// other one can't.
constexpr std::size_t kFullDisk = 50000;

// A body of zeros without end, as it is or gzip-compressed (Transfer-Encoding: gzip, chunked).
test::HttpReply endlessZeros(bool gzip) {
    test::HttpReply reply;
    reply.body = std::string(64 * 1024, '\0');
    reply.endless = true;
    reply.gzip = gzip;
    return reply;
}

// --- Payloads ---

// Addresses that payload texts are made with: "{server}" is the HTTP server, "{closed}" a port on
// 127.0.0.1 with nothing listening, "{folder}" the row's folder (for file: URLs).
struct Places {
    std::string server;
    std::string closed;
    std::string folder;
};

std::string expand(std::string text, const Places& places) {
    for (const auto& [name, value] :
         {std::pair<std::string, std::string>{"{server}", places.server},
          {"{closed}", places.closed},
          {"{folder}", places.folder}}) {
        for (std::size_t at; (at = text.find(name)) != std::string::npos;) {
            text.replace(at, name.size(), value);
        }
    }
    return text;
}

using PayloadText = std::function<std::string(const Places&)>;

const std::string kTitle = "A new season begins";

// A payload that takes the attachment path: a title and a body, mutable content, and the image's
// URL at "ab" → "att" → "url"; `extra` goes into the top object.
std::string attachmentPayload(const std::string& url, const std::string& extra = "") {
    return R"({"aps": {"alert": {"title": ")" + kTitle +
           R"(", "body": "Your crew is waiting."}, "mutable-content": 1}, "ab": {"att": {"url": ")" +
           url + R"("}})" + extra + "}";
}

PayloadText withURL(std::string url, std::string extra = "") {
    return [=](const Places& places) { return attachmentPayload(expand(url, places), extra); };
}

PayloadText literal(std::string text) {
    return [=](const Places& places) { return expand(text, places); };
}

// The attachment payload with blanks in its body text, `size` bytes long.
PayloadText ofSize(std::string url, std::size_t size) {
    return [=](const Places& places) {
        std::string text = attachmentPayload(expand(url, places), R"(, "pad": "")");
        text.insert(text.size() - 2, size - text.size(), ' ');
        return text;
    };
}

// The attachment payload with an array nested as deep as the payload limit allows:
// "deep": [[[ … ]]], the whole payload `size` bytes long.
PayloadText nestedToSize(std::string url, std::size_t size) {
    return [=](const Places& places) {
        std::string head = attachmentPayload(expand(url, places), R"(, "deep": )");
        head.pop_back();  // the closing brace comes after the array
        if ((size - head.size() - 1) % 2 != 0) head += ' ';
        std::size_t depth = (size - head.size() - 1) / 2;
        return head + std::string(depth, '[') + std::string(depth, ']') + "}";
    };
}

// --- The table ---

// Who delivers a payload: the three roads of the platform, or no one (a payload that is refused
// makes no request: no record, exit status 2).
enum class Delivery { handler, timeOut, platform, refused };

std::string deliveredByName(Delivery delivery) {
    switch (delivery) {
        case Delivery::handler:
            return "handler";
        case Delivery::timeOut:
            return "time-out";
        case Delivery::platform:
            return "platform";
        case Delivery::refused:
            break;
    }
    return "(refused)";
}

struct Payload {
    // The payload file's text; none: the file is not there.
    PayloadText text;
    Delivery delivery;
    // The bytes of the one attachment it is delivered with; none: delivered without attachment.
    Bytes attachment = nullptr;
    // The log lines of this payload, in order ("*" stands for any text); for a refused payload,
    // the fault that follows "TovrelNotificationTarget: <file>: ".
    std::vector<std::string> log{};
};

// What the process's temporary directory (TMPDIR) is.
enum class TemporaryDirectory {
    folder,    // an empty folder
    file,      // a file in its place
    readOnly,  // a folder without write permission (root passes that check: as root the process
               // runs as an unprivileged user, through setpriv)
};

struct Row {
    std::string name{};
    // How the server answers; nothing set: 404 with an empty body for every path.
    std::function<void(test::HttpServer&)> serve{};
    std::vector<Payload> payloads{};
    // Arguments before "--store <folder>" and the payload files, and after them.
    std::vector<std::string> options{};
    std::vector<std::string> trailing{};
    TemporaryDirectory temporaryDirectory = TemporaryDirectory::folder;
    // A file size limit (RLIMIT_FSIZE, through prlimit) for the process alone.
    std::optional<std::size_t> fileSizeLimit{};
    // The process's umask, when it is to be other than this one's (as root the process then runs
    // as an unprivileged user, through setpriv, so that permissions count).
    std::optional<mode_t> umask{};
    int exitStatus = 0;
    // What TMPDIR/image.png holds at the end; none: there is no such file.
    Bytes image = nullptr;
    // Log lines after every payload's, and whether the usage text ends the log.
    std::vector<std::string> finalLog{};
    bool usage = false;
    // Path → how many requests the server got for it.
    std::vector<std::pair<std::string, int>> requests{};
};

void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

const std::string kLoadFailed = "[TovrelNotificationService] Failed to load image data: ";
const std::string kSaveFailed = "[TovrelNotificationService] Failed to save attachment";
const std::string kRanOutOfTime =
    "Request * ran out of time; calling serviceExtensionTimeWillExpire";

std::vector<Row> rows() {
    const std::string kImageURL = "{server}/image.png";
    // A payload that is refused still names an address, which must see no request.
    const std::string kRefusedURL = "{server}/refused.png";
    const Payload deliveredWithImage{withURL(kImageURL), Delivery::handler, image};
    auto serveImage = [](test::HttpServer& server) { server.serve("/image.png", image()); };

    return {
        // --- How the server answers ---
        {.name = "NotFound",
         .serve = [](test::HttpServer& s) { s.serveStatus("/image.png", 404); },
         .payloads = {{withURL(kImageURL),
                       Delivery::handler,
                       nullptr,
                       {kLoadFailed + "The server responded with HTTP status 404 (not found)."}}},
         .requests = {{"/image.png", 1}}},
        {.name = "ServerError",
         .serve = [](test::HttpServer& s) { s.serveStatus("/image.png", 500); },
         .payloads = {{withURL(kImageURL),
                       Delivery::handler,
                       nullptr,
                       {kLoadFailed +
                        "The server responded with HTTP status 500 (internal server error)."}}},
         .requests = {{"/image.png", 1}}},
        {.name = "ConnectionRefused",
         .payloads = {{withURL("{closed}/image.png"),
                       Delivery::handler,
                       nullptr,
                       {kLoadFailed + "Could not connect to the server."}}}},
        {.name = "CutOffInTheBody",
         .serve = [](test::HttpServer& s) { s.serveCutOff("/image.png", image(), 50000); },
         .payloads = {{withURL(kImageURL),
                       Delivery::handler,
                       nullptr,
                       {kLoadFailed + "The network connection was lost."}}},
         .requests = {{"/image.png", 1}}},
        {.name = "ChunkedCutOffInTheBody",
         .serve =
             [](test::HttpServer& s) {
                 test::HttpReply reply;
                 reply.body = image();
                 reply.chunked = true;
                 reply.dropAfter = 50000;
                 s.setReply("/image.png", reply);
             },
         .payloads = {{withURL(kImageURL),
                       Delivery::handler,
                       nullptr,
                       {kLoadFailed + "The network connection was lost."}}},
         .requests = {{"/image.png", 1}}},
        {.name = "ClosedWithoutReply",
         .serve = [](test::HttpServer& s) { s.hangUp("/image.png"); },
         .payloads = {{withURL(kImageURL),
                       Delivery::handler,
                       nullptr,
                       {kLoadFailed + "The network connection was lost."}}},
         .requests = {{"/image.png", 1}}},
        // The loader follows 16 redirects, then gives up: 17 requests in all.
        {.name = "RedirectLoop",
         .serve =
             [](test::HttpServer& s) {
                 s.redirect("/a.png", "/b.png");
                 s.redirect("/b.png", "/a.png");
             },
         .payloads = {{withURL("{server}/a.png"),
                       Delivery::handler,
                       nullptr,
                       {kLoadFailed + "too many HTTP redirects"}}},
         .requests = {{"/a.png", 9}, {"/b.png", 8}}},
        {.name = "RedirectToTheImage",
         .serve =
             [](test::HttpServer& s) {
                 s.redirect("/old.png", "/image.png", 301);
                 s.serve("/image.png", image());
             },
         .payloads = {{withURL("{server}/old.png"), Delivery::handler, image}},
         .image = image,
         .requests = {{"/old.png", 1}, {"/image.png", 1}}},
        // A redirect can't turn the download into a read of a local file.
        {.name = "RedirectToAFile",
         .serve =
             [](test::HttpServer& s) {
                 test::HttpReply reply;
                 reply.status = 302;
                 reply.headers = {{"Location", "file:///etc/passwd"}};
                 s.setReply("/image.png", reply);
             },
         .payloads =
             {{withURL(kImageURL), Delivery::handler, nullptr, {kLoadFailed + "unsupported URL"}}},
         .requests = {{"/image.png", 1}}},
        // The time-out entry hands over the stored content; the download is still waiting for
        // the server when the process ends, so nothing is written.
        {.name = "SlowerThanTheBudget",
         .serve =
             [](test::HttpServer& s) {
                 s.serveSlowly("/image.png", image(), std::chrono::seconds(20));
             },
         .payloads = {{withURL(kImageURL), Delivery::timeOut, nullptr, {kRanOutOfTime}}},
         .options = {"--time-budget", "1"},
         .finalLog = {"Service code is still running on the main queue; ending the process"},
         .requests = {{"/image.png", 1}}},
        // The image comes after the time-out's delivery, within the platform's grace: it is
        // written whole, and the late handler call is ignored.
        {.name = "AnswersAfterTheTimeOut",
         .serve =
             [](test::HttpServer& s) {
                 s.serveSlowly("/image.png", image(), std::chrono::milliseconds(1500));
             },
         .payloads = {{withURL(kImageURL), Delivery::timeOut, nullptr, {kRanOutOfTime}}},
         .options = {"--time-budget", "1"},
         .image = image,
         .finalLog = {"Content handler of request * called again; ignored"},
         .requests = {{"/image.png", 1}}},
        {.name = "EmptyBody",
         .serve = [](test::HttpServer& s) { s.serve("/image.png", ""); },
         .payloads = {{withURL(kImageURL), Delivery::handler, noBytes}},
         .image = noBytes,
         .requests = {{"/image.png", 1}}},
        {.name = "ImageOfTenMiB",
         .serve = [](test::HttpServer& s) { s.serve("/image.png", tenMiBImage()); },
         .payloads = {{withURL(kImageURL), Delivery::handler, tenMiBImage}},
         .image = tenMiBImage,
         .requests = {{"/image.png", 1}}},
        // Downloaded and written whole; then the attachment's 10 MB image limit refuses it.
        {.name = "ImageOverTheAttachmentLimit",
         .serve = [](test::HttpServer& s) { s.serve("/image.png", elevenMiBImage()); },
         .payloads = {{withURL(kImageURL),
                       Delivery::handler,
                       nullptr,
                       {"Failed to create attachment: Error Domain=UNErrorDomain Code=102 "
                        "\"Invalid attachment file size\"*",
                        kSaveFailed}}},
         .image = elevenMiBImage,
         .requests = {{"/image.png", 1}}},

        // However much a server sends, the download holds no more than the largest attachment
        // the platform accepts, then gives up: a body without end, and one that inflates
        // without end from a few bytes on the wire.
        {.name = "EndlessBody",
         .serve = [](test::HttpServer& s) { s.setReply("/image.png", endlessZeros(false)); },
         .payloads = {{withURL(kImageURL),
                       Delivery::handler,
                       nullptr,
                       {kLoadFailed + "resource exceeds maximum size"}}},
         .requests = {{"/image.png", 1}}},
        {.name = "GzipBomb",
         .serve = [](test::HttpServer& s) { s.setReply("/image.png", endlessZeros(true)); },
         .payloads = {{withURL(kImageURL),
                       Delivery::handler,
                       nullptr,
                       {kLoadFailed + "resource exceeds maximum size"}}},
         .requests = {{"/image.png", 1}}},

        // --- The process's environment ---
        {.name = "FullDisk",
         .serve = serveImage,
         .payloads = {{withURL(kImageURL),
                       Delivery::handler,
                       nullptr,
                       {"Failed to save file: Error Domain=NSCocoaErrorDomain Code=640 *",
                        kSaveFailed}}},
         .fileSizeLimit = kFullDisk,
         .requests = {{"/image.png", 1}}},
        // An image that fits, then one that doesn't: the first stays as it was.
        {.name = "FullDiskAfterAnEarlierImage",
         .serve =
             [](test::HttpServer& s) {
                 s.serve("/small.png", smallImage());
                 s.serve("/image.png", image());
             },
         .payloads = {{withURL("{server}/small.png"), Delivery::handler, smallImage},
                      {withURL(kImageURL),
                       Delivery::handler,
                       nullptr,
                       {"Failed to save file: Error Domain=NSCocoaErrorDomain Code=640 *",
                        kSaveFailed}}},
         .fileSizeLimit = kFullDisk,
         .image = smallImage,
         .requests = {{"/small.png", 1}, {"/image.png", 1}}},
        {.name = "TemporaryDirectoryIsAFile",
         .serve = serveImage,
         .payloads = {{withURL(kImageURL),
                       Delivery::handler,
                       nullptr,
                       {"Failed to create directory: Error Domain=NSCocoaErrorDomain Code=516 *",
                        kSaveFailed}}},
         .temporaryDirectory = TemporaryDirectory::file,
         .requests = {{"/image.png", 1}}},
        // The process makes its folders without write permission (umask 222): the store makes the
        // request's folder but can't put the file in it. The record has no attachment, and the
        // store is left as it was.
        {.name = "StoreCantTakeTheFile",
         .serve = serveImage,
         .payloads = {{withURL(kImageURL),
                       Delivery::handler,
                       nullptr,
                       {"Failed to store attachment image.png of request *: Error "
                        "Domain=NSCocoaErrorDomain Code=513 *"}}},
         .umask = 0222,
         .image = image,
         .requests = {{"/image.png", 1}}},
        {.name = "TemporaryDirectoryNotWritable",
         .serve = serveImage,
         .payloads = {{withURL(kImageURL),
                       Delivery::handler,
                       nullptr,
                       {"Failed to save file: Error Domain=NSCocoaErrorDomain Code=513 *",
                        kSaveFailed}}},
         .temporaryDirectory = TemporaryDirectory::readOnly,
         .requests = {{"/image.png", 1}}},

        // --- Payloads ---
        // A refused payload makes no request, and the next one is still delivered.
        {.name = "PayloadOverTheLimit",
         .serve = serveImage,
         .payloads = {{ofSize(kRefusedURL, kPayloadLimit + 1),
                       Delivery::refused,
                       nullptr,
                       {"payload is larger than 4096 bytes"}},
                      deliveredWithImage},
         .exitStatus = 2,
         .image = image,
         .requests = {{"/refused.png", 0}, {"/image.png", 1}}},
        {.name = "PayloadAtTheLimit",
         .serve = serveImage,
         .payloads = {{ofSize(kImageURL, kPayloadLimit), Delivery::handler, image}},
         .image = image,
         .requests = {{"/image.png", 1}}},
        {.name = "PayloadNestedAsDeepAsTheLimitAllows",
         .serve = serveImage,
         .payloads = {{nestedToSize(kImageURL, kPayloadLimit), Delivery::handler, image}},
         .image = image,
         .requests = {{"/image.png", 1}}},
        {.name = "InvalidUTF8",
         .serve = serveImage,
         .payloads = {{withURL(kRefusedURL, ", \"name\": \"Caf\xC3\""),
                       Delivery::refused,
                       nullptr,
                       {"invalid JSON: parse error at line 1, column * - invalid string: "
                        "ill-formed UTF-8 byte*"}},
                      deliveredWithImage},
         .exitStatus = 2,
         .image = image,
         .requests = {{"/refused.png", 0}, {"/image.png", 1}}},
        {.name = "PayloadIsAnArray",
         .serve = serveImage,
         .payloads = {{literal(json::array({json::parse(attachmentPayload(kRefusedURL))}).dump()),
                       Delivery::refused,
                       nullptr,
                       {"payload is not a JSON object"}},
                      deliveredWithImage},
         .exitStatus = 2,
         .image = image,
         .requests = {{"/refused.png", 0}, {"/image.png", 1}}},
        {.name = "NumberThatOverflows",
         .serve = serveImage,
         .payloads = {{withURL(kRefusedURL, R"(, "score": 1e400)"),
                       Delivery::refused,
                       nullptr,
                       {"invalid JSON: number overflow parsing '1e400'"}},
                      deliveredWithImage},
         .exitStatus = 2,
         .image = image,
         .requests = {{"/refused.png", 0}, {"/image.png", 1}}},
        // An integer beyond 64 bits is read as the nearest double, as JSON allows.
        {.name = "IntegerBeyondSixtyFourBits",
         .serve = serveImage,
         .payloads = {{withURL(kImageURL, R"(, "score": -123456789012345678901234567890)"),
                       Delivery::handler, image}},
         .image = image,
         .requests = {{"/image.png", 1}}},
        {.name = "EmptyPayloadFile",
         .serve = serveImage,
         .payloads = {{literal(""),
                       Delivery::refused,
                       nullptr,
                       {"invalid JSON: parse error at line 1, column 1: syntax error while "
                        "parsing value - unexpected end of input*"}},
                      deliveredWithImage},
         .exitStatus = 2,
         .image = image,
         .requests = {{"/image.png", 1}}},
        {.name = "PayloadWithoutAps",
         .serve = serveImage,
         .payloads = {{literal(R"({"ab": {"att": {"url": "{server}/refused.png"}}})"),
                       Delivery::refused,
                       nullptr,
                       {"payload has no \"aps\" object"}},
                      deliveredWithImage},
         .exitStatus = 2,
         .image = image,
         .requests = {{"/refused.png", 0}, {"/image.png", 1}}},
        {.name = "MissingPayloadFile",
         .serve = serveImage,
         .payloads =
             {{nullptr, Delivery::refused, nullptr, {"cannot open: No such file or directory"}},
              deliveredWithImage},
         .exitStatus = 2,
         .image = image,
         .requests = {{"/image.png", 1}}},
        // An option without its value: a usage error before any payload is read.
        {.name = "OptionWithoutValue",
         .serve = serveImage,
         .payloads = {{withURL(kImageURL), Delivery::refused}},
         .trailing = {"--time-budget"},
         .exitStatus = 2,
         .finalLog = {kProgram + ": --time-budget needs a value"},
         .usage = true,
         .requests = {{"/image.png", 0}}},
        {.name = "TimeBudgetNotANumber",
         .serve = serveImage,
         .payloads = {{withURL(kImageURL), Delivery::refused}},
         .options = {"--time-budget", "soon"},
         .exitStatus = 2,
         .finalLog = {kProgram +
                      ": --time-budget needs a number of seconds above 0 and at most 86400, not "
                      "\"soon\""},
         .usage = true,
         .requests = {{"/image.png", 0}}},
        // No payload argument at all: the payload is read from standard input, which is empty.
        {.name = "NoPayloadArgument",
         .serve = serveImage,
         .exitStatus = 2,
         .finalLog = {kProgram +
                      ": standard input: invalid JSON: parse error at line 1, column 1: syntax "
                      "error while parsing value - unexpected end of input*"},
         .requests = {{"/image.png", 0}}},
        // Payloads the service passes over or can't follow.
        {.name = "NotMutableContent",
         .serve = serveImage,
         .payloads = {{literal(R"({"aps": {"alert": {"title": "A new season begins"}},
                                   "ab": {"att": {"url": "{server}/image.png"}}})"),
                       Delivery::platform}},
         .requests = {{"/image.png", 0}}},
        {.name = "NoAttachmentURL",
         .payloads = {{literal(R"({"aps": {"alert": {"title": "A new season begins"},
                                           "mutable-content": 1},
                                   "ab": {"att": {"url": 7}}})"),
                       Delivery::handler,
                       nullptr,
                       {"[TovrelNotificationService] no attachmentURL"}}}},
        {.name = "URLOfAnotherScheme",
         .payloads = {{withURL("ftp://127.0.0.1:1/image.png"),
                       Delivery::handler,
                       nullptr,
                       {kLoadFailed + "unsupported URL"}}}},
        // A payload may name an image on the web only, never a file or device of this machine.
        {.name = "URLOfALocalFile",
         .payloads = {{withURL("file://{folder}/local.png"),
                       Delivery::handler,
                       nullptr,
                       {kLoadFailed + "unsupported URL"}}}},
        {.name = "URLOfADevice",
         .payloads = {{withURL("file:///dev/zero"),
                       Delivery::handler,
                       nullptr,
                       {kLoadFailed + "unsupported URL"}}}},
    };
}

// --- Checks ---

// Whether the text matches the pattern, in which "*" stands for any text.
bool matches(const std::string& pattern, const std::string& text) {
    std::string expression;
    for (char c : pattern) {
        if (c == '*') {
            expression += ".*";
        } else {
            if (std::string_view("\\^$.|?+()[]{}").find(c) != std::string_view::npos) {
                expression += '\\';
            }
            expression += c;
        }
    }
    return std::regex_match(text, std::regex(expression));
}

// The log's lines; a platform log line without its "date time process[pid:tid] " prefix.
std::vector<std::string> logLines(const std::string& log) {
    static const std::regex prefix(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} [^ \[]+\[\d+:\d+\] )");
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(
            std::regex_replace(line, prefix, "", std::regex_constants::format_first_only));
    }
    return lines;
}

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        names.push_back(entry.path().filename());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class FaultTest : public testing::TestWithParam<Row> {
protected:
    // The process's launcher: a file size limit, a umask, then the cross build's emulator, each
    // execing the next.
    static std::vector<std::string> launcher(const Row& row) {
        std::vector<std::string> programs;
        if (row.fileSizeLimit) {
            programs.insert(
                programs.end(),
                {PRLIMIT_PROGRAM, "--fsize=" + std::to_string(*row.fileSizeLimit), "--"});
        }
        if (row.umask) {
            std::ostringstream octal;
            octal << std::oct << *row.umask;
            programs.insert(programs.end(),
                            {"/bin/sh", "-c", "umask " + octal.str() + " && exec \"$@\"", "sh"});
        }
        if (std::string emulator = TEST_EMULATOR; !emulator.empty()) programs.push_back(emulator);
        return programs;
    }
    static bool runsUnprivileged(const Row& row) {
        return geteuid() == 0 &&
               (row.temporaryDirectory == TemporaryDirectory::readOnly || row.umask);
    }
};

TEST_P(FaultTest, EndsAsTheRowSays) {
    const Row& row = GetParam();
    test::TemporaryFolder folder;
    ASSERT_FALSE(folder.path().empty());
    // Open to the unprivileged user (the folder is made private).
    ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);

    test::HttpServer server;
    if (row.serve) row.serve(server);
    const Places places{server.url(""), "http://127.0.0.1:" + std::to_string(test::closedPort()),
                        folder.path()};
    folder.write("local.png", localFile());

    const std::string temporaryDirectory = folder.file("tmp");
    const std::string notAFolder = "not a folder\n";
    if (row.temporaryDirectory == TemporaryDirectory::file) {
        folder.write("tmp", notAFolder);
    } else {
        ASSERT_EQ(mkdir(temporaryDirectory.c_str(), 0755), 0);
        if (row.temporaryDirectory == TemporaryDirectory::readOnly) {
            ASSERT_EQ(chmod(temporaryDirectory.c_str(), 0555), 0);
        } else if (runsUnprivileged(row)) {
            ASSERT_EQ(chmod(temporaryDirectory.c_str(), 0777), 0);
        }
    }
    const std::string store = folder.file("store");
    ASSERT_EQ(mkdir(store.c_str(), 0755), 0);
    ASSERT_EQ(chmod(store.c_str(), 0777), 0);  // the unprivileged user stores there too

    std::vector<std::string> arguments = row.options;
    arguments.insert(arguments.end(), {"--store", store});
    std::vector<std::string> paths;
    std::vector<json> payloads;  // as JSON, for the accepted ones
    for (std::size_t i = 0; i < row.payloads.size(); ++i) {
        std::string path = folder.file("payload-" + std::to_string(i + 1) + ".apns");
        const Payload& payload = row.payloads[i];
        if (payload.text) {
            std::string text = payload.text(places);
            folder.write(path.substr(folder.path().size() + 1), text);
            payloads.push_back(
                payload.delivery == Delivery::refused ? json() : json::parse(text, nullptr, false));
            if (payload.delivery != Delivery::refused) {
                ASSERT_FALSE(payloads.back().is_discarded()) << "the row's payload: " << text;
            }
        } else {
            payloads.push_back(json());
        }
        paths.push_back(path);
        arguments.push_back(path);
    }
    arguments.insert(arguments.end(), row.trailing.begin(), row.trailing.end());

    test::ProcessOptions options{
        .environment = {{"TMPDIR", temporaryDirectory}},
        .unsetEnvironment = kProxyVariables,
        .timeout = std::chrono::seconds(60),
        .launcher = launcher(row),
        // For a folder it must not write to, when the tests run as root.
        .user = runsUnprivileged(row) ? test::unprivilegedUser() : std::nullopt,
    };
    const test::ProcessResult result = test::runProcess(kExtension, arguments, options);
    const std::string what = result.describe();

    // It ended by itself, with the row's status.
    ASSERT_TRUE(result.startFailure.empty()) << what;
    EXPECT_FALSE(result.timedOut) << what;
    EXPECT_FALSE(result.terminatingSignal) << what;
    EXPECT_TRUE(result.exitedWith(row.exitStatus)) << what;

    // One complete JSON line per accepted payload, in order.
    EXPECT_TRUE(result.standardOutput.empty() || result.standardOutput.back() == '\n') << what;
    std::vector<json> records;
    {
        std::istringstream lines(result.standardOutput);
        for (std::string line; std::getline(lines, line);) {
            records.push_back(json::parse(line, nullptr, false));
            EXPECT_FALSE(records.back().is_discarded()) << "not a JSON line: " << line;
        }
    }
    std::vector<std::size_t> accepted;
    for (std::size_t i = 0; i < row.payloads.size(); ++i) {
        if (row.payloads[i].delivery != Delivery::refused) accepted.push_back(i);
    }
    ASSERT_EQ(records.size(), accepted.size()) << what;

    std::set<std::string> identifiers;
    std::set<std::string> storedFiles;
    for (std::size_t r = 0; r < records.size(); ++r) {
        const Payload& payload = row.payloads[accepted[r]];
        const json& record = records[r];
        SCOPED_TRACE("record of payload " + std::to_string(accepted[r] + 1) + ": " + record.dump());
        ASSERT_TRUE(record.is_object());
        ASSERT_TRUE(record["identifier"].is_string());
        std::string identifier = record["identifier"];
        EXPECT_TRUE(identifiers.insert(identifier).second) << "identifier used twice";
        EXPECT_EQ(record["delivered_by"], deliveredByName(payload.delivery));
        const json& content = record["content"];
        ASSERT_TRUE(content.is_object());
        // The payload as it came, with its title.
        EXPECT_EQ(content["userInfo"], payloads[accepted[r]]);
        EXPECT_EQ(content["title"], kTitle);
        const json& attachments = content["attachments"];
        ASSERT_TRUE(attachments.is_array());
        if (!payload.attachment) {
            EXPECT_TRUE(attachments.empty());
            continue;
        }
        ASSERT_EQ(attachments.size(), 1u);
        EXPECT_EQ(attachments[0]["identifier"], "image.png");
        EXPECT_EQ(attachments[0]["type"], "public.png");
        ASSERT_TRUE(attachments[0]["url"].is_string());
        std::string url = attachments[0]["url"];
        std::string expected = "file://" + store + "/" + identifier + "/image.png";
        EXPECT_EQ(url, expected);
        std::string file = url.substr(std::string("file://").size());
        std::string stored = test::readFile(file);
        EXPECT_TRUE(stored == payload.attachment())
            << file << " is not the image: " << stored.size() << " bytes, not "
            << payload.attachment().size();
        storedFiles.insert(file);
    }

    // The log: each payload's lines in turn, then the process's own.
    std::vector<std::string> expectedLog;
    for (std::size_t i = 0; i < row.payloads.size(); ++i) {
        const Payload& payload = row.payloads[i];
        if (row.usage) break;  // no payload is read after a usage error
        for (const std::string& line : payload.log) {
            expectedLog.push_back(payload.delivery == Delivery::refused
                                      ? kProgram + ": " + paths[i] + ": " + line
                                      : line);
        }
    }
    expectedLog.insert(expectedLog.end(), row.finalLog.begin(), row.finalLog.end());
    std::vector<std::string> log = logLines(result.standardError);
    if (row.usage) {
        auto usage = std::find_if(log.begin(), log.end(), [](const std::string& line) {
            return line.starts_with("usage: ");
        });
        EXPECT_NE(usage, log.end()) << what;
        log.erase(usage, log.end());
    }
    EXPECT_EQ(log.size(), expectedLog.size()) << what;
    for (std::size_t i = 0; i < std::min(log.size(), expectedLog.size()); ++i) {
        EXPECT_TRUE(matches(expectedLog[i], log[i]))
            << "log line " << i + 1 << ":\n  " << log[i] << "\nis not\n  " << expectedLog[i];
    }

    // TMPDIR: no temporary file, and image.png only where the row says, whole.
    if (row.temporaryDirectory == TemporaryDirectory::file) {
        EXPECT_TRUE(fs::is_regular_file(temporaryDirectory));
        EXPECT_EQ(test::readFile(temporaryDirectory), notAFolder);
    } else {
        chmod(temporaryDirectory.c_str(), 0755);
        std::vector<std::string> expectedNames;
        if (row.image) expectedNames.push_back("image.png");
        EXPECT_EQ(namesIn(temporaryDirectory), expectedNames);
        if (row.image) {
            std::string left = test::readFile(temporaryDirectory + "/image.png");
            EXPECT_TRUE(left == row.image()) << "image.png holds " << left.size()
                                             << " bytes, not the image's " << row.image().size();
        }
    }

    // The store: only the delivered attachments' files, complete (checked above), and no folder
    // that a failed store left.
    std::set<std::string> inStore;
    for (const auto& entry : fs::recursive_directory_iterator(store)) {
        if (entry.is_directory()) {
            EXPECT_TRUE(identifiers.contains(entry.path().filename()))
                << entry.path() << " is not a request's folder";
            EXPECT_FALSE(fs::is_empty(entry.path())) << entry.path() << " is left empty";
        } else {
            inStore.insert(entry.path());
        }
    }
    EXPECT_EQ(inStore, storedFiles);

    for (const auto& [path, count] : row.requests) {
        EXPECT_EQ(server.requestCount(path), count) << "requests for " << path;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, FaultTest, testing::ValuesIn(rows()),
                         [](const testing::TestParamInfo<Row>& info) { return info.param.name; });

// --- Two processes on one temporary folder ---

// Each process names its own image, of its own size, in every payload; both write it as
// "image.png" in the one temporary folder and store into one store. The first process's downloads
// are slow and the second starts once the first has begun, so the two would overlap: the second
// waits for the first instead, says so once, and every stored attachment is its own request's.
TEST(SharedTemporaryFolderTest, TwoProcessesTakeTurnsAndEachStoresItsOwnImages) {
    constexpr int kPayloads = 30;
    struct Side {
        std::string path;
        std::string image;
        std::vector<std::string> arguments{};
        test::ProcessResult result{};
    };
    Side sides[] = {{"/a.png", test::pictureBytes(30000)}, {"/b.png", test::pictureBytes(70000)}};
    test::TemporaryFolder folder;
    test::HttpServer server;
    server.serveSlowly(sides[0].path, sides[0].image, std::chrono::milliseconds(40));
    server.serve(sides[1].path, sides[1].image);
    const std::string temporaryDirectory = folder.folder("tmp");
    const std::string store = folder.folder("store");
    for (Side& side : sides) {
        side.arguments = {"--store", store};
        for (int i = 0; i < kPayloads; ++i) {
            side.arguments.push_back(
                folder.write("payload" + side.path.substr(1) + "-" + std::to_string(i) + ".apns",
                             attachmentPayload(server.url(side.path))));
        }
    }
    test::ProcessOptions options{
        .environment = {{"TMPDIR", temporaryDirectory}},
        .unsetEnvironment = kProxyVariables,
        .timeout = std::chrono::seconds(60),
    };
    if (std::string emulator = TEST_EMULATOR; !emulator.empty()) options.launcher = {emulator};
    auto run = [&](Side& side) {
        side.result = test::runProcess(kExtension, side.arguments, options);
    };

    std::thread first(run, std::ref(sides[0]));
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         server.requestCount(sides[0].path) == 0 && std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    run(sides[1]);
    first.join();

    std::set<std::string> storedFiles;
    for (const Side& side : sides) {
        SCOPED_TRACE("the process that names " + side.path);
        const std::string what = side.result.describe();
        ASSERT_TRUE(side.result.exitedWith(0)) << what;
        std::istringstream lines(side.result.standardOutput);
        int records = 0;
        for (std::string line; std::getline(lines, line); ++records) {
            json record = json::parse(line, nullptr, false);
            ASSERT_TRUE(record.is_object()) << line;
            EXPECT_EQ(record["delivered_by"], "handler") << line;
            const json& attachments = record["content"]["attachments"];
            ASSERT_EQ(attachments.size(), 1u) << line;
            std::string url = attachments[0]["url"];
            EXPECT_EQ(url, "file://" + store + "/" + record["identifier"].get<std::string>() +
                               "/image.png");
            std::string file = url.substr(std::string("file://").size());
            std::string stored = test::readFile(file);
            EXPECT_TRUE(stored == side.image) << file << " holds " << stored.size()
                                              << " bytes, not its own " << side.image.size();
            storedFiles.insert(file);
        }
        EXPECT_EQ(records, kPayloads) << what;
        EXPECT_EQ(server.requestCount(side.path), kPayloads);
    }
    auto waits = [&](const test::ProcessResult& result) {
        std::vector<std::string> lines = logLines(result.standardError);
        return std::count(lines.begin(), lines.end(),
                          "Another process of this extension is using the temporary folder " +
                              temporaryDirectory + "/; waiting for it");
    };
    EXPECT_EQ(waits(sides[0].result), 0) << sides[0].result.standardError;
    EXPECT_EQ(waits(sides[1].result), 1) << sides[1].result.standardError;

    EXPECT_EQ(namesIn(temporaryDirectory), std::vector<std::string>{"image.png"});
    std::set<std::string> inStore;
    for (const auto& entry : fs::recursive_directory_iterator(store)) {
        if (!entry.is_directory()) inStore.insert(entry.path());
    }
    EXPECT_EQ(inStore, storedFiles);
}

}  // namespace
