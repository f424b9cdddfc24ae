#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "NSError.h"
#include "NSURL.h"

OBJC_CLASS_DECLARE(NSData);

using NSDataReadingOptions = unsigned long;
using NSDataWritingOptions = unsigned long;
// Map the file into memory where that is safe (a local file), instead of reading it.
inline constexpr NSDataReadingOptions NSDataReadingMappedIfSafe = 1;
// Write the whole file apart from the target, then put it in the target's place in one step.
inline constexpr NSDataWritingOptions NSDataWritingAtomic = 1;

// An immutable byte buffer.
class NSData : public NSObject {
    OBJC_CLASS_INTERFACE(NSData);

public:
    // Frees the bytes that a data object took over.
    using Deallocator = std::function<void(void* bytes, std::size_t length)>;

    NSData() = default;
    // Takes over `length` bytes at `bytes` without copying them; the deallocator, if any, frees
    // them when the object goes.
    NSData(void* bytes, std::size_t length, Deallocator deallocator)
        : bytes_(bytes), length_(length), deallocator_(std::move(deallocator)) {}
    ~NSData() override;

    // The whole resource at the URL, read in one synchronous call: file: URLs from the file
    // system (mapped with the mapped-if-safe option), http and https through the network loader.
    // No data and an error for no URL, an unsupported scheme, a file that can't be read, a
    // transport failure, an HTTP status of 400 or more, a reply that is no usable HTTP, or a body
    // over the largest attachment the platform accepts (50 MB, counted after any decoding): no
    // more than that is held, whatever a server sends.
    static Ref<NSData> dataWithContentsOfURL(const Ref<NSURL>& url, NSDataReadingOptions options,
                                             Ref<NSError>* error);
    // A copy of the bytes; no object when the memory can't be had.
    static Ref<NSData> dataWithBytes(const void* bytes, std::size_t length);
    static Ref<NSData> dataWithBytesNoCopy(void* bytes, std::size_t length,
                                           Deallocator deallocator) {
        return make<NSData>(bytes, length, std::move(deallocator));
    }

    // Null for empty data.
    const std::uint8_t* bytes() const { return static_cast<const std::uint8_t*>(bytes_); }
    std::size_t length() const { return length_; }

    // Writes the bytes to the file URL; with NSDataWritingAtomic a reader sees the old file or the
    // whole new one, never part of it, and a failed write leaves the old file as it was and no
    // temporary file behind. The new file has no name until it is whole and synced, so a write
    // cut off by the end of the process leaves nothing either; where the filesystem has no unnamed
    // files, the named temporary file is removed on the process's own ending roads (see
    // PendingTemporaryFiles.h). False and an error on failure.
    bool writeToURL(const Ref<NSURL>& url, NSDataWritingOptions options, Ref<NSError>* error) const;

private:
    void* bytes_ = nullptr;
    std::size_t length_ = 0;
    Deallocator deallocator_;
};
