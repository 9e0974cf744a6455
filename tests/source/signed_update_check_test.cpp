// The update check with the publisher's keys pinned, through curl and the loopback
// server: which lists must be signed, what a refusal leaves (nothing but the trust
// record as it was), and how the record follows the lists a root accepted: only
// forward, also when another launcher's check records a list meanwhile, and past
// whatever stands in its place.

#include "base/text_rules.h"
#include "package/sha256.h"
#include "source/download_detail.h"
#include "source/release_trust.h"
#include "source/signature_checks.h"
#include "source/update_check.h"
#include "store/install_paths.h"
#include "store/trust_record.h"
#include "store/update_lock.h"
#include "support/call_hook.h"
#include "support/failure.h"
#include "support/https_server.h"
#include "support/lock_holder.h"
#include "support/record_placements.h"
#include "support/signed_check.h"
#include "support/temp_dir.h"
#include "support/tree_snapshot.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace vostrel {

// A record in a failure message: its lines rather than its bytes.
static void PrintTo(const TrustRecord& record, std::ostream* out) {
    *out << trustRecordText(record);
}

} // namespace vostrel

namespace fs = std::filesystem;
using namespace vostrel;
using vostrel::test::failureOf;
using vostrel::test::HttpsServer;
using vostrel::test::TempDir;
using vostrel::test::writeFile;

namespace {

constexpr std::int64_t now = 1'800'000'000;

std::string listOf(const std::string& latest) {
    return R"({"schema":1,"latest":")" + latest + R"(","releases":[{"version":")" + latest +
           R"(","windows":{"url":"https://127.0.0.1/p.zip","sha256":")" + std::string(64, 'c') +
           R"("}}]})";
}

class SignedUpdateCheck : public testing::Test {
protected:
    static void SetUpTestSuite() { server = std::make_unique<HttpsServer>(); }
    static void TearDownTestSuite() { server.reset(); }

    // Publishes a list, and its signature unless `signature` is nothing, under a
    // name of its own; returns the list's address.
    std::string publish(const std::string& name, const std::string& list,
                        const std::optional<std::string>& signature) const {
        const fs::path file = server->root() / "vostrel" / name;
        writeFile(file, list);
        fs::path signatureFile = file;
        signatureFile += ".minisig";
        fs::remove(signatureFile);
        if (signature) {
            writeFile(signatureFile, *signature);
        }
        return server->url("/vostrel/" + name);
    }

    std::string sign(const SecretKey& key, std::uint64_t serial, const std::string& list) const {
        return signatureFileText(signList(key, list, signedListComment({serial, now + 3600})));
    }

    static std::string officialHost() { return "127.0.0.1:" + std::to_string(server->port()); }

    // The check of `at` with these keys pinned and the loopback server as the
    // official host, or another host when `official` is false.
    ReleaseManifest checkAt(const fs::path& at, const std::string& address,
                            bool official = true) const {
        const ReleaseTrust trust{pinned, official ? officialHost() : "releases.vostrel.invalid",
                                 now};
        return fetchReleaseManifest(installPaths(at), address, trust);
    }

    ReleaseManifest check(const std::string& address, bool official = true) const {
        return checkAt(root.path(), address, official);
    }

    std::string checkFailure(const std::string& address, bool official = true) const {
        return failureOf([&] { check(address, official); });
    }

    // What launcher-data holds besides the lock file.
    std::vector<std::string> launcherData() const {
        std::vector<std::string> names;
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(root / "launcher-data", ignored)) {
            if (entry.path().filename() != "update.lock") {
                names.push_back(entry.path().filename().string());
            }
        }
        return names;
    }

    std::optional<TrustRecord> record() const { return loadTrustRecord(installPaths(root.path())); }

    static std::unique_ptr<HttpsServer> server;
    TempDir root;
    SecretKey first = makeSecretKey();
    SecretKey backup = makeSecretKey();
    SecretKey stranger = makeSecretKey();
    std::vector<PublicKey> pinned{publicKeyOf(first), publicKeyOf(backup)};
};

std::unique_ptr<HttpsServer> SignedUpdateCheck::server;

} // namespace

