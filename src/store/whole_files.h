#pragma once

// Whole files in and out: the launcher reads and writes small files at once, each
// read bounded by the limit its caller knows.

#include "platform/launcher_error.h"
#include "platform/platform.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace vostrel {

// Who may read a new file: whoever may read its folder, or only its owner (a
// secret key; see platform::createPrivateFile).
enum class FileAccess { Shared, OwnerOnly };

// Whether a new file's bytes are written to the disk before it is closed: a file
// the launcher keeps, or a scratch copy that is gone again when the work ends.
enum class Flush { Yes, No };

// Creates the file, which must not exist yet, writes every piece `nextPiece` gives
// until it gives an empty one, flushes them to the disk with Flush::Yes and closes
// it. The parent directory must exist; no link on the path is followed. "Could not
// write " + path on failure; a partly written file stays.
void writeNewFileFrom(const std::filesystem::path& path,
                      const std::function<std::string_view()>& nextPiece, FileAccess access,
                      Flush flush);

// writeNewFileFrom for bytes held whole, flushed to the disk.
void writeNewFile(const std::filesystem::path& path, const std::string& bytes,
                  FileAccess access = FileAccess::Shared);

// Throws the refusal of a file that is not there or is no regular file (Refused),
// or is past its limit (TooLarge): "Missing or oversized file: " + path.
[[noreturn]] void failMissingOrOversized(const std::filesystem::path& path,
                                         FailureKind kind = FailureKind::Refused);

// The size of a regular file of at most `limit` bytes, as the system reports it;
// failMissingOrOversized otherwise.
std::uintmax_t checkedFileSize(const std::filesystem::path& path, std::uintmax_t limit);

// The whole content of a regular file of at most `limit` bytes, unchanged.
std::string readWholeFile(const std::filesystem::path& path, std::uintmax_t limit);

// The one loop that reads an opened file: fills `into` with up to `length` bytes at
// `offset`, with as many reads as it takes, and returns how many it read, fewer
// only where the file ends. "Cannot finish reading " + path when a read fails.
std::size_t readOpenedFileAt(platform::FileToRead& file, const std::filesystem::path& path,
                             std::uint64_t offset, char* into, std::size_t length);

// Up to `length` bytes at `offset` in the file, fewer where it ends. "Cannot read "
// + path when it cannot be opened, "Cannot finish reading " + path when a read fails.
std::string readFileRange(const std::filesystem::path& path, std::uint64_t offset,
                          std::size_t length);

} // namespace vostrel
