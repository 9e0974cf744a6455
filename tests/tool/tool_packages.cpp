#include "tool/tool_packages.h"

#include "support/child_process.h"
#include "support/fake_game.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace vostrel::test {

namespace fs = std::filesystem;

namespace {

const char* const pythonZip = R"(import os, sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as archive:
    for folder, subfolders, files in os.walk(sys.argv[2]):
        subfolders.sort()
        archive.write(folder)
        for name in sorted(files):
            archive.write(os.path.join(folder, name))
)";

void run(const std::vector<std::string>& command, const fs::path& workingDirectory) {
    const ProgramRun made = runProgram(command, workingDirectory);
    ASSERT_EQ(made.exitCode, 0) << command[0] << ": " << made.err;
}

} // namespace

fs::path makePackage(const fs::path& folder, PackageMaker maker, const std::string& version,
                     bool withVersionFile) {
    const fs::path source = folder / "source";
    const fs::path game = source / "game";
    makeGame(game, version);
    writeFile(game / "data" / "level1.txt", "tile 1 wall\ntile 2 floor\n");
    if (!withVersionFile) {
        fs::remove(game / "VERSION.txt");
    }
    switch (maker) {
    case PackageMaker::ZipAtTop:
        run({"zip", "-q", "-r", (folder / "package.zip").string(), "."}, game);
        return folder / "package.zip";
    case PackageMaker::TarGzInFolder:
        run({"sh", "-c", "tar -cf - game | gzip -c > ../package.tar.gz"}, source);
        return folder / "package.tar.gz";
    case PackageMaker::PythonZipInFolder:
        run({"python3", "-c", pythonZip, (folder / "package.zip").string(), "game"}, source);
        return folder / "package.zip";
    }
    return {};
}

std::string fileSha256(const fs::path& file) {
    const ProgramRun sum = runProgram({"sha256sum", file.string()});
    EXPECT_EQ(sum.exitCode, 0) << sum.err;
    return sum.out.substr(0, 64);
}

} // namespace vostrel::test
