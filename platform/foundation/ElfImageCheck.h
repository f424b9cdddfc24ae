#pragma once

#include <string>

// Whether a file is an image that the dynamic loader can map into this process whole. The loader
// itself trusts the file's headers and maps what they describe: a file cut short or built for
// another machine ends the process (a bus error on a page past the end) instead of failing. So a
// bundle checks its executable first and reports such a file as an error of its own.
enum class ElfImageCheck {
    // A complete ELF shared object for this machine: every header and loadable segment lies
    // within the file.
    Complete,
    // Not an ELF file, not a shared object, or headers or segments that reach past the file's end.
    Damaged,
    // A well-formed ELF file for another machine (another processor, word size or byte order).
    OtherMachine,
    // The file could not be opened or read; errno tells why, and the loader will say so too.
    Unreadable,
};

ElfImageCheck checkElfImage(const std::string& path);
