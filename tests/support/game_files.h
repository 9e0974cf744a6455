#pragma once

#include <filesystem>
#include <string>

namespace vostrel::test {

// Makes `directory` a usable game installation: a vostrel.exe that starts like a
// Windows executable and a VERSION.txt holding `version` and a line break.
void makeGame(const std::filesystem::path& directory, const std::string& version);

} // namespace vostrel::test
