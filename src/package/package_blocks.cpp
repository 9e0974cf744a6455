#include "package/package_blocks.h"

#include "platform/launcher_error.h"
#include "platform/platform.h"
#include "store/path_text.h"

#include <utility>

namespace vostrel {

namespace {

constexpr std::size_t blockBytes = 1024 * 1024;
// Blocks read ahead of the unpacking side: enough to keep both threads busy, few
// enough that the queue costs a few megabytes.
constexpr std::size_t blocksAhead = 4;

void readBlocks(PackageBlocks& blocks) {
    Sha256Stream hash = startSha256();
    std::exception_ptr failure;
    platform::FileToRead in;
    try {
        if (platform::openForReading(blocks.path, in)) {
            throw LauncherError("Cannot read " + pathText(blocks.path));
        }
        std::uint64_t total = 0;
        std::string block;
        while (true) {
            {
                std::unique_lock lock(blocks.mutex);
                blocks.changed.wait(lock, [&] {
                    return blocks.stopping || blocks.draining || blocks.ready.size() < blocksAhead;
                });
                if (blocks.stopping) {
                    break;
                }
                if (block.empty() && !blocks.spare.empty()) {
                    block = std::move(blocks.spare.back());
                    blocks.spare.pop_back();
                }
            }
            block.resize(blockBytes);
            std::size_t count = 0;
            if (platform::readFileAt(in, total, block.data(), block.size(), count)) {
                throw LauncherError("Cannot finish reading " + pathText(blocks.path));
            }
            if (count == 0) {
                break;
            }
            total += count;
            if (total > blocks.limit) {
                throw LauncherError("Missing or oversized file: " + pathText(blocks.path));
            }
            block.resize(count);
            addSha256(hash, block);
            std::lock_guard lock(blocks.mutex);
            if (!blocks.draining) {
                blocks.ready.push_back(std::move(block));
                block.clear();
                blocks.changed.notify_all();
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    platform::closeFileToRead(in);
    std::lock_guard lock(blocks.mutex);
    blocks.failure = failure;
    if (!failure && !blocks.stopping) {
        blocks.digest = finishSha256(hash);
    }
    blocks.ended = true;
    blocks.changed.notify_all();
}

} // namespace

PackageBlocks::~PackageBlocks() {
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    changed.notify_all();
    if (reader.joinable()) {
        reader.join();
    }
}

void startReadingBlocks(PackageBlocks& blocks, const std::filesystem::path& path,
                        std::uint64_t limit) {
    blocks.path = path;
    blocks.limit = limit;
    blocks.reader = std::thread([&blocks] { readBlocks(blocks); });
}

std::string_view nextBlock(PackageBlocks& blocks) {
    std::unique_lock lock(blocks.mutex);
    if (!blocks.taken.empty()) {
        blocks.spare.push_back(std::move(blocks.taken));
        blocks.taken.clear();
        blocks.changed.notify_all();
    }
    blocks.changed.wait(lock, [&] { return !blocks.ready.empty() || blocks.ended; });
    if (!blocks.ready.empty()) {
        blocks.taken = std::move(blocks.ready.front());
        blocks.ready.pop_front();
        blocks.changed.notify_all();
        return blocks.taken;
    }
    if (blocks.failure) {
        std::rethrow_exception(blocks.failure);
    }
    return {};
}

std::string finishBlocks(PackageBlocks& blocks) {
    std::unique_lock lock(blocks.mutex);
    blocks.draining = true;
    blocks.ready.clear();
    blocks.changed.notify_all();
    blocks.changed.wait(lock, [&] { return blocks.ended; });
    if (blocks.failure) {
        std::rethrow_exception(blocks.failure);
    }
    return blocks.digest;
}

} // namespace vostrel
