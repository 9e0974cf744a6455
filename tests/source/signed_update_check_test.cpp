// The update check with the publisher's keys pinned, through curl and the loopback
// server: which lists must be signed, what a refusal leaves (nothing but the trust
// record as it was), and how the record follows the lists a root accepted.

#include "source/download_detail.h"
#include "source/release_trust.h"
#include "source/signature_checks.h"
#include "source/text_rules.h"
#include "source/update_check.h"
#include "store/install_paths.h"
#include "store/trust_record.h"
#include "support/failure.h"
#include "support/https_server.h"
#include "support/lock_holder.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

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

    // The check with these keys pinned and the loopback server as the official host,
    // or another host when `official` is false.
    ReleaseManifest check(const std::string& address, bool official = true) const {
        const ReleaseTrust trust{pinned, official ? "127.0.0.1:" + std::to_string(server->port())
                                                  : "releases.vostrel.invalid",
                                 now};
        return fetchReleaseManifest(root.path(), address, trust);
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

    std::optional<TrustRecord> record() const { return loadTrustRecord(root.path()); }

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
        {"no signature published", publish("missing.json", list, std::nullopt), detail::downloadFailedSentence(22)},
        {"a signature over 4,096 bytes",
         publish("huge.json", list, sign(first, 9, list) + std::string(4096, '#')), detail::downloadFailedSentence(63)},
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
    // Used as before: the player confirmed this source.
    EXPECT_EQ(check(publish("unsigned.json", list, std::nullopt), custom).latest, "1.0.0");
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
    EXPECT_EQ(fetchReleaseManifest(root.path(), address,
                                   ReleaseTrust{{}, "127.0.0.1:" + std::to_string(server->port()), now})
                  .latest,
              "1.0.0");
    const std::vector<std::string> requests = server->requests();
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_EQ(requests.back(), "GET /vostrel/plain.json");
}
