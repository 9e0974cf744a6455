// Package downloads that survive a dropped connection, through curl and the loopback
// server: a body that breaks midway is continued within the try, bytes kept by an
// earlier try are continued by the next, and a server that will not continue them,
// or whose file changed, costs a fresh start, never a wrong install.

#include "base/progress_text.h"
#include "package/sha256.h"
#include "source/package_download.h"
#include "store/file_operations.h"
#include "store/install_paths.h"
#include "store/kept_downloads.h"
#include "support/failure.h"
#include "support/free_disk_double.h"
#include "support/game_package.h"
#include "support/https_server.h"
#include "support/lock_holder.h"
#include "support/system_traits.h"
#include "support/temp_dir.h"
#include "support/tree_snapshot.h"
#include "support/watched_work.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace vostrel;
using namespace std::chrono_literals;
using vostrel::test::failureOf;
using vostrel::test::HttpsServer;
using vostrel::test::readFile;
using vostrel::test::TempDir;
using vostrel::test::writeFile;

namespace {

// Waits a hundredth of the real ones, so a test of five retries takes a second.
const ResumeRules quickRules{10ms, 5};

class ResumedDownload : public testing::Test {
protected:
    static void SetUpTestSuite() {
        server = std::make_unique<HttpsServer>();
        // About 1 MiB of random bytes: no compression shortens it.
        vostrel::test::packGameWith(server->root() / "game.zip", "5.0.0", {"--data", "1"});
        vostrel::test::packGameWith(server->root() / "other.zip", "5.0.0", {"--data", "1"});
        package = readFile(server->root() / "game.zip");
    }
    static void TearDownTestSuite() { server.reset(); }

    // The release of game.zip (or of the file `name`, published with these bytes)
    // at the server's address with `query`.
    static ReleaseEntry release(const std::string& query, const std::string& name = "game.zip") {
        ReleaseEntry entry;
        entry.version = "5.0.0";
        entry.windows = {server->url("/" + name + query), sha256Hex(package)};
        return entry;
    }

    InstalledRelease install(const ReleaseEntry& entry, JobProgress* progress = nullptr) const {
        return detail::downloadAndInstallReleaseWith(installPaths(root.path()), entry, progress,
                                                     quickRules);
    }

    // The first byte of every request the server received since `from` for this
    // address: 0 for a request without a range.
    static std::vector<std::uint64_t> startsSince(std::size_t from, const std::string& path) {
        std::vector<std::uint64_t> starts;
        const std::vector<std::string> requests = server->requests();
        for (std::size_t i = from; i < requests.size(); ++i) {
            const std::string& request = requests[i];
            if (!request.starts_with("GET " + path)) {
                continue;
            }
            const std::size_t range = request.find(" bytes=");
            starts.push_back(range == std::string::npos ? 0
                                                        : std::stoull(request.substr(range + 7)));
        }
        return starts;
    }

    std::set<std::string> launcherData() const {
        return vostrel::test::namesIn(root / "launcher-data");
    }

    KeptDownloadPaths kept() const {
        return keptDownloadPaths(installPaths(root.path()), sha256Hex(package));
    }

    // Leaves the first `bytes` of the package kept as an earlier try would, for
    // the address of `entry`, under `validator`.
    void keepFirst(std::size_t bytes, const ReleaseEntry& entry,
                   const std::string& validator) const {
        writeFile(kept().bytes, package.substr(0, bytes));
        writeFile(kept().record, keptRecordText({entry.windows.url, validator, false}));
    }

    static std::unique_ptr<HttpsServer> server;
    static std::string package;
    TempDir root;
};

std::unique_ptr<HttpsServer> ResumedDownload::server;
std::string ResumedDownload::package;

const std::set<std::string> afterInstall = {"releases", "settings.txt", "update.lock"};

} // namespace

