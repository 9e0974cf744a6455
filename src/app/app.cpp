#include "app/app.h"

#include "package/install.h"
#include "source/package_download.h"
#include "source/update_check.h"
#include "store/install_paths.h"
#include "store/launch.h"
#include "store/leftovers.h"
#include "store/official_source.h"
#include "store/path_text.h"
#include "store/selection.h"
#include "store/settings.h"
#include "ui/widgets.h"

#include <exception>
#include <utility>

namespace vostrel {

namespace {

// The release the list highlights after a check: the latest one. The last match
// wins, although a valid manifest has exactly one.
std::int32_t latestReleaseIndex(const ReleaseManifest& manifest) {
    std::int32_t index = 0;
    for (std::size_t i = 0; i < manifest.releases.size(); ++i) {
        if (manifest.releases[i].version == manifest.latest) {
            index = static_cast<std::int32_t>(i);
        }
    }
    return index;
}

// Runs one player action: `steps` sets the status on success; any failure stops the
// remaining steps and its sentence becomes the status line instead.
template <typename Steps> void act(std::string& status, Steps&& steps) {
    try {
        steps();
    } catch (const std::exception& error) {
        status = error.what();
    }
}

// Starts `steps` as the background job with a fresh progress record, which the
// job publishes to and the status panel follows; `steps` receives it.
// Every job first removes, off the frame thread, the leftover folders that the
// frame thread's own actions only set aside.
template <typename Steps> void workWatched(App& app, const std::string& label, Steps steps) {
    auto progress = std::make_shared<JobProgress>();
    app.work(
        label,
        [progress, steps = std::move(steps), paths = app.paths] {
            removeDiscardedFolders(paths);
            return steps(progress.get());
        },
        progress);
}

} // namespace

App::App(const std::filesystem::path& installationRoot)
    : paths(installPaths(installationRoot)), source(officialManifestAddress()) {}

bool App::refresh() {
    try {
        const LauncherSettings settings = loadSettings(paths);
        source = settings.source;
        selected = settings.selected;
        previous = settings.previous;
        installed = scanInstallations(paths);
    } catch (const std::exception& error) {
        status = error.what();
        return false;
    }
    current.reset();
    bool whole = true;
    try {
        current = currentInstallation(paths);
    } catch (const std::exception& error) {
        status = error.what();
        whole = false;
    }
    installedChoice = 0;
    if (current) {
        for (std::size_t i = 0; i < installed.size(); ++i) {
            if (isSameInstallation(installed[i], *current)) {
                installedChoice = static_cast<std::int32_t>(i);
            }
        }
    }
    return whole;
}

void App::check() {
    workWatched(*this, "Checking release source... Play is still available.",
                [paths = paths, source = source](JobProgress* progress) {
                    return Result{"Release list refreshed. Choose a version, or keep playing the "
                                  "installed version.",
                                  fetchReleaseManifest(paths, source, progress)};
                });
}

void App::installSelected() {
    if (!manifest) {
        return;
    }
    const ReleaseEntry* chosen = atRow(manifest->releases, releaseChoice);
    if (!chosen) {
        return;
    }
    workWatched(
        *this,
        "Downloading and verifying " + chosen->version + "... The current game stays intact.",
        [paths = paths, entry = *chosen](JobProgress* progress) {
            const InstalledRelease release = downloadAndInstallRelease(paths, entry, progress);
            return Result{"Version " + release.version +
                              " installed and selected. Previous versions remain "
                              "available.",
                          std::nullopt};
        });
}

void App::installManual() {
    act(status, [&] {
        std::filesystem::path package = utf8Path(packageField.text);
        workWatched(*this, "Verifying and installing the trusted local package...",
                    [paths = paths, package = std::move(package),
                     sha256 = shaField.text](JobProgress* progress) {
                        const InstalledRelease release =
                            installPackage(paths, package, sha256, "", progress);
                        return Result{"Version " + release.version +
                                          " installed and selected. Your saves were not changed.",
                                      std::nullopt};
                    });
    });
}

void App::work(const std::string& label, JobBody body, std::shared_ptr<JobProgress> progress) {
    if (busy) {
        return;
    }
    busy = true;
    status = label;
    jobProgress = std::move(progress);
    try {
        job = startJob(std::move(body));
    } catch (const std::exception& error) {
        // No worker exists, so nothing would ever clear busy: undo it here.
        busy = false;
        job.reset();
        jobProgress.reset();
        status = std::string("Could not start a background task (") + error.what() +
                 "). Play is still available.";
    }
}

void App::collectFinishedJob() {
    if (!busy || !isResultReady(job)) {
        return;
    }
    Result result = takeResult(job);
    busy = false;
    jobProgress.reset();
    // Reload first, so that an install is already current when its sentence shows,
    // and the job's sentence replaces whatever the reload had to say.
    refresh();
    status = std::move(result.message);
    if (result.manifest) {
        manifest = std::move(result.manifest);
        releaseChoice = latestReleaseIndex(*manifest);
        releaseScroll = 0; // a new list starts at its top
    }
    if (manifest) {
        // The highlighted release is the one "Install selected" and "Release notes" act
        // on, so it is in sight after every job, also when the wheel moved the list
        // away from it meanwhile: the list scrolls no farther than that needs.
        releaseScroll = scrollShowingRow(releaseScroll, releaseChoice,
                                         static_cast<std::int32_t>(manifest->releases.size()));
    }
}

bool App::canCancelJob() const {
    return busy && jobProgress && !jobProgress->cancelRequested.load() &&
           readProgress(*jobProgress).phase != JobPhase::Finishing && !isResultReady(job);
}

void App::cancelJob() {
    if (canCancelJob()) {
        jobProgress->cancelRequested.store(true);
    }
}

bool App::stopJobForExit(std::chrono::milliseconds timeout) {
    if (!busy) {
        return true;
    }
    if (jobProgress) {
        jobProgress->leaveForSweep.store(true);
        jobProgress->cancelRequested.store(true);
    }
    return waitForResult(job, timeout);
}

void App::play() {
    act(status, [&] {
        if (!current) {
            return;
        }
        launchGame(current->directory);
        status = "Game opened. This launcher can remain open or be closed.";
    });
}

void App::rollBack() {
    act(status, [&] {
        vostrel::rollBack(paths, Sweep::Quick);
        refresh();
        status = "Previous version selected. Saves were not rolled back.";
    });
}

void App::useSelectedVersion() {
    act(status, [&] {
        const InstalledRelease* chosen = atRow(installed, installedChoice);
        if (!chosen) {
            return;
        }
        selectVersion(paths, chosen->directory, Sweep::Quick);
        refresh();
        status = "Version selected. Older game versions may not understand newer saves.";
    });
}

void App::showReleaseNotes() {
    act(status, [&] {
        const ReleaseEntry* chosen = manifest ? atRow(manifest->releases, releaseChoice) : nullptr;
        if (chosen) {
            openReleaseNotes(chosen->notes);
        }
    });
}

void App::confirmSourceChange() {
    act(status, [&] {
        changeSource(paths, sourceField.text, Sweep::Quick);
        refresh();
        // The list came from the old source; the new one has not been asked yet.
        manifest.reset();
        status = "Source changed. Use Check for updates when ready.";
    });
}

} // namespace vostrel
