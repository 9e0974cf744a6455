// Signed release lists judged before any of their JSON is read: hostile signature
// files and trust records, made here with keys this test creates, against the
// launcher's checks in their order (not signed, older than seen, expired).

#include "package/sha256.h"
#include "source/release_keys.h"
#include "source/release_trust.h"
#include "source/signature_checks.h"
#include "source/signature_file.h"
#include "store/trust_record.h"
#include "support/failure.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <optional>
#include <string>
#include <vector>

using namespace vostrel;
using vostrel::test::failureOf;

namespace {

// Checks how a release list's signature file, the list's bytes, the stored trust record and the
// clock together decide whether the list is accepted. Fresh key pairs sign a small list, helpers
// damage single lines or bytes of the resulting signature file, and a table of cases passes
// through one judging call whose failure sentence is compared. The later tests cover the text
// forms this rests on: key files, public key lines, trust records, and the addresses of hosts and
// signatures. Because keys are random on each run, cases compare outcomes and never fixed
// signature bytes.
const std::string list = R"({"schema":1,"latest":"1.0.0","releases":[]})";
constexpr std::int64_t now = 1'800'000'000;
// One day after the test's clock, so a list signed with the defaults is current unless a case
// moves the clock or the expiry.
constexpr std::int64_t expires = now + 86'400;

std::string comment(std::uint64_t serial, std::int64_t until = expires) {
    return signedListComment({serial, until});
}

// Members are initialized in the order they stand, so `pinned` must stay below the keys it is
// built from. A key's position in `pinned` is its rank, and the stranger is left out so that its
// otherwise well-made signatures have no pinned key to match.
struct Keys {
    SecretKey first = makeSecretKey();  // rank 0, the key in use
    SecretKey backup = makeSecretKey(); // rank 1, held offline
    SecretKey stranger = makeSecretKey();
    std::vector<PublicKey> pinned{publicKeyOf(first), publicKeyOf(backup)};

    // The serial and expiry travel inside the trusted comment, not in the list, so a case can
    // change either while the list's bytes stay the same.
    std::string sign(const SecretKey& key, std::uint64_t serial, const std::string& bytes = list,
                     std::int64_t until = expires) const {
        return signatureFileText(signList(key, bytes, comment(serial, until)));
    }
    // Signs whatever comment text it is given, so both signatures hold and a refusal can come only
    // from the form of the comment.
    std::string signComment(const SecretKey& key, const std::string& text) const {
        return signatureFileText(signList(key, list, text));
    }
    // The record an earlier acceptance would have left: key id, serial and the checksum of the
    // list. The checksum tells the same list seen again from another list under the same serial.
    TrustRecord record(const SecretKey& key, std::uint64_t serial,
                       const std::string& bytes = list) const {
        return TrustRecord{keyIdText(key.id), serial, sha256Of(bytes)};
    }
    static std::string sha256Of(const std::string& bytes) { return sha256Hex(bytes); }
    TrustedList judge(const std::string& signature, const std::string& bytes,
                      const std::optional<TrustRecord>& record, std::int64_t at = now) const {
        return judgeSignedList(pinned, signature, bytes, record, at);
    }
};

// The line of a signature file at `index` (0 to 3), and the file with it replaced.
std::string lineOf(const std::string& file, int index) {
    // Each pass moves past one LF, so `index` must name a line that exists: after a failed find,
    // npos + 1 wraps to 0 and the search starts over at the first line.
    std::size_t start = 0;
    for (int i = 0; i < index; ++i) {
        start = file.find('\n', start) + 1;
    }
    return file.substr(start, file.find('\n', start) - start);
}
std::string withLine(const std::string& file, int index, const std::string& line) {
    std::size_t start = 0;
    for (int i = 0; i < index; ++i) {
        start = file.find('\n', start) + 1;
    }
    // The tail starts at the old line's LF, which keeps the line ending. The replaced line must
    // therefore end in LF, or substr throws.
    return file.substr(0, start) + line + file.substr(file.find('\n', start));
}

// Base64 of raw bytes, through libsodium (the reference for our own reader).
std::string toBase64(const std::string& bytes) {
    // The encoded length counts the terminating NUL that libsodium writes, which is why one
    // character is cut off afterwards. The 74 bytes of a signature line need 101 characters here
    // and leave 100.
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(),
                      reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.size() - 1);
    return text;
}
std::string fromBase64(const std::string& text) {
    // Decoded bytes are fewer than the characters that encode them, so the text's length is room
    // enough. The real size is known only after decoding.
    std::string bytes(text.size(), '\0');
    std::size_t size = 0;
    sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(),
                      text.size(), nullptr, &size, nullptr, sodium_base64_VARIANT_ORIGINAL);
    bytes.resize(size);
    return bytes;
}

