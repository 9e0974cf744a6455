#include "tool/tool_commands.h"

#include "base/text_rules.h"
#include "base/unique_token.h"
#include "package/install.h"
#include "package/sha256.h"
#include "platform/launcher_error.h"
#include "platform/platform.h"
#include "source/manifest.h"
#include "source/package_download.h"
#include "source/update_check.h"
#include "store/file_operations.h"
#include "store/install_paths.h"
#include "store/installations.h"
#include "store/path_text.h"
#include "store/selection.h"
#include "store/settings.h"
#include "store/whole_files.h"
#include "tool/signing_commands.h"
#include "tool/tool_report.h"

namespace vostrel {

namespace {

namespace fs = std::filesystem;

std::string hashFile(const ToolInvocation& invocation) {
    const std::string bytes = readWholeFile(utf8Path(invocation.operands[0]), maxPackageBytes);
    return sha256Hex(bytes) + "\n";
}

std::string checkManifestFile(const ToolInvocation& invocation) {
    const std::string text = readWholeFile(utf8Path(invocation.operands[0]), maxManifestBytes);
    return manifestReport(parseReleaseManifest(text));
}

// The layout of the root the command works on, derived once for the whole command.
InstallPaths rootPaths(const ToolInvocation& invocation) {
    return installPaths(utf8Path(invocation.root));
}

// A fresh, empty installation root in the system's temporary folder. The folder is
// resolved first, so no link along the way makes the install refuse it.
fs::path makeThrowawayRoot() {
    std::error_code error;
    const fs::path temporary = fs::temp_directory_path(error);
    const fs::path resolved = error ? fs::path() : fs::canonical(temporary, error);
    if (error) {
        failFileAction(FileAction::Read, temporary, error);
    }
    const std::string name = "vostrel-tool-" + uniqueToken();
    platform::FolderHandle folder;
    error = platform::openFolder(nullptr, resolved, folder);
    if (!error) {
        error = platform::makeFolderIn(folder, name);
        platform::closeFolder(folder);
    }
    if (error) {
        failFileAction(FileAction::CreateFolder, resolved / name, error);
    }
    return resolved / name;
}

// Installs the package exactly as the launcher would, into a throwaway root that
// is removed again whether the install succeeded or not.
std::string tryPackage(const ToolInvocation& invocation, JobProgress* progress) {
    const fs::path package = utf8Path(invocation.operands[0]);
    TemporaryPath root(makeThrowawayRoot());
    const InstalledRelease release = installPackage(
        installPaths(root.path()), package, invocation.sha256, invocation.version, progress);
    root.removeNow();
    return release.version + "\n";
}

std::string installFile(const ToolInvocation& invocation, JobProgress* progress) {
    return installReport(installPackage(rootPaths(invocation), utf8Path(invocation.operands[0]),
                                        invocation.sha256, invocation.version, progress));
}

// The manifest of the release source stored for the root, fetched as the
// launcher's update check does.
ReleaseManifest fetchStoredSourceManifest(const InstallPaths& paths, JobProgress* progress) {
    return fetchReleaseManifest(paths, loadSettings(paths).source, progress);
}

std::string checkSource(const ToolInvocation& invocation, JobProgress* progress) {
    return manifestReport(fetchStoredSourceManifest(rootPaths(invocation), progress));
}

std::string downloadRelease(const ToolInvocation& invocation, JobProgress* progress) {
    const InstallPaths paths = rootPaths(invocation);
    const std::string& version = invocation.operands[0];
    const ReleaseManifest manifest = fetchStoredSourceManifest(paths, progress);
    // Versions are texts: the release is found by byte equality, like every version
    // comparison of the launcher.
    for (const ReleaseEntry& entry : manifest.releases) {
        if (entry.version == version) {
            return installReport(downloadAndInstallRelease(paths, entry, progress));
        }
    }
    throw LauncherError("Version " + version + " is not in the release manifest.");
}

// Stores another release source. The address is checked here, so that the tool
// names what is wrong with it rather than the settings it would have gone into.
void useSource(const ToolInvocation& invocation) {
    const std::string& source = invocation.operands[0];
    if (!isSourceAddress(source)) {
        throw LauncherError(httpsAddressSentence);
    }
    changeSource(rootPaths(invocation), source);
}

std::string showStatus(const ToolInvocation& invocation) {
    const InstallPaths paths = rootPaths(invocation);
    const LauncherSettings settings = loadSettings(paths);
    const std::vector<InstalledRelease> installed = scanInstallations(paths);
    std::string current;
    try {
        current = currentReport(currentInstallation(paths));
    } catch (const LauncherError& error) {
        current = currentNoneReport(error.what());
    }
    return settingsReport(settings) + current + installedReport(installed);
}

} // namespace

std::string runToolCommand(const ToolInvocation& invocation, JobProgress* progress) {
    switch (invocation.command) {
    case ToolCommand::Sha256:
        return hashFile(invocation);
    case ToolCommand::Manifest:
        return checkManifestFile(invocation);
    case ToolCommand::Package:
        return tryPackage(invocation, progress);
    case ToolCommand::Install:
        return installFile(invocation, progress);
    case ToolCommand::Check:
        return checkSource(invocation, progress);
    case ToolCommand::Download:
        return downloadRelease(invocation, progress);
    case ToolCommand::Status:
        return showStatus(invocation);
    case ToolCommand::Select:
        selectVersion(rootPaths(invocation), utf8Path(invocation.operands[0]));
        return "";
    case ToolCommand::Rollback:
        rollBack(rootPaths(invocation));
        return "";
    case ToolCommand::Source:
        useSource(invocation);
        return "";
    case ToolCommand::Keygen:
        return makeReleaseKeys(invocation);
    case ToolCommand::Sign:
        return signReleaseList(invocation, progress);
    case ToolCommand::Verify:
        return verifyReleaseList(invocation);
    case ToolCommand::Trust:
        return showTrustRecord(invocation);
    }
    return "";
}

} // namespace vostrel
