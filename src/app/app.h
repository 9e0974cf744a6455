#pragma once

// The launcher as the window shows it, in one App object: the installation read from
// disk, the last release list, the fields, the open page and dialog, the status
// line, and the actions behind the buttons. Quick actions run on the frame thread;
// checks and installs run as the one background job (jobs.h).

#include "app/jobs.h"
#include "base/job_progress.h"
#include "source/manifest.h"
#include "store/install_paths.h"
#include "store/installations.h"
#include "ui/text_field.h"
#include "ui/ui.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vostrel {

// Which confirmation dialog covers the page.
enum class DialogKind : std::int32_t {
    None = 0,
    TrustSource = 1,     // trusting a new release source
    InstallLocal = 2,    // installing a package file from disk
    InstallSelected = 3, // installing the highlighted release
};

// The launcher's one application object: everything the window shows and the
// actions behind its buttons. Only the frame thread touches it; background jobs
// work on copies and hand back a Result.
class App {
public:
    explicit App(const std::filesystem::path& installationRoot);

    // Reloads the source, the selection texts, the installed list and the current
    // installation from disk. Never throws: a failure becomes the status line, and
    // the result is false then.
    bool refresh();

    // Starts the release check.
    void check();
    // Starts downloading and installing the highlighted release; nothing happens
    // without a release list or with the highlight beyond it.
    void installSelected();
    // Starts installing the package file named by packageField with the checksum in
    // shaField. A path that cannot be converted is the status line, and no job
    // starts.
    void installManual();

    // Starts `body` as the background job, showing `label` while it runs, unless a
    // job is running already (then nothing happens at all). `progress`, when given,
    // is what the body publishes its progress to and reads stop requests from; the
    // status panel shows it while the job runs.
    void work(const std::string& label, JobBody body,
              std::shared_ptr<JobProgress> progress = nullptr);

    // True while the running job may still be stopped: it publishes progress, has
    // not been asked to stop yet and has not reached its final step.
    bool canCancelJob() const;
    // Asks the running job to stop; it ends with its cancel sentence soon after.
    void cancelJob();
    // The window is closing: asks a running job to stop and waits up to `timeout`
    // for it to end, so that no transfer or staging folder outlives the launcher.
    // False when a job is still at work after that.
    bool stopJobForExit(std::chrono::milliseconds timeout);

    // Applies a finished job at the start of a frame: the job is emptied, the
    // installation state reloaded, its message shown and a release list it brought
    // adopted with the latest release highlighted. Does nothing while it runs.
    void collectFinishedJob();

    // The player's direct actions. Each shows its outcome, or the failure of the
    // step that went wrong, in the status line.
    void play();                // "PLAY": starts the current installation
    void rollBack();            // "Rollback"
    void useSelectedVersion();  // "Use selected version": the highlighted installed one
    void showReleaseNotes();    // "Release notes" of the highlighted release
    void confirmSourceChange(); // confirming the trust-source dialog: sourceField's address

    InstallPaths paths; // the installation root and its layout, derived once
    Ui ui;
    std::string source;   // the release manifest address in use
    std::string selected; // the stored selection
    std::string previous; // the selection before it; Rollback is offered while set
    std::vector<InstalledRelease> installed; // installations found on disk
    std::optional<InstalledRelease> current; // the installation Play starts
    std::optional<ReleaseManifest> manifest; // release list of the last successful check
    std::int32_t installedChoice = 0;
    std::int32_t releaseChoice = 0;
    std::int32_t installedScroll = 0;
    std::int32_t releaseScroll = 0;
    std::string status = "Play works offline. Updates are always optional.";
    bool settingsOpen = false;
    DialogKind dialog = DialogKind::None;
    TextField sourceField;  // the manifest address being edited on the settings page
    TextField packageField; // path of a local package to install
    TextField shaField;     // expected SHA-256 of that package
    JobHandle job;          // the running background job's pending Result
    std::shared_ptr<JobProgress> jobProgress; // what the running job has done so far
    bool busy = false; // a job runs or waits to be collected; at most one at a time
    // sourceField as the player left it before "Restore official source" replaced its
    // text; given back when the trust dialog is cancelled.
    std::optional<TextField> sourceFieldBeforeRestore;
};

} // namespace vostrel
