#include "support/game_package.h"

#include "support/fake_game.h"
#include "support/host_tools.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace vostrel::test {

void packGame(const std::filesystem::path& package, const std::string& version, bool enclosed) {
    const TempDir content;
    const std::string top = enclosed ? "Vostrel-" + version : ".";
    makeGame(content / top, version);
    const bool zip = package.extension() == ".zip";
    const std::string in = "cd " + shellQuoted(hostPath(content.path())) + " && ";
    std::filesystem::create_directories(package.parent_path());
    const std::string out = shellQuoted(hostPath(package));
    const std::string items = enclosed ? top : "vostrel.exe VERSION.txt";
    const std::string command = zip ? in + "zip -q -r " + out + " " + items
                                    : in + "tar -cf - " + items + " | gzip -c > " + out;
    ASSERT_EQ(runHostCommand(command), 0) << command;
}

} // namespace vostrel::test
