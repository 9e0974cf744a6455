/*
 * Gives package bytes a common shape, whether held in memory or read piece by piece, and reads
 * them forward through a cursor. heldPackage and streamFrom make sources; the cursor functions
 * draw pieces from next and move piece and position together. An empty piece means the end, so a
 * source must not give one earlier.
 */
#include "package/archive_bytes.h"

#include <algorithm>
#include <utility>

namespace vostrel {

namespace {

// What one read through readAt takes at most.
constexpr std::uint64_t pieceBytes = 1024 * 1024;

} // namespace

// Keeps only the view, so the bytes must outlive the source and its copies.
ArchiveBytes heldPackage(std::string_view bytes) {
    ArchiveBytes source;
    source.size = bytes.size();
    source.readAt = [bytes](std::uint64_t offset, std::uint64_t length) {
        // substr throws for an offset past the end; here that reads as nothing.
        if (offset >= bytes.size()) {
            return std::string();
        }
        return std::string(
            bytes.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(length)));
    };
    source.next = [bytes, given = false]() mutable {
        const std::string_view piece = given ? std::string_view{} : bytes;
        given = true;
        return piece;
    };
    return source;
}

ArchiveBytes streamFrom(const ArchiveBytes& from, std::uint64_t offset,
                        std::function<void(std::string_view)> seen) {
    ArchiveBytes source;
    source.size = from.size;
    source.readAt = from.readAt;
    // from is held by reference and must outlive the source. The view returned points into the
    // closure's own piece, which the next call overwrites.
    source.next = [&from, at = offset, piece = std::string(), seen = std::move(seen)]() mutable {
        piece = at < from.size ? from.readAt(at, std::min(pieceBytes, from.size - at)) : "";
        at += piece.size();
        if (seen) {
            seen(piece);
        }
        return std::string_view(piece);
    };
    return source;
}

// May give fewer than most, since it never joins two pieces; readBytes loops for that reason.
std::string_view takeBytes(ArchiveCursor& cursor, std::uint64_t most) {
    if (cursor.piece.empty()) {
        cursor.piece = cursor.source->next();
    }
    const std::size_t count =
        static_cast<std::size_t>(std::min<std::uint64_t>(most, cursor.piece.size()));
    const std::string_view taken = cursor.piece.substr(0, count);
    cursor.piece.remove_prefix(count);
    cursor.position += count;
    return taken;
}

// A result shorter than count means the source ended.
std::string readBytes(ArchiveCursor& cursor, std::uint64_t count) {
    std::string bytes;
    while (bytes.size() < count) {
        const std::string_view taken = takeBytes(cursor, count - bytes.size());
        if (taken.empty()) {
            break;
        }
        bytes.append(taken);
    }
    return bytes;
}

bool skipPast(ArchiveCursor& cursor, char byte) {
    while (true) {
        if (cursor.piece.empty()) {
            cursor.piece = cursor.source->next();
            if (cursor.piece.empty()) {
                return false;
            }
        }
        const std::size_t found = cursor.piece.find(byte);
        const std::size_t passed =
            found == std::string_view::npos ? cursor.piece.size() : found + 1;
        cursor.piece.remove_prefix(passed);
        cursor.position += passed;
        if (found != std::string_view::npos) {
            return true;
        }
    }
}

bool skipTo(ArchiveCursor& cursor, std::uint64_t offset) {
    while (cursor.position < offset) {
        if (takeBytes(cursor, offset - cursor.position).empty()) {
            return false;
        }
    }
    // False when the cursor was already past offset, since it cannot go back.
    return cursor.position == offset;
}

} // namespace vostrel
