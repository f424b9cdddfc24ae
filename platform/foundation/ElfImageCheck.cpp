#include "ElfImageCheck.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "posix/Posix.h"

namespace {

// The machine this library is built for, which is the one every image it loads must be for.
#if defined(__x86_64__)
constexpr Elf64_Half kThisMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr Elf64_Half kThisMachine = EM_AARCH64;
#else
#error "No ELF machine is known for this processor"
#endif

static_assert(sizeof(void*) == 8 && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the platform loads 64-bit little-endian images");

// Whether [offset, offset + length) lies within a file of `size` bytes, without overflow.
bool withinFile(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
    return offset <= size && length <= size - offset;
}

// Whether `count` entries of `entrySize` bytes at `offset` lie within the file.
bool tableWithinFile(std::uint64_t offset, std::uint64_t count, std::uint64_t entrySize,
                     std::uint64_t size) {
    return count <= UINT64_MAX / entrySize && withinFile(offset, count * entrySize, size);
}

ElfImageCheck failedRead() {
    return errno == 0 ? ElfImageCheck::Damaged : ElfImageCheck::Unreadable;
}

}  // namespace

ElfImageCheck checkElfImage(const std::string& path) {
    posix::FileDescriptor file = posix::openFile(path, O_RDONLY);
    if (!file) return ElfImageCheck::Unreadable;
    struct stat status;
    if (fstat(file.get(), &status) != 0) return ElfImageCheck::Unreadable;
    const auto size = static_cast<std::uint64_t>(status.st_size);

    Elf64_Ehdr header;
    if (size < sizeof header) return ElfImageCheck::Damaged;
    if (!posix::readAllAt(file.get(), &header, sizeof header, 0)) return failedRead();
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) return ElfImageCheck::Damaged;
    const unsigned char wordSize = header.e_ident[EI_CLASS];
    const unsigned char byteOrder = header.e_ident[EI_DATA];
    if ((wordSize != ELFCLASS32 && wordSize != ELFCLASS64) ||
        (byteOrder != ELFDATA2LSB && byteOrder != ELFDATA2MSB)) {
        return ElfImageCheck::Damaged;
    }
    // The machine field lies at the same place in every ELF header, but its bytes are only read
    // as ours in a 64-bit little-endian one.
    if (wordSize != ELFCLASS64 || byteOrder != ELFDATA2LSB || header.e_machine != kThisMachine) {
        return ElfImageCheck::OtherMachine;
    }
    if (header.e_type != ET_DYN || header.e_ehsize != sizeof(Elf64_Ehdr) ||
        header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phnum == 0 ||
        !tableWithinFile(header.e_phoff, header.e_phnum, sizeof(Elf64_Phdr), size)) {
        return ElfImageCheck::Damaged;
    }
    // The section headers are not the loader's, but the runtime reads them to find an image's
    // classes; the linker writes them last, so they are the first thing a short copy loses.
    if (header.e_shnum != 0 &&
        (header.e_shentsize != sizeof(Elf64_Shdr) ||
         !tableWithinFile(header.e_shoff, header.e_shnum, sizeof(Elf64_Shdr), size))) {
        return ElfImageCheck::Damaged;
    }

    std::vector<Elf64_Phdr> segments(header.e_phnum);
    if (!posix::readAllAt(file.get(), segments.data(), segments.size() * sizeof(Elf64_Phdr),
                          static_cast<off_t>(header.e_phoff))) {
        return failedRead();
    }
    for (const Elf64_Phdr& segment : segments) {
        if (segment.p_type == PT_LOAD && !withinFile(segment.p_offset, segment.p_filesz, size)) {
            return ElfImageCheck::Damaged;
        }
    }
    return ElfImageCheck::Complete;
}
