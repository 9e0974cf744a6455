#include "source/package_download.h"

#include "base/unique_token.h"
#include "package/install.h"
#include "platform/launcher_error.h"
#include "source/transient_download.h"
#include "store/file_operations.h"
#include "store/install_paths.h"
#include "store/kept_downloads.h"
#include "store/whole_files.h"

#include <algorithm>
#include <thread>

namespace vostrel {

namespace fs = std::filesystem;

namespace {

// How often a wait before a retry looks at the stop request.
constexpr std::chrono::milliseconds stopLookPeriod{100};

DownloadWatch packageWatch(JobProgress* progress) {
    DownloadWatch watch;
    watch.progress = progress;
    watch.timeLimit = packageTimeLimit;
    watch.checkFreeSpace = true;
    return watch;
}

// Waits before a broken transfer continues, counting the seconds down in the
// figures line; a stop request ends the wait at once.
void waitBeforeRetry(std::chrono::milliseconds wait, JobProgress* progress) {
    const auto end = std::chrono::steady_clock::now() + wait;
    for (auto now = std::chrono::steady_clock::now(); now < end;
         now = std::chrono::steady_clock::now()) {
        stopIfCancelled(progress, downloadCancelled);
        const auto left = std::chrono::ceil<std::chrono::seconds>(end - now);
        reportRetryWait(progress,
                        static_cast<std::uint32_t>(std::max<std::int64_t>(1, left.count())));
        std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(stopLookPeriod, end - now));
    }
    reportRetryWait(progress, 0);
    stopIfCancelled(progress, downloadCancelled);
}

// Brings the held download of `address` to its whole body: continues what an
// earlier try kept when the record says it was this address's, continues again
// after a broken connection, and starts over once when the server will not
// continue. Returns whether any of the body was continued rather than fetched
// whole in one transfer from its start.
bool fetchKept(const KeptDownload& kept, const std::string& address, const DownloadWatch& watch,
               const ResumeRules& rules) {
    const auto deadline = std::chrono::steady_clock::now() + rules.mostTime;
    KeptRecord record{address, "", false};
    std::uint64_t offset = 0;
    if (const std::optional<KeptRecord> earlier = loadKeptRecord(kept);
        earlier && earlier->address == address) {
        offset = keptBytesSize(kept);
        if (offset > 0 && offset <= maxPackageBytes) {
            record = *earlier;
            if (record.complete) {
                return true;
            }
        } else {
            offset = 0;
        }
    }
    if (offset == 0) {
        discardKeptDownload(kept);
        saveKeptRecord(kept, record);
    }
    bool continued = offset > 0;
    bool startedOver = false;
    int retries = 0;
    for (;;) {
        // Each transfer gets what is left of the try's time.
        DownloadWatch bounded = watch;
        bounded.timeLimit = std::clamp(
            std::chrono::ceil<std::chrono::seconds>(deadline - std::chrono::steady_clock::now()),
            std::chrono::seconds(1), watch.timeLimit);
        // The validator goes into the record the moment it is known, so bytes
        // kept by a transfer that is then stopped or killed continue under it.
        const auto recordValidator = [&](const std::string& validator) {
            if (validator != record.validator) {
                record.validator = validator;
                saveKeptRecord(kept, record);
            }
        };
        try {
            const TransferOutcome outcome =
                downloadKept(address,
                             KeptBytes{kept.paths.bytes, offset, record.validator,
                                       keptHeadersPath(kept.paths, uniqueToken()), recordValidator},
                             maxPackageBytes, bounded);
            saveKeptRecord(kept, KeptRecord{address, outcome.validator, true});
            return continued;
        } catch (const TransferInterrupted& interrupted) {
            using Cause = TransferInterrupted::Cause;
            if (interrupted.cause == Cause::RangeRefused && !startedOver) {
                // The server will not continue these bytes (they changed, or it
                // does not serve ranges): once more from the start.
                startedOver = true;
                continued = false;
                offset = 0;
                record = KeptRecord{address, "", false};
                discardKeptDownload(kept);
                saveKeptRecord(kept, record);
                continue;
            }
            // A server that breaks every connection after a few bytes would have
            // the retries go on for days: the whole try has one bound of time.
            const bool progressed = interrupted.newBytes > 0;
            if (interrupted.cause != Cause::Broken || (!progressed && retries == 0) ||
                (!progressed && retries >= rules.mostRetries) ||
                std::chrono::steady_clock::now() >= deadline) {
                throw;
            }
            retries = progressed ? 1 : retries + 1;
            offset = keptBytesSize(kept);
            if (!interrupted.validator.empty()) {
                record.validator = interrupted.validator;
            }
            saveKeptRecord(kept, record);
            continued = continued || offset > 0;
            waitBeforeRetry(std::min<std::chrono::milliseconds>(
                                rules.firstWait * (1 << (retries - 1)),
                                std::chrono::ceil<std::chrono::milliseconds>(
                                    deadline - std::chrono::steady_clock::now())),
                            watch.progress);
        }
    }
}

// True when the install failed for what the bytes hold, which the same bytes would
// fail again; false when they would pass another time (a stop, a held update lock,
// a full volume, a failing disk).
bool refusesTheBytes(const LauncherError& error) {
    switch (error.kind()) {
    case FailureKind::Cancelled:
    case FailureKind::LockBusy:
    case FailureKind::NoRoom:
    case FailureKind::FileSystem:
        return false;
    default:
        return true;
    }
}

// The flow with a kept download this process holds: fetch (continuing what there
// is), install from the kept bytes, and remove them once the install refused what
// they hold; any other failure keeps them for the next try. A checksum mismatch of
// continued bytes may come from a server that replaced the file under the same
// validator: the package is fetched once more from its start, and only a second
// mismatch is reported.
InstalledRelease installKept(const InstallPaths& paths, const ReleaseEntry& entry,
                             const KeptDownload& kept, JobProgress* progress,
                             const ResumeRules& rules) {
    removeFreeKeptDownloads(paths, entry.windows.sha256);
    const DownloadWatch watch = packageWatch(progress);
    for (bool fromStart = false;; fromStart = true) {
        const bool continued = fetchKept(kept, entry.windows.url, watch, rules);
        try {
            InstalledRelease release = installPackage(paths, kept.paths.bytes, entry.windows.sha256,
                                                      entry.version, progress);
            discardKeptDownload(kept);
            return release;
        } catch (const LauncherError& error) {
            // A stop while unpacking (a Cancelled failure) keeps the whole package.
            if (!refusesTheBytes(error)) {
                throw;
            }
            discardKeptDownload(kept);
            if (error.kind() != FailureKind::ChecksumMismatch || !continued || fromStart) {
                throw;
            }
        }
    }
}

} // namespace

