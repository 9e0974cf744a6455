#include "platform/utf8.h"

#include <cstdint>

namespace vostrel::platform {

namespace {

// Decodes one scalar value starting at text[pos]; advances pos. Returns false for
// any ill-formed sequence. The ranges of the second byte follow the table of
// well-formed byte sequences in the Unicode standard (chapter 3), which rules out
// overlong forms, surrogates and values past U+10FFFF in one place.
bool decodeOne(std::string_view text, std::size_t& pos, std::uint32_t& value) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80) {
        value = lead;
        pos += 1;
        return true;
    }
    int length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0Fu;
        if (lead == 0xE0) {
            low = 0xA0; // below is overlong
        } else if (lead == 0xED) {
            high = 0x9F; // above is a surrogate
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07u;
        if (lead == 0xF0) {
            low = 0x90; // below is overlong
        } else if (lead == 0xF4) {
            high = 0x8F; // above is past U+10FFFF
        }
    } else {
        return false; // continuation byte, C0/C1 overlong leads, F5..FF
    }
    if (text.size() - pos < static_cast<std::size_t>(length)) {
        return false;
    }
    for (int i = 1; i < length; ++i) {
        const unsigned char c = byte(pos + static_cast<std::size_t>(i));
        const unsigned char lo = i == 1 ? low : 0x80;
        const unsigned char hi = i == 1 ? high : 0xBF;
        if (c < lo || c > hi) {
            return false;
        }
        value = (value << 6) | (c & 0x3Fu);
    }
    pos += static_cast<std::size_t>(length);
    return true;
}

} // namespace

std::optional<std::u16string> utf8ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::uint32_t value = 0;
        if (!decodeOne(text, pos, value)) {
            return std::nullopt;
        }
        if (value < 0x10000) {
            out.push_back(static_cast<char16_t>(value));
        } else {
            value -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (value >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (value & 0x3FF)));
        }
    }
    return out;
}

bool isValidUtf8(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::uint32_t value = 0;
        if (!decodeOne(text, pos, value)) {
            return false;
        }
    }
    return true;
}

} // namespace vostrel::platform
