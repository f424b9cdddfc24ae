#pragma once

#include <string>

// Bytes that look like a PNG picture of about `size` bytes: the signature, then a pattern that
// is the same on every run.
inline std::string pictureBytes(std::size_t size) {
    std::string bytes = "\x89PNG\r\n\x1a\n";
    for (std::size_t i = bytes.size(); i < size; ++i) {
        bytes += static_cast<char>((i * 2654435761u) >> 13);
    }
    return bytes.substr(0, size);
}
