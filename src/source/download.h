#pragma once

// The download runner: every transfer the launcher makes is the system's curl, run
// as a program of its own and watched while it runs (size, stalls, the player's stop
// request, free disk space), every failure worded for the player. A transfer either
// fetches a whole file or continues bytes kept from an earlier try.

#include "base/job_progress.h"

#include "platform/launcher_error.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

namespace vostrel {

// How one transfer is bounded and watched beyond its size limit.
struct DownloadWatch {
    // Where the bytes received are published and where the player's stop request is
    // read; null for a transfer nobody watches.
    JobProgress* progress = nullptr;
    // A transfer that receives nothing for this long is ended as stalled.
    std::chrono::seconds stallLimit{60};
    // curl's own bound on the whole transfer.
    std::chrono::seconds timeLimit{300};
    // Once the length of the body is known, refuse it when the volume cannot hold it.
    bool checkFreeSpace = false;
    // curl's own words about a failure stay unshown: for a file that may well be
    // missing (a list's optional signature), whose absence is no failure at all.
    bool quiet = false;
};

// A package may take hours on a slow line; a dead one is ended by the stall rule.
inline constexpr std::chrono::seconds packageTimeLimit{4 * 60 * 60};

// Fetches one HTTPS address into `destination` with the system's curl, through a
// temporary ".part-" file beside it. On success the destination holds the whole
// body, at most `maximum` bytes (an existing destination is replaced); on failure
// the temporary files are gone and LauncherError carries the player's sentence.
// Blocks for the whole transfer, looking at it every tenth of a second: a body
// that passes the maximum, a transfer that stalls and a stop request end curl at
// once.
void downloadFile(const std::string& address, const std::filesystem::path& destination,
                  std::uint64_t maximum, const DownloadWatch& watch = {});

// Bytes kept from an earlier transfer of the same address, which the next one
// continues: curl appends to `file` from byte `offset` on with a range request,
// sent under the validator the server gave for those bytes (If-Range) when there
// is one, so that a server whose file changed sends the whole new one instead.
struct KeptBytes {
    std::filesystem::path file;
    std::uint64_t offset = 0; // 0: the file is started afresh
    std::string validator;    // ETag or Last-Modified; empty: none known
    // Where curl dumps the response headers: a name nobody can foresee, made new
    // here before curl writes to it, and removed after.
    std::filesystem::path headers;
    // Told the validator of the bytes being appended (empty: the server sent none)
    // as soon as the headers of the answer that carries them are complete (200 for
    // a file started afresh, 206 for one continued), before its body: bytes kept
    // by a transfer that is then stopped or killed are still continued under it.
    std::function<void(const std::string& validator)> validatorKnown;
};

// What the server said of the body it sent: its validator (ETag, else
// Last-Modified; empty when it sent neither).
struct TransferOutcome {
    std::string validator;
};

// A transfer into kept bytes that ended before its body was whole. The sentence is
// the one downloadFile gives for the same failure; the rest tells the caller what
// it may do about it.
class TransferInterrupted : public LauncherError {
public:
    enum class Cause {
        Broken,       // the connection broke or stalled: the bytes so far may be continued
        RangeRefused, // the server would not continue the kept bytes (416, or the whole file)
        Refused,      // anything else (an HTTP error, a refused certificate, ...)
    };
    TransferInterrupted(const std::string& sentence, Cause why, std::uint64_t added,
                        std::string validatorSent)
        : LauncherError(sentence, FailureKind::Transfer), cause(why), newBytes(added),
          validator(std::move(validatorSent)) {}

    Cause cause;
    std::uint64_t newBytes; // that this transfer added to the file
    std::string validator;  // of what the server sent, when its headers arrived
};

// Fetches `address` into `kept.file`, continuing its first `kept.offset` bytes,
// watched as downloadFile is. Unlike downloadFile it leaves the file where it is on
// a failure or a stop, so a later transfer can continue it; only a body refused for
// its size is removed. Failures of the transfer itself throw TransferInterrupted;
// a stop request throws the cancel sentence.
TransferOutcome downloadKept(const std::string& address, const KeptBytes& kept,
                             std::uint64_t maximum, const DownloadWatch& watch = {});

} // namespace vostrel