TEST_F(SignedUpdateCheck, OfficialListsMustBeSignedAndRefusalsReadNoJson) {
    const std::string list = listOf("1.0.0");
    const std::string broken = R"({"schema":1,"latest":)"; // JSON that would fail to parse
    const std::vector<std::string> onlyRecord{"trust.txt"};
    struct Case {
        const char* name;
        std::string address;
        std::string sentence;
    };
    const Case cases[] = {
        {"no signature published", publish("missing.json", list, std::nullopt),
         detail::downloadFailedSentence(22)},
        {"a signature over 4,096 bytes",
         publish("huge.json", list, sign(first, 9, list) + std::string(4096, '#')),
         detail::downloadFailedSentence(63)},
        {"signed by a key not pinned", publish("stranger.json", broken, sign(stranger, 9, broken)),
         listNotSignedSentence},
        {"a signature of other bytes", publish("other.json", broken, sign(first, 9, list)),
         listNotSignedSentence},
        {"an expired list",
         publish("expired.json", list,
                 signatureFileText(signList(first, list, signedListComment({9, now})))),
         listExpiredSentence},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(checkFailure(c.address), c.sentence) << c.name;
        EXPECT_EQ(launcherData(), std::vector<std::string>{}) << c.name;
    }

    EXPECT_EQ(check(publish("launcher.json", list, sign(first, 9, list))).latest, "1.0.0");
    EXPECT_EQ(launcherData(), onlyRecord);
    EXPECT_EQ(record(), trustRecordOf(judgeSignedList(pinned, sign(first, 9, list), list,
                                                      std::nullopt, now)));
    // Another refusal leaves the record as it was.
    const std::optional<TrustRecord> accepted = record();
    EXPECT_EQ(checkFailure(publish("launcher.json", list, sign(stranger, 10, list))),
              listNotSignedSentence);
    EXPECT_EQ(record(), accepted);
    EXPECT_EQ(launcherData(), onlyRecord);
}

TEST_F(SignedUpdateCheck, TheRecordRefusesReplaysAndFollowsRotation) {
    const std::string older = listOf("1.0.0");
    const std::string newer = listOf("1.1.0");
    const std::string address = publish("launcher.json", newer, sign(first, 5, newer));
    EXPECT_EQ(check(address).latest, "1.1.0");
    ASSERT_TRUE(record());
    EXPECT_EQ(record()->serial, 5u);

    // An attacker holding the host serves the older list and its genuine signature.
    publish("launcher.json", older, sign(first, 4, older));
    EXPECT_EQ(checkFailure(address), listReplayedSentence);
    publish("launcher.json", older, sign(first, 5, older));
    EXPECT_EQ(checkFailure(address), listReplayedSentence);
    EXPECT_EQ(record()->serial, 5u);

    // The publisher lost the first key and signs with the backup, counting anew;
    // from then on the first key is retired on this root.
    publish("launcher.json", older, sign(backup, 1, older));
    EXPECT_EQ(check(address).latest, "1.0.0");
    EXPECT_EQ(record()->keyId, keyIdText(backup.id));
    EXPECT_EQ(record()->serial, 1u);
    publish("launcher.json", newer, sign(first, 6, newer));
    EXPECT_EQ(checkFailure(address), listNotSignedSentence);

    // A damaged record counts as none, and the next accepted list replaces it.
    writeFile(installPaths(root.path()).trustRecord, "VOSTREL_TRUST 1\ndamaged\n");
    EXPECT_EQ(check(address).latest, "1.1.0");
    EXPECT_EQ(record()->keyId, keyIdText(first.id));
    EXPECT_EQ(record()->serial, 6u);
}

TEST_F(SignedUpdateCheck, AcceptedWhileAnotherLauncherHoldsTheLockWithoutRecording) {
    const std::string list = listOf("1.0.0");
    const std::string address = publish("launcher.json", list, sign(first, 3, list));
    {
        const vostrel::test::LockHolder other(root.path());
        ASSERT_TRUE(other.held());
        EXPECT_EQ(check(address).latest, "1.0.0");
        EXPECT_FALSE(record());
    }
    EXPECT_EQ(check(address).latest, "1.0.0");
    EXPECT_EQ(record()->serial, 3u);
}

