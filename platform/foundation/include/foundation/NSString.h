#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "runtime/NSObject.h"

OBJC_CLASS_DECLARE(NSString);

// An immutable text, held as UTF-8.
class NSString : public NSObject {
    OBJC_CLASS_INTERFACE(NSString);

public:
    explicit NSString(std::string text) : text_(std::move(text)) {}

    static Ref<NSString> stringWithUTF8String(std::string_view text) {
        return make<NSString>(std::string(text));
    }

    // The text with `other` appended as plain text; no object appends nothing.
    Ref<NSString> stringByAppendingString(const Ref<NSString>& other) const;
    bool isEqualToString(const Ref<NSString>& other) const;

    const char* UTF8String() const { return text_.c_str(); }
    const std::string& string() const { return text_; }

    std::string description() const override { return text_; }

protected:
    std::string text_;
};

OBJC_CLASS_DECLARE(NSMutableString);

class NSMutableString : public NSString {
    OBJC_CLASS_INTERFACE(NSMutableString);

public:
    using NSString::NSString;
    void appendString(const Ref<NSString>& other);
};

// The platform's string literal: "text"_ns.
inline Ref<NSString> operator""_ns(const char* text, std::size_t length) {
    return NSString::stringWithUTF8String(std::string_view(text, length));
}
