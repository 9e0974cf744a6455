// Every operation that changes a root, walked through injected faults: the first
// file or process call fails, then the second, and so on until the operation makes
// fewer calls than the one due to fail. After every failure the root must still be
// sound: the player read a sentence, the settings load and hold the old values or
// the new ones, the selection names an installation, the releases folder holds only
// whole releases, and nothing temporary is left (or, when it was the removal itself
// that failed, the next operation under the update lock removes it).

#include "package/install.h"
#include "package/sha256.h"
#include "source/download.h"
#include "source/package_download.h"
#include "source/release_trust.h"
#include "source/signature_checks.h"
#include "source/update_check.h"
#include "store/install_paths.h"
#include "store/installations.h"
#include "store/kept_downloads.h"
#include "store/path_text.h"
#include "store/selection.h"
#include "store/settings.h"
#include "store/trust_record.h"
#include "store/update_lock.h"
#include "support/failing_calls.h"
#include "support/failure.h"
#include "support/game_package.h"
#include "support/https_server.h"
#include "support/temp_dir.h"
#include "support/tree_snapshot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using vostrel::LauncherSettings;
using vostrel::test::FailingCalls;
using vostrel::test::failureOf;
using vostrel::test::findCall;
using vostrel::test::readFile;
using vostrel::test::RecordedCall;
using vostrel::test::TempDir;

namespace {

const std::string otherSource = "https://127.0.0.1:9/other-releases.json";

// What every walk starts from, made once: a root with releases 1.0.0 and 1.1.0
// installed, 1.1.0 selected after 1.0.0, packages of 2.0.0 beside it, and the
// record of a signed release list the server has since replaced by a newer one.
struct Start {
    TempDir dir;
    fs::path root = dir / "start";
    fs::path zip = dir / "game-2.0.0.zip";
    fs::path tarGz = dir / "game-2.0.0.tar.gz";
    fs::path oldRelease; // 1.0.0
    LauncherSettings settings;
    std::unique_ptr<vostrel::test::HttpsServer> server;
    vostrel::SecretKey releaseKey = vostrel::makeSecretKey();
    std::string list = R"({"schema":1,"latest":"2.0.0","releases":[{"version":"2.0.0",)"
                       R"("windows":{"url":"https://127.0.0.1/game.zip","sha256":")" +
                       std::string(64, 'a') + R"("}}]})";
    vostrel::TrustRecord oldRecord;
    vostrel::TrustRecord newRecord;
    static constexpr std::int64_t now = 1'800'000'000;

    Start() {
        for (const char* version : {"1.0.0", "1.1.0"}) {
            const fs::path package = dir / (std::string("game-") + version + ".zip");
            vostrel::test::packGame(package, version, vostrel::test::GameAt::Top);
            const vostrel::InstalledRelease release = vostrel::installPackage(
                vostrel::installPaths(root), package, checksumOf(package), version);
            if (oldRelease.empty()) {
                oldRelease = release.directory;
            }
        }
        // With a file large enough that its writeback is started on its own.
        vostrel::test::packGameWith(zip, "2.0.0", {"--enclosed", "--data", "1"});
        vostrel::test::packGame(tarGz, "2.0.0", vostrel::test::GameAt::Top);
        server = std::make_unique<vostrel::test::HttpsServer>();
        fs::copy_file(zip, server->root() / "game.zip");
        settings = vostrel::loadSettings(vostrel::installPaths(root));

        const vostrel::ListSignature signature =
            vostrel::signList(releaseKey, list, vostrel::signedListComment({2, now + 60}));
        vostrel::test::writeFile(server->root() / "launcher.json", list);
        vostrel::test::writeFile(server->root() / "launcher.json.minisig",
                                 vostrel::signatureFileText(signature));
        newRecord = vostrel::trustRecordOf(vostrel::judgeSignedList(
            {vostrel::publicKeyOf(releaseKey)}, vostrel::signatureFileText(signature), list,
            std::nullopt, now));
        oldRecord = newRecord;
        oldRecord.serial = 1;
        oldRecord.manifestSha256 = std::string(64, '0');
        vostrel::saveTrustRecord(vostrel::installPaths(root), oldRecord);

        // Half of the 2.0.0 zip kept by an earlier try of its download.
        const std::string bytes = readFile(zip);
        const vostrel::KeptDownloadPaths kept =
            vostrel::keptDownloadPaths(vostrel::installPaths(root), checksumOf(zip));
        vostrel::test::writeFile(kept.bytes, bytes.substr(0, bytes.size() / 2));
        vostrel::test::writeFile(kept.record,
                                 vostrel::keptRecordText({server->url("/game.zip"), "", false}));
    }

    static std::string checksumOf(const fs::path& package) {
        return vostrel::sha256Hex(readFile(package));
    }
};

