#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the tests read of a 64-bit little-endian ELF file (an executable, library or object).
struct ElfFile {
    struct Symbol {
        std::string name;
        bool defined;  // false: undefined, to be found in another image
    };

    bool valid = false;
    std::uint16_t type = 0;  // ET_EXEC, ET_DYN, ET_REL
    std::vector<std::string> sectionNames;
    std::vector<std::string> needed;  // DT_NEEDED, in order
    std::string runPath;              // DT_RUNPATH
    std::uint64_t flags1 = 0;         // DT_FLAGS_1
    bool hasInterpreter = false;      // a PT_INTERP header: a program, not a library
    std::vector<Symbol> dynamicSymbols;
    std::vector<Symbol> symbols;  // .symtab

    static ElfFile read(const std::string& path);
    bool hasSection(const std::string& name) const;
};