// The second line's bytes with one of them changed.
std::string withSignatureByte(const std::string& file, std::size_t at, char value) {
    // `at` counts decoded bytes: 0 and 1 name the algorithm, 2 to 9 hold the key id, and 10 to 73
    // the signature. The global signature covers only the last part and the comment, so a change
    // below 10 leaves it valid.
    std::string bytes = fromBase64(lineOf(file, 1));
    bytes[at] = value;
    return withLine(file, 1, toBase64(bytes));
}

// A legacy signature ("Ed"): the key's signature of the raw list, which minisign
// still makes with -l. Valid in every other respect.
std::string legacySignature(const SecretKey& key, const std::string& bytes) {
    // Starts from an ordinary signature to get the key id and comment filled in, then replaces
    // both signatures. The same comment(7) must be used for the global signature below, or the
    // file would fail for a second reason.
    ListSignature signature = signList(key, bytes, comment(7));
    crypto_sign_detached(signature.signature.data(), nullptr,
                         reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                         key.key.data());
    const std::string global =
        std::string(reinterpret_cast<const char*>(signature.signature.data()), 64) + comment(7);
    // Must come after the list's signature is replaced, because it signs those 64 bytes followed
    // by the comment.
    crypto_sign_detached(signature.globalSignature.data(), nullptr,
                         reinterpret_cast<const unsigned char*>(global.data()), global.size(),
                         key.key.data());
    const std::string file = signatureFileText(signature);
    // The algorithm's second letter is outside what the global signature covers, so it can be
    // changed last without signing again.
    return withSignatureByte(file, 1, 'd');
}

// One call of the judge and its expected result. An empty `record` stands for a launcher that has
// accepted no signed list yet, and `at` is the clock in seconds.
struct JudgeCase {
    const char* name;
    std::string signature;
    std::string bytes;
    std::optional<TrustRecord> record;
    std::int64_t at;
    std::string outcome; // a sentence, or "" when the list is accepted
};

} // namespace

