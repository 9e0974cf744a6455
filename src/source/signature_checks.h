#pragma once

// The cryptography of signed release lists, all of it libsodium's: Ed25519
// signatures over the BLAKE2b-512 hash of a list, the global signature over the
// signature and its trusted comment, and, for the publisher's tool, new key pairs
// and signing. The file formats are in signature_file.h.

#include "source/signature_file.h"

#include <string>
#include <string_view>

namespace vostrel {

// True when both signatures are the key's: the signature of the list's bytes and
// the global signature of that signature followed by the trusted comment. The key
// ids are not compared here.
bool signatureHolds(const ListSignature& signature, const PublicKey& key, std::string_view list);

// Signs the list's bytes and the comment with the secret key.
ListSignature signList(const SecretKey& key, std::string_view list, const std::string& comment);

// A new key pair with a random key id.
SecretKey makeSecretKey();
// The public half of a secret key.
PublicKey publicKeyOf(const SecretKey& key);

// The 32-byte BLAKE2b checksum a secret key file keeps of "Ed", the key id and the key.
std::string secretKeyChecksum(const SecretKey& key);

} // namespace vostrel