TEST_F(SignedUpdateCheck, OtherSourcesAreJudgedOnlyWhenTheirSignatureNamesAPinnedKey) {
    const std::string list = listOf("1.0.0");
    const bool custom = false;
    // Used as before: the player confirmed this source. Its missing signature is
    // no failure, and curl's words about it ("404") are not shown.
#ifndef _WIN32
    testing::internal::CaptureStderr(); // curl inherits the redirected standard error
#endif
    EXPECT_EQ(check(publish("unsigned.json", list, std::nullopt), custom).latest, "1.0.0");
#ifndef _WIN32
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
#endif
    EXPECT_EQ(check(publish("garbled.json", list, std::string("not a signature")), custom).latest,
              "1.0.0");
    EXPECT_EQ(check(publish("theirs.json", list, sign(stranger, 1, list)), custom).latest, "1.0.0");
    EXPECT_FALSE(record());
    // A mirror of the official list is checked like the official one.
    EXPECT_EQ(checkFailure(publish("mirror.json", list + " ", sign(first, 2, list)), custom),
              listNotSignedSentence);
    EXPECT_EQ(check(publish("mirror.json", list, sign(first, 2, list)), custom).latest, "1.0.0");
    EXPECT_EQ(record()->serial, 2u);
    EXPECT_EQ(checkFailure(publish("mirror.json", list, sign(first, 1, list)), custom),
              listReplayedSentence);
    EXPECT_EQ(launcherData(), std::vector<std::string>{"trust.txt"});
}

// The official host is told by its text, so another spelling of it that curl would
// reach the same server by is refused before anything is fetched, rather than read
// as another source whose list may go unsigned.
TEST_F(SignedUpdateCheck, AnotherSpellingOfTheOfficialHostIsRefusedUnfetched) {
    const std::string port = std::to_string(server->port());
    publish("unsigned.json", listOf("1.0.0"), std::nullopt);
    const std::size_t before = server->requests().size();
    for (const std::string& address : {"https://127.1:" + port + "/vostrel/unsigned.json",
                                       "https://127.0.0.1:0" + port + "/vostrel/unsigned.json"}) {
        EXPECT_EQ(checkFailure(address), httpsAddressSentence) << address;
    }
    EXPECT_EQ(server->requests().size(), before);
    EXPECT_FALSE(fs::exists(root / "launcher-data"));
}

TEST_F(SignedUpdateCheck, WithoutPinnedKeysNoSignatureIsFetched) {
    const std::string address = publish("plain.json", listOf("1.0.0"), std::nullopt);
    const std::size_t before = server->requests().size();
    EXPECT_EQ(
        fetchReleaseManifest(installPaths(root.path()), address,
                             ReleaseTrust{{}, "127.0.0.1:" + std::to_string(server->port()), now})
            .latest,
        "1.0.0");
    const std::vector<std::string> requests = server->requests();
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_EQ(requests.back(), "GET /vostrel/plain.json");
}

