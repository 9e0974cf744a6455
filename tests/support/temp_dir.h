#pragma once

#include <filesystem>
#include <string>

namespace vostrel::test {

// A fresh folder below the system's temporary directory, removed with everything
// in it when the test ends.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& child) const {
        return path_ / child;
    }

private:
    std::filesystem::path path_;
};

// Writes bytes to a file, creating parent folders; fails the test on error.
void writeFile(const std::filesystem::path& path, const std::string& bytes);

// The whole content of a file ("" when it cannot be read).
std::string readFile(const std::filesystem::path& path);

} // namespace vostrel::test
