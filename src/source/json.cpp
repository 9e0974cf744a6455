#include "source/json.h"

#include "platform/launcher_error.h"

#include <utility>

namespace vostrel {

namespace {

// Values at this depth are refused; the root is depth 0, so the deepest value kept
// has depth 12 (thirteen nested containers, the innermost empty).
constexpr int manifestDepthLimit = 13;

// The document being read and the index of the next byte. The caller keeps the
// document alive while the cursor is in use; the index only moves forward.
struct ManifestCursor {
    std::string_view document;
    std::size_t index = 0;
};

// One value at the given depth (0 for the root); the cursor ends after it.
ManifestValue parseManifestValue(ManifestCursor& cursor, int depth);

// A string whose opening quotation mark is the next byte; returns the decoded bytes
// and leaves the cursor after the closing quotation mark.
std::string parseManifestString(ManifestCursor& cursor);

// Moves over tab, line feed, vertical tab, form feed, carriage return and space.
void skipWhitespace(ManifestCursor& cursor);

// The next byte, consumed; throws "Incomplete release manifest." at the end.
char nextByte(ManifestCursor& cursor);

constexpr std::string_view nullLiteral = "null";
constexpr int unicodeEscapeDigits = 4;
constexpr unsigned firstSurrogate = 0xD800;
constexpr unsigned lastSurrogate = 0xDFFF;

[[noreturn]] void fail(const char* sentence) {
    throw LauncherError(sentence);
}

bool atEnd(const ManifestCursor& cursor) {
    return cursor.index >= cursor.document.size();
}

// The next byte without consuming it; only called when a byte is left.
unsigned char peekByte(const ManifestCursor& cursor) {
    return static_cast<unsigned char>(cursor.document[cursor.index]);
}

bool isDigit(unsigned char byte) {
    return byte >= '0' && byte <= '9';
}

int hexDigitValue(char digit) {
    if (digit >= '0' && digit <= '9') {
        return digit - '0';
    }
    if (digit >= 'a' && digit <= 'f') {
        return digit - 'a' + 10;
    }
    if (digit >= 'A' && digit <= 'F') {
        return digit - 'A' + 10;
    }
    return -1;
}

void appendUtf8(std::string& text, unsigned codePoint) {
    // Surrogates are refused before this point, so three bytes cover the rest of the
    // Basic Multilingual Plane; a zero code point becomes a zero byte.
    if (codePoint < 0x80) {
        text.push_back(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
        text.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
        text.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else {
        text.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
        text.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}

// Reads what follows a backslash inside a string and appends its bytes. The bytes
// are taken with nextByte, so a document that stops here is an incomplete manifest
// rather than an incomplete string.
void appendEscape(ManifestCursor& cursor, std::string& text) {
    const char escape = nextByte(cursor);
    switch (escape) {
    case '"':
    case '/':
    case '\\':
        text.push_back(escape);
        return;
    case 'b':
        text.push_back('\b');
        return;
    case 'f':
        text.push_back('\f');
        return;
    case 'n':
        text.push_back('\n');
        return;
    case 'r':
        text.push_back('\r');
        return;
    case 't':
        text.push_back('\t');
        return;
    case 'u': {
        unsigned codePoint = 0;
        for (int i = 0; i < unicodeEscapeDigits; ++i) {
            const int value = hexDigitValue(nextByte(cursor));
            if (value < 0) {
                fail("Invalid Unicode escape.");
            }
            codePoint = codePoint * 16 + static_cast<unsigned>(value);
        }
        // Pairs are not joined, so characters beyond the Basic Multilingual Plane can
        // only appear as raw UTF-8 bytes.
        if (codePoint >= firstSurrogate && codePoint <= lastSurrogate) {
            fail("Surrogate escapes are not supported in release metadata.");
        }
        appendUtf8(text, codePoint);
        return;
    }
    default:
        fail("Invalid manifest escape.");
    }
}

// Object or array whose opening byte is next. Members and elements are collected
// into the value itself; should anything fail, unwinding destroys what was built.
void parseContainer(ManifestCursor& cursor, int depth, ManifestValue& value) {
    const bool isObject = peekByte(cursor) == '{';
    const char closing = isObject ? '}' : ']';
    value.kind = isObject ? ManifestValueKind::Object : ManifestValueKind::Array;
    ++cursor.index;

    skipWhitespace(cursor);
    if (!atEnd(cursor) && peekByte(cursor) == closing) {
        ++cursor.index;
        return;
    }
    for (;;) {
        skipWhitespace(cursor);
        std::string key;
        if (isObject) {
            key = parseManifestString(cursor);
            skipWhitespace(cursor);
            if (nextByte(cursor) != ':') {
                fail("Invalid manifest object.");
            }
        }
        ManifestValue member = parseManifestValue(cursor, depth + 1);
        if (isObject) {
            // Checked only once the value is read, so a repeated key with a broken
            // value reports the value's fault.
            if (value.members.find(key) != value.members.end()) {
                fail("Duplicate release manifest key.");
            }
            value.members.emplace(std::move(key), std::move(member));
        } else {
            value.elements.push_back(std::move(member));
        }
        skipWhitespace(cursor);
        const char separator = nextByte(cursor);
        if (separator == closing) {
            return;
        }
        if (separator != ',') {
            fail("Invalid release manifest separator.");
        }
    }
}

ManifestValue parseManifestValue(ManifestCursor& cursor, int depth) {
    if (depth >= manifestDepthLimit) {
        fail("Release manifest nesting is too deep.");
    }
    skipWhitespace(cursor);
    if (atEnd(cursor)) {
        fail("Incomplete release manifest.");
    }
    ManifestValue value;
    const unsigned char first = peekByte(cursor);
    if (first == '"') {
        value.kind = ManifestValueKind::Text;
        value.text = parseManifestString(cursor);
    } else if (first == '{' || first == '[') {
        parseContainer(cursor, depth, value);
    } else if (isDigit(first)) {
        // Only the digit run belongs to the number; a sign, full stop or exponent
        // behind it is left for the caller, which finds it where a separator or the
        // end should be.
        const std::size_t start = cursor.index;
        while (!atEnd(cursor) && isDigit(peekByte(cursor))) {
            ++cursor.index;
        }
        value.kind = ManifestValueKind::Number;
        value.text = std::string(cursor.document.substr(start, cursor.index - start));
    } else if (cursor.document.substr(cursor.index, nullLiteral.size()) == nullLiteral) {
        cursor.index += nullLiteral.size();
    } else {
        fail("Unsupported value in release manifest.");
    }
    return value;
}

std::string parseManifestString(ManifestCursor& cursor) {
    if (nextByte(cursor) != '"') {
        fail("Invalid manifest string.");
    }
    std::string text;
    for (;;) {
        if (atEnd(cursor)) {
            fail("Incomplete manifest string.");
        }
        const unsigned char byte = peekByte(cursor);
        ++cursor.index;
        if (byte == '"') {
            return text;
        }
        if (byte < 0x20) {
            fail("Invalid manifest string.");
        }
        if (byte == '\\') {
            appendEscape(cursor, text);
        } else {
            // DEL and bytes from 0x80 upward are kept as they are, unchecked.
            text.push_back(static_cast<char>(byte));
        }
    }
}

void skipWhitespace(ManifestCursor& cursor) {
    while (!atEnd(cursor)) {
        const unsigned char byte = peekByte(cursor);
        if (byte != ' ' && (byte < 0x09 || byte > 0x0D)) {
            return;
        }
        ++cursor.index;
    }
}

char nextByte(ManifestCursor& cursor) {
    if (atEnd(cursor)) {
        fail("Incomplete release manifest.");
    }
    return cursor.document[cursor.index++];
}

} // namespace

ManifestValue parseManifestDocument(std::string_view document) {
    ManifestCursor cursor{document, 0};
    skipWhitespace(cursor);
    if (atEnd(cursor)) {
        fail("Incomplete release manifest.");
    }
    ManifestValue root = parseManifestValue(cursor, 0);
    skipWhitespace(cursor);
    if (!atEnd(cursor)) {
        fail("Trailing release manifest data.");
    }
    return root;
}

const ManifestValue* findMember(const ManifestValue& value, std::string_view key) {
    if (value.kind != ManifestValueKind::Object) {
        return nullptr;
    }
    const auto found = value.members.find(key);
    return found == value.members.end() ? nullptr : &found->second;
}

const ManifestValue& requireMember(const ManifestValue& value, std::string_view key) {
    if (value.kind != ManifestValueKind::Object) {
        fail("Expected a manifest object.");
    }
    const ManifestValue* member = findMember(value, key);
    if (member == nullptr) {
        throw LauncherError("Missing release manifest field: " + std::string(key));
    }
    return *member;
}

const std::string& requireText(const ManifestValue& value, std::string_view key) {
    const ManifestValue& member = requireMember(value, key);
    if (member.kind != ManifestValueKind::Text) {
        throw LauncherError("Expected a text field: " + std::string(key));
    }
    return member.text;
}

} // namespace vostrel
