#include "source/download.h"

#include "platform/launcher_error.h"
#include "platform/platform.h"
#include "source/download_detail.h"
#include "source/job_progress.h"
#include "source/process.h"
#include "source/text_rules.h"
#include "source/unique_token.h"
#include "store/file_operations.h"
#include "store/install_paths.h"
#include "store/linked_paths.h"
#include "store/path_text.h"
#include "store/whole_files.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string_view>
#include <system_error>

namespace vostrel {

namespace fs = std::filesystem;

namespace {

// curl's own bound on connecting, in seconds.
constexpr char connectTimeoutSeconds[] = "15";

// How long the runner lets curl work between two looks at the transfer.
constexpr std::uint32_t watchPeriodMilliseconds = 100;

// curl's dump of response headers is a few kilobytes; a larger one is not read.
constexpr std::uintmax_t maxHeaderDumpBytes = 1024 * 1024;

// The whole command line of one transfer. Every entry is fixed except the tool,
// the time and size limits, the two output files and the address; the address
// comes after "--" so that nothing in it can be read as an option.
std::vector<std::string> curlArguments(const fs::path& tool, std::chrono::seconds timeLimit,
                                       std::uint64_t maximum, const fs::path& output,
                                       const fs::path& headers, const std::string& address) {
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
        std::to_string(timeLimit.count()),
        "--max-filesize",
        std::to_string(maximum),
        "--no-buffer", // every byte reaches the partial file as it arrives, for the stall rule
        "--output",
        pathText(output),
        "--dump-header", // tells the length of the body before it arrives
        pathText(headers),
        "--",
        address,
    };
}

// Size of a file that may not exist yet (curl creates its files lazily): 0 then.
std::uint64_t currentSize(const fs::path& file) {
    std::error_code error;
    const std::uintmax_t size = platform::fileSize(file, error);
    return error ? 0 : size;
}

std::string readHeaderDump(const fs::path& file) {
    try {
        return readFileRange(file, 0, maxHeaderDumpBytes);
    } catch (const LauncherError&) {
        return {}; // not there yet, or not readable now: looked at again later
    }
}

std::string stalledSentence(std::chrono::seconds limit) {
    return "Download stalled: no data arrived for " + std::to_string(limit.count()) +
           " seconds. Play remains available. Check the connection.";
}

// What the runner knows about one running transfer between two looks at it.
struct TransferState {
    std::uint64_t body = 0;                       // bytes in the partial file
    std::uintmax_t headerBytes = 0;               // bytes in the header dump
    std::optional<std::uint64_t> length;          // announced length of the final body
    std::optional<std::uint64_t> freeAtStart;     // of the volume, before curl started
    std::optional<std::uint64_t> spaceCheckedFor; // the length the free-space test ran for
    std::int64_t lastArrival = 0;                 // clock reading when a byte last arrived
};

// curl's exit status when it could not write what it received (on a full volume,
// among others).
constexpr std::uint32_t curlWriteFailed = 23;

// What a body of `bytes` needs on its volume: itself, and for a package that is
// installed from there the room of its entries, of which the package's own size is
// a floor (compression only makes the entries larger).
std::uint64_t roomFor(std::uint64_t bytes, const DownloadWatch& watch) {
    return watch.checkFreeSpace ? 2 * bytes : bytes;
}

// Reads the header dump when it has grown: the final body's length once known.
void readLength(TransferState& state, const fs::path& headers) {
    const std::uintmax_t headerBytes = currentSize(headers);
    if (headerBytes != state.headerBytes && headerBytes <= maxHeaderDumpBytes) {
        state.length = detail::finalContentLength(readHeaderDump(headers));
    }
    state.headerBytes = headerBytes;
}

// Judges the announced length once against the volume as it was before the
// transfer, so the figures never count the part already written nor depend on how
// much of it had arrived. A length over the maximum is curl's to refuse.
void judgeSpace(TransferState& state, std::uint64_t maximum, const DownloadWatch& watch) {
    if (watch.checkFreeSpace && state.length && *state.length <= maximum &&
        state.spaceCheckedFor != state.length) {
        state.spaceCheckedFor = state.length;
        requireRoom(state.freeAtStart, roomFor(*state.length, watch));
    }
}

// curl could not write the body: when the volume is the reason, the player reads
// the free-space sentence, with the figures of the volume before the download
// (or, when it was filled meanwhile, as it is now), rather than advice about the
// connection. The body needed at least what had arrived, or its announced length.
void explainFailedWrite(const TransferState& state, const fs::path& partial,
                        const DownloadWatch& watch) {
    const std::uint64_t bytes = std::max(state.length.value_or(0), currentSize(partial));
    requireRoom(state.freeAtStart, roomFor(bytes, watch));
    requireRoom(platform::freeDiskBytes(partial.parent_path()), roomFor(bytes, watch));
}

// Looks at the transfer once: reads what has arrived, publishes it and throws when
// it must end (the caller's handle on curl ends it then).
void lookAtTransfer(TransferState& state, const fs::path& partial, const fs::path& headers,
                    std::uint64_t maximum, const DownloadWatch& watch) {
    const std::uint64_t body = currentSize(partial);
    const std::uintmax_t headerBytesBefore = state.headerBytes;
    readLength(state, headers);
    const std::int64_t now = platform::monotonicNanoseconds();
    if (body != state.body || state.headerBytes != headerBytesBefore) {
        state.lastArrival = now;
    }
    state.body = body;

    stopIfCancelled(watch.progress, downloadCancelled);
    if (body > maximum) {
        throw LauncherError("Download exceeds the supported size.");
    }
    judgeSpace(state, maximum, watch);
    const std::chrono::nanoseconds silence(now - state.lastArrival);
    if (silence >= watch.stallLimit) {
        throw LauncherError(stalledSentence(watch.stallLimit));
    }
    // A server may send more than it announced; the share shown never passes 100 %.
    const std::uint64_t total = state.length.value_or(0);
    reportBytes(watch.progress, total != 0 ? std::min(body, total) : body, total);
}

// Runs curl and watches it until it ends by itself (its exit status) or the
// transfer must stop (a throw, which ends curl on the way out).
std::uint32_t runWatchedTransfer(const std::vector<std::string>& arguments, const fs::path& partial,
                                 const fs::path& headers, std::uint64_t maximum,
                                 const DownloadWatch& watch) {
    TransferState state;
    // Measured before curl can write a byte: the sentence shows the volume as the
    // player knew it.
    state.freeAtStart = platform::freeDiskBytes(partial.parent_path());
    platform::ChildProcess curl = startWatchedProcess(arguments, {});
    state.lastArrival = platform::monotonicNanoseconds();
    for (;;) {
        const std::optional<std::uint32_t> status =
            platform::waitForChild(curl, watchPeriodMilliseconds);
        if (status) {
            // Stopped by the player (Ctrl-C reaches curl too): that is the outcome,
            // not the status it ended with.
            stopIfCancelled(watch.progress, downloadCancelled);
            // A transfer that ended before the first look is judged all the same.
            readLength(state, headers);
            judgeSpace(state, maximum, watch);
            if (*status == curlWriteFailed) {
                explainFailedWrite(state, partial, watch);
            }
            return *status;
        }
        lookAtTransfer(state, partial, headers, maximum, watch);
    }
}

// Moves the finished transfer into place: checks the size curl could not always
// know in advance, then replaces any earlier destination.
void finishDownload(const fs::path& partial, const fs::path& destination, std::uint64_t maximum) {
    std::error_code error;
    const fs::file_status status = platform::pathStatus(partial, error);
    if (!error && status.type() == fs::file_type::not_found) {
        throw LauncherError("Download exceeds the supported size.");
    }
    const std::uintmax_t size = platform::fileSize(partial, error);
    if (error) {
        failFileAction(FileAction::Read, partial, error);
    }
    if (size > maximum) {
        throw LauncherError("Download exceeds the supported size.");
    }
    // Removed first because a rename on Windows does not replace an existing file.
    if (fs::exists(platform::pathStatus(destination, error))) {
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
                      const fs::path& destination, std::uint64_t maximum,
                      const DownloadWatch& watch) {
    if (!isHttpsAddress(address)) {
        throw LauncherError("Update sources and package downloads must use HTTPS.");
    }
    refuseLinkedPath(destination);
    const fs::path target = fs::absolute(destination);
    createFolders(target.parent_path());
    // Whatever goes wrong, no partial transfer stays behind.
    TemporaryPath partial(partialDownloadPath(target, uniqueToken()));
    TemporaryPath headers(fs::path(partial.path()) += ".headers");
    if (!tool) {
        throw LauncherError("Cannot locate Windows curl.");
    }
    startPhase(watch.progress, JobPhase::Downloading, 0);
    const std::uint32_t status = runWatchedTransfer(
        curlArguments(*tool, watch.timeLimit, maximum, partial.path(), headers.path(), address),
        partial.path(), headers.path(), maximum, watch);
    if (status != 0) {
        throw LauncherError(downloadFailedSentence(status));
    }
    finishDownload(partial.path(), target, maximum);
    partial.keep(); // moved into place
    headers.removeNow();
    const std::uint64_t size = currentSize(target);
    reportBytes(watch.progress, size, size);
}

std::optional<std::uint64_t> finalContentLength(std::string_view headers) {
    std::optional<std::uint64_t> length;   // of the response whose headers are being read
    std::optional<std::uint64_t> complete; // of the last response whose headers ended
    bool inResponse = false;
    bool redirect = false;
    for (;;) {
        const std::size_t end = headers.find('\n');
        if (end == std::string_view::npos) {
            break; // a line curl is still writing says nothing yet
        }
        std::string_view line = headers.substr(0, end);
        headers.remove_prefix(end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        // Every response starts with its status line and ends with an empty line.
        if (line.substr(0, 5) == "HTTP/") {
            inResponse = true;
            length.reset();
            const std::size_t space = line.find(' ');
            redirect = space != std::string_view::npos && space + 1 < line.size() &&
                       line[space + 1] == '3';
            continue;
        }
        if (line.empty()) {
            if (inResponse) {
                // curl follows a redirect and never saves its body.
                complete = redirect ? std::nullopt : length;
                inResponse = false;
            }
            continue;
        }
        constexpr std::string_view name = "content-length:";
        if (!inResponse || line.size() < name.size() ||
            asciiLowerText(line.substr(0, name.size())) != name) {
            continue;
        }
        std::string_view value = line.substr(name.size());
        while (!value.empty() && isAsciiSpace(value.front())) {
            value.remove_prefix(1);
        }
        while (!value.empty() && isAsciiSpace(value.back())) {
            value.remove_suffix(1);
        }
        std::uint64_t number = 0;
        bool valid = !value.empty() && value.size() <= 19; // below 2^64 without overflow
        for (const char c : value) {
            valid = valid && c >= '0' && c <= '9';
            number = number * 10 + static_cast<std::uint64_t>(c - '0');
        }
        length = valid ? std::optional<std::uint64_t>(number) : std::nullopt;
    }
    // Until the last response's headers are complete, its length is not known.
    return inResponse ? std::nullopt : complete;
}

} // namespace detail

void downloadFile(const std::string& address, const fs::path& destination, std::uint64_t maximum,
                  const DownloadWatch& watch) {
    detail::downloadFileWith(platform::systemCurlPath(), address, destination, maximum, watch);
}

} // namespace vostrel
