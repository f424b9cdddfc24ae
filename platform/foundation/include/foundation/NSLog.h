#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "NSString.h"

// One argument of a log format, as the format's conversions read it.
using NSLogArgument =
    std::variant<const NSObject*, const char*, std::int64_t, std::uint64_t, double, const void*>;

template <class T>
NSLogArgument NSLogArgumentOf(const T& value) {
    if constexpr (std::is_convertible_v<const T&, const NSObject*>) {
        return static_cast<const NSObject*>(value);
    } else if constexpr (std::is_same_v<T, std::nullptr_t>) {
        return static_cast<const NSObject*>(nullptr);
    } else if constexpr (requires { static_cast<const NSObject*>(value.get()); }) {
        return static_cast<const NSObject*>(value.get());  // a Ref
    } else if constexpr (std::is_convertible_v<const T&, const char*>) {
        return static_cast<const char*>(value);
    } else if constexpr (std::is_same_v<T, bool> || std::is_signed_v<T>) {
        if constexpr (std::is_floating_point_v<T>) {
            return static_cast<double>(value);
        } else {
            return static_cast<std::int64_t>(value);
        }
    } else if constexpr (std::is_unsigned_v<T>) {
        return static_cast<std::uint64_t>(value);
    } else {
        static_assert(std::is_pointer_v<T>, "NSLog takes objects, texts, numbers and pointers");
        return static_cast<const void*>(value);
    }
}

// The message that a printf-style format with %@ for objects gives for the arguments. %@ prints an
// object's description, and "(null)" for no object.
std::string NSLogFormat(const std::string& format, const std::vector<NSLogArgument>& arguments);

// The text with everything that is not printable UTF-8 made visible, so that bytes from outside
// input can neither break a log line nor reach a terminal as control sequences:
//   a line feed, carriage return or tab      \n, \r, \t
//   another C0 control (ESC …) or DEL        \xNN, the byte in two lowercase hex digits
//   a C1 control, U+0080 to U+009F           \u{NN}, the code point in two lowercase hex digits
//   a byte that is not part of well-formed   \xNN, each such byte on its own (a lone continuation
//   UTF-8                                    byte, a truncated or overlong sequence, a surrogate)
// Printable ASCII, the backslash included, and every other well-formed UTF-8 character are kept
// as they are.
std::string NSLogEscape(std::string_view text);

// Writes one line to standard error: "date time process[pid:tid] message", the message formatted
// and then escaped with NSLogEscape. Every argument is written whole, whatever its length.
void NSLogv(const Ref<NSString>& format, const std::vector<NSLogArgument>& arguments);

template <class... Args>
void NSLog(const Ref<NSString>& format, const Args&... args) {
    NSLogv(format, {NSLogArgumentOf(args)...});
}
