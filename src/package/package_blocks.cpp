#include "package/package_blocks.h"

#include "platform/launcher_error.h"
#include "platform/platform.h"
#include "store/file_operations.h"
#include "store/whole_files.h"

#include <chrono>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace vostrel {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t blockBytes = 1024 * 1024;
// Blocks read ahead of the unpacking side: enough to keep both threads busy, few
// enough that the queue costs a few megabytes.
constexpr std::size_t blocksAhead = 4;
// How long a reader left behind by a stop is waited for before it is let go.
constexpr std::chrono::milliseconds abandonedReaderGrace{100};

// A read elsewhere in the file, asked by the unpacking side.
struct RangeRequest {
    std::uint64_t offset = 0;
    std::size_t length = 0;
};

} // namespace

struct PackageReading : WorkerShared {
    fs::path path;
    std::uint64_t limit = 0; // more bytes than this are refused, whatever the size said

    bool opened = false;            // the open and its check are done, well or not
    std::exception_ptr openFailure; // why the file cannot be read at all
    std::uint64_t size = 0;         // of the opened file
    std::deque<std::string> ready;  // hashed, in order, not yet taken
    std::vector<std::string> spare; // given back, for the next blocks
    std::string taken;              // the block the unpacking side holds
    bool ended = false;             // every block is read, or the reading failed
    bool draining = false;          // the rest is only to be hashed, not handed on
    bool stopping = false;          // nothing more is wanted: the thread ends
    std::exception_ptr failure;     // why the reading ended early
    std::string digest;             // SHA-256 of every byte, once ended without failure
    std::optional<RangeRequest> request;
    std::optional<std::string> reply; // the bytes of the request just served
    std::exception_ptr replyFailure;
};

namespace {

// Opens the file and checks what the handle says it is: a regular file within the
// limit, or the package sentence.
void openChecked(PackageReading& reading, platform::FileToRead& in) {
    if (const std::error_code error = platform::openForReading(reading.path, in)) {
        // Nothing there, or a link put in its place since it was checked.
        if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory ||
            error == std::errc::too_many_symbolic_link_levels) {
            failMissingOrOversized(reading.path);
        }
        failFileAction(FileAction::Read, reading.path, error);
    }
    fs::file_type type = fs::file_type::none;
    std::uint64_t size = 0;
    if (const std::error_code error = platform::describeOpenFile(in, type, size)) {
        failFileAction(FileAction::Read, reading.path, error);
    }
    if (type != fs::file_type::regular || size > reading.limit) {
        failMissingOrOversized(reading.path, type == fs::file_type::regular ? FailureKind::TooLarge
                                                                            : FailureKind::Refused);
    }
    std::lock_guard lock(reading.mutex);
    reading.size = size;
}

// Serves one read elsewhere in the file, outside the lock.
void serveRequest(PackageReading& reading, platform::FileToRead& in, RangeRequest request,
                  std::unique_lock<std::mutex>& lock) {
    lock.unlock();
    std::string bytes(request.length, '\0');
    std::exception_ptr failure;
    try {
        bytes.resize(
            readOpenedFileAt(in, reading.path, request.offset, bytes.data(), bytes.size()));
    } catch (...) {
        failure = std::current_exception();
    }
    lock.lock();
    if (failure) {
        reading.replyFailure = failure;
    } else {
        reading.reply = std::move(bytes);
    }
    reading.changed.notify_all();
}

