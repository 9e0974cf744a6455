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

// A root shipped with game 1.0.0 and two releases installed beside it: A (2.0.0)
// and B (3.0.0). Nothing is selected yet.
struct FakeInstallation {
    TempDir root;
    std::filesystem::path releaseA = root / "launcher-data/releases/2.0.0-a";
    std::filesystem::path releaseB = root / "launcher-data/releases/3.0.0-b";

    FakeInstallation() {
        makeGame(root.path(), "1.0.0");
        makeGame(releaseA, "2.0.0");
        makeGame(releaseB, "3.0.0");
    }
    std::filesystem::path settingsFile() const { return root / "launcher-data/settings.txt"; }
};

} // namespace vostrel::test
