#include "NSLog.h"

#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <ctime>

#include "posix/Posix.h"

namespace {

std::string describe(const NSObject* object) {
    return object ? object->description() : "(null)";
}

// Formats one numeric or text conversion with the C library, the length modifier replaced by the
// one that matches how the argument is carried.
std::string formatScalar(std::string directive, char conversion, const NSLogArgument& argument) {
    char buffer[512];
    auto print = [&](auto value) {
        std::snprintf(buffer, sizeof buffer, directive.c_str(), value);
        return std::string(buffer);
    };
    switch (conversion) {
        case 'd':
        case 'i':
        case 'u':
        case 'x':
        case 'X':
        case 'o': {
            directive += "ll";
            directive += conversion;
            if (auto* v = std::get_if<std::int64_t>(&argument))
                return print(static_cast<long long>(*v));
            if (auto* v = std::get_if<std::uint64_t>(&argument))
                return print(static_cast<long long>(*v));
            break;
        }
        case 'f':
        case 'g':
        case 'e':
            directive += conversion;
            if (auto* v = std::get_if<double>(&argument)) return print(*v);
            break;
        case 's':
            directive += conversion;
            if (auto* v = std::get_if<const char*>(&argument)) return print(*v ? *v : "(null)");
            break;
        case 'p':
            directive += conversion;
            if (auto* v = std::get_if<const void*>(&argument)) return print(*v);
            if (auto* v = std::get_if<const NSObject*>(&argument)) {
                return print(static_cast<const void*>(*v));
            }
            break;
    }
    return "(?)";  // the argument does not match its conversion
}

}  // namespace

std::string NSLogFormat(const std::string& format, const std::vector<NSLogArgument>& arguments) {
    std::string message;
    std::size_t next = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            message += format[i];
            continue;
        }
        // % [flags] [width] [.precision] [length] conversion
        std::size_t start = i++;
        while (i < format.size() && std::string_view("-+ #0").find(format[i]) != std::string::npos)
            ++i;
        while (i < format.size() &&
               (std::isdigit(static_cast<unsigned char>(format[i])) || format[i] == '.'))
            ++i;
        while (i < format.size() &&
               std::string_view("hlqLjzt").find(format[i]) != std::string::npos)
            ++i;
        if (i >= format.size()) {
            message += format.substr(start);
            break;
        }
        char conversion = format[i];
        if (conversion == '%') {
            message += '%';
            continue;
        }
        if (next >= arguments.size()) {
            message += "(?)";
            continue;
        }
        const NSLogArgument& argument = arguments[next++];
        if (conversion == '@') {
            auto* object = std::get_if<const NSObject*>(&argument);
            message += object ? describe(*object) : "(?)";
            continue;
        }
        // Flags, width and precision as written; the length modifier is chosen by formatScalar.
        std::string directive = format.substr(start, i - start);
        while (!directive.empty() &&
               std::string_view("hlqLjzt").find(directive.back()) != std::string::npos) {
            directive.pop_back();
        }
        message += formatScalar(directive, conversion, argument);
    }
    return message;
}

void NSLogv(const Ref<NSString>& format, const std::vector<NSLogArgument>& arguments) {
    std::string message = NSLogFormat(format ? format->string() : std::string(), arguments);

    timeval now;
    gettimeofday(&now, nullptr);
    tm local;
    localtime_r(&now.tv_sec, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    char prefix[128];
    std::snprintf(prefix, sizeof prefix, "%s.%03d %s[%d:%ld] ", stamp,
                  static_cast<int>(now.tv_usec / 1000), program_invocation_short_name,
                  static_cast<int>(getpid()), static_cast<long>(syscall(SYS_gettid)));

    // One write, so that lines from several threads never interleave.
    std::string line = prefix + message + "\n";
    (void)posix::writeAll(STDERR_FILENO, line.data(), line.size());
}
