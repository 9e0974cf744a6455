#pragma once

// Text between the launcher's UTF-8 and the UTF-16 of the Windows calls, converted
// by the system itself: strict on the way in, lenient on the way back.

#include <optional>
#include <string>
#include <string_view>

namespace vostrel::platform::win32 {

// UTF-8 to UTF-16 through MultiByteToWideChar with CP_UTF8 and MB_ERR_INVALID_CHARS:
// invalid sequences are refused, never replaced. Nothing for invalid input.
std::optional<std::wstring> toWide(std::string_view text);

// UTF-16 from the system to UTF-8; unpaired surrogates become U+FFFD.
std::string toUtf8(std::wstring_view text);

} // namespace vostrel::platform::win32
