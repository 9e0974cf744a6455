#pragma once

#include "support/temp_dir.h"

#include <filesystem>
#include <string>

namespace vostrel::test {

// The first bytes of a Windows executable: enough for the launcher's check.
inline const std::string fakeExecutableBytes = std::string("MZ\x90\0\3\0\0\0", 8);

// A folder the launcher accepts as an installation of `version`.
inline void makeGame(const std::filesystem::path& directory, const std::string& version) {
    writeFile(directory / "vostrel.exe", fakeExecutableBytes);
    writeFile(directory / "VERSION.txt", version + "\n");
}

} // namespace vostrel::test
