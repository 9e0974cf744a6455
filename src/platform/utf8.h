#pragma once

// Strict UTF-8, in portable code that refuses exactly what the Windows conversion
// refuses, so that a text which could not reach a Windows call (a path, an argument
// of a started program, a release-notes address) is refused alike on every system.

#include <optional>
#include <string>
#include <string_view>

namespace vostrel::platform {

// Strict UTF-8 to UTF-16. Overlong forms, encoded surrogates, code points above
// U+10FFFF, stray continuation bytes and truncated sequences are all refused
// (no replacement characters), exactly like MultiByteToWideChar with
// MB_ERR_INVALID_CHARS. Returns nothing for invalid input.
std::optional<std::u16string> utf8ToUtf16(std::string_view text);

// True when the bytes are well-formed UTF-8 under the same rules.
bool isValidUtf8(std::string_view text);

} // namespace vostrel::platform