Start& start() {
    static Start shared;
    return shared;
}

// A download's destination, where the launcher puts a package it fetches.
fs::path downloaded(const fs::path& root) {
    return vostrel::packageDownloadPath(vostrel::installPaths(root), "walk");
}

struct Operation {
    const char* name;
    std::function<void(const fs::path& root)> run;
    // Whether the root shows the operation's whole effect; `before` is the start.
    std::function<bool(const fs::path& root, const LauncherSettings& now,
                       const LauncherSettings& before)>
        done;
};

std::vector<Operation> operations() {
    // The packages are made when the first walk starts, not when the tests are listed.
    const auto install = [](fs::path Start::*package) {
        return [package](const fs::path& root) {
            const fs::path& file = start().*package;
            vostrel::installPackage(vostrel::installPaths(root), file, Start::checksumOf(file),
                                    "2.0.0");
        };
    };
    const auto installed = [](const fs::path&, const LauncherSettings& now,
                              const LauncherSettings& before) {
        return now.source == before.source && now.previous == before.selected &&
               now.selected.starts_with("releases/2.0.0-");
    };
    const auto selectedPrevious = [](const fs::path&, const LauncherSettings& now,
                                     const LauncherSettings& before) {
        // The selection went back to the one before it.
        return now == LauncherSettings{before.source, before.previous, before.selected};
    };
    return {
        {"InstallZip", install(&Start::zip), installed},
        {"InstallTarGz", install(&Start::tarGz), installed},
        {"SaveSettings",
         [](const fs::path& root) {
             const LauncherSettings& was = start().settings;
             vostrel::saveSettings(vostrel::installPaths(root),
                                   {otherSource, was.previous, was.selected});
         },
         [](const fs::path&, const LauncherSettings& now, const LauncherSettings& before) {
             return now == LauncherSettings{otherSource, before.previous, before.selected};
         }},
        {"RecordSelection",
         [](const fs::path& root) {
             vostrel::recordSelection(vostrel::installPaths(root),
                                      root / start().oldRelease.lexically_relative(start().root));
         },
         selectedPrevious},
        {"ChangeSource",
         [](const fs::path& root) {
             vostrel::changeSource(vostrel::installPaths(root), otherSource);
         },
         [](const fs::path&, const LauncherSettings& now, const LauncherSettings& before) {
             return now == LauncherSettings{otherSource, before.selected, before.previous};
         }},
        {"RollBack", [](const fs::path& root) { vostrel::rollBack(vostrel::installPaths(root)); },
         selectedPrevious},
        {"ResumeDownload",
         [](const fs::path& root) {
             vostrel::ReleaseEntry entry;
             entry.version = "2.0.0";
             entry.windows = {start().server->url("/game.zip"), Start::checksumOf(start().zip)};
             vostrel::detail::downloadAndInstallReleaseWith(vostrel::installPaths(root), entry,
                                                            nullptr, vostrel::ResumeRules{{}, 0});
         },
         installed},
        {"AcceptSignedList",
         [](const fs::path& root) {
             const vostrel::ReleaseTrust trust{{vostrel::publicKeyOf(start().releaseKey)},
                                               "127.0.0.1:" +
                                                   std::to_string(start().server->port()),
                                               Start::now};
             vostrel::fetchReleaseManifest(vostrel::installPaths(root),
                                           start().server->url("/launcher.json"), trust);
         },
         [](const fs::path& root, const LauncherSettings&, const LauncherSettings&) {
             return vostrel::loadTrustRecord(vostrel::installPaths(root)) == start().newRecord;
         }},
        {"Download",
         [](const fs::path& root) {
             vostrel::downloadFile(start().server->url("/game.zip"), downloaded(root),
                                   vostrel::maxPackageBytes);
         },
         [](const fs::path& root, const LauncherSettings&, const LauncherSettings&) {
             return readFile(downloaded(root)) == readFile(start().zip);
         }},
    };
}

// The paths in launcher-data that only a running or interrupted operation may leave:
// staging folders, settings or trust records not yet renamed, partial downloads.
std::vector<fs::path> temporariesIn(const fs::path& root) {
    const fs::path launcherData = vostrel::installPaths(root).launcherData;
    std::vector<fs::path> found;
    for (const std::string& name : vostrel::test::namesIn(launcherData)) {
        if (name.starts_with(vostrel::stagingPrefix) ||
            name.find(vostrel::pendingMarker) != std::string::npos ||
            name.find(".part-") != std::string::npos) {
            found.push_back(launcherData / name);
        }
    }
    return found;
}