TEST(SignedList, HostileSignaturesAndRecordsAreRefusedInTheirOrder) {
    const Keys k;
    const std::string good = k.sign(k.first, 42);
    // The added space leaves the JSON's meaning alone and changes only its bytes, which are what
    // the signature and the record's checksum cover.
    const std::string other = list + " ";
    const std::string notSigned = listNotSignedSentence;
    const std::string replayed = listReplayedSentence;
    const std::string expired = listExpiredSentence;
    // A signature by the stranger that claims the key id of the backup.
    std::string borrowedId = k.sign(k.stranger, 42);
    {
        std::string bytes = fromBase64(lineOf(borrowedId, 1));
        // The id follows the two algorithm bytes. With it replaced, the pinned backup key is
        // looked up, and the stranger's signature must then fail against that key.
        std::copy(k.backup.id.begin(), k.backup.id.end(), bytes.begin() + 2);
        borrowedId = withLine(borrowedId, 1, toBase64(bytes));
    }
    // Serial 43 would look newer than 42, but the global signature still covers the comment with
    // 42.
    std::string commentChanged = withLine(good, 2, "trusted comment: " + comment(43));
    // One bit flipped, so the byte differs whatever the random key made it.
    std::string global = fromBase64(lineOf(good, 3));
    global[5] = static_cast<char>(global[5] ^ 1);
    const std::string globalChanged = withLine(good, 3, toBase64(global));
    const std::string signature = fromBase64(lineOf(good, 1));
    const std::string signatureChanged =
        withSignatureByte(good, 40, static_cast<char>(signature[40] ^ 1));
    // The signature file grown to `size` bytes by its untrusted comment.
    const auto paddedTo = [&](std::size_t size) {
        // `rest` is everything but the first line's text, and 19 is the length of "untrusted
        // comment: ". The sum is then exactly `size`, which puts the two padded cases on either
        // side of the 4,096-byte limit.
        const std::size_t rest = good.size() - lineOf(good, 0).size();
        return withLine(good, 0, "untrusted comment: " + std::string(size - rest - 19, 'x'));
    };
    // The search starts before the file's final LF, so it finds the one that ends the third line
    // and keeps it.
    const std::string threeLines = good.substr(0, good.rfind('\n', good.size() - 2) + 1);

    // Cases vary one thing at a time where they can, so a failing name points at one check. A
    // record from the backup (rank 1) rules out the first key (rank 0), while a record from the
    // first key lets the backup begin again at serial 1. The last case expires at `now` and has
    // serial 41 against 42, so it fails both checks and shows which is reported.
    const std::vector<JudgeCase> cases = {
        {"signed by the key in use", good, list, std::nullopt, now, ""},
        {"CR LF line ends and no last LF",
         [&] {
             std::string crlf;
             for (const char c : good.substr(0, good.size() - 1)) {
                 crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
             }
             return crlf;
         }(),
         list, std::nullopt, now, ""},
        {"a key that is not pinned", k.sign(k.stranger, 42), list, std::nullopt, now, notSigned},
        {"the key id of another pinned key", borrowedId, list, std::nullopt, now, notSigned},
        {"one byte of the list changed", good, other, std::nullopt, now, notSigned},
        {"one byte of the signature changed", signatureChanged, list, std::nullopt, now, notSigned},
        {"the comment changed", commentChanged, list, std::nullopt, now, notSigned},
        {"the global signature changed", globalChanged, list, std::nullopt, now, notSigned},
        {"legacy Ed over the raw list", legacySignature(k.first, list), list, std::nullopt, now,
         notSigned},
        {"an unknown algorithm", withSignatureByte(good, 1, 'X'), list, std::nullopt, now,
         notSigned},
        {"three lines", threeLines, list, std::nullopt, now, notSigned},
        {"a line after the fourth", good + "\n", list, std::nullopt, now, notSigned},
        {"short base64", withLine(good, 1, lineOf(good, 1).substr(4)), list, std::nullopt, now,
         notSigned},
        {"4,096 bytes", paddedTo(4096), list, std::nullopt, now, ""},
        {"4,097 bytes", paddedTo(4097), list, std::nullopt, now, notSigned},
        {"comment without serial",
         k.signComment(k.first, "vostrel-manifest 1 expires=" + std::to_string(expires)), list,
         std::nullopt, now, notSigned},
        {"serial with a leading zero",
         k.signComment(k.first, "vostrel-manifest 1 serial=042 expires=" + std::to_string(expires)),
         list, std::nullopt, now, notSigned},
        {"a 19-digit serial",
         k.signComment(k.first, "vostrel-manifest 1 serial=1000000000000000000 expires=" +
                                    std::to_string(expires)),
         list, std::nullopt, now, notSigned},
        {"another prefix",
         k.signComment(k.first, "vostrel-manifest 2 serial=42 expires=" + std::to_string(expires)),
         list, std::nullopt, now, notSigned},
        {"minisign's default comment",
         k.signComment(k.first, "timestamp:1800000000\tfile:launcher.json"), list, std::nullopt,
         now, notSigned},
        {"a key retired by rotation", good, list, k.record(k.backup, 3), now, notSigned},
        {"an older serial replayed", k.sign(k.first, 41), list, k.record(k.first, 42), now,
         replayed},
        {"the same serial with other bytes", k.sign(k.first, 42, other), other,
         k.record(k.first, 42), now, replayed},
        {"the same serial and bytes", good, list, k.record(k.first, 42), now, ""},
        {"a newer serial", k.sign(k.first, 43, other), other, k.record(k.first, 42), now, ""},
        {"the clock exactly at the expiry", good, list, std::nullopt, expires, expired},
        {"the clock one second before it", good, list, std::nullopt, expires - 1, ""},
        {"rotation to the backup resets the serial", k.sign(k.backup, 1), list,
         k.record(k.first, 42), now, ""},
        {"a record of a key not pinned counts as none", k.sign(k.first, 1), list,
         k.record(k.stranger, 99), now, ""},
        // Refusals come in order: a replay is reported before an expiry.
        {"replayed and expired", k.sign(k.first, 41, list, now), list, k.record(k.first, 42), now,
         replayed},
    };
    for (const JudgeCase& c : cases) {
        EXPECT_EQ(failureOf([&] { k.judge(c.signature, c.bytes, c.record, c.at); }), c.outcome)
            << c.name;
    }
    // Acceptance after a rotation must also yield the right record to store: the backup's id with
    // serial 1, although the old record stood at 42.
    const TrustedList rotated = k.judge(k.sign(k.backup, 1), list, k.record(k.first, 42));
    EXPECT_EQ(rotated.rank, 1u);
    EXPECT_EQ(trustRecordOf(rotated), k.record(k.backup, 1));
}

