#pragma once

// A package as the archive readers see it: its size, its bytes in order from the
// first, and a look at a part of it apart from that order (the tail, where a ZIP
// directory or a gzip trailer lies, is needed before the first entry).

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vostrel {

// The refusal when the bytes read apart from the stream differ from the stream's own.
inline constexpr char packageChanged[] = "The package changed while it was being read.";

struct ArchiveCursor;

struct ArchiveBytes {
    std::uint64_t size = 0;
    // The bytes from `offset`, at most `length` of them.
    std::function<std::string(std::uint64_t offset, std::uint64_t length)> readAt;
    // The next piece of the package from its start; empty once all were given. A
    // piece stays valid until the following call.
    std::function<std::string_view()> next;
    // For a reader that must go over the package again in another order: copies the
    // rest of the stream, from the cursor to the end, where it can be read again, and
    // returns a source whose readAt reads that copy at the package's own offsets.
    // Unset: the reader holds the rest in memory.
    std::function<ArchiveBytes(ArchiveCursor&)> keepRest;
};

// A source over bytes held whole, which must outlive it.
ArchiveBytes heldPackage(std::string_view bytes);

// A source whose stream is `from`'s bytes from `offset` to the end, read through
// from.readAt a piece at a time, so that a cursor can start anywhere without
// taking what lies before; a cursor on it starts at `offset`. Each piece is also
// handed to `seen` when given. `from` must outlive it.
ArchiveBytes streamFrom(const ArchiveBytes& from, std::uint64_t offset,
                        std::function<void(std::string_view)> seen = {});

// A reader's place in the ordered bytes of a source.
struct ArchiveCursor {
    ArchiveBytes* source = nullptr;
    std::string_view piece;     // what is left of the current piece
    std::uint64_t position = 0; // in the package, of the next byte to take
};

// Up to `most` bytes from the cursor on, at most the rest of one piece; empty at
// the end of the package.
std::string_view takeBytes(ArchiveCursor& cursor, std::uint64_t most);

// Exactly `count` bytes, fewer when the package ends first.
std::string readBytes(ArchiveCursor& cursor, std::uint64_t count);

// Moves on past the next `byte`; false when the package ends first.
bool skipPast(ArchiveCursor& cursor, char byte);

// Moves on to `offset`; false when the package ends before it.
bool skipTo(ArchiveCursor& cursor, std::uint64_t offset);

} // namespace vostrel
