#pragma once

// The trust record: what the last signed release list this root accepted said, so
// that an older list replayed later, or one signed by a key a later one retired,
// is refused. R/launcher-data/trust.txt holds the line "VOSTREL_TRUST 1", then the
// key id (16 upper-case hexadecimal digits, as minisign prints it), the list's
// serial and the SHA-256 of its bytes (64 lower-case hexadecimal digits), one per
// line. It is written under the update lock and replaced whole, like the settings.

#include "store/install_paths.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vostrel {

inline constexpr std::size_t maxTrustRecordBytes = 1024;

// The serial of a signed release list, as its signed comment and the trust record
// both spell it, and the list's expiry too: 1 to 18 decimal digits, no leading zero
// ("0" alone is zero).
inline constexpr std::size_t maxSignedListDigits = 18;
inline constexpr std::uint64_t maxSignedListNumber = 999'999'999'999'999'999;

// A number of that form; nothing for any other text.
std::optional<std::uint64_t> readSignedListNumber(std::string_view digits);

struct TrustRecord {
    std::string keyId;
    std::uint64_t serial = 0;
    std::string manifestSha256;

    bool operator==(const TrustRecord&) const = default;
};

std::string trustRecordText(const TrustRecord& record);
// The record in `text`, or nothing when it is not exactly a record's text.
std::optional<TrustRecord> readTrustRecord(std::string_view text);

// The root's record, or nothing when there is none to use: nothing at trust.txt, a
// damaged record, or anything but a regular file in its place (a link, which is
// never followed; a FIFO, which is never waited on; a folder; a device). A record
// that is there but that the system fails to read fails with the reading sentence
// instead: taken for none, it would be replaced by whatever list came next, an older
// one included.
std::optional<TrustRecord> loadTrustRecord(const InstallPaths& paths);

// Replaces the root's record; the caller holds the update lock. What stands in the
// way is cleared first: a folder is set aside as a discarded folder (the next whole
// sweep removes it), a link (never followed: what it leads to stays as it was), a
// FIFO or a device is removed, and a regular file, the old record damaged or not, is
// replaced by the new one.
void saveTrustRecord(const InstallPaths& paths, const TrustRecord& record);

} // namespace vostrel
