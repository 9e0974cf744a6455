/*
 * Signs and verifies release lists with libsodium. signatureHolds and signList build their two
 * messages through the same helpers, listHash and globallySigned, so a change to either helper
 * alters what is signed and what is accepted together. The second signature covers the first one's
 * raw bytes, which ties the trusted comment to that one list. Functions that call into the library
 * run startSodium first; the helpers rely on their caller for that.
 */
#include "source/signature_checks.h"

#include "platform/launcher_error.h"

#include <sodium.h>

#include <algorithm>

namespace vostrel {

namespace {

// libsodium picks its implementations once; every later call only reads them.
void startSodium() {
    // sodium_init gives 0 on success, 1 when already started and -1 on failure. The static keeps
    // the first result, so after a failure every later call throws too.
    static const bool started = sodium_init() >= 0;
    if (!started) {
        throw LauncherError("The signature library could not start.");
    }
}

std::array<unsigned char, crypto_generichash_BYTES_MAX> listHash(std::string_view list) {
    std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
    // No key is passed, so this is plain BLAKE2b. The output length is an input to the hash: a
    // shorter one would give a different value, not a prefix of this one.
    crypto_generichash(hash.data(), hash.size(),
                       reinterpret_cast<const unsigned char*>(list.data()), list.size(), nullptr,
                       0);
    return hash;
}

// What the global signature covers: the list's signature, then the trusted comment.
std::string globallySigned(const ListSignature& signature) {
    // The signature is always 64 bytes, so the comment starts at a fixed place: a 40-byte comment
    // makes a 104-byte message.
    return std::string(reinterpret_cast<const char*>(signature.signature.data()),
                       signature.signature.size()) +
           signature.trustedComment;
}

bool holds(const std::array<unsigned char, 64>& signature, const unsigned char* message,
           std::size_t size, const PublicKey& key) {
    // libsodium returns 0 for a valid signature and -1 otherwise.
    return crypto_sign_verify_detached(signature.data(), message, size, key.key.data()) == 0;
}

void sign(std::array<unsigned char, 64>& signature, const unsigned char* message, std::size_t size,
          const SecretKey& key) {
    crypto_sign_detached(signature.data(), nullptr, message, size, key.key.data());
}

const unsigned char* bytesOf(const std::string& text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

} // namespace

bool signatureHolds(const ListSignature& signature, const PublicKey& key, std::string_view list) {
    startSodium();
    const auto hash = listHash(list);
    const std::string global = globallySigned(signature);
    return holds(signature.signature, hash.data(), hash.size(), key) &&
           holds(signature.globalSignature, bytesOf(global), global.size(), key);
}

ListSignature signList(const SecretKey& key, std::string_view list, const std::string& comment) {
    startSodium();
    ListSignature signature;
    signature.keyId = key.id;
    signature.trustedComment = comment;
    const auto hash = listHash(list);
    sign(signature.signature, hash.data(), hash.size(), key);
    // Must follow the first signing and the setting of the comment, since it copies both fields as
    // they are now.
    const std::string global = globallySigned(signature);
    sign(signature.globalSignature, bytesOf(global), global.size(), key);
    return signature;
}

SecretKey makeSecretKey() {
    startSodium();
    SecretKey key;
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> publicKey{};
    crypto_sign_keypair(publicKey.data(), key.key.data());
    // The id is drawn separately and cannot be worked out from the key, so publicKeyOf has to copy
    // it.
    randombytes_buf(key.id.data(), key.id.size());
    return key;
}

PublicKey publicKeyOf(const SecretKey& key) {
    PublicKey publicKey;
    publicKey.id = key.id;
    // libsodium keeps the public key in the second half of the secret key.
    std::copy_n(key.key.begin() + 32, 32, publicKey.key.begin());
    return publicKey;
}

// Covers 2 + 8 + 64 = 74 bytes and returns 32 raw bytes, not hexadecimal text; readSecretKeyFile
// compares them directly with the stored ones.
std::string secretKeyChecksum(const SecretKey& key) {
    startSodium();
    const std::string covered =
        "Ed" + std::string(reinterpret_cast<const char*>(key.id.data()), key.id.size()) +
        std::string(reinterpret_cast<const char*>(key.key.data()), key.key.size());
    std::array<unsigned char, 32> checksum{};
    crypto_generichash(checksum.data(), checksum.size(), bytesOf(covered), covered.size(), nullptr,
                       0);
    return {reinterpret_cast<const char*>(checksum.data()), checksum.size()};
}

} // namespace vostrel
