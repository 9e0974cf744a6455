#pragma once

// The trust record: what the last signed release list this root accepted said, so
// that an older list replayed later, or one signed by a key a later one retired,
// is refused. R/launcher-data/trust.txt holds the line "VOSTREL_TRUST 1", then the
// key id (16 upper-case hexadecimal digits, as minisign prints it), the list's
// serial and the SHA-256 of its bytes (64 lower-case hexadecimal digits), one per
// line. It is written under the update lock and replaced whole, like the settings.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vostrel {

inline constexpr std::size_t maxTrustRecordBytes = 1024;

struct TrustRecord {
    std::string keyId;
    std::uint64_t serial = 0;
    std::string manifestSha256;

    bool operator==(const TrustRecord&) const = default;
};

std::string trustRecordText(const TrustRecord& record);
// The record in `text`, or nothing when it is not exactly a record's text.
std::optional<TrustRecord> readTrustRecord(std::string_view text);

// The root's record. A missing, damaged or unreadable record is none: the next
// accepted list replaces it.
std::optional<TrustRecord> loadTrustRecord(const std::filesystem::path& root);

// Replaces the root's record; the caller holds the update lock.
void saveTrustRecord(const std::filesystem::path& root, const TrustRecord& record);

} // namespace vostrel