TEST_F(ResumedDownload, ABrokenConnectionIsContinuedWhereItBroke) {
    // Every connection closes after 300,000 bytes: four of them bring the package,
    // each starting where the last one broke, so no byte comes twice.
    const std::size_t before = server->requests().size();
    EXPECT_EQ(install(release("?break_after=300000")).version, "5.0.0");
    const std::vector<std::uint64_t> starts = startsSince(before, "/game.zip");
    std::vector<std::uint64_t> expected;
    for (std::uint64_t start = 0; start < package.size(); start += 300000) {
        expected.push_back(start);
    }
    EXPECT_EQ(starts, expected);
    EXPECT_EQ(launcherData(), afterInstall);
}

TEST_F(ResumedDownload, KeptBytesAreContinuedOrStartedOverAsTheServerAnswers) {
    const std::string etag = "\"v1\"";
    struct Case {
        const char* name;
        std::string query;     // of the package's address
        std::string validator; // recorded with the kept bytes
        std::vector<std::uint64_t> starts;
    };
    const std::uint64_t keptBytes = 400000;
    const Case cases[] = {
        {"continued under its validator", "?etag=v1", etag, {keptBytes}},
        {"continued without a validator", "?etag=none", "", {keptBytes}},
        // The server sends the whole file (200): it is taken from its start.
        {"a server that ignores ranges", "?ranges=ignore", etag, {keptBytes, 0}},
        {"a range refused (416)", "?ranges=refuse", etag, {keptBytes, 0}},
        // If-Range fails, and the server sends the whole new file.
        {"a file with a new validator", "?etag=v2", etag, {keptBytes, 0}},
    };
    for (const Case& c : cases) {
        const TempDir fresh;
        const ReleaseEntry entry = release(c.query);
        const KeptDownloadPaths paths =
            keptDownloadPaths(installPaths(fresh.path()), sha256Hex(package));
        writeFile(paths.bytes, package.substr(0, keptBytes));
        writeFile(paths.record, keptRecordText({entry.windows.url, c.validator, false}));
        const std::size_t before = server->requests().size();
        EXPECT_EQ(failureOf([&] {
                      detail::downloadAndInstallReleaseWith(installPaths(fresh.path()), entry,
                                                            nullptr, quickRules);
                  }),
                  "")
            << c.name;
        EXPECT_EQ(startsSince(before, "/game.zip"), c.starts) << c.name;
        EXPECT_FALSE(fs::exists(paths.bytes)) << c.name;
        EXPECT_FALSE(fs::exists(paths.record)) << c.name;
        EXPECT_FALSE(fs::exists(paths.lock)) << c.name;
    }
}

TEST_F(ResumedDownload, TheChecksumJudgesContinuedBytes) {
    // The server replaced the file but kept its validator: the kept bytes are of the
    // old one, the rest of the new one. The checksum refuses the mix, and the
    // package is fetched once more from its start.
    const ReleaseEntry entry = release("?etag=v1");
    std::string stale = package.substr(0, 400000);
    stale[1000] = static_cast<char>(stale[1000] ^ 0x55);
    writeFile(kept().bytes, stale);
    writeFile(kept().record, keptRecordText({entry.windows.url, "\"v1\"", false}));
    const std::size_t before = server->requests().size();
    EXPECT_EQ(install(entry).version, "5.0.0");
    EXPECT_EQ(startsSince(before, "/game.zip"), (std::vector<std::uint64_t>{400000, 0}));

    // A second mismatch is the package's own fault, reported as always.
    ReleaseEntry wrong = release("?etag=v1");
    wrong.windows.sha256 = std::string(64, 'b');
    const KeptDownloadPaths other =
        keptDownloadPaths(installPaths(root.path()), wrong.windows.sha256);
    writeFile(other.bytes, package.substr(0, 400000));
    writeFile(other.record, keptRecordText({wrong.windows.url, "\"v1\"", false}));
    EXPECT_EQ(failureOf([&] { install(wrong); }), checksumMismatchSentence);
    EXPECT_FALSE(fs::exists(other.bytes));
    // And bytes kept for another address, or under a damaged record, are not used.
    const ReleaseEntry moved = release("?moved=1");
    keepFirst(400000, release("?elsewhere=1"), "\"v1\"");
    std::size_t from = server->requests().size();
    EXPECT_EQ(install(moved).version, "5.0.0");
    EXPECT_EQ(startsSince(from, "/game.zip"), std::vector<std::uint64_t>{0});
    writeFile(kept().bytes, package.substr(0, 400000));
    writeFile(kept().record, "VOSTREL_RESUME 1\n" + moved.windows.url + "\n");
    from = server->requests().size();
    EXPECT_EQ(install(moved).version, "5.0.0");
    EXPECT_EQ(startsSince(from, "/game.zip"), std::vector<std::uint64_t>{0});
}

