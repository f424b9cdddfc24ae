#include "foundation/NSLog.h"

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
    // Measured first, so that a text or a width of any size is written whole.
    auto print = [&](auto value) {
        int length = std::snprintf(nullptr, 0, directive.c_str(), value);
        if (length < 0) return std::string("(?)");
        std::string text(static_cast<std::size_t>(length), '\0');
        std::snprintf(text.data(), text.size() + 1, directive.c_str(), value);
        return text;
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

// The length of the well-formed UTF-8 sequence at the start of `text` (1 to 4), or 0 when it does
// not start with one: a lone continuation byte, a truncated sequence, an overlong form, a
// surrogate or a code point past U+10FFFF.
std::size_t utf8SequenceLength(std::string_view text) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80;  // the range of the second byte, which rules out the bad forms
    unsigned char high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        if (lead == 0xe0) low = 0xa0;
        if (lead == 0xed) high = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        if (lead == 0xf0) low = 0x90;
        if (lead == 0xf4) high = 0x8f;
    } else {
        return 0;
    }
    if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xbf) return 0;
    }
    return length;
}

void appendByteEscape(std::string& out, unsigned char byte) {
    static constexpr char kDigits[] = "0123456789abcdef";
    out += "\\x";
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0xf];
}

}  // namespace

std::string NSLogEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const auto byte = static_cast<unsigned char>(text[0]);
        std::size_t length = utf8SequenceLength(text);
        if (length == 0) {
            appendByteEscape(out, byte);  // not well-formed: this byte alone
            length = 1;
        } else if (length == 1 && (byte < 0x20 || byte == 0x7f)) {
            switch (byte) {
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                default:
                    appendByteEscape(out, byte);
            }
        } else if (length == 2 && byte == 0xc2 && static_cast<unsigned char>(text[1]) < 0xa0) {
            // A C1 control, U+0080 to U+009F: its code point is its second byte.
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u{%02x}", static_cast<unsigned char>(text[1]));
            out += escape;
        } else {
            out.append(text.substr(0, length));
        }
        text.remove_prefix(length);
    }
    return out;
}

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
    std::string message =
        NSLogEscape(NSLogFormat(format ? format->string() : std::string(), arguments));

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
