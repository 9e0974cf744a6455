/*
 * Builds test packages by handing a folder, a version and archiver options to the packing helpers,
 * and gets their checksums from the host's sha256sum, independently of the tool under test.
 */
#include "tool/tool_packages.h"

#include "support/game_package.h"
#include "support/host_tools.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace vostrel::test {

namespace fs = std::filesystem;

// The file name depends only on the kind, and both zip kinds use package.zip, so give each package
// its own folder.
fs::path makePackage(const fs::path& folder, PackageMaker maker, const std::string& version) {
    switch (maker) {
    case PackageMaker::ZipAtTop:
        packGame(folder / "package.zip", version, GameAt::Top);
        return folder / "package.zip";
    case PackageMaker::TarGzInFolder:
        packGame(folder / "package.tar.gz", version, GameAt::InOneFolder);
        return folder / "package.tar.gz";
    case PackageMaker::PythonZipInFolder:
        packGameWith(folder / "package.zip", version, {"--python-zip", "--enclosed"});
        return folder / "package.zip";
    }
    // Reached only with a value outside the enumerators.
    return {};
}

fs::path makeUnversionedPackage(const fs::path& folder) {
    packGameWith(folder / "package.zip", "1.0.0",
                 {"--python-zip", "--enclosed", "--no-version-file"});
    return folder / "package.zip";
}

std::string fileSha256(const fs::path& file) {
    const TempDir scratch;
    const std::string command =
        "sha256sum " + shellQuoted(hostPath(file)) + " > " + shellQuoted(hostPath(scratch / "sum"));
    EXPECT_EQ(runHostCommand(command), 0) << command;
    // sha256sum prints the file name after the digest; the first 64 characters are the digest
    // alone.
    return readFile(scratch / "sum").substr(0, 64);
}

} // namespace vostrel::test
