// What kind of failure each real operation reports: the code that decides what to
// do next (keep a download or discard it, rethrow a stop) reads the kind, never the
// sentence, so every way an operation fails must carry the kind it is.

#include "base/job_progress.h"
#include "package/install.h"
#include "package/sha256.h"
#include "platform/launcher_error.h"
#include "source/download.h"
#include "store/install_paths.h"
#include "store/selection.h"
#include "store/settings.h"
#include "support/failing_calls.h"
#include "support/game_package.h"
#include "support/lock_holder.h"
#include "support/system_curl.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

namespace fs = std::filesystem;
using vostrel::FailureKind;
using vostrel::test::FailingCalls;
using vostrel::test::TempDir;

namespace {

const std::string otherSource = "https://127.0.0.1:9/other-releases.json";

// The kind of the LauncherError `operation` throws; nothing when it succeeds.
std::optional<FailureKind> kindOf(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const vostrel::LauncherError& error) {
        return error.kind();
    }
    return std::nullopt;
}

// Changes the source of a fresh root with the first write of a file failing with
// `error`: where that call falls is learnt from the same change on another fresh
// root, which makes the same calls in the same order.
void changeSourceWithFailedWrite(const fs::path& root, std::error_code error) {
    std::size_t write = 0;
    {
        const TempDir rehearsal;
        const FailingCalls recording(0);
        vostrel::changeSource(vostrel::installPaths(rehearsal.path()), otherSource);
        write = vostrel::test::findCall(recording.calls(), "appendToNewFile", {});
    }
    ASSERT_NE(write, std::string::npos);
    const FailingCalls failing(write + 1, error);
    vostrel::changeSource(vostrel::installPaths(root), otherSource);
}

struct KindCase {
    const char* what;
    FailureKind kind;
    // Fails in a fresh root, given a valid package and its checksum.
    std::function<void(const fs::path& root, const fs::path& package, const std::string& sha256)>
        run;
};

TEST(FailureKinds, EachRealFailureCarriesItsKind) {
    const TempDir work;
    const fs::path package = work / "game-1.2.0.zip";
    vostrel::test::packGame(package, "1.2.0", vostrel::test::GameAt::Top);
    const std::string sha256 = vostrel::sha256Hex(vostrel::test::readFile(package));
    vostrel::test::provideSystemCurl();

    const KindCase cases[] = {
        {"a stop asked for before the install's first entry", FailureKind::Cancelled,
         [](const fs::path& root, const fs::path& game, const std::string& sum) {
             vostrel::JobProgress progress;
             progress.cancelRequested.store(true);
             vostrel::installPackage(vostrel::installPaths(root), game, sum, "", &progress);
         }},
        {"a package whose checksum differs", FailureKind::ChecksumMismatch,
         [](const fs::path& root, const fs::path& game, const std::string&) {
             vostrel::installPackage(vostrel::installPaths(root), game, std::string(64, 'a'), "",
                                     nullptr);
         }},
        {"the update lock held by another launcher", FailureKind::LockBusy,
         [](const fs::path& root, const fs::path& game, const std::string& sum) {
             const vostrel::test::LockHolder other(root);
             ASSERT_TRUE(other.held());
             vostrel::installPackage(vostrel::installPaths(root), game, sum, "", nullptr);
         }},
        {"a full volume under the settings", FailureKind::NoRoom,
         [](const fs::path& root, const fs::path&, const std::string&) {
             changeSourceWithFailedWrite(root, {ENOSPC, std::generic_category()});
         }},
        {"a failing disk under the settings", FailureKind::FileSystem,
         [](const fs::path& root, const fs::path&, const std::string&) {
             changeSourceWithFailedWrite(root, {EIO, std::generic_category()});
         }},
        {"settings past their size", FailureKind::TooLarge,
         [](const fs::path& root, const fs::path&, const std::string&) {
             vostrel::test::writeFile(vostrel::installPaths(root).settingsFile,
                                      std::string(vostrel::maxSettingsFileBytes + 1, ' '));
             vostrel::loadSettings(vostrel::installPaths(root));
         }},
        {"a file that is no package", FailureKind::Refused,
         [](const fs::path& root, const fs::path& game, const std::string&) {
             const fs::path text = game.parent_path() / "notes.txt";
             vostrel::test::writeFile(text, "not a package\n");
             vostrel::installPackage(vostrel::installPaths(root), text,
                                     vostrel::sha256Hex("not a package\n"), "", nullptr);
         }},
        {"a source nobody answers on", FailureKind::Transfer,
         [](const fs::path& root, const fs::path&, const std::string&) {
             vostrel::downloadFile(otherSource, root / "releases.json", 1024,
                                   vostrel::DownloadWatch{.quiet = true});
         }},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.what);
        const TempDir root;
        EXPECT_EQ(kindOf([&] { c.run(root.path(), package, sha256); }), c.kind);
    }
}

} // namespace
