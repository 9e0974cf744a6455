#pragma once

// Seams of the download runner for its tests. The launcher itself always uses
// downloadFile, whose tool is the system's curl and nothing else.

#include "source/download.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vostrel::detail {

// downloadFile with `tool` started in place of the system's curl; nothing stands
// for a system whose curl cannot be located.
void downloadFileWith(const std::optional<std::filesystem::path>& tool, const std::string& address,
                      const std::filesystem::path& destination, std::uint64_t maximum,
                      const DownloadWatch& watch = {});

// The sentence for a download tool that ended with `status` (never 0).
std::string downloadFailedSentence(std::uint32_t status);

// downloadKept with `tool` in place of the system's curl.
TransferOutcome downloadKeptWith(const std::optional<std::filesystem::path>& tool,
                                 const std::string& address, const KeptBytes& kept,
                                 std::uint64_t maximum, const DownloadWatch& watch = {});

// The status line, length and validators of one response in curl's dump of the
// response headers.
struct ResponseHead {
    int status = 0;
    std::optional<std::uint64_t> length; // a valid Content-Length, when announced
    // The whole file's length after the slash of a valid Content-Range
    // ("bytes 0-9/10", "bytes */10"), when sent.
    std::optional<std::uint64_t> wholeLength;
    // Each empty when not sent, or not a validator the launcher would send back
    // (isValidatorText).
    std::string etag;
    std::string lastModified;
};

// The last response in the dump (one block per response: redirects first, the
// final answer last) whose headers are all there; nothing while the last one is
// still arriving (the dump is read while curl writes it) or before any.
std::optional<ResponseHead> finalResponseHead(std::string_view headers);

// The Content-Length of that response; nothing when it announces no valid length,
// is a redirect (3xx, whose body curl never saves) or is not complete yet.
std::optional<std::uint64_t> finalContentLength(std::string_view headers);

} // namespace vostrel::detail
