#pragma once

#include <filesystem>
#include <string>

namespace vostrel::test {

// Which real archiver makes a test package, and how the game sits in it.
enum class PackageMaker {
    ZipAtTop,          // zip -r, the game files at the top of the archive
    TarGzInFolder,     // GNU tar piped through gzip, the game inside one folder
    PythonZipInFolder, // Python's zipfile, the game inside one folder
};

// Makes a package of a valid game of `version` in `folder` with a real archiver
// and returns its path.
std::filesystem::path makePackage(const std::filesystem::path& folder, PackageMaker maker,
                                  const std::string& version);

// A package that holds only a game executable (inside one folder), made with
// Python's zipfile.
std::filesystem::path makeUnversionedPackage(const std::filesystem::path& folder);

// The package file's SHA-256 as 64 lower-case hex digits, by sha256sum.
std::string fileSha256(const std::filesystem::path& file);

} // namespace vostrel::test
