#pragma once

// Changes to a copy of a built image, for tests of what a loader does with a file that is not
// what it should be.
//
//     test::setElfMachine(copy, test::otherMachine());  // now an image for another machine

#include <cstdint>
#include <string>

namespace test {

// A machine that this build does not make images for (EM_AARCH64 on x86-64, EM_X86_64 elsewhere).
std::uint16_t otherMachine();

// Rewrites the machine field of the 64-bit little-endian ELF header at the start of the file; the
// rest of the file stays as it was. False when the file is not such an image or can't be written.
bool setElfMachine(const std::string& path, std::uint16_t machine);

}  // namespace test
