#pragma once

// A package file read once, from its first byte to its last, in blocks on a thread
// of its own: each block is hashed there and then handed to the one thread that
// unpacks, through a short queue, so hashing and unpacking run side by side and
// the bytes unpacked are the bytes hashed.

#include "package/sha256.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vostrel {

struct PackageBlocks {
    std::filesystem::path path;
    std::uint64_t limit = 0; // more bytes than this are refused, whatever the size said

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::string> ready;  // hashed, in order, not yet taken
    std::vector<std::string> spare; // given back, for the next blocks
    std::string taken;              // the block the unpacking side holds
    bool ended = false;             // the reading thread has finished, well or not
    bool draining = false;          // the rest is only to be hashed, not handed on
    bool stopping = false;          // the rest is not wanted at all
    std::exception_ptr failure;     // why the reading ended early
    std::string digest;             // SHA-256 of every byte, once ended without failure

    std::thread reader;

    PackageBlocks() = default;
    PackageBlocks(const PackageBlocks&) = delete;
    PackageBlocks& operator=(const PackageBlocks&) = delete;
    ~PackageBlocks(); // stops the reading and waits for its thread
};

// Starts reading the file (its size already checked against `limit` by the caller).
void startReadingBlocks(PackageBlocks& blocks, const std::filesystem::path& path,
                        std::uint64_t limit);

// The next block, valid until the following call; empty at the end of the file.
// Throws what ended the reading early ("Cannot finish reading " + path, or the
// oversized-file sentence for a file that grew past the limit).
std::string_view nextBlock(PackageBlocks& blocks);

// Hashes whatever has not been taken yet, without handing it on, and returns the
// SHA-256 of the whole file as finishSha256 gives it.
std::string finishBlocks(PackageBlocks& blocks);

} // namespace vostrel
