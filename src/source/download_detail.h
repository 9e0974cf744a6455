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

// The Content-Length of the last response in curl's dump of the response headers
// (one block per response: redirects first, the final answer last); nothing when
// that response announces no valid length, is a redirect (3xx, whose body curl
// never saves) or has not sent all its headers yet (the dump is read while curl
// writes it).
std::optional<std::uint64_t> finalContentLength(std::string_view headers);

} // namespace vostrel::detail
