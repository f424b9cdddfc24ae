#pragma once

#include <cstddef>
#include <string>

// The largest payload that the push service accepts, in bytes.
inline constexpr std::size_t kMaximumPayloadSize = 4096;

// Reads the payload file at the path, "-" meaning standard input: true and its bytes, or false
// and a fault text (a file that can't be opened or read, or one over kMaximumPayloadSize bytes).
bool readPayloadFile(const std::string& path, std::string* bytes, std::string* fault);
