#include "source/signature_file.h"

#include "source/signature_checks.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace vostrel {

namespace {

constexpr std::string_view untrustedPrefix = "untrusted comment: ";
constexpr std::string_view trustedPrefix = "trusted comment: ";
// The two-byte algorithm names at the start of keys and signatures.
constexpr std::string_view keyAlgorithm = "Ed";        // Ed25519 keys
constexpr std::string_view hashedAlgorithm = "ED";     // signs the BLAKE2b-512 hash of the file
constexpr std::string_view noKeyDerivation{"\0\0", 2}; // the secret key is stored as it is
constexpr std::string_view checksumAlgorithm = "B2";   // BLAKE2b, of the secret key

constexpr std::size_t publicKeyBytes = 2 + 8 + 32;
constexpr std::size_t signatureBytes = 2 + 8 + 64;
constexpr std::size_t globalSignatureBytes = 64;
// "Ed", derivation, "B2", salt, two limits, key id, secret key, checksum.
constexpr std::size_t secretKeyBytes = 2 + 2 + 2 + 32 + 8 + 8 + 8 + 64 + 32;
constexpr std::size_t secretKeyIdAt = 2 + 2 + 2 + 32 + 8 + 8;
constexpr std::size_t secretKeyAt = secretKeyIdAt + 8;
constexpr std::size_t secretChecksumAt = secretKeyAt + 64;

constexpr std::string_view base64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64(std::string_view bytes) {
    std::string text;
    for (std::size_t at = 0; at < bytes.size(); at += 3) {
        const std::size_t count = std::min<std::size_t>(3, bytes.size() - at);
        std::uint32_t group = 0;
        for (std::size_t i = 0; i < 3; ++i) {
            group = group << 8 | (i < count ? static_cast<unsigned char>(bytes[at + i]) : 0u);
        }
        for (std::size_t i = 0; i < 4; ++i) {
            text += i <= count ? base64Alphabet[group >> (18 - 6 * i) & 63] : '=';
        }
    }
    return text;
}

// Standard base64 of exactly `size` bytes, in its one canonical spelling: the
// padding the length calls for and zero bits after the last byte. Any other text,
// a shorter or longer one included, gives nothing.
std::optional<std::string> unbase64(std::string_view text, std::size_t size) {
    const std::size_t padding = (3 - size % 3) % 3;
    if (text.size() != (size + 2) / 3 * 4 ||
        text.find_last_not_of('=') != text.size() - padding - 1) {
        return std::nullopt;
    }
    std::string bytes;
    std::uint32_t bits = 0;
    int held = 0;
    for (const char c : text.substr(0, text.size() - padding)) {
        const std::size_t value = base64Alphabet.find(c);
        if (value == std::string_view::npos) {
            return std::nullopt;
        }
        bits = bits << 6 | static_cast<std::uint32_t>(value);
        held += 6;
        if (held >= 8) {
            held -= 8;
            bytes += static_cast<char>(bits >> held & 0xff);
        }
        bits &= (1u << held) - 1;
    }
    // The bits after the last byte are zero in the canonical spelling.
    if (bytes.size() != size || bits != 0) {
        return std::nullopt;
    }
    return bytes;
}

template <std::size_t N> void copyInto(std::array<unsigned char, N>& into, std::string_view bytes) {
    std::copy_n(bytes.begin(), N, into.begin());
}

template <std::size_t N> std::string_view bytesOf(const std::array<unsigned char, N>& array) {
    return {reinterpret_cast<const char*>(array.data()), N};
}

// The file's lines, each without its LF and a CR before it. A text that ends in LF
// has no empty line after it.
std::vector<std::string_view> linesOf(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
    }
    return lines;
}

// The line of a signature's key id and signature, read whatever the algorithm.
std::optional<std::string> signatureLineBytes(std::string_view line) {
    return unbase64(line, signatureBytes);
}

} // namespace

std::string keyIdText(const KeyId& id) {
    constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for (auto byte = id.rbegin(); byte != id.rend(); ++byte) {
        text += digits[*byte >> 4];
        text += digits[*byte & 15];
    }
    return text;
}

std::optional<PublicKey> readPublicKey(std::string_view line) {
    const std::optional<std::string> bytes = unbase64(line, publicKeyBytes);
    if (!bytes || !bytes->starts_with(keyAlgorithm)) {
        return std::nullopt;
    }
    PublicKey key;
    copyInto(key.id, std::string_view(*bytes).substr(2, 8));
    copyInto(key.key, std::string_view(*bytes).substr(10));
    return key;
}