TEST(SignedList, FilesReadBackAsWrittenAndKeyIdsReadAsMinisignPrintsThem) {
    const SecretKey key = makeSecretKey();
    const std::optional<SecretKey> secret = readSecretKeyFile(secretKeyFileText(key));
    ASSERT_TRUE(secret);
    EXPECT_EQ(secret->key, key.key);
    const std::optional<PublicKey> publicKey = readPublicKey(publicKeyLine(publicKeyOf(key)));
    ASSERT_TRUE(publicKey);
    EXPECT_EQ(publicKey->key, publicKeyOf(key).key);

    // A secret key file whose checksum does not match its key is damaged.
    std::string damaged = secretKeyFileText(key);
    // The key's base64 is the second line, and the length below leaves out its final LF.
    const std::size_t line = damaged.find('\n') + 1;
    std::string bytes = fromBase64(damaged.substr(line, damaged.size() - line - 1));
    // The checksum takes bytes 126 to 157, so this flips a bit in its last byte and leaves the key
    // itself intact.
    bytes[157] = static_cast<char>(bytes[157] ^ 1);
    EXPECT_FALSE(readSecretKeyFile(damaged.substr(0, line) + toBase64(bytes) + "\n"));
    // minisign leaves an unencrypted key's checksum at zero.
    bytes.replace(126, 32, std::string(32, '\0'));
    // The zeros overwrite the flipped byte too, so the same key is accepted once its whole
    // checksum is zero.
    EXPECT_TRUE(readSecretKeyFile(damaged.substr(0, line) + toBase64(bytes) + "\n"));

    // minisign prints the eight id bytes as a little-endian number.
    const std::optional<PublicKey> printed =
        readPublicKey("RWT/FNuO+7hrhgYdLIQhzpkBPfkS3rCNk+XJzzm9S0LFAhUcY38jSGOh");
    ASSERT_TRUE(printed);
    // The first id byte gives the last two digits, FF, and the last byte gives the leading 86.
    EXPECT_EQ(keyIdText(printed->id), "866BB8FB8EDB14FF");
    // In turn: nothing, one character short, three bytes too many, another algorithm, and a
    // character outside the base64 alphabet.
    for (const char* notAKey : {"", "RWT/FNuO+7hrhgYdLIQhzpkBPfkS3rCNk+XJzzm9S0LFAhUcY38jSGO",
                                "RWT/FNuO+7hrhgYdLIQhzpkBPfkS3rCNk+XJzzm9S0LFAhUcY38jSGOhAAAA",
                                "RUT/FNuO+7hrhgYdLIQhzpkBPfkS3rCNk+XJzzm9S0LFAhUcY38jSGOh",
                                "RWT/FNuO+7hrhgYdLIQhzpkBPfkS3rCNk+XJzzm9S0LFAhUcY38jSGO!"}) {
        EXPECT_FALSE(readPublicKey(notAKey)) << notAKey;
    }
    // One good key does not carry the list: a single unreadable entry refuses all of it.
    EXPECT_FALSE(readReleaseKeyList("RWT/FNuO+7hrhgYdLIQhzpkBPfkS3rCNk+XJzzm9S0LFAhUcY38jSGOh;x"));
}

