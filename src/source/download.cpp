#include "source/download.h"

#include "platform/launcher_error.h"
#include "platform/platform.h"
#include "source/download_detail.h"
#include "source/process.h"
#include "source/text_rules.h"
#include "source/unique_token.h"
#include "store/file_operations.h"
#include "store/install_paths.h"
#include "store/linked_paths.h"
#include "store/path_text.h"

#include <optional>
#include <system_error>

namespace vostrel {

namespace fs = std::filesystem;

namespace {

// curl's own bounds on one transfer, in seconds.
constexpr char connectTimeoutSeconds[] = "15";
constexpr char transferTimeoutSeconds[] = "300";

// The whole command line of one transfer. Every entry is fixed except the tool,
// the size limit, the output file and the address; the address comes after "--"
// so that nothing in it can be read as an option.
std::vector<std::string> curlArguments(const fs::path& tool, std::uint64_t maximum,
                                       const fs::path& output, const std::string& address) {
    return {
        pathText(tool),
        "--disable", // no user configuration file of the tool is read
        "--fail",    // an HTTP error status is a failure, not a saved error page
        "--silent",
        "--show-error",
        "--location",
        "--globoff", // the address is fetched byte for byte as it was checked: no [1-5] or {a,b}
        "--proto",
        "=https",
        "--proto-redir",
        "=https",
        "--connect-timeout",
        connectTimeoutSeconds,
        "--max-time",
        transferTimeoutSeconds,
        "--max-filesize",
        std::to_string(maximum),
        "--output",
        pathText(output),
        "--",
        address,
    };
}

// Moves the finished transfer into place: checks the size curl could not always
// know in advance, then replaces any earlier destination.
void finishDownload(const fs::path& partial, const fs::path& destination, std::uint64_t maximum) {
    std::error_code error;
    const fs::file_status status = fs::status(partial, error);
    if (status.type() == fs::file_type::not_found) {
        throw LauncherError("Download exceeds the supported size.");
    }
    const std::uintmax_t size = fs::file_size(partial, error);
    if (error) {
        failFileAction(FileAction::Read, partial, error);
    }
    if (size > maximum) {
        throw LauncherError("Download exceeds the supported size.");
    }
    // Removed first because a rename on Windows does not replace an existing file.
    if (fs::exists(fs::symlink_status(destination, error))) {
        removePath(destination);
    }
    movePath(partial, destination);
}

} // namespace

namespace detail {

std::string downloadFailedSentence(std::uint32_t status) {
    return "Download failed (curl " + std::to_string(status) +
           "). Play remains available. Check the source address and connection.";
}

void downloadFileWith(const std::optional<fs::path>& tool, const std::string& address,
                      const fs::path& destination, std::uint64_t maximum) {
    if (!isHttpsAddress(address)) {
        throw LauncherError("Update sources and package downloads must use HTTPS.");
    }
    refuseLinkedPath(destination);
    const fs::path target = fs::absolute(destination);
    std::error_code error;
    fs::create_directories(target.parent_path(), error);
    if (error) {
        failFileAction(FileAction::CreateFolder, target.parent_path(), error);
    }
    // Whatever goes wrong, no partial transfer stays behind.
    TemporaryPath partial(partialDownloadPath(target, uniqueToken()));
    if (!tool) {
        throw LauncherError("Cannot locate Windows curl.");
    }
    runProcess(curlArguments(*tool, maximum, partial.path(), address), {}, platform::Wait::ForExit);
    finishDownload(partial.path(), target, maximum);
    partial.keep(); // moved into place
}

} // namespace detail

void downloadFile(const std::string& address, const fs::path& destination, std::uint64_t maximum) {
    detail::downloadFileWith(platform::systemCurlPath(), address, destination, maximum);
}

} // namespace vostrel