void readBlocks(PackageReading& reading) {
    Sha256Stream hash = startSha256();
    platform::FileToRead in;
    try {
        openChecked(reading, in);
    } catch (...) {
        platform::closeFileToRead(in);
        std::lock_guard lock(reading.mutex);
        reading.openFailure = std::current_exception();
        reading.opened = true;
        reading.ended = true;
        reading.changed.notify_all();
        return;
    }
    std::unique_lock lock(reading.mutex);
    reading.opened = true;
    reading.changed.notify_all();
    std::uint64_t total = 0;
    std::string block;
    while (true) {
        reading.changed.wait(lock, [&] {
            return reading.stopping || reading.request ||
                   (!reading.ended && (reading.draining || reading.ready.size() < blocksAhead));
        });
        if (reading.stopping) {
            break;
        }
        if (reading.request) {
            const RangeRequest request = *reading.request;
            reading.request.reset();
            serveRequest(reading, in, request, lock);
            continue;
        }
        if (block.empty() && !reading.spare.empty()) {
            block = std::move(reading.spare.back());
            reading.spare.pop_back();
        }
        lock.unlock();
        std::exception_ptr failure;
        std::size_t count = 0;
        try {
            block.resize(blockBytes);
            count = readOpenedFileAt(in, reading.path, total, block.data(), block.size());
            total += count;
            if (total > reading.limit) {
                failMissingOrOversized(reading.path, FailureKind::TooLarge);
            }
            block.resize(count);
            addSha256(hash, block);
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        if (failure || count == 0) {
            reading.failure = failure;
            if (!failure) {
                reading.digest = finishSha256(hash);
            }
            reading.ended = true;
            reading.changed.notify_all();
            continue; // reads elsewhere in the file may still be asked for
        }
        if (!reading.draining) {
            reading.ready.push_back(std::move(block));
            block.clear();
            reading.changed.notify_all();
        }
    }
    platform::closeFileToRead(in);
}

} // namespace

PackageBlocks::PackageBlocks(const fs::path& path, std::uint64_t limit, const JobProgress* progress)
    : shared_(std::make_shared<PackageReading>()), progress_(progress) {
    shared_->path = path;
    shared_->limit = limit;
    PackageReading& reading = *shared_;
    startWorker(
        reader_, shared_, {abandonedReaderGrace, true}, [&reading] { readBlocks(reading); },
        [&reading] { reading.stopping = true; });
}

PackageBlocks::~PackageBlocks() = default;

std::uint64_t PackageBlocks::openedSize() {
    PackageReading& reading = *shared_;
    std::unique_lock lock(reading.mutex);
    waitForWorker(reader_, lock, progress_, installCancelled, [&] { return reading.opened; });
    if (reading.openFailure) {
        std::rethrow_exception(reading.openFailure);
    }
    return reading.size;
}

std::string_view PackageBlocks::nextBlock() {
    PackageReading& reading = *shared_;
    std::unique_lock lock(reading.mutex);
    if (!reading.taken.empty()) {
        reading.spare.push_back(std::move(reading.taken));
        reading.taken.clear();
        reading.changed.notify_all();
    }
    waitForWorker(reader_, lock, progress_, installCancelled,
                  [&] { return !reading.ready.empty() || reading.ended; });
    if (!reading.ready.empty()) {
        reading.taken = std::move(reading.ready.front());
        reading.ready.pop_front();
        reading.changed.notify_all();
        return reading.taken;
    }
    if (reading.openFailure) {
        std::rethrow_exception(reading.openFailure);
    }
    if (reading.failure) {
        std::rethrow_exception(reading.failure);
    }
    return {};
}

std::string PackageBlocks::readRange(std::uint64_t offset, std::size_t length) {
    PackageReading& reading = *shared_;
    std::unique_lock lock(reading.mutex);
    if (reading.openFailure) {
        std::rethrow_exception(reading.openFailure);
    }
    reading.reply.reset();
    reading.replyFailure = nullptr;
    reading.request = RangeRequest{offset, length};
    reading.changed.notify_all();
    waitForWorker(reader_, lock, progress_, installCancelled,
                  [&] { return reading.reply || reading.replyFailure; });
    if (reading.replyFailure) {
        std::rethrow_exception(reading.replyFailure);
    }
    std::string bytes = std::move(*reading.reply);
    reading.reply.reset();
    return bytes;
}

std::string PackageBlocks::finish() {
    PackageReading& reading = *shared_;
    std::unique_lock lock(reading.mutex);
    reading.draining = true;
    reading.ready.clear();
    reading.changed.notify_all();
    waitForWorker(reader_, lock, progress_, installCancelled, [&] { return reading.ended; });
    if (reading.openFailure) {
        std::rethrow_exception(reading.openFailure);
    }
    if (reading.failure) {
        std::rethrow_exception(reading.failure);
    }
    return reading.digest;
}

} // namespace vostrel
