// The publisher's side of signed release lists, run as real processes: keygen, sign,
// verify and trust, and their files read and written by the stock minisign tool in
// both directions.

#include "source/release_trust.h"
#include "store/install_paths.h"
#include "store/path_text.h"
#include "support/host_tools.h"
#include "support/temp_dir.h"
#include "tool/tool_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vostrel;
using namespace vostrel::test;
namespace fs = std::filesystem;

namespace {

// Runs the tool as a separate process for each signing step and judges it by its exit status, its
// printed text and the files it leaves. A Publisher is a fresh folder holding a release list and a
// key pair made by `keygen`; its sign and verify fill in the list and key, so a test passes only
// the options it is about. The signature has one fixed path beside the list, so each successful
// signing replaces the one before, and the tests depend on that order. The folder member comes
// first because the other paths are built from it.
struct Publisher {
    TempDir dir;
    fs::path keys = dir / "keys";
    fs::path list = dir / "launcher.json";
    fs::path signature = dir / "launcher.json.minisig";
    std::string keyId;
    std::string publicKey; // the RW... line

    Publisher() {
        writeFile(list, signableList);
        const ProgramRun run = runTool({"keygen", keys.string()});
        // An ASSERT_ cannot be used in a constructor, so a failed keygen is recorded here and the
        // parsing below still runs.
        EXPECT_EQ(run.exitCode, 0) << run.err;
        const std::string prefix = "key ";
        const std::size_t pin = run.out.find("\nVOSTREL_RELEASE_KEYS ");
        keyId = run.out.substr(prefix.size(), pin - prefix.size());
        // The searched text is 22 characters long with its leading line end, and 23 also takes off
        // the final one. With a 16-digit id, pin is 20, the key starts at 42, and an output of 99
        // characters leaves 99 - 20 - 23 = 56.
        publicKey = run.out.substr(pin + 22, run.out.size() - pin - 23);
    }
    std::string secretKey() const { return (keys / "vostrel-release.key").string(); }
    ProgramRun sign(std::vector<std::string> options) const {
        std::vector<std::string> arguments{"sign", list.string(), "--key", secretKey()};
        arguments.insert(arguments.end(), options.begin(), options.end());
        return runTool(arguments);
    }
    // The key goes in as the text of the public key, not as a file. Without `--signature` among
    // the options, the signature beside the list is the one checked.
    ProgramRun verify(std::vector<std::string> options = {}) const {
        std::vector<std::string> arguments{"verify", list.string(), "--key", publicKey};
        arguments.insert(arguments.end(), options.begin(), options.end());
        return runTool(arguments);
    }
};

// The report sign and verify print, up to the expiry's time of day.
std::string reportStart(const std::string& keyId, int serial) {
    // The expiry depends on when the list was signed, so callers compare only this beginning of
    // the report.
    return "key " + keyId + "\nserial " + std::to_string(serial) + "\nexpires ";
}

bool hostHasMinisign() {
    return runHostCommand("command -v minisign >/dev/null") == 0;
}

} // namespace

