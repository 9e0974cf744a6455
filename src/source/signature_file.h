#pragma once

// The files of a signed release list, in the formats of the minisign tool, so that
// a publisher can sign with a tool they already trust and check ours with it:
//
//   public key    one base64 line of 42 bytes: "Ed", the 8-byte key id, the 32-byte
//                 Ed25519 public key (a .pub file adds an untrusted comment above it)
//   signature     four lines: "untrusted comment: " and any text; base64 of 74
//                 bytes ("ED", the key id, the 64-byte Ed25519 signature of the
//                 BLAKE2b-512 hash of the signed file); "trusted comment: " and the
//                 comment; base64 of the 64-byte global signature of the signature
//                 bytes followed by the comment
//   secret key    an untrusted comment and base64 of 158 bytes: "Ed", the key
//                 derivation ("\0\0", none: the key is not encrypted), "B2", a
//                 32-byte salt and two 8-byte limits of the derivation (unused
//                 here), the key id, the 64-byte Ed25519 secret key and a 32-byte
//                 BLAKE2b checksum of "Ed", the key id and the secret key
//
// This file only reads and writes these texts; the checks and the signing that
// libsodium performs are in signature_checks.h.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vostrel {

// The name of a list's signature file is the list's own name with this added (the
// file beside a manifest, and the address beside the list's address).
inline constexpr char signatureFileSuffix[] = ".minisig";

// The largest signature file read; a real one is about 300 bytes.
inline constexpr std::size_t maxSignatureFileBytes = 4096;
// The largest secret key file read; a real one is about 280 bytes.
inline constexpr std::size_t maxSecretKeyFileBytes = 4096;

using KeyId = std::array<unsigned char, 8>;

struct PublicKey {
    KeyId id{};
    std::array<unsigned char, 32> key{};
};

// libsodium's secret key: the 32-byte seed followed by the public key.
struct SecretKey {
    KeyId id{};
    std::array<unsigned char, 64> key{};
};

struct ListSignature {
    KeyId keyId{};
    std::array<unsigned char, 64> signature{};       // of the BLAKE2b-512 hash of the list
    std::string trustedComment;                      // without "trusted comment: "
    std::array<unsigned char, 64> globalSignature{}; // of signature + trustedComment
};

// The key id as minisign prints it: the eight bytes read as a little-endian number,
// in 16 upper-case hexadecimal digits.
std::string keyIdText(const KeyId& id);

// A public key from its base64 line ("RW..."), exactly 56 characters; nothing for
// anything else.
std::optional<PublicKey> readPublicKey(std::string_view line);
std::string publicKeyLine(const PublicKey& key);
// The whole .pub file: its untrusted comment naming the key id, then the line.
std::string publicKeyFile(const PublicKey& key);

// The whole signature file, strictly: four lines ending in LF (a CR before it is
// tolerated, and the last LF may be missing), nothing after them, the algorithm
// "ED" only (the legacy "Ed", which signs the raw file, is refused). Nothing for
// anything else.
std::optional<ListSignature> readSignatureFile(std::string_view text);
std::string signatureFileText(const ListSignature& signature);

// The key id the second line of a signature file names, whatever else the file
// holds or lacks; nothing when that line cannot be read.
std::optional<KeyId> signatureKeyId(std::string_view text);

// An unencrypted secret key file; nothing for anything else (an encrypted key, a
// damaged checksum, a public key).
std::optional<SecretKey> readSecretKeyFile(std::string_view text);
std::string secretKeyFileText(const SecretKey& key);

} // namespace vostrel
