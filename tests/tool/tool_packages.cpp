#include "tool/tool_packages.h"

#include "store/path_text.h"
#include "support/fake_game.h"
#include "support/game_package.h"
#include "support/host_tools.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace vostrel::test {

namespace fs = std::filesystem;

namespace {

// Python's zipfile over one folder, adding folders as entries of their own.
const char* const pythonZip = R"(import os, sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as archive:
    for folder, subfolders, files in os.walk(sys.argv[2]):
        subfolders.sort()
        archive.write(folder)
        for name in sorted(files):
            archive.write(os.path.join(folder, name))
)";

fs::path pythonZipOf(const fs::path& folder, const fs::path& content) {
    const fs::path package = folder / "package.zip";
    const std::string command = "python3 -c " + shellQuoted(pythonZip) + " " +
                                shellQuoted(hostPath(package)) + " " +
                                shellQuoted(pathText(content.filename()));
    EXPECT_EQ(runHostCommand(command, content.parent_path()), 0) << command;
    return package;
}

} // namespace

fs::path makePackage(const fs::path& folder, PackageMaker maker, const std::string& version) {
    switch (maker) {
    case PackageMaker::ZipAtTop:
        packGame(folder / "package.zip", version, false);
        return folder / "package.zip";
    case PackageMaker::TarGzInFolder:
        packGame(folder / "package.tar.gz", version, true);
        return folder / "package.tar.gz";
    case PackageMaker::PythonZipInFolder:
        makeGame(folder / "source" / "game", version);
        return pythonZipOf(folder, folder / "source" / "game");
    }
    return {};
}

fs::path makeUnversionedPackage(const fs::path& folder) {
    writeFile(folder / "source" / "game" / "vostrel.exe", fakeExecutableBytes);
    return pythonZipOf(folder, folder / "source" / "game");
}

std::string fileSha256(const fs::path& file) {
    const TempDir scratch;
    const std::string command =
        "sha256sum " + shellQuoted(hostPath(file)) + " > " + shellQuoted(hostPath(scratch / "sum"));
    EXPECT_EQ(runHostCommand(command), 0) << command;
    return readFile(scratch / "sum").substr(0, 64);
}

} // namespace vostrel::test