// The soundness checks; `failure` names the failed call in the messages.
void expectSoundRoot(const fs::path& root, const std::string& failure) {
    const vostrel::InstallPaths paths = vostrel::installPaths(root);
    LauncherSettings settings;
    ASSERT_EQ(failureOf([&] { settings = vostrel::loadSettings(paths); }), "") << failure;
    EXPECT_EQ(failureOf([&] {
                  vostrel::inspectInstallation(
                      vostrel::selectionDirectory(paths, settings.selected));
              }),
              "")
        << failure;
    for (const std::string& name : vostrel::test::namesIn(paths.releases)) {
        EXPECT_EQ(failureOf([&] { vostrel::inspectInstallation(paths.releases / name); }), "")
            << name << " after " << failure;
    }
    // The trust record is the one before or the one after, never damaged or gone.
    const std::optional<vostrel::TrustRecord> record = vostrel::loadTrustRecord(paths);
    EXPECT_TRUE(record == start().oldRecord || record == start().newRecord) << failure;
}

std::string describe(const RecordedCall& call) {
    return call.service + "(" + vostrel::pathText(call.path) +
           (call.other.empty() ? "" : ", " + vostrel::pathText(call.other)) + ")";
}

// A fresh copy of the start at `root`.
void copyStart(const fs::path& root) {
    fs::remove_all(root);
    fs::copy(start().root, root, fs::copy_options::recursive);
}

// The calls the operation of that name makes on a fresh copy of the start at
// `root`, none of them failed.
std::vector<RecordedCall> callsOf(const std::string& name, const fs::path& root) {
    copyStart(root);
    for (const Operation& operation : operations()) {
        if (operation.name == name) {
            FailingCalls recording(0);
            operation.run(root);
            return recording.calls();
        }
    }
    ADD_FAILURE() << "no operation " << name;
    return {};
}

// The name in test reports, for the bytes gtest would print otherwise.
void PrintTo(const Operation& operation, std::ostream* out) {
    *out << operation.name;
}

class FaultWalk : public testing::TestWithParam<Operation> {};

TEST_P(FaultWalk, EveryFailedCallLeavesASoundRoot) {
    const Operation& operation = GetParam();
#ifdef _WIN32
    // These two start curl one to two hundred times in a row; under Wine one of
    // those starts now and then fails by itself ("Could not start ...curl.exe"),
    // which the walk would take for the operation's own fault. They run on Linux.
    if (operation.name == std::string("ResumeDownload") ||
        operation.name == std::string("AcceptSignedList")) {
        GTEST_SKIP() << "under Wine a start of curl among hundreds fails now and then by itself";
    }
#endif
    const LauncherSettings before = vostrel::loadSettings(vostrel::installPaths(start().root));
    TempDir work;
    const fs::path root = work / "root";
    std::size_t walked = 0;
    std::set<std::string> services;
    for (std::size_t failAt = 1;; ++failAt) {
        copyStart(root);
        std::string sentence;
        std::optional<RecordedCall> failed;
        {
            FailingCalls calls(failAt);
            sentence = failureOf([&] { operation.run(root); });
            failed = calls.failed();
        }
        if (!failed) {
            // The whole operation ran without a fault: it must have succeeded.
            EXPECT_EQ(sentence, "");
            EXPECT_TRUE(
                operation.done(root, vostrel::loadSettings(vostrel::installPaths(root)), before));
            EXPECT_EQ(temporariesIn(root), std::vector<fs::path>{});
            break;
        }
        ++walked;
        services.insert(failed->service);
        const std::string failure = "call " + std::to_string(failAt) + " " + describe(*failed);
        expectSoundRoot(root, failure);
        const LauncherSettings now = vostrel::loadSettings(vostrel::installPaths(root));
        const bool done = operation.done(root, now, before);
        // Either the operation reported why it stopped, or it got past the fault
        // and did all of its work: never silence over a half-done change.
        if (sentence.empty()) {
            // A lock that cannot be opened looks like one another launcher holds; a
            // check then leaves its record to the next one, as it should.
            const bool recordingSkipped = failed->service == "openExclusiveFile" &&
                                          operation.name == std::string("AcceptSignedList");
            EXPECT_TRUE(done || recordingSkipped)
                << failure << " reported nothing and did not finish";
        } else {
            EXPECT_EQ(sentence.find("filesystem error"), std::string::npos) << sentence;
            EXPECT_TRUE(done || now == before) << failure << ": " << sentence;
        }
        if (operation.name == std::string("Download") && !done) {
            EXPECT_FALSE(fs::exists(downloaded(root))) << failure;
        }
        const std::vector<fs::path> left = temporariesIn(root);
        if (!left.empty()) {
            // Only a removal that itself failed may leave something. The next
            // operation that takes the update lock clears it: at once, or for a
            // download, which may run beside another launcher's work, once it is
            // older than any download lasts.
            EXPECT_TRUE(failed->service == "removeTree" || failed->service == "removeFile")
                << failure << " left " << left.front();
            for (const fs::path& path : left) {
                fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(6));
            }
            {
                const vostrel::UpdateLock lock =
                    vostrel::acquireUpdateLock(vostrel::installPaths(root));
            }
            EXPECT_EQ(temporariesIn(root), std::vector<fs::path>{}) << failure;
        }
        if (testing::Test::HasFailure()) {
            break; // the first failure tells enough; the rest would repeat it
        }
    }
    EXPECT_GT(walked, 0u);
    std::string names;
    for (const std::string& service : services) {
        names += " " + service;
    }
    std::printf("%s: %zu calls failed in turn, of%s\n", operation.name, walked, names.c_str());
}

