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

struct PackageSource {
    std::uint64_t size = 0;
    // The bytes from `offset`, at most `length` of them.
    std::function<std::string(std::uint64_t offset, std::uint64_t length)> readAt;
    // The next piece of the package from its start; empty once all were given. A
    // piece stays valid until the following call.
    std::function<std::string_view()> next;
};

// A source over bytes held whole, which must outlive it.
PackageSource heldPackage(std::string_view bytes);

// A reader's place in the ordered bytes of a source.
struct SourceCursor {
    PackageSource* source = nullptr;
    std::string_view piece;     // what is left of the current piece
    std::uint64_t position = 0; // in the package, of the next byte to take
};

// Up to `most` bytes from the cursor on, at most the rest of one piece; empty at
// the end of the package.
std::string_view takeBytes(SourceCursor& cursor, std::uint64_t most);

// Exactly `count` bytes, fewer when the package ends first.
std::string readBytes(SourceCursor& cursor, std::uint64_t count);

// Moves on past the next `byte`; false when the package ends first.
bool skipPast(SourceCursor& cursor, char byte);

// Moves on to `offset`; false when the package ends before it.
bool skipTo(SourceCursor& cursor, std::uint64_t offset);

} // namespace vostrel