std::string publicKeyLine(const PublicKey& key) {
    return base64(std::string(keyAlgorithm) + std::string(bytesOf(key.id)) +
                  std::string(bytesOf(key.key)));
}

std::string publicKeyFile(const PublicKey& key) {
    return std::string(untrustedPrefix) + "minisign public key " + keyIdText(key.id) + "\n" +
           publicKeyLine(key) + "\n";
}

std::optional<ListSignature> readSignatureFile(std::string_view text) {
    if (text.size() > maxSignatureFileBytes) {
        return std::nullopt;
    }
    const std::vector<std::string_view> lines = linesOf(text);
    if (lines.size() != 4 || !lines[0].starts_with(untrustedPrefix) ||
        !lines[2].starts_with(trustedPrefix)) {
        return std::nullopt;
    }
    const std::optional<std::string> signature = signatureLineBytes(lines[1]);
    const std::optional<std::string> global = unbase64(lines[3], globalSignatureBytes);
    if (!signature || !global || !signature->starts_with(hashedAlgorithm)) {
        return std::nullopt;
    }
    ListSignature read;
    copyInto(read.keyId, std::string_view(*signature).substr(2, 8));
    copyInto(read.signature, std::string_view(*signature).substr(10));
    read.trustedComment = std::string(lines[2].substr(trustedPrefix.size()));
    copyInto(read.globalSignature, *global);
    return read;
}

std::string signatureFileText(const ListSignature& signature) {
    return std::string(untrustedPrefix) + "signature from vostrel-tool secret key\n" +
           base64(std::string(hashedAlgorithm) + std::string(bytesOf(signature.keyId)) +
                  std::string(bytesOf(signature.signature))) +
           "\n" + std::string(trustedPrefix) + signature.trustedComment + "\n" +
           base64(bytesOf(signature.globalSignature)) + "\n";
}

std::optional<KeyId> signatureKeyId(std::string_view text) {
    const std::vector<std::string_view> lines = linesOf(text.substr(0, maxSignatureFileBytes));
    if (lines.size() < 2) {
        return std::nullopt;
    }
    const std::optional<std::string> signature = signatureLineBytes(lines[1]);
    if (!signature) {
        return std::nullopt;
    }
    KeyId id;
    copyInto(id, std::string_view(*signature).substr(2, 8));
    return id;
}

std::optional<SecretKey> readSecretKeyFile(std::string_view text) {
    if (text.size() > maxSecretKeyFileBytes) {
        return std::nullopt;
    }
    const std::vector<std::string_view> lines = linesOf(text);
    if (lines.size() != 2 || !lines[0].starts_with(untrustedPrefix)) {
        return std::nullopt;
    }
    const std::optional<std::string> bytes = unbase64(lines[1], secretKeyBytes);
    if (!bytes) {
        return std::nullopt;
    }
    const std::string_view all(*bytes);
    if (all.substr(0, 6) !=
        std::string(keyAlgorithm) + std::string(noKeyDerivation) + std::string(checksumAlgorithm)) {
        return std::nullopt; // another algorithm, or a key encrypted with a password
    }
    SecretKey key;
    copyInto(key.id, all.substr(secretKeyIdAt, 8));
    copyInto(key.key, all.substr(secretKeyAt, 64));
    // minisign leaves the checksum of an unencrypted key at zero; any other value
    // must be the right one.
    const std::string_view checksum = all.substr(secretChecksumAt);
    if (checksum != std::string(32, '\0') && checksum != secretKeyChecksum(key)) {
        return std::nullopt;
    }
    return key;
}

std::string secretKeyFileText(const SecretKey& key) {
    std::string bytes = std::string(keyAlgorithm) + std::string(noKeyDerivation) +
                        std::string(checksumAlgorithm) + std::string(32 + 8 + 8, '\0') +
                        std::string(bytesOf(key.id)) + std::string(bytesOf(key.key)) +
                        secretKeyChecksum(key);
    return std::string(untrustedPrefix) + "minisign secret key " + keyIdText(key.id) +
           " (not encrypted)\n" + base64(bytes) + "\n";
}

} // namespace vostrel
