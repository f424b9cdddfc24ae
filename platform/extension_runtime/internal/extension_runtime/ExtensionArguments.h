#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

// What the extension process is asked to do, from its command line:
//   NAME [--time-budget SECONDS] [--store DIR] [PAYLOAD ...]
struct ExtensionArguments {
    // How long the service has for one request before serviceExtensionTimeWillExpire.
    std::chrono::duration<double> timeBudget{30.0};
    // The platform's attachment store; empty for none.
    std::string storeDirectory;
    // The payload files, in order; "-" is standard input. None given means standard input.
    std::vector<std::string> payloadPaths;
};

// The arguments after argv[0]; false and a fault text for an unknown option, a missing value or a
// time budget that is not a number of seconds above 0 and at most a day.
bool parseExtensionArguments(int argc, char** argv, ExtensionArguments* arguments,
                             std::string* fault);

// The usage text, for the program name given.
std::string extensionUsage(std::string_view program);
