#pragma once

// A package download kept across tries: when a transfer ends early (a dropped
// connection, a stop, a closed or killed launcher) the bytes that arrived stay in
// launcher-data, so the next download of the same package continues from them with
// a range request instead of starting over. Three files per package, named from
// its SHA-256 H:
//
//   resume-H.package   the bytes so far (curl appends to it)
//   resume-H.txt       the record: "VOSTREL_RESUME 1", the address, the validator
//                      the server sent for those bytes (ETag, else Last-Modified,
//                      or an empty line) and "complete" or "partial", one per line,
//                      at most 1 KiB
//   resume-H.lock      held exclusively by the one process that writes the bytes
//
// and, while a transfer runs, its response headers under a name of its own
// (keptHeadersPath). Every name is made in install_paths.h. At most one package is
// kept per root. The SHA-256 of the manifest stays the only judge of the bytes: a
// kept download is never installed without it. Anything else under these names (a
// link, a folder, a pipe, a file with a second name elsewhere) is never used, never
// followed, and removed.

#include "platform/platform.h"
#include "store/install_paths.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vostrel {

inline constexpr std::size_t maxKeptRecordBytes = 1024;

// The names (install_paths.h: keptDownloadPaths): the header dumps' names cannot be
// foreseen (keptHeadersPath with a token from uniqueToken()). A transfer removes
// its dump; one a killed launcher left goes with the next hold of the same
// download, or with the update lock's sweep.

struct KeptRecord {
    std::string address;
    std::string validator; // empty when the server sent none
    bool complete = false; // the whole body arrived

    bool operator==(const KeptRecord&) const = default;
};

std::string keptRecordText(const KeptRecord& record);
// The record in `text`; nothing when it is not exactly a record's text.
std::optional<KeptRecord> readKeptRecord(std::string_view text);

// This process's hold on one kept download: while it lives, no other process
// writes, resumes or removes those files.
struct KeptDownload {
    KeptDownloadPaths paths;
    platform::ExclusiveFile hold;
};

// Takes the hold, or nothing when another process has it (it downloads the same
// package right now). Creates launcher-data when missing. What stands under the
// download's names but cannot be one of its files is removed first (see above).
std::optional<KeptDownload> holdKeptDownload(const InstallPaths& paths, std::string_view sha256);

// The record of the held download; nothing when missing, damaged or oversized.
std::optional<KeptRecord> loadKeptRecord(const KeptDownload& kept);
// Replaces the record (flushed, like the settings).
void saveKeptRecord(const KeptDownload& kept, const KeptRecord& record);

// The size of the held download's bytes; 0 when there are none, or they are no
// plain file, or their size cannot be told.
std::uint64_t keptBytesSize(const KeptDownload& kept);

// Removes the held download's bytes and record; it stays held. A removal that
// fails fails with its sentence.
void discardKeptDownload(const KeptDownload& kept);

// After a failure: removes the held download's bytes and record when it holds no
// bytes, which are no use to the next try. What cannot be removed stays for the
// update lock's sweep.
void forgetEmptyKeptDownload(const KeptDownload& kept) noexcept;

// Ends the hold and removes the lock file, which nothing needs once the bytes are
// gone. (A process that opened the lock file just before it went holds a lock on
// a file nobody else finds; at worst two processes then fetch the same bytes, and
// the checksum still judges them.)
void releaseKeptDownload(KeptDownload&& kept);

// Removes every kept download of the root that no process holds, other than the
// package `keep` (a SHA-256, or empty for none): at most one package is kept per
// root. With `olderThan`, only those whose files are all unchanged for that long
// (a file dated in the future, by a clock set back, counts as unchanged), plus
// lock files whose bytes are gone. Whatever stands under a kept download's names
// but cannot be one of its files goes too, links removed and never followed.
void removeFreeKeptDownloads(const InstallPaths& paths, std::string_view keep,
                             std::optional<std::chrono::hours> olderThan = std::nullopt);

} // namespace vostrel
