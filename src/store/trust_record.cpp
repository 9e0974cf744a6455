#include "store/trust_record.h"

#include "base/text_rules.h"
#include "base/unique_token.h"
#include "platform/launcher_error.h"
#include "platform/platform.h"
#include "store/file_operations.h"
#include "store/install_paths.h"
#include "store/linked_paths.h"
#include "store/record_files.h"
#include "store/whole_files.h"

#include <string>
#include <system_error>
#include <vector>

namespace vostrel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view firstLine = "VOSTREL_TRUST 1";
constexpr std::size_t keyIdDigits = 16;
constexpr std::size_t sha256Digits = 64;

bool allOf(std::string_view text, std::string_view allowed) {
    return text.find_first_not_of(allowed) == std::string_view::npos;
}

// Makes room for the new record at trust.txt, under the update lock. The rename
// that puts the record in place replaces a regular file (the old record, damaged
// or not) but never a folder, and what it makes of a link differs between systems.
// So a folder is set aside in one rename (it may hold anything; the next whole
// sweep removes it), and anything else but a regular file (a link, a FIFO, a
// device) is removed: a link itself, never what it leads to.
void clearTheWay(const InstallPaths& paths) {
    fs::file_status status;
    if (const std::error_code error = platform::pathStatus(paths.trustRecord, status)) {
        failFileAction(FileAction::Read, paths.trustRecord, error);
    }
    const fs::file_type type = status.type();
    if (type == fs::file_type::directory) {
        movePath(paths.trustRecord, discardedFolderPath(paths, uniqueToken()));
    } else if (type != fs::file_type::not_found && type != fs::file_type::regular) {
        removePath(paths.trustRecord);
    }
}

} // namespace

std::optional<std::uint64_t> readSignedListNumber(std::string_view digits) {
    return readCanonicalDecimal(digits, maxSignedListDigits);
}

std::string trustRecordText(const TrustRecord& record) {
    return std::string(firstLine) + "\n" + record.keyId + "\n" + std::to_string(record.serial) +
           "\n" + record.manifestSha256 + "\n";
}

std::optional<TrustRecord> readTrustRecord(std::string_view text) {
    const std::optional<std::vector<std::string_view>> read =
        recordLines(text, maxTrustRecordBytes);
    if (!read) {
        return std::nullopt;
    }
    const std::vector<std::string_view>& lines = *read;
    if (lines.size() != 4 || lines[0] != firstLine) {
        return std::nullopt;
    }
    const std::string_view keyId = lines[1];
    const std::string_view sha256 = lines[3];
    const std::optional<std::uint64_t> serial = readSignedListNumber(lines[2]);
    if (keyId.size() != keyIdDigits || !allOf(keyId, "0123456789ABCDEF") || !serial ||
        sha256.size() != sha256Digits || !allOf(sha256, "0123456789abcdef")) {
        return std::nullopt;
    }
    return TrustRecord{std::string(keyId), *serial, std::string(sha256)};
}

std::optional<TrustRecord> loadTrustRecord(const InstallPaths& paths) {
    // Whatever stands there but is no record (nothing, a link, never followed, a
    // folder, a FIFO, never opened, a damaged or oversized text) is none. A record
    // the system fails to read is no absence: a check that took it for none would
    // replace it by whatever list came next, an older one included.
    const std::optional<std::string> text =
        readRecordFile(paths.trustRecord, maxTrustRecordBytes, UnreadableRecord::Fails);
    return text ? readTrustRecord(*text) : std::nullopt;
}

void saveTrustRecord(const InstallPaths& paths, const TrustRecord& record) {
    refuseLinkedPath(paths.launcherData);
    clearTheWay(paths);
    const std::error_code error = replaceRecordFile(paths.trustRecord, trustRecordText(record));
    if (error) {
        failFileAction(FileAction::Flush, paths.trustRecord, error);
    }
}

} // namespace vostrel