TEST_F(ResumedDownload, RetriesWithoutNewBytesEndWithTheLastFailure) {
    // 200,000 bytes arrive, then every connection breaks before its first byte: five
    // retries in a row bring nothing, and the try ends with curl's own sentence. The
    // bytes that arrived stay for the next try, and that one continues them.
    const ReleaseEntry entry = release("?break_after=200000&then_break_after=0");
    JobProgress progress;
    std::set<std::uint32_t> waits;
    const std::size_t before = server->requests().size();
    const std::string failure = vostrel::test::failureWhileWatching(
        [&] { install(entry, &progress); },
        [&] { waits.insert(readProgress(progress).retryInSeconds); });
    EXPECT_EQ(failure,
              "Download failed (curl 18). Play remains available. Check the source address and "
              "connection.");
    EXPECT_EQ(startsSince(before, "/game.zip"),
              (std::vector<std::uint64_t>{0, 200000, 200000, 200000, 200000, 200000}));
    EXPECT_TRUE(waits.contains(1)) << "the figures counted the wait down";
    EXPECT_EQ(fs::file_size(kept().bytes), 200000u);
    EXPECT_EQ(launcherData(), (std::set<std::string>{kept().bytes.filename().string(),
                                                     kept().record.filename().string()}));
}

TEST_F(ResumedDownload, CancelKeepsTheBytesAndTheNextTryShowsWhereItResumes) {
    const ReleaseEntry entry = release("?rate=200000");
    JobProgress progress;
    const std::string failure =
        vostrel::test::failureWhileWatching([&] { install(entry, &progress); },
                                            [&] {
                                                if (readProgress(progress).bytesDone >= 100000) {
                                                    progress.cancelRequested.store(true);
                                                }
                                            });
    EXPECT_EQ(failure, "Download cancelled. Play remains available.");
    const std::string keptNow = readFile(kept().bytes);
    const std::uint64_t keptBytes = keptNow.size();
    EXPECT_GE(keptBytes, 100000u);
    EXPECT_EQ(keptNow, package.substr(0, keptBytes));
    // The server's validator was recorded as soon as its headers arrived, so the
    // next try asks for the rest only of this very file (If-Range).
    const std::optional<KeptRecord> record = readKeptRecord(readFile(kept().record));
    ASSERT_TRUE(record.has_value());
    EXPECT_TRUE(record->validator.starts_with('"')) << record->validator;
    EXPECT_FALSE(fs::exists(root / "launcher-data/releases"));

    // The next try continues them, and says so before new bytes arrive.
    JobProgress resumed;
    std::set<std::string> figures;
    const std::size_t before = server->requests().size();
    EXPECT_EQ(vostrel::test::failureWhileWatching([&] { install(entry, &resumed); },
                                                  [&] {
                                                      const std::string line =
                                                          joinedFigures(progressFigures(
                                                              readProgress(resumed), std::nullopt));
                                                      if (line.starts_with("Resuming")) {
                                                          figures.insert(line);
                                                      }
                                                  }),
              "");
    const std::vector<std::uint64_t> starts = startsSince(before, "/game.zip");
#ifdef _WIN32
    // Under Wine the curl ended by Cancel is a stand-in that hands the transfer to
    // the build machine's curl, which may write on for a moment after the stand-in
    // is gone: the next try continues from wherever that left off, and should the
    // two have mixed their bytes, the checksum sends it back to the start.
    ASSERT_FALSE(starts.empty());
    EXPECT_GE(starts.front(), keptBytes);
#else
    EXPECT_EQ(starts, std::vector<std::uint64_t>{keptBytes});
#endif
    // "Resuming at 0.1 MB", and "... of 1.0 MB" once the length is known.
    char expected[64];
    std::snprintf(expected, sizeof expected, "Resuming at %.1f ",
                  static_cast<double>(keptBytes) / 1048576.0);
    ASSERT_FALSE(figures.empty());
    for (const std::string& line : figures) {
        EXPECT_TRUE(line.starts_with(expected)) << line;
    }
    EXPECT_EQ(launcherData(), afterInstall);
}

