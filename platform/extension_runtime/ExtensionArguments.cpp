#include "extension_runtime/ExtensionArguments.h"

#include <charconv>
#include <cmath>

namespace {

constexpr double kLongestTimeBudget = 24 * 60 * 60;

bool parseSeconds(std::string_view text, double* seconds) {
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return false;
    if (!std::isfinite(value) || value <= 0 || value > kLongestTimeBudget) return false;
    *seconds = value;
    return true;
}

}  // namespace

bool parseExtensionArguments(int argc, char** argv, ExtensionArguments* arguments,
                             std::string* fault) {
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        if (argument == "--time-budget" || argument == "--store") {
            if (i + 1 >= argc) {
                *fault = std::string(argument) + " needs a value";
                return false;
            }
            std::string_view value = argv[++i];
            if (argument == "--store") {
                if (value.empty()) {
                    *fault = "--store needs a folder";
                    return false;
                }
                arguments->storeDirectory = value;
                continue;
            }
            double seconds = 0;
            if (!parseSeconds(value, &seconds)) {
                *fault =
                    "--time-budget needs a number of seconds above 0 and at most 86400, not \"" +
                    std::string(value) + "\"";
                return false;
            }
            arguments->timeBudget = std::chrono::duration<double>(seconds);
        } else if (argument.size() > 1 && argument.front() == '-') {
            *fault = "unknown option \"" + std::string(argument) + "\"";
            return false;
        } else {
            arguments->payloadPaths.emplace_back(argument);
        }
    }
    if (arguments->payloadPaths.empty()) arguments->payloadPaths.emplace_back("-");
    return true;
}

std::string extensionUsage(std::string_view program) {
    std::string name(program);
    return "usage: " + name +
           " [--time-budget SECONDS] [--store DIR] [PAYLOAD ...]\n"
           "\n"
           "Hands each payload (an APNs JSON file; \"-\" or none: standard input) to the\n"
           "extension's notification service as one request, one after another, and prints one\n"
           "JSON line per completed request on standard output:\n"
           "  {\"identifier\": ..., \"delivered_by\": \"handler\" | \"time-out\" | \"platform\",\n"
           "   \"content\": {\"title\", \"subtitle\", \"body\", \"userInfo\",\n"
           "               \"attachments\": [{\"identifier\", \"url\", \"type\"}]}}\n"
           "A payload without \"mutable-content\": 1 is delivered as it came, without the "
           "service.\n"
           "\n"
           "  --time-budget SECONDS  time the service has per request (default 30); then its\n"
           "                         serviceExtensionTimeWillExpire, and a second later the\n"
           "                         original content if it still has not completed\n"
           "  --store DIR            on delivery, link (else copy) each attachment's file to\n"
           "                         DIR/<request identifier>/ and report that file's URL; "
           "without\n"
           "                         it the file stays where it is and its own URL is reported\n"
           "\n"
           "Exit status: 0 when every payload was read and completed; 1 when the bundle names no\n"
           "usable service class (every payload is then delivered as it came) or the output can't\n"
           "be written; 2 for a usage error or a payload that can't be read or is not valid.\n";
}
