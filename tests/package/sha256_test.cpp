#include "package/processor_builds.h"
#include "package/sha256.h"

#include "platform/launcher_error.h"
#include "support/failure.h"
#include "support/host_tools.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#ifdef VOSTREL_OPENSSL_REFERENCE
#include <openssl/sha.h>
#endif

#include <cctype>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

using vostrel::LauncherError;
using vostrel::requireChecksumText;
using vostrel::sha256Hex;
using vostrel::verifyPackageChecksum;
using vostrel::detail::Builds;

namespace {

// The digest to compare against: OpenSSL's where the build has it (the Windows
// build does not), otherwise the portable build's, which the recorded digests
// below and the standard vectors hold to the standard.
std::string referenceHex(const std::string& bytes) {
#ifdef VOSTREL_OPENSSL_REFERENCE
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (const unsigned char byte : digest) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
#else
    vostrel::detail::useBuilds(Builds::Portable);
    return sha256Hex(bytes);
#endif
}

std::string randomBytes(std::size_t length, std::mt19937_64& random) {
    std::string bytes(length, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(random());
    }
    return bytes;
}

// sha256Hex held to the portable compression, and as the launcher calls it (on the
// processor's SHA instructions where it has them).
struct HashRoute {
    const char* name;
    Builds builds;
};

// SHA-256 of the lines "digest\n" of every input of the padding test below, in
// order, as OpenSSL computes them.
const std::string recordedDigestOfAllDigests =
    "813306c62a1939db74dcf9505472a3b73f977f6629b21b020c61ff1dd970e8bd";

void PrintTo(const HashRoute& route, std::ostream* out) {
    *out << route.name;
}

} // namespace

class Sha256Route : public testing::TestWithParam<HashRoute> {
protected:
    void TearDown() override { vostrel::detail::useBuilds(Builds::Fastest); }

    static std::string hash(std::string_view bytes) {
        vostrel::detail::useBuilds(GetParam().builds);
        return sha256Hex(bytes);
    }
};

INSTANTIATE_TEST_SUITE_P(Routes, Sha256Route,
                         testing::Values(HashRoute{"Portable", Builds::Portable},
                                         HashRoute{"Fastest", Builds::Fastest}),
                         [](const testing::TestParamInfo<HashRoute>& route) {
                             return std::string(route.param.name);
                         });

TEST_P(Sha256Route, StandardVectors) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrl"
         "mn"
         "opqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1'000'000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& [message, digest] : cases) {
        EXPECT_EQ(hash(message), digest) << message.size() << " bytes";
    }
}

// Every length up to two blocks and one byte crosses each padding boundary: up to
// 55 bytes the length field still fits into the last block, from 56 on the
// padding needs a block of its own. Random lengths carry the state across many
// blocks. Besides the reference, all the digests together are held to a digest
// recorded from OpenSSL (the inputs come from a generator that gives the same
// numbers everywhere), so a build without OpenSSL checks the portable engine too.
TEST_P(Sha256Route, PaddingBoundariesAndRandomLengthsMatchReference) {
    std::mt19937_64 random(20240611);
    std::vector<std::size_t> lengths;
    for (std::size_t length = 0; length <= 129; ++length) {
        lengths.push_back(length);
    }
    for (int i = 0; i < 200; ++i) {
        lengths.push_back(random() % 5000);
    }
    lengths.push_back(1 << 20);
    lengths.push_back((1 << 20) + 37);
    std::string allDigests;
    for (const std::size_t length : lengths) {
        const std::string bytes = randomBytes(length, random);
        const std::string digest = hash(bytes);
        EXPECT_EQ(digest, referenceHex(bytes)) << length << " bytes";
        allDigests += digest + "\n";
    }
    EXPECT_EQ(hash(allDigests), recordedDigestOfAllDigests);
}

// A package's bytes need not start on any particular address: the blocks are
// read where they lie, from every offset within a 16-byte line.
TEST_P(Sha256Route, HashesBytesAtAnyAddress) {
    std::mt19937_64 random(7);
    const std::string storage = randomBytes(16 + 3 * 64 + 17, random);
    for (std::size_t offset = 0; offset < 16; ++offset) {
        const std::string bytes = storage.substr(offset, 3 * 64 + 17);
        EXPECT_EQ(hash(std::string_view(storage).substr(offset, bytes.size())), referenceHex(bytes))
            << "offset " << offset;
    }
}

// On a processor that announces the SHA instructions the fast path must be taken,
// or the tests above would only ever check the portable one here.
TEST(Sha256Builds, InstructionsAreUsedWhereTheProcessorHasThem) {
    const std::string cpuinfo =
        vostrel::test::readFile(vostrel::test::fromHostPath("/proc/cpuinfo"));
    if (cpuinfo.find(" sha_ni") == std::string::npos) {
        GTEST_SKIP() << "no processor description announcing SHA instructions";
    }
    EXPECT_TRUE(vostrel::featuresInUse().shaInstructions);
}

TEST(ChecksumText, AcceptsExactlySixtyFourHexDigits) {
    const std::string digits = "0123456789abcdefABCDEF0123456789abcdef0123456789ABCDEF0123456789";
    ASSERT_EQ(digits.size(), 64u);
    const std::pair<std::string, bool> cases[] = {
        {digits, true},
        {std::string(64, 'f'), true},
        {std::string(64, 'F'), true},
        {digits.substr(1), false},
        {digits + "0", false},
        {" " + digits.substr(1), false},
        {digits.substr(1) + " ", false},
        {" " + digits, false},
        {digits + " ", false},
        {digits + "\n", false},
        {digits.substr(0, 63) + "\n", false},
        {digits.substr(0, 10) + "g" + digits.substr(11), false},
        {"0x" + digits.substr(2), false},
        {digits.substr(0, 32) + "-" + digits.substr(33), false},
        {std::string(64, '\0'), false},
        {"", false},
    };
    for (const auto& [text, accepted] : cases) {
        if (accepted) {
            EXPECT_NO_THROW(requireChecksumText(text)) << text;
        } else {
            try {
                requireChecksumText(text);
                ADD_FAILURE() << "accepted: " << text;
            } catch (const LauncherError& error) {
                EXPECT_STREQ(error.what(), "Enter the package's 64-character SHA256 checksum.");
            }
        }
    }
}

TEST(PackageChecksum, MatchesInAnyCaseAndRefusesOneWrongDigit) {
    const std::string package = "a package's bytes";
    const std::string digest = sha256Hex(package);
    std::string upper = digest;
    std::string mixed = digest;
    for (std::size_t i = 0; i < digest.size(); ++i) {
        upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(digest[i])));
        if (i % 2 == 0) {
            mixed[i] = upper[i];
        }
    }
    ASSERT_NE(upper, digest);
    EXPECT_NO_THROW(verifyPackageChecksum(package, digest));
    EXPECT_NO_THROW(verifyPackageChecksum(package, upper));
    EXPECT_NO_THROW(verifyPackageChecksum(package, mixed));
    EXPECT_NO_THROW(verifyPackageChecksum("", sha256Hex("")));

    std::string wrong = digest;
    wrong[40] = wrong[40] == '0' ? '1' : '0';
    EXPECT_EQ(vostrel::test::failureOf([&] { verifyPackageChecksum(package, wrong); }),
              "Package SHA256 does not match. Nothing was installed.");
    EXPECT_EQ(vostrel::test::failureOf([] { verifyPackageChecksum("", std::string(64, '0')); }),
              "Package SHA256 does not match. Nothing was installed.");
}
