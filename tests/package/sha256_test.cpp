#include "package/sha256.h"

#include "platform/launcher_error.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <cctype>
#include <random>
#include <string>

using vostrel::LauncherError;
using vostrel::requireChecksumText;
using vostrel::sha256Hex;
using vostrel::verifyPackageChecksum;

namespace {

std::string opensslHex(const std::string& bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (const unsigned char byte : digest) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

std::string randomBytes(std::size_t length, std::mt19937_64& random) {
    std::string bytes(length, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(random());
    }
    return bytes;
}

template <typename Check> std::string messageOf(Check check) {
    try {
        check();
    } catch (const LauncherError& error) {
        return error.what();
    }
    return "";
}

} // namespace

TEST(Sha256, StandardVectors) {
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
        EXPECT_EQ(sha256Hex(message), digest) << message.size() << " bytes";
    }
}

// The lengths around the padding boundary: up to 55 bytes the length field still
// fits into the last block, from 56 on the padding needs a block of its own.
TEST(Sha256, PaddingBoundariesAndRandomLengthsMatchReference) {
    std::mt19937_64 random(20240611);
    std::vector<std::size_t> lengths = {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129};
    for (int i = 0; i < 200; ++i) {
        lengths.push_back(random() % 5000);
    }
    lengths.push_back(1 << 20);
    lengths.push_back((1 << 20) + 37);
    for (const std::size_t length : lengths) {
        const std::string bytes = randomBytes(length, random);
        EXPECT_EQ(sha256Hex(bytes), opensslHex(bytes)) << length << " bytes";
    }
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
    EXPECT_EQ(messageOf([&] { verifyPackageChecksum(package, wrong); }),
              "Package SHA256 does not match. Nothing was installed.");
    EXPECT_EQ(messageOf([] { verifyPackageChecksum("", std::string(64, '0')); }),
              "Package SHA256 does not match. Nothing was installed.");
}
