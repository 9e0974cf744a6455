#pragma once

#include <string>
#include <string_view>

namespace vostrel {

// A release version, held as its text and never converted to numbers.
using Version = std::string;

// A release version: major.minor.patch, each part 1 to 8 ASCII digits, compared
// only byte for byte (1.2.3 and 01.2.3 are different versions, and no version is
// "newer" than another).
bool isValidVersion(std::string_view text);

// An address the launcher is willing to fetch or open: "https://", a non-empty
// authority without '#', '?', '@' or '\', no control bytes, spaces or DEL, and
// 9 to 4096 bytes in all. Nothing else is normalised or checked.
bool isHttpsAddress(std::string_view text);

} // namespace vostrel