TEST_F(ResumedDownload, KeptBytesStayWhenTheSameBytesWouldPassTheNextTry) {
    // Only what the bytes hold (their checksum, the package rules) discards them.
    // A try that fails for anything else leaves them, and the next one installs
    // from them without fetching again what it already has.
    const ReleaseEntry entry = release("?etag=v1");
    const std::string refusedForRoom = "Not enough free disk space";
    struct Case {
        const char* name;
        std::size_t keptBefore; // bytes an earlier try left
        std::string failure;    // the start of this try's sentence
    };
    const Case cases[] = {
        {"another launcher holds the update lock", 0,
         "Another launcher is changing this installation."},
        {"no room on the volume for the rest", 400000, refusedForRoom},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir fresh;
        const KeptDownloadPaths paths =
            keptDownloadPaths(installPaths(fresh.path()), sha256Hex(package));
        if (c.keptBefore > 0) {
            writeFile(paths.bytes, package.substr(0, c.keptBefore));
            writeFile(paths.record, keptRecordText({entry.windows.url, "\"v1\"", false}));
        }
        std::string failure;
        if (c.failure == refusedForRoom) {
            const vostrel::test::FreeDiskDouble disk(freeSpaceMargin + 100000);
            failure = failureOf([&] {
                detail::downloadAndInstallReleaseWith(installPaths(fresh.path()), entry, nullptr,
                                                      quickRules);
            });
        } else {
            const vostrel::test::LockHolder other(fresh.path());
            ASSERT_TRUE(other.held());
            failure = failureOf([&] {
                detail::downloadAndInstallReleaseWith(installPaths(fresh.path()), entry, nullptr,
                                                      quickRules);
            });
        }
        EXPECT_TRUE(failure.starts_with(c.failure)) << failure;
        const std::string keptNow = readFile(paths.bytes);
        EXPECT_GE(keptNow.size(), c.keptBefore);
        EXPECT_EQ(keptNow, package.substr(0, keptNow.size()));
        const std::optional<KeptRecord> record = readKeptRecord(readFile(paths.record));
        ASSERT_TRUE(record.has_value());

        const std::size_t before = server->requests().size();
        EXPECT_EQ(detail::downloadAndInstallReleaseWith(installPaths(fresh.path()), entry, nullptr,
                                                        quickRules)
                      .version,
                  "5.0.0");
        const std::vector<std::uint64_t> starts = startsSince(before, "/game.zip");
        if (record->complete) {
            EXPECT_EQ(starts, std::vector<std::uint64_t>{}) << "installed from the kept bytes";
        } else {
            // Bytes that were whole already get a 416 naming their length, and are
            // installed as they are.
            EXPECT_EQ(starts, std::vector<std::uint64_t>{keptNow.size()});
        }
        EXPECT_EQ(vostrel::test::namesIn(fresh / "launcher-data"), afterInstall);
    }
}

