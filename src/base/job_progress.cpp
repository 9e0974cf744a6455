/*
 * Publishes a worker's progress to a reader without locks. Each report runs through update, which
 * makes the version odd, stores the figures and makes it even again; readProgress accepts a
 * reading only if the version was even and unchanged around it. The stop request lies outside this
 * scheme, as a single flag.
 */
#include "base/job_progress.h"

#include "platform/launcher_error.h"

namespace vostrel {

namespace {

// Runs `change` between the two steps of the version count: odd while it runs.
template <typename Change> void update(JobProgress* progress, Change&& change) {
    if (progress == nullptr) {
        return;
    }
    // A plain load and store is enough because only one worker writes; two writers could lose a
    // step and leave the count even during a change. One update goes from 4 through 5 to 6.
    const std::uint64_t version = progress->version.load();
    progress->version.store(version + 1);
    change(*progress);
    progress->version.store(version + 2);
}

} // namespace

// Clears the figures of the previous phase, including a retry wait, in the same update that
// changes the phase, so no reader sees old counts under the new phase.
void startPhase(JobProgress* progress, JobPhase phase, std::uint64_t bytesTotal,
                std::uint64_t entriesTotal) {
    update(progress, [&](JobProgress& p) {
        p.phase.store(phase);
        p.bytesDone.store(0);
        p.bytesTotal.store(bytesTotal);
        p.entriesDone.store(0);
        p.entriesTotal.store(entriesTotal);
        p.resumedFrom.store(0);
        p.retryInSeconds.store(0);
    });
}

// Leaves bytesTotal as it was; a later reportBytes sets it.
void startResumedDownload(JobProgress* progress, std::uint64_t keptBytes) {
    update(progress, [&](JobProgress& p) {
        p.phase.store(JobPhase::Downloading);
        p.bytesDone.store(keptBytes);
        p.resumedFrom.store(keptBytes);
        p.retryInSeconds.store(0);
    });
}

void reportRetryWait(JobProgress* progress, std::uint32_t seconds) {
    update(progress, [&](JobProgress& p) { p.retryInSeconds.store(seconds); });
}

void reportBytes(JobProgress* progress, std::uint64_t bytesDone, std::uint64_t bytesTotal) {
    update(progress, [&](JobProgress& p) {
        p.bytesDone.store(bytesDone);
        p.bytesTotal.store(bytesTotal);
    });
}

void reportEntries(JobProgress* progress, std::uint64_t entriesDone, std::uint64_t bytesDone) {
    update(progress, [&](JobProgress& p) {
        p.entriesDone.store(entriesDone);
        p.bytesDone.store(bytesDone);
    });
}

ProgressSnapshot readProgress(const JobProgress& progress, const ProgressSnapshot& fallback) {
    // A handful of tries is plenty: an update is a few stores long.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const std::uint64_t before = progress.version.load();
        if (before % 2 != 0) {
            // An odd version uses up one of the eight tries, so the loop ends even if the worker
            // stays in an update.
            continue;
        }
        ProgressSnapshot snapshot;
        snapshot.phase = progress.phase.load();
        snapshot.bytesDone = progress.bytesDone.load();
        snapshot.bytesTotal = progress.bytesTotal.load();
        snapshot.entriesDone = progress.entriesDone.load();
        snapshot.entriesTotal = progress.entriesTotal.load();
        snapshot.resumedFrom = progress.resumedFrom.load();
        snapshot.retryInSeconds = progress.retryInSeconds.load();
        // If the version went from 6 to 8 meanwhile, the figures may mix two updates and are read
        // again.
        if (progress.version.load() == before) {
            return snapshot;
        }
    }
    return fallback;
}

// A null progress never counts as cancelled. The Cancelled kind lets a catcher tell a requested
// stop from a failure.
void stopIfCancelled(const JobProgress* progress, const std::string& sentence) {
    if (isCancelRequested(progress)) {
        throw LauncherError(sentence, FailureKind::Cancelled);
    }
}

} // namespace vostrel
