#include "support/ElfFile.h"

#include <elf.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace test {
namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

template <class T>
bool readAt(const std::string& bytes, std::uint64_t offset, T* value) {
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return false;
    std::memcpy(value, bytes.data() + offset, sizeof(T));
    return true;
}

std::string stringAt(const std::string& bytes, std::uint64_t tableOffset, std::uint64_t index) {
    std::uint64_t at = tableOffset + index;
    if (at >= bytes.size()) return {};
    return std::string(bytes.c_str() + at, strnlen(bytes.c_str() + at, bytes.size() - at));
}

// The file header, if the bytes start as a 64-bit little-endian ELF file does.
bool readHeaderOf(const std::string& bytes, Elf64_Ehdr* header) {
    return readAt(bytes, 0, header) && std::memcmp(header->e_ident, ELFMAG, SELFMAG) == 0 &&
           header->e_ident[EI_CLASS] == ELFCLASS64 && header->e_ident[EI_DATA] == ELFDATA2LSB;
}

}  // namespace

ElfFile ElfFile::read(const std::string& path) {
    ElfFile elf;
    std::string bytes = readFile(path);
    Elf64_Ehdr header;
    if (!readHeaderOf(bytes, &header)) return elf;
    elf.type = header.e_type;
    elf.machine = header.e_machine;
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    for (std::size_t i = 0; i < sections.size(); ++i) {
        if (!readAt(bytes, header.e_shoff + i * sizeof(Elf64_Shdr), &sections[i])) return elf;
    }
    if (header.e_shstrndx >= sections.size()) return elf;
    for (const Elf64_Shdr& section : sections) {
        elf.sectionNames.push_back(
            stringAt(bytes, sections[header.e_shstrndx].sh_offset, section.sh_name));
    }
    for (std::size_t i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr program;
        if (readAt(bytes, header.e_phoff + i * sizeof(Elf64_Phdr), &program) &&
            program.p_type == PT_INTERP) {
            elf.hasInterpreter = true;
        }
    }
    for (const Elf64_Shdr& section : sections) {
        if (section.sh_link >= sections.size()) continue;
        std::uint64_t strings = sections[section.sh_link].sh_offset;
        if (section.sh_type == SHT_DYNAMIC) {
            for (std::uint64_t at = section.sh_offset;
                 at + sizeof(Elf64_Dyn) <= section.sh_offset + section.sh_size;
                 at += sizeof(Elf64_Dyn)) {
                Elf64_Dyn entry;
                if (!readAt(bytes, at, &entry)) break;
                if (entry.d_tag == DT_NEEDED)
                    elf.needed.push_back(stringAt(bytes, strings, entry.d_un.d_val));
                if (entry.d_tag == DT_SONAME)
                    elf.soname = stringAt(bytes, strings, entry.d_un.d_val);
                if (entry.d_tag == DT_RUNPATH)
                    elf.runPath = stringAt(bytes, strings, entry.d_un.d_val);
                if (entry.d_tag == DT_RPATH) elf.rPath = stringAt(bytes, strings, entry.d_un.d_val);
                if (entry.d_tag == DT_FLAGS_1) elf.flags1 = entry.d_un.d_val;
            }
        } else if (section.sh_type == SHT_DYNSYM || section.sh_type == SHT_SYMTAB) {
            auto& list = section.sh_type == SHT_DYNSYM ? elf.dynamicSymbols : elf.symbols;
            for (std::uint64_t at = section.sh_offset;
                 at + sizeof(Elf64_Sym) <= section.sh_offset + section.sh_size;
                 at += sizeof(Elf64_Sym)) {
                Elf64_Sym symbol;
                if (!readAt(bytes, at, &symbol)) break;
                list.push_back(
                    {stringAt(bytes, strings, symbol.st_name), symbol.st_shndx != SHN_UNDEF});
            }
        }
    }
    elf.valid = true;
    return elf;
}

ElfFile ElfFile::readHeader(const std::string& path) {
    ElfFile elf;
    std::string bytes(sizeof(Elf64_Ehdr), '\0');
    std::ifstream in(path, std::ios::binary);
    if (!in.read(bytes.data(), bytes.size())) return elf;
    Elf64_Ehdr header;
    if (!readHeaderOf(bytes, &header)) return elf;
    elf.type = header.e_type;
    elf.machine = header.e_machine;
    elf.valid = true;
    return elf;
}

std::uint16_t ElfFile::buildMachine() {
    return TEST_ELF_MACHINE;
}

bool ElfFile::hasSection(const std::string& name) const {
    return std::find(sectionNames.begin(), sectionNames.end(), name) != sectionNames.end();
}

bool isStandardRuntime(const std::string& library) {
    for (const char* name : {"libc.so.6", "libm.so.6", "libstdc++.so.6", "libgcc_s.so.1"}) {
        if (library == name) return true;
    }
    return false;
}

bool isSanitizerRuntime(const std::string& library) {
    for (const char* prefix : {"libasan.", "libubsan.", "liblsan.", "libtsan."}) {
        if (library.starts_with(prefix)) return true;
    }
    return false;
}

std::vector<std::string> ElfFile::loadTimeCodeSections() const {
    std::vector<std::string> found;
    for (const std::string& section : sectionNames) {
        if (section.starts_with(".init_array") || section.starts_with(".ctors") ||
            section.starts_with(".preinit_array") || section == ".init") {
            found.push_back(section);
        }
    }
    return found;
}

}  // namespace test
