#pragma once

#include <cstddef>
#include <cstdint>

#include "NSError.h"
#include "NSURL.h"

class NSData;
OBJC_CLASS_DECLARE(NSData);

using NSDataReadingOptions = unsigned long;
using NSDataWritingOptions = unsigned long;
// Map the file into memory where that is safe (a local file), instead of reading it.
inline constexpr NSDataReadingOptions NSDataReadingMappedIfSafe = 1;
// Write to a temporary file beside the target, then rename it over the target.
inline constexpr NSDataWritingOptions NSDataWritingAtomic = 1;

// An immutable byte buffer.
class NSData : public NSObject {
    OBJC_CLASS_INTERFACE(NSData);

public:
    // The whole resource at the URL, read in one synchronous call: file: URLs from the file
    // system (mapped with the mapped-if-safe option), http and https through the network loader.
    // No data and an error for no URL, an unsupported scheme, a transport failure or an HTTP
    // status of 400 or more.
    static Ref<NSData> dataWithContentsOfURL(const Ref<NSURL>& url, NSDataReadingOptions options,
                                             Ref<NSError>* error);
    static Ref<NSData> dataWithBytes(const void* bytes, std::size_t length);

    const std::uint8_t* bytes() const;
    std::size_t length() const;

    // Writes the bytes to the file URL; with NSDataWritingAtomic a reader sees the old file or the
    // whole new one, never part of it. False and an error on failure.
    bool writeToURL(const Ref<NSURL>& url, NSDataWritingOptions options, Ref<NSError>* error) const;
};
