/*
 * Sends free-space queries to a replaceable function, or to the system while none is set.
 */
#include "platform/platform.h"

#include <atomic>

namespace vostrel::platform {

namespace {

std::atomic<FreeDiskQuery> freeDiskQuery{nullptr};

} // namespace

std::optional<std::uint64_t> freeDiskBytes(const std::filesystem::path& path) {
    // Loaded once, so a concurrent reset to null cannot fall between check and call.
    const FreeDiskQuery query = freeDiskQuery.load();
    return query != nullptr ? query(path) : systemFreeDiskBytes(path);
}

void replaceFreeDiskQuery(FreeDiskQuery query) {
    freeDiskQuery.store(query);
}

} // namespace vostrel::platform
