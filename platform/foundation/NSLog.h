#pragma once

#include <cstdint>
#include <string>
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

// Writes one line to standard error: "date time process[pid:tid] message".
void NSLogv(const Ref<NSString>& format, const std::vector<NSLogArgument>& arguments);

template <class... Args>
void NSLog(const Ref<NSString>& format, const Args&... args) {
    NSLogv(format, {NSLogArgumentOf(args)...});
}
