#pragma once

// Which release lists the launcher trusts once the publisher's keys are pinned: a
// list signed by a pinned key that no later key has retired, with the publisher's
// terms in its signed comment (a serial that never goes down and a time at which
// the list stops being valid), judged against what this root accepted before.

#include "source/signature_file.h"
#include "store/trust_record.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vostrel {

inline constexpr char listNotSignedSentence[] =
    "The release list is not signed by the publisher, so it was not used. Play remains available.";
inline constexpr char listExpiredSentence[] =
    "The release list has expired, or this computer's date is wrong. Play remains available.";
inline constexpr char listReplayedSentence[] =
    "The release list is older than one this launcher has already seen, so it was not used. "
    "Play remains available.";

// The publisher's terms, signed as the trusted comment
// "vostrel-manifest 1 serial=S expires=E": S counts the lists the publisher
// published, E is the Unix time (UTC seconds) at which this one stops being valid.
// Both are read by readSignedListNumber (store/trust_record.h), the rule the trust
// record's serial follows too.
struct SignedListTerms {
    std::uint64_t serial = 0;
    std::int64_t expires = 0;
};

// The terms of a comment of exactly that form (no leading zeros, nothing else);
// nothing otherwise.
std::optional<SignedListTerms> readSignedListTerms(std::string_view comment);
std::string signedListComment(const SignedListTerms& terms);

// A list that passed every check.
struct TrustedList {
    std::size_t rank = 0; // of its key among the pinned keys: 0 is the first
    KeyId keyId{};
    SignedListTerms terms;
    std::string sha256; // of the list's bytes
};

// Judges a downloaded list and its signature file, before any of the list is read,
// against the pinned keys (in rank order), the trust record of the root (nothing
// when there is none; a record naming a key that is not pinned counts as none) and
// the clock, in this order:
//   - a key that is not pinned, either signature not the key's, or a comment of
//     another form: "not signed";
//   - a key ranked below the recorded one (retired by a later key): "not signed";
//   - at the recorded key, a lower serial, or the same serial with other bytes:
//     "older than one already seen";
//   - a clock at or past the expiry: "expired".
// A key ranked above the recorded one is accepted with any serial.
TrustedList judgeSignedList(const std::vector<PublicKey>& keys, std::string_view signatureFile,
                            std::string_view list, const std::optional<TrustRecord>& record,
                            std::int64_t now);

// The record to keep after accepting `list`.
TrustRecord trustRecordOf(const TrustedList& list);

// True when the signature file names one of the keys (whatever else it holds).
bool namesPinnedKey(const std::vector<PublicKey>& keys, std::string_view signatureFile);

} // namespace vostrel
