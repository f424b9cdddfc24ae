#include "support/ElfPatch.h"

#include <elf.h>

#include <cstddef>
#include <fstream>

#include "support/ElfFile.h"

namespace test {

std::uint16_t otherMachine() {
    return ElfFile::buildMachine() == EM_X86_64 ? EM_AARCH64 : EM_X86_64;
}

bool setElfMachine(const std::string& path, std::uint16_t machine) {
    if (!ElfFile::readHeader(path).valid) return false;
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    const char bytes[] = {static_cast<char>(machine & 0xff), static_cast<char>(machine >> 8)};
    file.seekp(offsetof(Elf64_Ehdr, e_machine));
    file.write(bytes, sizeof bytes);
    return file.good();
}

}  // namespace test
