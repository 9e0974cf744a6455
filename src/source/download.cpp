#include "source/download.h"

#include "base/job_progress.h"
#include "base/process.h"
#include "base/text_rules.h"
#include "base/unique_token.h"
#include "platform/launcher_error.h"
#include "platform/platform.h"
#include "source/download_detail.h"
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

// How long the runner lets curl work between two looks at the transfer; shorter
// while the validator of kept bytes is awaited, so that it is in the record before
// much of the body can arrive (a launcher killed outright records nothing after).
constexpr std::uint32_t watchPeriodMilliseconds = 100;
constexpr std::uint32_t validatorWatchPeriodMilliseconds = 10;

// curl's dump of response headers is a few kilobytes; a larger one is not read.
constexpr std::uintmax_t maxHeaderDumpBytes = 1024 * 1024;

// curl's exit statuses for a connection that broke or could not be made again: a
// transfer that ended so may be continued from the bytes it delivered.
constexpr std::uint32_t brokenConnectionStatuses[] = {
    6,  // the host could not be resolved (the network went away)
    7,  // no connection could be made
    16, // an HTTP/2 framing error
    18, // the body ended short of its announced length
    28, // a time limit ran out
    35, // the TLS handshake failed midway
    52, // the server closed without answering
    55, // sending failed
    56, // receiving failed (a reset connection)
    92, // an HTTP/2 stream was reset
};
// curl's statuses that refuse a body for its size, and the one for a server that
// answered a range request with the whole file.
constexpr std::uint32_t bodyTooLargeStatus = 63;
constexpr char tooLargeSentence[] = "Download exceeds the supported size.";
constexpr std::uint32_t rangeIgnoredStatus = 33;
constexpr int rangeNotSatisfiable = 416;

// The whole command line of one transfer. Every entry is fixed except the tool,
// the time and size limits, the two output files, the address and, for bytes kept
// from an earlier transfer, where to continue and under which validator; a quiet
// transfer leaves out --show-error. The address comes after "--" so that nothing
// in it can be read as an option.
std::vector<std::string> curlArguments(const fs::path& tool, const DownloadWatch& watch,
                                       std::uint64_t maximum, const fs::path& output,
                                       const fs::path& headers, const std::string& address,
                                       const KeptBytes* kept = nullptr) {
    std::vector<std::string> continuing;
    if (kept != nullptr && kept->offset > 0) {
        // curl then appends to the output, and its size limit is the rest's.
        maximum -= std::min(maximum, kept->offset);
        continuing = {"--continue-at", std::to_string(kept->offset)};
        if (!kept->validator.empty()) {
            continuing.insert(continuing.end(), {"--header", "If-Range: " + kept->validator});
        }
    }
    std::vector<std::string> arguments{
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
        std::to_string(watch.timeLimit.count()),
        "--max-filesize",
        std::to_string(maximum),
        "--no-buffer", // every byte reaches the partial file as it arrives, for the stall rule
    };
    if (watch.quiet) {
        std::erase(arguments, "--show-error");
    }
    arguments.insert(arguments.end(), continuing.begin(), continuing.end());
    arguments.insert(arguments.end(),
                     {
                         "--output",
                         pathText(output),
                         "--dump-header", // tells the length of the body before it arrives
                         pathText(headers),
                         "--",
                         address,
                     });
    return arguments;
}