namespace detail {

InstalledRelease downloadAndInstallReleaseWith(const InstallPaths& paths, const ReleaseEntry& entry,
                                               JobProgress* progress, const ResumeRules& rules) {
    // Only this platform's package is ever fetched; a release for the other one
    // is refused before anything touches the network or the disk.
    if (entry.windows.empty()) {
        throw LauncherError("No package is available for this platform.");
    }
    if (std::optional<KeptDownload> kept = holdKeptDownload(paths, entry.windows.sha256)) {
        try {
            InstalledRelease release = installKept(paths, entry, *kept, progress, rules);
            releaseKeptDownload(std::move(*kept));
            return release;
        } catch (...) {
            forgetEmptyKeptDownload(*kept);
            releaseKeptDownload(std::move(*kept));
            throw;
        }
    }
    // Another process is downloading this very package now: this one fetches its
    // own copy, which goes again afterwards.
    const fs::path file = packageDownloadPath(paths, uniqueToken());
    return useTransientDownload(entry.windows.url, file, maxPackageBytes, packageWatch(progress),
                                [&](const fs::path& package) {
                                    return installPackage(paths, package, entry.windows.sha256,
                                                          entry.version, progress);
                                });
}

} // namespace detail

InstalledRelease downloadAndInstallRelease(const InstallPaths& paths, const ReleaseEntry& entry,
                                           JobProgress* progress) {
    return detail::downloadAndInstallReleaseWith(paths, entry, progress, ResumeRules{});
}

} // namespace vostrel
