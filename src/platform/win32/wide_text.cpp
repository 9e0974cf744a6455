/*
 * Converts in two passes, one that measures and one that fills a string of exactly that size.
 * Lengths are passed explicitly, so embedded nulls survive and no terminator is counted.
 */
#include "platform/win32/wide_text.h"

#include <windows.h>

#include <climits>

namespace vostrel::platform::win32 {

std::optional<std::wstring> toWide(std::string_view text) {
    // The system call fails on a zero length, which would make empty text look invalid.
    if (text.empty()) {
        return std::wstring();
    }
    if (text.size() > static_cast<std::size_t>(INT_MAX)) {
        return std::nullopt;
    }
    const int length = static_cast<int>(text.size());
    const int units =
        ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
    if (units <= 0) {
        return std::nullopt;
    }
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, wide.data(),
                              units) != units) {
        return std::nullopt;
    }
    return wide;
}

std::string toUtf8(std::wstring_view text) {
    // Text too long for an int gives the same empty string as empty input; the caller cannot tell
    // them apart.
    if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) {
        return std::string();
    }
    const int length = static_cast<int>(text.size());
    const int bytes =
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) {
        return std::string();
    }
    // Bytes can outnumber units: U+00E9 is one unit but two bytes.
    std::string narrow(static_cast<std::size_t>(bytes), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, narrow.data(), bytes, nullptr, nullptr);
    return narrow;
}

} // namespace vostrel::platform::win32