// Size of a file that may not exist yet (curl creates its files lazily): 0 then.
std::uint64_t currentSize(const fs::path& file) {
    std::uintmax_t size = 0;
    return platform::fileSize(file, size) ? 0 : size;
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

// A header's decimal number: up to 19 digits, below 2^64 without overflow.
constexpr std::size_t maxHeaderNumberDigits = 19;

// What the runner knows about one running transfer between two looks at it.
struct TransferState {
    std::uint64_t offset = 0;                     // bytes the output held before (kept bytes)
    std::uint64_t body = 0;                       // bytes this transfer added to the output
    std::uintmax_t headerBytes = 0;               // bytes in the header dump
    std::optional<std::uint64_t> length;          // announced length of the final body
    std::optional<std::uint64_t> freeAtStart;     // of the volume, before curl started
    std::optional<std::uint64_t> spaceCheckedFor; // the length the free-space test ran for
    std::int64_t lastArrival = 0;                 // clock reading when a byte last arrived
    const KeptBytes* kept = nullptr;              // the kept bytes being continued, if any
    bool validatorTold = false;                   // to kept->validatorKnown
};

// curl's exit status when it could not write what it received (on a full volume,
// among others).
constexpr std::uint32_t curlWriteFailed = 23;

// What a body of `bytes` that continues `offset` kept bytes needs on its volume:
// itself, and for a package that is installed from there the room of its entries,
// of which the whole package's size is a floor (compression only makes the entries
// larger).
std::uint64_t roomFor(std::uint64_t bytes, std::uint64_t offset, const DownloadWatch& watch) {
    return watch.checkFreeSpace ? bytes + offset + bytes : bytes;
}

// A response's validator: its ETag, else its Last-Modified; empty without either.
std::string validatorOf(const std::optional<detail::ResponseHead>& head) {
    if (!head) {
        return {};
    }
    return !head->etag.empty() ? head->etag : head->lastModified;
}

// The validator of the final response so far in curl's header dump.
std::string validatorIn(const fs::path& headers) {
    return validatorOf(detail::finalResponseHead(readHeaderDump(headers)));
}

// Tells the keeper of continued bytes their validator once the answer that carries
// the body has its headers complete: a 200 for bytes started afresh, a 206 for bytes
// continued. Any other answer (a redirect, an error, a whole new file where a range
// was asked for) appends nothing that this validator would describe.
void tellValidator(TransferState& state, const std::optional<detail::ResponseHead>& head) {
    if (state.kept == nullptr || state.validatorTold || !state.kept->validatorKnown || !head) {
        return;
    }
    const int carriesBody = state.offset == 0 ? 200 : 206;
    if (head->status == carriesBody) {
        state.validatorTold = true;
        state.kept->validatorKnown(validatorOf(head));
    }
}

// Reads the header dump when it has grown: the final body's length once known.
void readLength(TransferState& state, const fs::path& headers) {
    const std::uintmax_t headerBytes = currentSize(headers);
    if (headerBytes != state.headerBytes && headerBytes <= maxHeaderDumpBytes) {
        const std::string dump = readHeaderDump(headers);
        state.length = detail::finalContentLength(dump);
        tellValidator(state, detail::finalResponseHead(dump));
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
        requireRoom(state.freeAtStart, roomFor(*state.length, state.offset, watch));
    }
}

// curl could not write the body: when the volume is the reason, the player reads
// the free-space sentence, with the figures of the volume before the download
// (or, when it was filled meanwhile, as it is now), rather than advice about the
// connection. The body needed at least what had arrived, or its announced length.
void explainFailedWrite(const TransferState& state, const fs::path& partial,
                        const DownloadWatch& watch) {
    const std::uint64_t arrived = currentSize(partial);
    const std::uint64_t bytes =
        std::max(state.length.value_or(0), arrived > state.offset ? arrived - state.offset : 0);
    requireRoom(state.freeAtStart, roomFor(bytes, state.offset, watch));
    requireRoom(freeSpaceOf(partial.parent_path()), roomFor(bytes, state.offset, watch));
}

// Looks at the transfer once: reads what has arrived, publishes it and throws when
// it must end (the caller's handle on curl ends it then).
void lookAtTransfer(TransferState& state, const fs::path& partial, const fs::path& headers,
                    std::uint64_t maximum, const DownloadWatch& watch) {
    const std::uint64_t size = currentSize(partial);
    const std::uint64_t body = size > state.offset ? size - state.offset : 0;
    const std::uintmax_t headerBytesBefore = state.headerBytes;
    readLength(state, headers);
    const std::int64_t now = platform::monotonicNanoseconds();
    if (body != state.body || state.headerBytes != headerBytesBefore) {
        state.lastArrival = now;
    }
    state.body = body;

    stopIfCancelled(watch.progress, downloadCancelled);
    if (state.offset + body > maximum) {
        throw LauncherError(tooLargeSentence, FailureKind::TooLarge);
    }
    judgeSpace(state, maximum, watch);
    const std::chrono::nanoseconds silence(now - state.lastArrival);
    if (silence >= watch.stallLimit) {
        throw TransferInterrupted(stalledSentence(watch.stallLimit),
                                  TransferInterrupted::Cause::Broken, body, validatorIn(headers));
    }
    // A server may send more than it announced; the share shown never passes 100 %.
    const std::uint64_t rest = state.length.value_or(0);
    const std::uint64_t total = rest != 0 ? state.offset + rest : 0;
    const std::uint64_t done = state.offset + body;
    reportBytes(watch.progress, total != 0 ? std::min(done, total) : done, total);
}

// Runs curl and watches it until it ends by itself (its exit status) or the
// transfer must stop (a throw, which ends curl on the way out).
std::uint32_t runWatchedTransfer(const std::vector<std::string>& arguments, const fs::path& partial,
                                 const fs::path& headers, std::uint64_t maximum,
                                 const DownloadWatch& watch, const KeptBytes* kept = nullptr) {
    TransferState state;
    state.offset = kept != nullptr ? kept->offset : 0;
    state.kept = kept;
    // Measured before curl can write a byte: the sentence shows the volume as the
    // player knew it.
    state.freeAtStart = freeSpaceOf(partial.parent_path());
    platform::ChildProcess curl = startWatchedProcess(arguments, {});
    state.lastArrival = platform::monotonicNanoseconds();
    for (;;) {
        const bool awaitingValidator =
            kept != nullptr && kept->validatorKnown && !state.validatorTold;
        const std::optional<std::uint32_t> status = platform::waitForChild(
            curl, awaitingValidator ? validatorWatchPeriodMilliseconds : watchPeriodMilliseconds);
        if (status) {
            // A transfer that ended before the first look is judged all the same,
            // and its validator recorded whatever follows.
            readLength(state, headers);
            // Stopped by the player (Ctrl-C reaches curl too): that is the outcome,
            // not the status it ended with.
            stopIfCancelled(watch.progress, downloadCancelled);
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
    fs::file_status status;
    if (!platform::pathStatus(partial, status) && status.type() == fs::file_type::not_found) {
        throw LauncherError(tooLargeSentence, FailureKind::TooLarge);
    }
    std::uintmax_t size = 0;
    if (const std::error_code error = platform::fileSize(partial, size)) {
        failFileAction(FileAction::Read, partial, error);
    }
    if (size > maximum) {
        throw LauncherError(tooLargeSentence, FailureKind::TooLarge);
    }
    // Removed first because a rename on Windows does not replace an existing file.
    fs::file_status there;
    if (!platform::pathStatus(destination, there) && fs::exists(there)) {
        removePath(destination);
    }
    movePath(partial, destination);
}

// Makes curl's dump of the response headers as a new, empty file. curl opens it by
// name and writes through whatever it finds there (a link, or another file's hard
// link), so the name is one nobody could foresee and nothing may stand under it.
void createHeaderDump(const fs::path& headers) {
    writeNewFileFrom(
        headers, [] { return std::string_view(); }, FileAccess::Shared, Flush::No);
}

// Removes bytes kept for a later transfer once their body is refused for its size:
// such a body is never kept.
void dropRefusedBody(const fs::path& kept) noexcept {
    (void)platform::removeFile(kept);
}

// Checks a transfer before anything is written: an HTTPS address, and a
// destination without links on its way. Makes the destination's folder and
// returns the destination made absolute.
fs::path preparedDestination(const std::string& address, const fs::path& destination) {
    if (!isHttpsAddress(address)) {
        throw LauncherError(httpsAddressSentence);
    }
    refuseLinkedPath(destination);
    const fs::path target = fs::absolute(destination);
    createFolders(target.parent_path());
    return target;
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
    const fs::path target = preparedDestination(address, destination);
    // Whatever goes wrong, no partial transfer stays behind.
    TemporaryPath partial(partialDownloadPath(target, uniqueToken()));
    TemporaryPath headers(partialHeadersPath(partial.path()));
    if (!tool) {
        throw LauncherError("Cannot locate Windows curl.", FailureKind::Transfer);
    }
    createHeaderDump(headers.path());
    startPhase(watch.progress, JobPhase::Downloading, 0);
    const std::uint32_t status = runWatchedTransfer(
        curlArguments(*tool, watch, maximum, partial.path(), headers.path(), address),
        partial.path(), headers.path(), maximum, watch);
    if (status != 0) {
        throw LauncherError(downloadFailedSentence(status), FailureKind::Transfer);
    }
    finishDownload(partial.path(), target, maximum);
    partial.keep(); // moved into place
    headers.removeNow();
    const std::uint64_t size = currentSize(target);
    reportBytes(watch.progress, size, size);
}

TransferOutcome downloadKeptWith(const std::optional<fs::path>& tool, const std::string& address,
                                 const KeptBytes& kept, std::uint64_t maximum,
                                 const DownloadWatch& watch) {
    const fs::path target = preparedDestination(address, kept.file);
    if (!tool) {
        throw LauncherError("Cannot locate Windows curl.", FailureKind::Transfer);
    }
    TemporaryPath headers(fs::absolute(kept.headers));
    createHeaderDump(headers.path());
    startPhase(watch.progress, JobPhase::Downloading, 0);
    if (kept.offset > 0) {
        startResumedDownload(watch.progress, kept.offset);
    }
    std::uint32_t status = 0;
    try {
        status = runWatchedTransfer(
            curlArguments(*tool, watch, maximum, target, headers.path(), address, &kept), target,
            headers.path(), maximum, watch, &kept);
    } catch (const LauncherError& error) {
        // A body refused for its size is never kept. Room on the volume, a stall, a
        // stop or any other end keeps what arrived: the same bytes serve the next try.
        if (error.kind() == FailureKind::TooLarge) {
            dropRefusedBody(target);
        }
        throw;
    }
    const std::uint64_t size = currentSize(target);
    const std::uint64_t added = size > kept.offset ? size - kept.offset : 0;
    const std::optional<ResponseHead> head = finalResponseHead(readHeaderDump(headers.path()));
    const std::string validator = validatorOf(head);
    // The kept bytes were whole already (a launcher stopped after the last byte
    // arrived, before the record said so): the server has nothing past them.
    if (status != 0 && kept.offset > 0 && head && head->status == rangeNotSatisfiable &&
        head->wholeLength == kept.offset) {
        reportBytes(watch.progress, kept.offset, kept.offset);
        return TransferOutcome{kept.validator};
    }
    if (status != 0) {
        using Cause = TransferInterrupted::Cause;
        Cause cause = Cause::Refused;
        if (status == bodyTooLargeStatus) {
            dropRefusedBody(target);
        } else if (kept.offset > 0 && (status == rangeIgnoredStatus ||
                                       (head && head->status == rangeNotSatisfiable))) {
            cause = Cause::RangeRefused;
        } else if (std::ranges::find(brokenConnectionStatuses, status) !=
                   std::end(brokenConnectionStatuses)) {
            cause = Cause::Broken;
        }
        throw TransferInterrupted(downloadFailedSentence(status), cause, added, validator);
    }
    // curl creates its output only once a byte arrives: an empty body leaves none.
    fs::file_status output;
    (void)platform::pathStatus(target, output);
    if (output.type() == fs::file_type::not_found || size > maximum) {
        dropRefusedBody(target);
        throw LauncherError(tooLargeSentence, FailureKind::TooLarge);
    }
    reportBytes(watch.progress, size, size);
    return TransferOutcome{validator};
}

std::optional<ResponseHead> finalResponseHead(std::string_view headers) {
    ResponseHead reading;             // the response whose headers are being read
    std::optional<ResponseHead> last; // the last response whose headers ended
    bool inResponse = false;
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
            reading = ResponseHead{};
            const std::size_t space = line.find(' ');
            const std::string_view code =
                space == std::string_view::npos ? std::string_view() : line.substr(space + 1, 3);
            if (code.size() == 3 &&
                std::ranges::all_of(code, [](char c) { return c >= '0' && c <= '9'; })) {
                reading.status = (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
            }
            continue;
        }
        if (line.empty()) {
            if (inResponse) {
                last = reading;
                inResponse = false;
            }
            continue;
        }
        const std::size_t colon = line.find(':');
        if (!inResponse || colon == std::string_view::npos) {
            continue;
        }
        const std::string name = asciiLowerText(line.substr(0, colon));
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && isAsciiSpace(value.front())) {
            value.remove_prefix(1);
        }
        while (!value.empty() && isAsciiSpace(value.back())) {
            value.remove_suffix(1);
        }
        if (name == "content-length") {
            reading.length = readDecimal(value, maxHeaderNumberDigits);
        } else if (name == "content-range" && value.starts_with("bytes ") &&
                   value.find('/') != std::string_view::npos) {
            reading.wholeLength =
                readDecimal(value.substr(value.find('/') + 1), maxHeaderNumberDigits);
        } else if (name == "etag" || name == "last-modified") {
            // A validator goes back to the server in a header of its own: one that
            // could end that header (a bare carriage return) or is unbounded counts
            // as none.
            std::string& validator = name == "etag" ? reading.etag : reading.lastModified;
            validator = isValidatorText(value) ? std::string(value) : std::string();
        }
    }
    // Until the last response's headers are complete, nothing about it is known.
    return inResponse ? std::nullopt : last;
}

std::optional<std::uint64_t> finalContentLength(std::string_view headers) {
    const std::optional<ResponseHead> head = finalResponseHead(headers);
    // curl follows a redirect and never saves its body.
    if (!head || (head->status >= 300 && head->status < 400)) {
        return std::nullopt;
    }
    return head->length;
}

} // namespace detail

void downloadFile(const std::string& address, const fs::path& destination, std::uint64_t maximum,
                  const DownloadWatch& watch) {
    detail::downloadFileWith(platform::systemCurlPath(), address, destination, maximum, watch);
}

TransferOutcome downloadKept(const std::string& address, const KeptBytes& kept,
                             std::uint64_t maximum, const DownloadWatch& watch) {
    return detail::downloadKeptWith(platform::systemCurlPath(), address, kept, maximum, watch);
}

} // namespace vostrel
