/*
 * Decides whether a path from a package may be used, without touching the disk. isSafeArchivePath
 * tests the whole path first, then splits it at each slash and passes every segment to
 * isSafeSegment; the first failure refuses the path.
 */
#include "base/archive_path.h"

#include "base/text_rules.h"

#include <string>

namespace vostrel {

namespace {

bool isForbiddenSegmentByte(unsigned char c) {
    switch (c) {
    case '"':
    case '*':
    case '<':
    case '>':
    case '?':
    case '|':
    case 0x7F:
        return true;
    default:
        // Bytes from 0x80 up pass, so UTF-8 names are accepted. Zero is refused earlier, in
        // isSafeArchivePath.
        return c >= 0x01 && c <= 0x1F;
    }
}

// Names Windows maps to devices in every folder, whatever extension follows.
bool isReservedDeviceName(std::string_view segment) {
    // Cutting at the first dot turns "NUL.tar.gz" into "nul"; dropping trailing spaces turns "con
    // .txt" into "con".
    std::string base = asciiLowerText(segment.substr(0, segment.find('.')));
    while (!base.empty() && base.back() == ' ') {
        base.pop_back();
    }
    if (base == "con" || base == "prn" || base == "aux" || base == "nul" || base == "conin$" ||
        base == "conout$" || base == "clock$") {
        return true;
    }
    // "com1" is refused, while "com0" and "com10" pass.
    return base.size() == 4 && (base.starts_with("com") || base.starts_with("lpt")) &&
           base[3] >= '1' && base[3] <= '9';
}

bool isSafeSegment(std::string_view segment) {
    if (segment.empty() || segment == "." || segment == "..") {
        return false;
    }
    // Windows drops trailing dots and spaces, so "a." would land on "a".
    if (segment.back() == '.' || segment.back() == ' ') {
        return false;
    }
    for (char c : segment) {
        if (isForbiddenSegmentByte(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return !isReservedDeviceName(segment);
}

} // namespace

bool isSafeArchivePath(std::string_view path) {
    if (path.empty() || path.size() > maxArchivePathLength || path.front() == '/') {
        return false;
    }
    // The explicit length 3 keeps the zero byte in the set; without it the literal would end
    // there.
    if (path.find_first_of(std::string_view("\\:\0", 3)) != std::string_view::npos) {
        return false;
    }
    // One trailing "/" marks a directory and does not make an empty last segment.
    if (path.back() == '/') {
        // "a/" becomes "a", but "a//" becomes "a/" and still fails on its empty last segment.
        path.remove_suffix(1);
    }
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = path.find('/', start);
        const std::string_view segment = path.substr(
            start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (!isSafeSegment(segment)) {
            return false;
        }
        if (slash == std::string_view::npos) {
            return true;
        }
        start = slash + 1;
    }
}

} // namespace vostrel
