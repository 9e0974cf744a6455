/*
 * Decides whether a downloaded release list may be used. judgeSignedList reads the signature file,
 * ranks its key among the pinned ones and verifies both signatures, then compares rank, serial and
 * hash with the earlier record and the expiry with the given time. trustRecordOf turns an accepted
 * result into the record a later judgement can start from. Keys, record and time come from the
 * caller; no state is kept here.
 */
#include "source/release_trust.h"

#include "base/text_rules.h"
#include "package/sha256.h"
#include "platform/launcher_error.h"
#include "source/signature_checks.h"

#include <algorithm>

namespace vostrel {

namespace {

constexpr std::string_view commentStart = "vostrel-manifest 1 serial=";
constexpr std::string_view expiresField = " expires=";

// The rank of the key with this id (as keyIdText spells it, the record's form).
std::optional<std::size_t> rankOf(const std::vector<PublicKey>& keys, const std::string& idText) {
    const auto found = std::ranges::find_if(
        keys, [&](const PublicKey& key) { return keyIdText(key.id) == idText; });
    if (found == keys.end()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(found - keys.begin());
}

} // namespace

std::optional<SignedListTerms> readSignedListTerms(std::string_view comment) {
    if (!comment.starts_with(commentStart)) {
        return std::nullopt;
    }
    comment.remove_prefix(commentStart.size());
    // With "serial=7 expires=1000" the two number texts become "7" and "1000".
    const std::size_t split = comment.find(expiresField);
    if (split == std::string_view::npos) {
        return std::nullopt;
    }
    const std::optional<std::uint64_t> serial = readSignedListNumber(comment.substr(0, split));
    const std::optional<std::uint64_t> expires =
        readSignedListNumber(comment.substr(split + expiresField.size()));
    if (!serial || !expires) {
        return std::nullopt;
    }
    return SignedListTerms{*serial, static_cast<std::int64_t>(*expires)};
}

std::string signedListComment(const SignedListTerms& terms) {
    return std::string(commentStart) + std::to_string(terms.serial) + std::string(expiresField) +
           std::to_string(terms.expires);
}

TrustedList judgeSignedList(const std::vector<PublicKey>& keys, std::string_view signatureFile,
                            std::string_view list, const std::optional<TrustRecord>& record,
                            std::int64_t now) {
    const std::optional<ListSignature> signature = readSignatureFile(signatureFile);
    const std::optional<std::size_t> rank =
        signature ? rankOf(keys, keyIdText(signature->keyId)) : std::nullopt;
    const std::optional<SignedListTerms> terms =
        signature ? readSignedListTerms(signature->trustedComment) : std::nullopt;
    // The terms come from a comment that is unverified until this test passes. Rank is empty when
    // the file could not be read, so testing it first keeps both dereferences valid.
    if (!rank || !terms || !signatureHolds(*signature, keys[*rank], list)) {
        throw LauncherError(listNotSignedSentence);
    }
    TrustedList trusted{*rank, signature->keyId, *terms, sha256Hex(list)};

    const std::optional<std::size_t> recordedRank =
        record ? rankOf(keys, record->keyId) : std::nullopt;
    // With rank 1 recorded, rank 0 is refused here, rank 1 goes on to the serial test, and rank 2
    // skips it and may start again from serial 1.
    if (recordedRank && trusted.rank < *recordedRank) {
        throw LauncherError(listNotSignedSentence); // a key that a later one retired
    }
    // With serial 12 recorded, 11 is refused, 12 passes only with the same hash, so an unchanged
    // list can be fetched again, and 13 passes with any content.
    if (recordedRank && trusted.rank == *recordedRank &&
        (trusted.terms.serial < record->serial ||
         (trusted.terms.serial == record->serial && trusted.sha256 != record->manifestSha256))) {
        throw LauncherError(listReplayedSentence);
    }
    if (now >= trusted.terms.expires) {
        throw LauncherError(listExpiredSentence);
    }
    return trusted;
}

TrustRecord trustRecordOf(const TrustedList& list) {
    return TrustRecord{keyIdText(list.keyId), list.terms.serial, list.sha256};
}

// Only looks up the id; no signature is verified, so true is no ground for accepting a list.
bool namesPinnedKey(const std::vector<PublicKey>& keys, std::string_view signatureFile) {
    const std::optional<KeyId> id = signatureKeyId(signatureFile);
    return id && rankOf(keys, keyIdText(*id)).has_value();
}

} // namespace vostrel
