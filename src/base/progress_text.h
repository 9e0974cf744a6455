#pragma once

// How a job's progress reads for the player: the figures under the status text in
// the window and beside the command-line tool's bar. The figures are data, a list of
// parts (amounts, rate, time left) made from a snapshot and the measured rate; the
// window draws its separator between the parts and the tool joins them with " · ",
// so both places say exactly the same.

#include "base/job_progress.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vostrel {

// The transfer rate over the last few seconds, from readings of bytes done taken
// whenever the reader looks (every frame, or every redraw of a bar).
struct TransferRate {
    struct Reading {
        std::int64_t nanoseconds = 0;
        std::uint64_t bytes = 0;
    };
    std::array<Reading, 32> readings{}; // a ring, one reading per slot interval at most
    std::size_t count = 0;
    std::size_t next = 0;
    JobPhase phase = JobPhase::Starting;
};

// Adds a reading; a new phase or fewer bytes than before start the rate afresh.
void noteReading(TransferRate& rate, JobPhase phase, std::int64_t nanoseconds, std::uint64_t bytes);

// Bytes per second over the readings kept; nothing until they span a moment.
std::optional<double> bytesPerSecond(const TransferRate& rate);

// The share done in [0, 1], or nothing when the total is not known.
std::optional<double> shareDone(const ProgressSnapshot& snapshot);

// The parts of the figures, shown here joined with " · ": "47.1 of 212.0 MB ·
// 5.3 MB/s · about 31 s left" while downloading (without the total and the time left
// when the length is unknown, without the rate until there is one; a rate is only
// ever shown for a download), "Resuming at 12.3 of 24.7 MB" while a download that
// continues kept bytes has added none yet, "Connection lost. Resuming in 4 s…" while
// a broken one waits, "Unpacking · 412 of 2000 files · 37 %" while an install checks
// and writes the package, "Finishing"; none before the job has started measurable
// work.
std::vector<std::string> progressFigures(const ProgressSnapshot& snapshot,
                                         std::optional<double> bytesPerSecond);

// The parts joined with " · ", as the command-line tool writes them.
std::string joinedFigures(const std::vector<std::string>& parts);

} // namespace vostrel
