#pragma once

// The launcher's own reader for the release manifest: a deliberately narrow JSON
// dialect (objects, arrays, strings, plain unsigned digit runs and null). Anything
// outside it is refused with a sentence the player can read; a refused document
// leaves nothing behind.

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vostrel {

// Values at this depth are refused; the root is depth 0, so the deepest value kept
// has depth 12 (thirteen nested containers, the innermost empty).
inline constexpr int manifestDepthLimit = 13;

enum class ManifestValueKind { Null = 0, Text = 1, Number = 2, Object = 3, Array = 4 };

// One node of a parsed document. Every node carries all fields; only those of its
// kind are filled. Numbers stay the digit text they were written as (leading zeros
// kept) and are never converted.
struct ManifestValue {
    ManifestValueKind kind = ManifestValueKind::Null;
    std::string text;
    // std::string keys compare as unsigned bytes, so a key that is a prefix of
    // another sorts first and bytes from 0x80 upward sort after ASCII.
    std::map<std::string, ManifestValue, std::less<>> members;
    std::vector<ManifestValue> elements;
};

// The document being read and the index of the next byte. The caller keeps the
// document alive while the cursor is in use; the index only moves forward.
struct ManifestCursor {
    std::string_view document;
    std::size_t index = 0;
};

// The whole document as one value; throws LauncherError on any syntax error.
ManifestValue parseManifestDocument(std::string_view document);

// One value at the given depth (0 for the root); the cursor ends after it.
ManifestValue parseManifestValue(ManifestCursor& cursor, int depth);

// A string whose opening quotation mark is the next byte; returns the decoded bytes
// and leaves the cursor after the closing quotation mark.
std::string parseManifestString(ManifestCursor& cursor);

// Moves over tab, line feed, vertical tab, form feed, carriage return and space.
void skipWhitespace(ManifestCursor& cursor);

// The next byte, consumed; throws "Incomplete release manifest." at the end.
char nextByte(ManifestCursor& cursor);

// The member with exactly this key, or nullptr (also when value is not an object).
const ManifestValue* findMember(const ManifestValue& value, std::string_view key);

// The member with this key; throws when value is not an object or has no such member.
const ManifestValue& requireMember(const ManifestValue& value, std::string_view key);

// The text of the member with this key; requireMember's failures, and a failure when
// the member is not text.
const std::string& requireText(const ManifestValue& value, std::string_view key);

} // namespace vostrel