INSTANTIATE_TEST_SUITE_P(Operations, FaultWalk, testing::ValuesIn(operations()),
                         [](const testing::TestParamInfo<Operation>& operation) {
                             return std::string(operation.param.name);
                         });

// The order that makes a save survive a power cut: the new file's data reaches the
// disk before the rename that puts it in place, and the folder's entry after it.
TEST(DurableWrites, SettingsAreWrittenFlushedRenamedAndTheirFolderFlushed) {
    TempDir work;
    const fs::path root = work / "root";
    const std::vector<RecordedCall> calls = callsOf("ChangeSource", root);
    const vostrel::InstallPaths paths = vostrel::installPaths(root);
    const std::size_t rename = findCall(calls, "renamePath", {});
    ASSERT_NE(rename, std::string::npos);
    const fs::path temporary = calls[rename].path;
    EXPECT_EQ(calls[rename].other, paths.settingsFile);
    const std::size_t write = findCall(calls, "appendToNewFile", temporary);
    const std::size_t flush = findCall(calls, "flushNewFile", temporary);
    const std::size_t close = findCall(calls, "closeNewFile", temporary);
    const std::size_t folder = findCall(calls, "flushToDisk", paths.launcherData, rename);
    EXPECT_LT(write, flush);
    EXPECT_LT(flush, close);
    EXPECT_LT(close, rename);
    EXPECT_NE(folder, std::string::npos);
}

// The release's files are on the disk before the move that makes them visible, the
// releases folder's entry after it, and both before the selection names the release.
TEST(DurableWrites, AnInstallFlushesTheReleaseBeforeItIsMovedAndSelected) {
    TempDir work;
    const fs::path root = work / "root";
    const std::vector<RecordedCall> calls = callsOf("InstallZip", root);
    const vostrel::InstallPaths paths = vostrel::installPaths(root);
    std::size_t lastWrite = 0;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].service == "closeNewFile" &&
            calls[i].path.parent_path() != paths.launcherData) {
            lastWrite = i;
        }
    }
    std::size_t intoReleases = std::string::npos;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].service == "renamePath" && calls[i].other.parent_path() == paths.releases) {
            intoReleases = i;
        }
    }
    ASSERT_NE(intoReleases, std::string::npos);
    const RecordedCall& move = calls[intoReleases];
    // Flushed: the whole file system at once after the last file was written, or
    // else each file of the staging folder before it was closed.
    if constexpr (vostrel::platform::flushesWholeFileSystems) {
        const std::size_t whole = findCall(calls, "flushFileSystemOf", {}, lastWrite);
        ASSERT_NE(whole, std::string::npos);
        EXPECT_FALSE(calls[whole].answer);
        EXPECT_LT(whole, intoReleases);
    } else {
        std::size_t flushedFiles = 0;
        for (std::size_t i = 0; i < intoReleases; ++i) {
            if (calls[i].service == "closeNewFile" &&
                calls[i].path.native().starts_with(move.path.native())) {
                std::size_t flushed = std::string::npos;
                for (std::size_t j = 0; j < i; ++j) {
                    flushed = calls[j].service == "flushNewFile" && calls[j].path == calls[i].path
                                  ? j
                                  : flushed;
                }
                EXPECT_NE(flushed, std::string::npos) << calls[i].path;
                ++flushedFiles;
            }
        }
        EXPECT_GE(flushedFiles, 2u); // at least the executable and VERSION.txt
    }
    const std::size_t releasesFlushed =
        findCall(calls, "flushToDisk", paths.releases, intoReleases);
    const std::size_t selected = findCall(calls, "renamePath", {}, intoReleases + 1);
    ASSERT_NE(releasesFlushed, std::string::npos);
    ASSERT_NE(selected, std::string::npos);
    EXPECT_EQ(calls[selected].other, paths.settingsFile);
    EXPECT_LT(releasesFlushed, selected);
}

} // namespace
