#pragma once

// Bytes that look like a PNG picture, for the files and bodies that tests download, store and
// attach.
//
//     server.serve("/image.png", test::pictureBytes(100000));

#include <cstddef>
#include <string>

namespace test {

// `size` bytes: the PNG signature, then a pattern that is the same on every run.
inline std::string pictureBytes(std::size_t size) {
    std::string bytes("\x89PNG\r\n\x1a\n", 8);
    bytes.reserve(size);
    for (std::size_t i = bytes.size(); i < size; ++i) {
        bytes += static_cast<char>((i * 2654435761u) >> 13);
    }
    bytes.resize(size);
    return bytes;
}

}  // namespace test
