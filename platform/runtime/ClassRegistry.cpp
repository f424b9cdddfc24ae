#include "runtime/ClassRegistry.h"

#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "posix/Posix.h"

namespace {

constexpr const char* kClassListSection = "objc_classlist";

// The class list section of an image, as its section headers place it: the address relative to the
// image's load address and the number of entries. {0, 0} when the image has none.
std::pair<ElfW(Addr), std::size_t> findClassList(const char* path) {
    posix::FileDescriptor file = posix::openFile(path, O_RDONLY);
    if (!file) return {0, 0};
    ElfW(Ehdr) header;
    if (!posix::readAllAt(file.get(), &header, sizeof header, 0) ||
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_shentsize != sizeof(ElfW(Shdr)) || header.e_shstrndx >= header.e_shnum) {
        return {0, 0};
    }
    std::vector<ElfW(Shdr)> sections(header.e_shnum);
    if (!posix::readAllAt(file.get(), sections.data(), sections.size() * sizeof(ElfW(Shdr)),
                          static_cast<off_t>(header.e_shoff))) {
        return {0, 0};
    }
    const ElfW(Shdr)& names = sections[header.e_shstrndx];
    std::string nameTable(names.sh_size, '\0');
    if (!posix::readAllAt(file.get(), nameTable.data(), nameTable.size(),
                          static_cast<off_t>(names.sh_offset))) {
        return {0, 0};
    }
    for (const ElfW(Shdr) & section : sections) {
        if (section.sh_name >= nameTable.size() || !(section.sh_flags & SHF_ALLOC)) continue;
        if (std::strcmp(nameTable.c_str() + section.sh_name, kClassListSection) == 0) {
            return {section.sh_addr, section.sh_size / sizeof(Class)};
        }
    }
    return {0, 0};
}

// The one owner of what the runtime knows of loaded images: which it has read, and the class
// objects they list. Images are never unloaded, so what is read stays true.
class ClassRegistry {
public:
    static ClassRegistry& shared() {
        static ClassRegistry registry;
        return registry;
    }

    Class find(const char* name) {
        std::lock_guard lock(mutex_);
        readNewImages();
        for (Class cls : classes_) {
            if (std::strcmp(cls->name, name) == 0) return cls;
        }
        return nullptr;
    }

private:
    void readNewImages() {
        std::vector<std::pair<std::string, ElfW(Addr)>> images;
        dl_iterate_phdr(
            [](dl_phdr_info* info, std::size_t, void* data) {
                static_cast<decltype(images)*>(data)->emplace_back(
                    info->dlpi_name ? info->dlpi_name : "", info->dlpi_addr);
                return 0;
            },
            &images);
        for (auto& [path, base] : images) {
            if (!seen_.insert({path, base}).second) continue;
            // The main program is listed without a name.
            auto [offset, count] = findClassList(path.empty() ? "/proc/self/exe" : path.c_str());
            auto* entries = reinterpret_cast<const Class*>(base + offset);
            for (std::size_t i = 0; i < count; ++i) {
                if (entries[i]) classes_.push_back(entries[i]);
            }
        }
    }

    std::mutex mutex_;
    std::set<std::pair<std::string, ElfW(Addr)>> seen_;
    std::vector<Class> classes_;
};

}  // namespace

Class objc_getClass(const char* name) {
    if (!name) return nullptr;
    return ClassRegistry::shared().find(name);
}

Ref<NSObject> objc_createInstanceOfClass(Class cls) {
    if (!cls || !cls->createInstance) return nullptr;
    return Ref<NSObject>::adopt(cls->createInstance());
}
