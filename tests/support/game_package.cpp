/*
 * Builds one shell command for the packing script and runs it on the build machine. Options,
 * version and package path are quoted separately, so spaces in them do no harm.
 */
#include "support/game_package.h"

#include "support/host_tools.h"

#include <gtest/gtest.h>

namespace vostrel::test {

void packGame(const std::filesystem::path& package, const std::string& version, GameAt at) {
    packGameWith(package, version,
                 at == GameAt::InOneFolder ? std::vector<std::string>{"--enclosed"}
                                           : std::vector<std::string>{});
}

void packGameWith(const std::filesystem::path& package, const std::string& version,
                  const std::vector<std::string>& options) {
    std::filesystem::create_directories(package.parent_path());
    // The source folder is a path of the build machine already, in both builds.
    std::string command = "bash " + shellQuoted(VOSTREL_SOURCE_DIR "/scripts/pack_game.sh");
    // Options come before the two positional arguments: {"--enclosed"} with version 1.2 ends the
    // command in '--enclosed' '1.2' and the package path.
    for (const std::string& option : options) {
        command += " " + shellQuoted(option);
    }
    command += " " + shellQuoted(version) + " " + shellQuoted(hostPath(package));
    // A failed ASSERT leaves this function only; the caller carries on.
    ASSERT_EQ(runHostCommand(command), 0) << command;
}

std::string packedGameExecutable(const std::string& version) {
    return "MZ stand-in for the game, version " + version + "\n";
}

} // namespace vostrel::test