TEST(SignedList, TrustRecordsReadOnlyInTheirExactForm) {
    const TrustRecord record{"866BB8FB8EDB14FF", 42, std::string(64, 'a')};
    EXPECT_EQ(readTrustRecord(trustRecordText(record)), record);
    const std::string text = trustRecordText(record);
    // "VOSTREL_TRUST 1" is 15 characters, so substr(15) keeps everything after the version. The
    // others break one rule each, such as upper-case ids, no leading zero, at most 18 digits in
    // the serial, and nothing after the last LF.
    for (const std::string& damaged :
         {std::string(), text.substr(0, text.size() - 1), "VOSTREL_TRUST 2" + text.substr(15),
          "VOSTREL_TRUST 1\n866bb8fb8edb14ff\n42\n" + std::string(64, 'a') + "\n",
          "VOSTREL_TRUST 1\n866BB8FB8EDB14FF\n042\n" + std::string(64, 'a') + "\n",
          "VOSTREL_TRUST 1\n866BB8FB8EDB14FF\n1000000000000000000\n" + std::string(64, 'a') + "\n",
          "VOSTREL_TRUST 1\n866BB8FB8EDB14FF\n42\n" + std::string(63, 'a') + "\n", text + "\n",
          text + std::string(1024, ' ')}) {
        EXPECT_FALSE(readTrustRecord(damaged)) << damaged;
    }
}

TEST(SignedList, OfficialHostAndSignatureAddresses) {
    struct HostCase {
        const char* address;
        const char* host;
        bool official;
    };
    // A port left out means 443 for https, so ":443" matches a host named without a port, while a
    // host named with 8443 needs that port in the address. The whole host must match, not just its
    // beginning.
    for (const HostCase& c : std::vector<HostCase>{
             {"https://releases.example.org/vostrel/launcher.json", "releases.example.org", true},
             // Compared as text: the update check refuses other spellings first.
             {"https://Releases.EXAMPLE.org/vostrel/launcher.json", "releases.example.org", false},
             {"https://releases.example.org:443/x", "releases.example.org", true},
             {"https://releases.example.org:8443/x", "releases.example.org", false},
             {"https://127.0.0.1:8443/vostrel/launcher.json", "127.0.0.1:8443", true},
             {"https://127.0.0.1/vostrel/launcher.json", "127.0.0.1:8443", false},
             {"https://releases.example.org.evil.test/x", "releases.example.org", false},
             {"https://[::1]:8443/x", "[::1]:8443", true},
             {"https://[::1]/x", "[::1]:8443", false},
         }) {
        EXPECT_EQ(isOnHost(c.address, c.host), c.official) << c.address << " " << c.host;
    }
    EXPECT_EQ(signatureAddress("https://h/vostrel/launcher.json"),
              "https://h/vostrel/launcher.json.minisig");
    // The suffix belongs to the path, so it goes before the query.
    EXPECT_EQ(signatureAddress("https://h:1/l.json?v=2"), "https://h:1/l.json.minisig?v=2");
    // Without a path a slash is added first; otherwise the suffix would become part of the host
    // name.
    EXPECT_EQ(signatureAddress("https://h"), "https://h/.minisig");
}
