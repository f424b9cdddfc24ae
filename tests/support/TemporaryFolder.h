#pragma once

// A fresh folder for one test under the system's temporary folder, removed with all it holds when
// it goes — also the folders inside it that a test closed to writing.
//
//     test::TemporaryFolder folder;
//     std::string payload = folder.write("payload.apns", text);  // gives back the file's path
//     folder.file("tmp");  // folder.path() + "/tmp", not made

#include <string>
#include <vector>

namespace test {

class TemporaryFolder {
public:
    // Aborts the test program when no folder can be made.
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::string& path() const { return path_; }
    // path()/name
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    std::string operator/(const std::string& name) const { return file(name); }
    // path()/name made as a folder, with its parents.
    std::string folder(const std::string& name) const;
    // Writes the bytes to path()/name and gives back that path.
    std::string write(const std::string& name, const std::string& bytes) const;
    // The names directly in the folder, sorted.
    std::vector<std::string> names() const;

private:
    std::string path_;
};

// The whole file, or an empty text when it can't be read.
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);

}  // namespace test
