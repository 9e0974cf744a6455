// A vostrel-tool built with several pinned keys, the publisher's setup of
// docs/publishing.md (the key in use and two backups): the keys are made here,
// given to CMake as -DVOSTREL_RELEASE_KEYS="K0;K1;K2" and reach pinnedReleaseKeys()
// through the build's own path (cmake/release_keys.cmake checks them and writes the
// header src/source/release_keys.cpp reads). Only that file and the tool's main.cpp
// are compiled again (tests/tool/pinned_keys_build); the rest of the tool is this
// build's. Linux only: under Wine there is no CMake to run.

#include "source/release_trust.h"
#include "support/temp_dir.h"
#include "tool/tool_run.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <chrono>
#include <string>
#include <vector>

using namespace vostrel;
using namespace vostrel::test;
namespace fs = std::filesystem;

namespace {

struct Key {
    fs::path secretFile;
    std::string id;
    std::string line; // the RW... line to pin
};

// A new key pair in `folder`, made by this build's tool.
Key makeKey(const fs::path& folder) {
    const ProgramRun run = runTool({"keygen", folder.string()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::string idPrefix = "key ";
    const std::string pinPrefix = "\nVOSTREL_RELEASE_KEYS ";
    const std::size_t pin = run.out.find(pinPrefix);
    if (pin == std::string::npos) {
        ADD_FAILURE() << "keygen printed no key line: " << run.out;
        return {};
    }
    const std::size_t lineStart = pin + pinPrefix.size();
    return {folder / "vostrel-release.key", run.out.substr(idPrefix.size(), pin - idPrefix.size()),
            run.out.substr(lineStart, run.out.size() - lineStart - 1)};
}

// Runs CMake with these arguments; a build on a busy machine may take minutes.
ProgramRun runCMake(const std::vector<std::string>& arguments) {
    std::vector<std::string> command{VOSTREL_CMAKE_COMMAND};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return runProgram(command, {}, std::chrono::minutes(5));
}

// Configures (again) the build folder with these keys pinned, separated by ';'
// exactly as a publisher writes them, and builds its vostrel-tool.
void buildToolPinning(const fs::path& build, const std::string& keys) {
    const ProgramRun configured =
        runCMake({"-C", VOSTREL_PINNED_KEYS_SETTINGS, "-G", VOSTREL_CMAKE_GENERATOR, "-S",
                  VOSTREL_SOURCE_DIR "/tests/tool/pinned_keys_build", "-B", build.string(),
                  "-DVOSTREL_RELEASE_KEYS=" + keys});
    ASSERT_EQ(configured.exitCode, 0) << configured.out << configured.err;
    const ProgramRun built = runCMake({"--build", build.string(), "--parallel", "2"});
    ASSERT_EQ(built.exitCode, 0) << built.out << built.err;
}

// The pinned-keys tool's answer to `verify LIST --official` once it has signed the
// list with `key`.
ProgramRun verifySignedBy(const fs::path& tool, const fs::path& list, const Key& key) {
    const ProgramRun signedList = runProgram(
        {tool.string(), "sign", list.string(), "--key", key.secretFile.string(), "--serial", "1"});
    EXPECT_EQ(signedList.exitCode, 0) << signedList.err;
    return runProgram({tool.string(), "verify", list.string(), "--official"});
}

std::string reportStart(const Key& key) {
    return "key " + key.id + "\nserial ";
}

} // namespace

TEST(ToolPinnedKeys, ABuildPinningThreeKeysAcceptsAListSignedByEachAndNoOther) {
    TempDir dir;
    std::vector<Key> pinned;
    for (const char* name : {"in-use", "backup-1", "backup-2"}) {
        pinned.push_back(makeKey(dir / name));
    }
    const Key stranger = makeKey(dir / "stranger");
    const fs::path list = dir / "launcher.json";
    writeFile(list, signableList);
    const fs::path build = dir / "build";
    const fs::path tool = build / "vostrel-tool";

    buildToolPinning(build, pinned[0].line + ";" + pinned[1].line + ";" + pinned[2].line);
    if (HasFatalFailure()) {
        return;
    }
    for (const Key& key : pinned) {
        SCOPED_TRACE("signed by " + key.id);
        const ProgramRun run = verifySignedBy(tool, list, key);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_TRUE(run.out.starts_with(reportStart(key))) << run.out;
    }
    expectRefusal(verifySignedBy(tool, list, stranger), listNotSignedSentence);

    // One key, as the demo pins: the same folder configured again writes the header
    // anew, and only that key is pinned from then on.
    buildToolPinning(build, pinned[1].line);
    if (HasFatalFailure()) {
        return;
    }
    const ProgramRun backup = verifySignedBy(tool, list, pinned[1]);
    EXPECT_EQ(backup.exitCode, 0) << backup.err;
    EXPECT_TRUE(backup.out.starts_with(reportStart(pinned[1]))) << backup.out;
    expectRefusal(verifySignedBy(tool, list, pinned[0]), listNotSignedSentence);
}
#endif