TEST(ToolSigning, KeygenSignVerifyAndTrust) {
    const Publisher publisher;
    EXPECT_EQ(publisher.keyId.size(), 16u);
    // A minisign public key is 42 bytes: 2 for the algorithm, 8 for the key id and 32 for the key.
    // In base64 that makes 42 / 3 * 4 = 56 characters, without padding.
    EXPECT_EQ(publisher.publicKey.size(), 56u);
    EXPECT_EQ(readFile(publisher.keys / "vostrel-release.pub"),
              "untrusted comment: minisign public key " + publisher.keyId + "\n" +
                  publisher.publicKey + "\n");
#ifndef _WIN32
    // The whole permission set is compared, so a single bit for group or others fails the test.
    EXPECT_EQ(fs::status(publisher.keys / "vostrel-release.key").permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
#endif
    // Never over an existing key.
    const std::string secret = readFile(publisher.secretKey());
    expectRefusal(runTool({"keygen", publisher.keys.string()}),
                  "A key file is already there: " +
                      pathText(publisher.keys / "vostrel-release.key"));
    // A refusal alone would not show that the secret key survived, so its bytes are compared too.
    EXPECT_EQ(readFile(publisher.secretKey()), secret);

    // 366 is the longest term accepted; the refusals test tries 367.
    ProgramRun run = publisher.sign({"--serial", "7", "--days", "366"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(run.out.starts_with(reportStart(publisher.keyId, 7))) << run.out;
    const ProgramRun verified = publisher.verify();
    EXPECT_EQ(verified.exitCode, 0) << verified.err;
    // The reports must match in full, expiry included, so verify has to report the expiry that was
    // signed.
    EXPECT_EQ(verified.out, run.out);
    // The next list counts on from the last signature.
    run = publisher.sign({"--after", publisher.signature.string()});
    // No serial is given: it comes from the signature named by `--after`, 7 + 1 = 8. That same
    // file is then replaced by the new signature.
    EXPECT_TRUE(run.out.starts_with(reportStart(publisher.keyId, 8))) << run.out << run.err;

    TempDir root;
    EXPECT_EQ(runTool({"trust", "--root", root.path().string()}).out, "none\n");
    // The record is written by hand, one value a line after its heading: key id, serial, checksum
    // of the list. This tests the printing without an installation.
    writeFile(installPaths(root.path()).trustRecord,
              "VOSTREL_TRUST 1\n" + publisher.keyId + "\n8\n" + std::string(64, 'e') + "\n");
    EXPECT_EQ(runTool({"trust", "--root", root.path().string()}).out,
              "key " + publisher.keyId + "\nserial 8\nsha256 " + std::string(64, 'e') + "\n");
}

TEST(ToolSigning, RefusalsAreTheLaunchersSentencesAndLeaveNoSignature) {
    const Publisher publisher;
    ASSERT_EQ(publisher.sign({"--serial", "5"}).exitCode, 0);
    const fs::path older = publisher.dir / "older.minisig";
    // Serial 5 has to be copied away before the next signing writes serial 6 to the same path.
    fs::copy_file(publisher.signature, older);
    ASSERT_EQ(publisher.sign({"--serial", "6"}).exitCode, 0);

    struct Case {
        const char* name;
        ProgramRun run;
        std::string sentence;
    };
    // The commands run while this array is built, in the order listed, not in the loop below. The
    // sign cases must all fail, or they would replace the serial 6 signature that later checks
    // read.
    const Case cases[] = {
        {"an older serial after a newer one",
         runTool({"verify", publisher.list.string(), "--signature", older.string(), "--key",
                  publisher.publicKey, "--after", publisher.signature.string()}),
         listReplayedSentence},
        {"another key",
         runTool({"verify", publisher.list.string(), "--key",
                  "RWT/FNuO+7hrhgYdLIQhzpkBPfkS3rCNk+XJzzm9S0LFAhUcY38jSGOh"}),
         listNotSignedSentence},
        {"no keys pinned in this build", runTool({"verify", publisher.list.string(), "--official"}),
         "This launcher pins no release keys."},
        {"a serial with a leading zero", publisher.sign({"--serial", "07"}),
         "The serial must be a number of 1 to 18 digits without leading zeros."},
        {"a year and a day", publisher.sign({"--serial", "9", "--days", "367"}),
         "--days must be a whole number from 1 to 366."},
        {"a public key to sign with",
         runTool({"sign", publisher.list.string(), "--key",
                  (publisher.keys / "vostrel-release.pub").string(), "--serial", "9"}),
         "Not an unencrypted minisign secret key: " +
             pathText(publisher.keys / "vostrel-release.pub")},
        {"an earlier signature that is none", publisher.sign({"--after", publisher.list.string()}),
         "Not a signature of a release list: " + pathText(publisher.list)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.run.exitCode, 1) << c.name;
        EXPECT_EQ(lastLine(c.run.err), c.sentence) << c.name;
    }
    // The publisher's list changes by a byte after signing.
    const std::string signature = readFile(publisher.signature);
    // The added line end leaves the JSON's meaning alone, but the signature covers the exact
    // bytes, so verification must fail.
    writeFile(publisher.list, signableList + "\n");
    expectRefusal(publisher.verify(), listNotSignedSentence);
    // A list the launcher would refuse is never signed: the old signature stays.
    writeFile(publisher.list, R"({"schema":2})");
    expectRefusal(publisher.sign({"--serial", "10"}), "Unsupported launcher manifest schema.");
    // Compared with the bytes read before the list was changed, which are still those of serial 6.
    EXPECT_EQ(readFile(publisher.signature), signature);
}

TEST(ToolSigning, FilesInteroperateWithTheStockMinisign) {
    if (!hostHasMinisign()) {
        GTEST_SKIP() << "minisign is not installed on the build machine";
    }
    const Publisher publisher;
    const std::string list = hostPath(publisher.list);
    const std::string theirKeys = hostPath(publisher.dir / "theirs");

    // Our signature verifies with minisign and our public key file.
    ASSERT_EQ(publisher.sign({"--serial", "42"}).exitCode, 0);
    EXPECT_EQ(runHostCommand("minisign -Vq -m " + shellQuoted(list) + " -p " +
                             shellQuoted(hostPath(publisher.keys / "vostrel-release.pub"))),
              0);

    // minisign's key and signature, with the comment the launcher reads, verify here.
    ASSERT_EQ(runHostCommand("minisign -G -W -p " + shellQuoted(theirKeys + ".pub") + " -s " +
                             shellQuoted(theirKeys + ".key") + " >/dev/null"),
              0);
    // Without an output name, minisign writes beside the list and so replaces our signature. The
    // expiry is in Unix seconds: 4102444800 is 47482 days of 86400 seconds, the start of the year
    // 2100.
    ASSERT_EQ(runHostCommand("minisign -S -s " + shellQuoted(theirKeys + ".key") + " -m " +
                             shellQuoted(list) +
                             " -t 'vostrel-manifest 1 serial=42 expires=4102444800' >/dev/null"),
              0);
    const std::string pub = readFile(publisher.dir / "theirs.pub");
    // The first line of the file is a comment; the 56 characters after it are the key without its
    // line end.
    const std::string line = pub.substr(pub.find('\n') + 1, 56);
    const ProgramRun run = runTool({"verify", publisher.list.string(), "--key", line});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // Reading starts at "serial" because the id of minisign's new key, on the line before, is not
    // known here.
    EXPECT_EQ(run.out.substr(run.out.find("serial")), "serial 42\nexpires 2100-01-01T00:00:00Z\n");

    // Our tool signs with minisign's secret key too.
    const ProgramRun signedWithTheirs =
        runTool({"sign", publisher.list.string(), "--key", (publisher.dir / "theirs.key").string(),
                 "--serial", "43"});
    // The tool takes only unencrypted secret keys, which is why the pair was generated with `-W`,
    // without a password.
    EXPECT_EQ(signedWithTheirs.exitCode, 0) << signedWithTheirs.err;
    EXPECT_EQ(runHostCommand("minisign -Vq -m " + shellQuoted(list) + " -p " +
                             shellQuoted(theirKeys + ".pub")),
              0);
}

#ifndef _WIN32
TEST(ToolSigning, ReadsTheSecretKeyFromStandardInput) {
    const Publisher publisher;
    // The shell is needed only for the redirection. The paths reach it as $0, $1 and $2 instead of
    // being pasted into the command, so spaces in them need no further quoting.
    const ProgramRun run =
        runProgram({"sh", "-c", "\"$0\" sign \"$1\" --key - --serial 3 < \"$2\"", VOSTREL_TOOL_PATH,
                    publisher.list.string(), publisher.secretKey()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(run.out.starts_with(reportStart(publisher.keyId, 3))) << run.out;
    // Verifying with the public key from keygen shows that the key read from standard input was
    // the matching secret one.
    EXPECT_EQ(publisher.verify().out, run.out);
}
#endif