TEST_F(ResumedDownload, RetriesEndWhenTheTryHasTakenAsLongAsOneTransferMay) {
    // Every connection brings 5,000 new bytes and closes: each retry makes
    // progress, so only the bound on the whole try ends them. The bytes stay.
    ResumeRules rules = quickRules;
    rules.mostTime = 2s;
    const std::string failure = failureOf([&] {
        detail::downloadAndInstallReleaseWith(installPaths(root.path()),
                                              release("?break_after=5000"), nullptr, rules);
    });
    EXPECT_EQ(failure,
              "Download failed (curl 18). Play remains available. Check the source address and "
              "connection.");
    const std::string keptNow = readFile(kept().bytes);
    EXPECT_GT(keptNow.size(), 5000u);
    EXPECT_LT(keptNow.size(), package.size());
    EXPECT_EQ(keptNow, package.substr(0, keptNow.size()));
}

TEST_F(ResumedDownload, WhatStandsUnderTheKeptNamesIsNeitherWrittenThroughNorInTheWay) {
    // Another file's hard link, a link, a pipe or a folder under a kept download's
    // names: the download and install go ahead, the other file stays as it was, and
    // nothing of the planted things is left.
    const TempDir elsewhere;
    const fs::path precious = elsewhere / "precious.txt";
    const std::string stem = "resume-" + sha256Hex(package);
    enum class Plant { HardLink, Link, Pipe, Folder };
    struct Case {
        const char* name;
        std::string file; // below launcher-data
        Plant plant;
    };
    const Case cases[] = {
        {"the kept bytes, a hard link", stem + ".package", Plant::HardLink},
        {"the old header dump's name, a hard link", stem + ".headers", Plant::HardLink},
        {"the record, a hard link", stem + ".txt", Plant::HardLink},
        {"the kept bytes, a link", stem + ".package", Plant::Link},
        {"the record, a link", stem + ".txt", Plant::Link},
        {"the kept bytes, a pipe", stem + ".package", Plant::Pipe},
        {"the kept bytes, a folder", stem + ".package", Plant::Folder},
        {"the lock, a folder", stem + ".lock", Plant::Folder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if ((c.plant == Plant::Link && !vostrel::test::seesFileLinks()) ||
            (c.plant == Plant::Pipe && !vostrel::test::hasSpecialFiles())) {
            continue;
        }
        const TempDir fresh;
        const fs::path planted = fresh / "launcher-data" / c.file;
        fs::create_directories(planted.parent_path());
        writeFile(precious, "a file of the player's");
        // A record that has the planted bytes continued, as an earlier try's would.
        if (!c.file.ends_with(".txt")) {
            writeFile(planted.parent_path() / (stem + ".txt"),
                      keptRecordText({release("").windows.url, "", false}));
        }
        switch (c.plant) {
        case Plant::HardLink:
            fs::create_hard_link(precious, planted);
            break;
        case Plant::Link:
            fs::create_symlink(precious, planted);
            break;
        case Plant::Pipe:
            vostrel::test::makeFifo(planted);
            break;
        case Plant::Folder:
            fs::create_directories(planted / "inside");
            break;
        }
        EXPECT_EQ(failureOf([&] {
                      detail::downloadAndInstallReleaseWith(installPaths(fresh.path()), release(""),
                                                            nullptr, quickRules);
                  }),
                  "");
        EXPECT_EQ(readFile(precious), "a file of the player's");
        std::set<std::string> left = vostrel::test::namesIn(fresh / "launcher-data");
        if (c.file.ends_with(".headers")) {
            // No name the launcher writes to any more, so it is left alone.
            left.erase(c.file);
        } else {
            EXPECT_EQ(fs::hard_link_count(precious), 1u);
        }
        EXPECT_EQ(left, afterInstall);
    }
}
