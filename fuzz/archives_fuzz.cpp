// Packages (ZIP, gzip/TAR or anything else) through the install transaction, each
// in a fresh folder with its correct checksum. Whether it installs or is refused,
// nothing may appear beside the root, and a refusal leaves no staging folder and
// no release.

#include "fuzz_folder.h"
#include "package/install.h"
#include "package/sha256.h"
#include "platform/launcher_error.h"

#include <cstdint>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const vostrel::fuzz::FuzzFolder folder;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const fs::path package = folder.path / "package.bin";
    std::ofstream(package, std::ios::binary) << bytes;
    const fs::path root = folder.path / "root";
    fs::create_directory(root);

    bool refused = false;
    try {
        vostrel::installPackage(vostrel::installPaths(root), package, vostrel::sha256Hex(bytes),
                                "");
    } catch (const vostrel::LauncherError&) {
        refused = true;
    }

    int beside = 0;
    for (const auto& item : fs::directory_iterator(folder.path)) {
        beside += item.path() != package && item.path() != root;
    }
    if (beside != 0) {
        vostrel::fuzz::fail("something was written beside the root");
    }
    const fs::path data_folder = root / "launcher-data";
    for (const auto& item : fs::directory_iterator(data_folder)) {
        if (item.path().filename().string().starts_with("stage-")) {
            vostrel::fuzz::fail("a staging folder was left behind");
        }
    }
    if (refused && fs::exists(data_folder / "releases") &&
        !fs::is_empty(data_folder / "releases")) {
        vostrel::fuzz::fail("a refused package left a release");
    }
    return 0;
}
