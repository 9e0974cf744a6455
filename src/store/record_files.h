#pragma once

// Small record files the launcher replaces whole and reads back whole: the
// settings, the trust record, a kept download's record (and the tool's signature
// files). A replacement never leaves an empty or partial file behind, and a record
// that cannot be used reads as none where its caller has one to fall back on.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace vostrel {

// Replaces `file` (whose folder exists) by one holding `bytes` so that a power cut
// leaves the old file or the new one, never an empty or partial one: the bytes are
// written and flushed under a pending copy's name beside it (pendingCopyPath), then
// renamed over the file, then the folder's entries are flushed. "Could not write " +
// the pending copy when the data cannot be written; the rename's own error is
// returned (the pending copy is then gone), for the caller to word.
std::error_code replaceRecordFile(const std::filesystem::path& file, const std::string& bytes);

// What a record the system fails to read counts as.
enum class UnreadableRecord {
    None,  // no record, like one that is not there
    Fails, // the reading sentence: taking it for none would let it be overwritten
};

// The whole text of a record file of at most `limit` bytes, or nothing when no
// record stands there: nothing at the path, a link (never followed), a folder, a
// FIFO (never opened) or a device, a file past the limit. A file the system fails
// to read is as `unreadable` says.
std::optional<std::string> readRecordFile(const std::filesystem::path& file, std::uintmax_t limit,
                                          UnreadableRecord unreadable);

// The lines of a record's text, each without its LF; nothing when the text is
// longer than `limit` or does not end in LF, so a record cut short never reads.
std::optional<std::vector<std::string_view>> recordLines(std::string_view text, std::size_t limit);

} // namespace vostrel
