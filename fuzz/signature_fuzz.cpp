// Signature files, public and secret key files, trust records and the records of
// kept downloads: any bytes are
// read or refused, never more; a signature file that reads writes back to the same
// fields; and judging it against a pinned key ends in acceptance or a sentence.

#include "platform/launcher_error.h"
#include "source/release_trust.h"
#include "source/signature_checks.h"
#include "source/signature_file.h"
#include "store/kept_downloads.h"
#include "store/trust_record.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// One key for every run, so a signature the fuzzer keeps may meet it again.
const vostrel::PublicKey& pinnedKey() {
    static const vostrel::PublicKey key = vostrel::publicKeyOf(vostrel::makeSecretKey());
    return key;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const std::optional<vostrel::ListSignature> signature = vostrel::readSignatureFile(text);
    const std::optional<vostrel::KeyId> id = vostrel::signatureKeyId(text);
    if (signature) {
        // A whole signature file always names its key on its second line.
        if (!id || *id != signature->keyId) {
            std::abort();
        }
        const std::optional<vostrel::ListSignature> again =
            vostrel::readSignatureFile(vostrel::signatureFileText(*signature));
        if (!again || again->keyId != signature->keyId ||
            again->signature != signature->signature ||
            again->trustedComment != signature->trustedComment ||
            again->globalSignature != signature->globalSignature) {
            std::abort();
        }
        (void)vostrel::readSignedListTerms(signature->trustedComment);
    }
    try {
        (void)vostrel::judgeSignedList({pinnedKey()}, text, text, std::nullopt, 0);
    } catch (const vostrel::LauncherError&) {
    }

    if (const std::optional<vostrel::TrustRecord> record = vostrel::readTrustRecord(text)) {
        if (vostrel::readTrustRecord(vostrel::trustRecordText(*record)) != record) {
            std::abort();
        }
    }
    if (const std::optional<vostrel::SecretKey> key = vostrel::readSecretKeyFile(text)) {
        if (!vostrel::readSecretKeyFile(vostrel::secretKeyFileText(*key))) {
            std::abort();
        }
    }
    if (const std::optional<vostrel::KeptRecord> kept = vostrel::readKeptRecord(text)) {
        if (vostrel::readKeptRecord(vostrel::keptRecordText(*kept)) != kept) {
            std::abort();
        }
    }
    (void)vostrel::readPublicKey(text.substr(0, text.find('\n')));
    return 0;
}
