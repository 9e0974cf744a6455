#pragma once

// The launcher's own reader for the release manifest: a deliberately narrow JSON
// dialect (objects, arrays, strings, plain unsigned digit runs and null). Anything
// outside it is refused with a sentence the player can read; a refused document
// leaves nothing behind.

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vostrel {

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

// The whole document as one value; throws LauncherError on any syntax error.
ManifestValue parseManifestDocument(std::string_view document);

// The member with exactly this key, or nullptr (also when value is not an object).
const ManifestValue* findMember(const ManifestValue& value, std::string_view key);

// The member with this key; throws when value is not an object or has no such member.
const ManifestValue& requireMember(const ManifestValue& value, std::string_view key);

// The text of the member with this key; requireMember's failures, and a failure when
// the member is not text.
const std::string& requireText(const ManifestValue& value, std::string_view key);

} // namespace vostrel
