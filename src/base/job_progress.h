#pragma once

// What a running job has done so far, published by the worker and read by whoever
// shows it (the window every frame, the command-line tool's progress bar), plus the
// one request that travels the other way: stop. Everything is an atomic, so the
// reader never waits for the worker, not even for a lock.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

namespace vostrel {

enum class JobPhase : std::uint32_t {
    Starting,    // nothing measurable yet
    Downloading, // bytes received (of the announced length, when there is one)
    Unpacking,   // package bytes checked and entries written (of the archive's), together
    Finishing,   // the final rename and the selection: no longer stoppable
};

// One consistent reading of a JobProgress. A total of 0 means "not known".
struct ProgressSnapshot {
    JobPhase phase = JobPhase::Starting;
    std::uint64_t bytesDone = 0;
    std::uint64_t bytesTotal = 0;
    std::uint64_t entriesDone = 0;
    std::uint64_t entriesTotal = 0;
    std::uint64_t resumedFrom = 0;    // bytes kept from an earlier try that a download continues
    std::uint32_t retryInSeconds = 0; // a broken download waits this long before it continues
};

// Written by one worker only. `version` is odd while the worker changes the figures,
// so a reader can tell a torn reading from a whole one and simply read again.
struct JobProgress {
    std::atomic<std::uint64_t> version{0};
    std::atomic<JobPhase> phase{JobPhase::Starting};
    std::atomic<std::uint64_t> bytesDone{0};
    std::atomic<std::uint64_t> bytesTotal{0};
    std::atomic<std::uint64_t> entriesDone{0};
    std::atomic<std::uint64_t> entriesTotal{0};
    std::atomic<std::uint64_t> resumedFrom{0};
    std::atomic<std::uint32_t> retryInSeconds{0};
    std::atomic<bool> cancelRequested{false}; // set by the player's side, read by the worker
    // Set with cancelRequested when the launcher is ending: a folder the stopped
    // work would remove (a staging folder of thousands of files) is left whole for
    // the sweep of the next update-lock holder, rather than half removed when the
    // process ends.
    std::atomic<bool> leaveForSweep{false};
};

// Worker side. Each call is a whole update, seen by readers all at once. A null
// progress (work nobody watches) makes them do nothing.
void startPhase(JobProgress* progress, JobPhase phase, std::uint64_t bytesTotal,
                std::uint64_t entriesTotal = 0);
void reportBytes(JobProgress* progress, std::uint64_t bytesDone, std::uint64_t bytesTotal);
void reportEntries(JobProgress* progress, std::uint64_t entriesDone, std::uint64_t bytesDone);
// A download that continues `keptBytes` from an earlier try starts there.
void startResumedDownload(JobProgress* progress, std::uint64_t keptBytes);
// A broken download waits `seconds` (0: no longer) before it continues.
void reportRetryWait(JobProgress* progress, std::uint32_t seconds);

// Reader side: a consistent snapshot without waiting. When the worker is in the
// middle of an update on every try, the last whole reading comes back instead of a
// torn one (`fallback`).
ProgressSnapshot readProgress(const JobProgress& progress, const ProgressSnapshot& fallback = {});

// The player asked to stop; true from then on.
inline bool isCancelRequested(const JobProgress* progress) {
    return progress != nullptr && progress->cancelRequested.load();
}

// Throws LauncherError(sentence) when a stop was asked for. Called by the worker
// between steps that may be abandoned.
void stopIfCancelled(const JobProgress* progress, const std::string& sentence);

// Waits on `changed` (with `lock` held) until `done` holds, looking at the stop
// request every 50 ms meanwhile: a stop throws LauncherError(sentence) and leaves
// whatever was waited for behind. For work on another thread that may not return
// soon (a read of a hung share, a flush of a slow disk).
template <typename Done>
void waitObeyingStop(std::condition_variable& changed, std::unique_lock<std::mutex>& lock,
                     const JobProgress* progress, const std::string& sentence, Done done) {
    constexpr std::chrono::milliseconds stopLookPeriod{50};
    while (!changed.wait_for(lock, stopLookPeriod, done)) {
        stopIfCancelled(progress, sentence);
    }
}

inline constexpr char downloadCancelled[] = "Download cancelled. Play remains available.";
inline constexpr char installCancelled[] = "Installation cancelled. Nothing was changed.";

} // namespace vostrel
