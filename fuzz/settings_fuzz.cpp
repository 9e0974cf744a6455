// Settings files: any content is loaded or refused with a sentence, and what loads
// is saved and loaded back unchanged.

#include "fuzz_folder.h"
#include "platform/launcher_error.h"
#include "store/settings.h"

#include <cstdint>
#include <fstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const vostrel::fuzz::FuzzFolder folder;
    const std::filesystem::path root = folder.path;
    std::filesystem::create_directory(root / "launcher-data");
    std::ofstream(root / "launcher-data" / "settings.txt", std::ios::binary)
        << std::string(reinterpret_cast<const char*>(data), size);
    vostrel::LauncherSettings loaded;
    try {
        loaded = vostrel::loadSettings(vostrel::installPaths(root));
    } catch (const vostrel::LauncherError&) {
        return 0;
    }
    vostrel::saveSettings(vostrel::installPaths(root), loaded);
    if (!(vostrel::loadSettings(vostrel::installPaths(root)) == loaded)) {
        vostrel::fuzz::fail("settings changed when saved and loaded back");
    }
    return 0;
}
