/*
 * Fakes an installed game with two small files.
 */
#include "support/game_files.h"

#include "support/temp_dir.h"

namespace vostrel::test {

void makeGame(const std::filesystem::path& directory, const std::string& version) {
    // The explicit length keeps the embedded zero bytes.
    writeFile(directory / "vostrel.exe", std::string("MZ\x90\0\3\0\0\0", 8));
    writeFile(directory / "VERSION.txt", version + "\n");
}

} // namespace vostrel::test