// Two checks of one root meet in the gap between the one's reading of the record and
// its taking of the update lock (the window's start-up check beside a tool's, two
// windows): there the other launcher, a process of its own, records the list it was
// served. This check's list, judged against the record read before, is judged again
// under the lock: one that no longer passes is neither recorded nor used, with the
// judge's sentence, and the record only ever moves forward.
TEST_F(SignedUpdateCheck, AListRecordedByAnotherCheckInTheGapIsNeverUndone) {
    // The root starts at the first key's serial 10; this check is served the first
    // key's serial 12 of version 1.2.0.
    struct Case {
        const char* name;
        const SecretKey& otherKey; // what the other check is served, and records
        std::uint64_t otherSerial;
        const char* otherVersion;
        std::string sentence;       // this check's; empty: accepted
        const SecretKey& recordKey; // the record afterwards
        std::uint64_t recordSerial;
        const char* recordVersion;
    };
    const Case cases[] = {
        {"the key retired in the gap", backup, 1, "1.3.0", listNotSignedSentence, backup, 1,
         "1.3.0"},
        {"a higher serial recorded in the gap", first, 13, "1.3.0", listReplayedSentence, first, 13,
         "1.3.0"},
        {"the same serial with other bytes", first, 12, "1.3.0", listReplayedSentence, first, 12,
         "1.3.0"},
        {"a lower serial recorded in the gap", first, 11, "1.1.0", "", first, 12, "1.2.0"},
        {"the same list recorded in the gap", first, 12, "1.2.0", "", first, 12, "1.2.0"},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path at = root / std::to_string(++number);
        const std::string name = "gap-" + std::to_string(number);
        const std::string started = listOf("1.0.0");
        ASSERT_EQ(
            checkAt(at, publish(name + "-start.json", started, sign(first, 10, started))).latest,
            "1.0.0");
        const std::string served = listOf("1.2.0");
        const std::string address = publish(name + "-this.json", served, sign(first, 12, served));
        const std::string otherList = listOf(c.otherVersion);
        const std::string otherAddress =
            publish(name + "-other.json", otherList, sign(c.otherKey, c.otherSerial, otherList));

        // The other launcher runs its whole check just before this one takes the lock.
        vostrel::test::ProgramRun other;
        std::string sentence;
        {
            const vostrel::test::CallHook gap("openExclusiveFile", [&] {
                other =
                    vostrel::test::runSignedCheck(at, otherAddress, officialHost(), now, pinned);
            });
            sentence = failureOf([&] { EXPECT_EQ(checkAt(at, address).latest, "1.2.0"); });
            EXPECT_TRUE(gap.ran());
        }
        EXPECT_EQ(other.exitCode, 0) << other.out << other.err;
        std::erase(other.out, '\r'); // the C library's text mode on Windows
        EXPECT_EQ(other.out, std::string("latest ") + c.otherVersion + "\n");
        EXPECT_EQ(sentence, c.sentence);
        EXPECT_EQ(loadTrustRecord(installPaths(at)),
                  (TrustRecord{keyIdText(c.recordKey.id), c.recordSerial,
                               sha256Hex(listOf(c.recordVersion))}));
    }
}

// Whatever stands in place of trust.txt counts as no record, is never read through a
// link and never waited on, and is set aside or removed when the next accepted list
// is recorded: the signed check succeeds and leaves a proper record, and nothing
// outside launcher-data is touched, what a link leads to least of all.
TEST_F(SignedUpdateCheck, WhateverStandsInPlaceOfTheRecordGivesWayToTheNextOne) {
    const std::string list = listOf("1.0.0");
    const std::string address = publish("in-place.json", list, sign(first, 5, list));
    const TrustRecord accepted{keyIdText(first.id), 5, sha256Hex(list)};
    // A record that would refuse the list, were it read.
    const std::string refusing = trustRecordText({keyIdText(first.id), 99, std::string(64, 'a')});
    std::vector<vostrel::test::RecordPlacement> cases = vostrel::test::recordPlacements(refusing);
    cases.push_back(
        {"a record of a key not pinned", true, [&](const fs::path& trust, const fs::path&) {
             writeFile(trust, trustRecordText({keyIdText(stranger.id), 99, std::string(64, 'b')}));
         }});
    int number = 0;
    for (const vostrel::test::RecordPlacement& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.possible) {
            continue; // see system_traits.h
        }
        const fs::path at = root / std::to_string(++number);
        const fs::path outside = root / ("outside-" + std::to_string(number));
        writeFile(outside / "keep.txt", "the player's own");
        const fs::path trust = installPaths(at).trustRecord;
        fs::create_directories(trust.parent_path());
        c.place(trust, outside);
        const auto before = vostrel::test::snapshotTree(outside);

        EXPECT_EQ(failureOf([&] { EXPECT_EQ(checkAt(at, address).latest, "1.0.0"); }), "");
        EXPECT_EQ(loadTrustRecord(installPaths(at)), accepted);
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(trust)));
        EXPECT_EQ(vostrel::test::snapshotTree(outside), before);
        // A folder was set aside, for the next whole sweep to remove.
        { const UpdateLock lock = acquireUpdateLock(installPaths(at)); }
        EXPECT_EQ(vostrel::test::namesIn(trust.parent_path()),
                  (std::set<std::string>{"trust.txt", "update.lock"}));
        EXPECT_EQ(vostrel::test::snapshotTree(outside), before);
        // The record now refuses what it should.
        EXPECT_EQ(failureOf([&] {
                      checkAt(at, publish("in-place-old.json", list, sign(first, 4, list)));
                  }),
                  listReplayedSentence);
    }
}
