/*
 * Creates a uniquely named folder for a test and deletes it on destruction, with helpers to fill,
 * list and read files. The member functions build their paths with file(), so names are relative
 * to that folder, while readFile and writeFile take a path as it is.
 */
#include "TemporaryFolder.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace test {

namespace fs = std::filesystem;

TemporaryFolder::TemporaryFolder() {
    std::string pattern = (fs::temp_directory_path() / "wrenfield-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so `pattern` then holds the real path.
    if (!mkdtemp(pattern.data())) std::abort();
    path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
    std::error_code ignored;
    // Folders that a test closed to writing are opened again so that they can be emptied.
    ::chmod(path_.c_str(), 0755);
    for (auto& entry : fs::recursive_directory_iterator(path_, ignored)) {
        // Symbolic links are left out because chmod follows them and would change a folder
        // elsewhere. The iterator enters a folder when it advances, after this chmod has opened
        // it.
        if (entry.is_directory(ignored) && !entry.is_symlink(ignored)) {
            ::chmod(entry.path().c_str(), 0755);
        }
    }
    fs::remove_all(path_, ignored);
}

std::string TemporaryFolder::folder(const std::string& name) const {
    fs::create_directories(file(name));
    return file(name);
}

std::string TemporaryFolder::write(const std::string& name, const std::string& bytes) const {
    std::string target = file(name);
    writeFile(target, bytes);
    return target;
}

std::vector<std::string> TemporaryFolder::names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_))
        names.push_back(entry.path().filename());
    // directory_iterator gives entries in no particular order.
    std::sort(names.begin(), names.end());
    return names;
}

std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::string& bytes) {
    // Replaces earlier content; the temporary stream is flushed and closed when the statement
    // ends.
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace test
