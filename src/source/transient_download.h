#pragma once

// A download that exists only for one use: fetched into launcher-data, handed to
// the caller's step, and removed again whether that step succeeds or fails.

#include "source/download.h"
#include "store/file_operations.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <type_traits>

namespace vostrel {

// Downloads `address` into `file` (at most `maximum` bytes, watched as `watch` says), runs
// `use(file)` and removes the file afterwards. On any failure, of the download, of the use or of
// the removal, the file is gone and the failure passes on unchanged.
template <typename Use>
std::invoke_result_t<Use&, const std::filesystem::path&>
useTransientDownload(const std::string& address, const std::filesystem::path& file,
                     std::uint64_t maximum, const DownloadWatch& watch, Use&& use) {
    TemporaryPath download(file);
    downloadFile(address, file, maximum, watch);
    auto outcome = use(file);
    download.removeNow();
    return outcome;
}

} // namespace vostrel
