#pragma once

// A package file opened once and read once, from its first byte to its last, in
// blocks on a thread of its own: each block is hashed there and then handed to the
// one thread that unpacks, through a short queue, so hashing and unpacking run side
// by side and the bytes unpacked are the bytes hashed. The same thread also serves
// the few reads elsewhere in the file (a ZIP's tail) through the same handle.
//
// Every call that waits for that thread looks at the job's stop request meanwhile:
// a read that never returns (a FIFO, a hung network share, a pulled USB stick)
// holds the reading thread, never the install, which then ends with the cancel
// sentence and leaves the stuck thread behind to end by itself.

#include "base/job_progress.h"
#include "base/stoppable_worker.h"
#include "package/sha256.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace vostrel {

struct PackageReading; // shared by the two threads; outlives an abandoned reader

class PackageBlocks {
public:
    // Starts the reading thread, which opens the file once (no link followed, no
    // wait for a writer) and then reads it. `progress` (may be null) is the job's,
    // whose stop request every wait obeys.
    PackageBlocks(const std::filesystem::path& path, std::uint64_t limit,
                  const JobProgress* progress);
    PackageBlocks(const PackageBlocks&) = delete;
    PackageBlocks& operator=(const PackageBlocks&) = delete;
    // Stops the reading and waits for its thread, unless a stop gave up on it.
    ~PackageBlocks();

    // The size of the opened file. failMissingOrOversized (whole_files.h) unless it
    // is a regular file of at most the limit, a file-system sentence when it cannot be
    // opened, the install's cancel sentence when a stop is asked for meanwhile.
    std::uint64_t openedSize();

    // The next block, valid until the following call; empty at the end of the file.
    // Throws what ended the reading early ("Cannot finish reading " + path, or the
    // oversized-file sentence for a file that grew past the limit), or the cancel
    // sentence.
    std::string_view nextBlock();

    // Up to `length` bytes at `offset` of the same file, fewer where it ends.
    std::string readRange(std::uint64_t offset, std::size_t length);

    // Hashes whatever has not been taken yet, without handing it on, and returns
    // the SHA-256 of the whole file as finishSha256 gives it.
    std::string finish();

private:
    std::shared_ptr<PackageReading> shared_;
    const JobProgress* progress_ = nullptr;
    StoppableWorker reader_; // goes first: the reading is stopped before the rest
};

} // namespace vostrel
