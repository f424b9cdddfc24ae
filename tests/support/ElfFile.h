#pragma once

// What the tests read of a 64-bit little-endian ELF file (an executable, library or object), read
// from the file itself so that a cross build's images are read as readily as the host's.
//
//     test::ElfFile elf = test::ElfFile::read(path);
//     ASSERT_TRUE(elf.valid);
//     EXPECT_EQ(elf.machine, test::ElfFile::buildMachine());

#include <cstdint>
#include <string>
#include <vector>

namespace test {

struct ElfFile {
    struct Symbol {
        std::string name;
        bool defined;  // false: undefined, to be found in another image
    };

    bool valid = false;
    std::uint16_t type = 0;     // ET_EXEC, ET_DYN, ET_REL
    std::uint16_t machine = 0;  // EM_X86_64, EM_AARCH64 …
    std::vector<std::string> sectionNames;
    std::vector<std::string> needed;  // DT_NEEDED, in order
    std::string soname;               // DT_SONAME
    std::string runPath;              // DT_RUNPATH
    std::string rPath;                // DT_RPATH, the older kind that DT_RUNPATH replaces
    std::uint64_t flags1 = 0;         // DT_FLAGS_1
    bool hasInterpreter = false;      // a PT_INTERP header: a program, not a library
    std::vector<Symbol> dynamicSymbols;
    std::vector<Symbol> symbols;  // .symtab

    static ElfFile read(const std::string& path);
    // The file header alone (valid, type and machine), for a quick look at many files; not valid
    // when the file is not an ELF file.
    static ElfFile readHeader(const std::string& path);
    // The machine that this build makes images for, as the build configuration names it.
    static std::uint16_t buildMachine();

    bool hasSection(const std::string& name) const;
    // The sections whose code the loader runs before main: initialiser arrays and .init.
    std::vector<std::string> loadTimeCodeSections() const;
};

// A library of the compiler's and C library's own (libc, libm, libstdc++, libgcc_s) that every
// program of the build names; the sanitizers' runtimes are not among them.
bool isStandardRuntime(const std::string& library);
// A sanitizer runtime, which a sanitizer build names before every other library.
bool isSanitizerRuntime(const std::string& library);

}  // namespace test
