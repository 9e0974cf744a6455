/*
 * Connects each command word to the function that carries it out, and implements those functions
 * as short sequences of the launcher's own operations. runToolCommand follows the handler pointer
 * of the row the parser chose; the handler turns texts into paths, calls the operation and returns
 * its whole output as one string. A handler that throws therefore returns no partial report.
 * Handlers read operands[0] and their required options without testing them, because the parser
 * has already checked the invocation against the row, so a row's usage and its handler must be
 * changed together.
 */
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

std::string hashFile(const ToolInvocation& invocation, JobProgress*) {
    // The whole file is held in memory while it is hashed; maxPackageBytes is the limit handed to
    // the read.
    const std::string bytes = readWholeFile(utf8Path(invocation.operands[0]), maxPackageBytes);
    return sha256Hex(bytes) + "\n";
}

std::string checkManifestFile(const ToolInvocation& invocation, JobProgress*) {
    const std::string text = readWholeFile(utf8Path(invocation.operands[0]), maxManifestBytes);
    // The report is made from the parsed manifest, not from the raw text, so it shows what the
    // parser understood.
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
    // Both calls share one error code. When the first fails, canonical is not called, since its
    // success would clear the error and hide the failure.
    const fs::path resolved = error ? fs::path() : fs::canonical(temporary, error);
    if (error) {
        failFileAction(FileAction::Read, temporary, error);
    }
    const std::string name = "vostrel-tool-" + uniqueToken();
    platform::FolderHandle folder;
    error = platform::openFolder(nullptr, resolved, folder);
    if (!error) {
        // The new folder is made relative to the open handle of its parent. The handle is closed
        // whether or not this succeeds, and the result of making the folder stays in the error
        // code for the test below.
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
    // The guard takes over the folder as soon as it exists, so an exception from the install still
    // unwinds through its cleanup.
    TemporaryPath root(makeThrowawayRoot());
    const InstalledRelease release = installPackage(
        installPaths(root.path()), package, invocation.sha256, invocation.version, progress);
    // The root goes before the result is returned, so the release's directory no longer names
    // anything useful and only its version is reported.
    root.removeNow();
    return release.version + "\n";
}

std::string installFile(const ToolInvocation& invocation, JobProgress* progress) {
    // An omitted --version arrives here as an empty text. Unlike the throwaway trial, this install
    // stays, so the report includes its directory.
    return installReport(installPackage(rootPaths(invocation), utf8Path(invocation.operands[0]),
                                        invocation.sha256, invocation.version, progress));
}

// The manifest of the release source stored for the root, fetched as the
// launcher's update check does.
ReleaseManifest fetchStoredSourceManifest(const InstallPaths& paths, JobProgress* progress) {
    // The settings are read again on each call, so the fetch uses the address the root holds at
    // that moment.
    return fetchReleaseManifest(paths, loadSettings(paths).source, progress);
}

std::string checkSource(const ToolInvocation& invocation, JobProgress* progress) {
    return manifestReport(fetchStoredSourceManifest(rootPaths(invocation), progress));
}

std::string downloadRelease(const ToolInvocation& invocation, JobProgress* progress) {
    const InstallPaths paths = rootPaths(invocation);
    const std::string& version = invocation.operands[0];
    // The manifest is fetched before the version is looked up, so an unknown version costs one
    // fetch but starts no package download.
    const ReleaseManifest manifest = fetchStoredSourceManifest(paths, progress);
    // Versions are texts: the release is found by byte equality, like every version
    // comparison of the launcher.
    for (const ReleaseEntry& entry : manifest.releases) {
        // The first match ends the search. "1.0" does not match "1.0.0", because the texts differ.
        if (entry.version == version) {
            return installReport(downloadAndInstallRelease(paths, entry, progress));
        }
    }
    // Reached when no entry matched, which includes a manifest without releases.
    throw LauncherError("Version " + version + " is not in the release manifest.");
}

// Stores another release source. The address is checked here, so that the tool
// names what is wrong with it rather than the settings it would have gone into.
std::string useSource(const ToolInvocation& invocation, JobProgress*) {
    const std::string& source = invocation.operands[0];
    // Tested before the root's paths are even derived, so a refused address leaves the stored
    // source as it was.
    if (!isSourceAddress(source)) {
        throw LauncherError(httpsAddressSentence);
    }
    changeSource(rootPaths(invocation), source);
    // An empty text is success with nothing to report; the exit status alone tells the caller.
    return "";
}

std::string selectRelease(const ToolInvocation& invocation, JobProgress*) {
    // The operand is a directory path here, whereas download takes a version text.
    selectVersion(rootPaths(invocation), utf8Path(invocation.operands[0]));
    return "";
}

std::string rollBackRelease(const ToolInvocation& invocation, JobProgress*) {
    rollBack(rootPaths(invocation));
    return "";
}

std::string showStatus(const ToolInvocation& invocation, JobProgress*) {
    const InstallPaths paths = rootPaths(invocation);
    const LauncherSettings settings = loadSettings(paths);
    const std::vector<InstalledRelease> installed = scanInstallations(paths);
    std::string current;
    // Only a LauncherError from finding the current installation becomes a line of the report, so
    // status still works on a root without a usable selection. Loading the settings and scanning
    // stay outside the try, and their failures end the command.
    try {
        current = currentReport(currentInstallation(paths));
    } catch (const LauncherError& error) {
        current = currentNoneReport(error.what());
    }
    // The order is fixed for scripts: the settings, one current line in either case, then the
    // installed releases, if there are any.
    return settingsReport(settings) + current + installedReport(installed);
}

} // namespace

// The rows are built on the first call and never change afterwards. They are returned by reference
// because the parser keeps a pointer to a row in the invocation; a copy would leave that pointer
// dangling. Within a row, word order sets the usage line and which missing option is reported
// first, not the order in which a user must type them. One-of words must stand next to each other
// in pairs.
const std::vector<ToolCommandRow>& toolCommands() {
    static const std::vector<ToolCommandRow> rows = {
        {"sha256",
         {operand("FILE")},
         "SHA-256 of a file (up to the package limit), as 64 lower-case hex digits",
         hashFile},
        {"manifest",
         {operand("FILE")},
         "check a release manifest file; print latest and one line per release",
         checkManifestFile},
        {"package",
         {operand("FILE"), required(sha256Option), optional(versionOption)},
         "install a package into a throwaway root exactly as the launcher would; print its version",
         tryPackage},
        {"install",
         {required(rootOption), operand("FILE"), required(sha256Option), optional(versionOption)},
         "install and select a package file; print version and release directory",
         installFile},
        {"check",
         {required(rootOption)},
         "fetch and check the release manifest of the root's source",
         checkSource},
        {"download",
         {required(rootOption), operand("VERSION")},
         "download, install and select a release of the root's source",
         downloadRelease},
        {"status",
         {required(rootOption)},
         "print source, selection, current installation and installed releases",
         showStatus},
        {"select",
         {required(rootOption), operand("DIR")},
         "select an installed release directory",
         selectRelease},
        {"rollback",
         {required(rootOption)},
         "select the previous selection again",
         rollBackRelease},
        {"source",
         {required(rootOption), operand("URL")},
         "store another release manifest address",
         useSource},
        {"keygen",
         {operand("DIR")},
         "make a release key pair: DIR/vostrel-release.pub and DIR/vostrel-release.key",
         makeReleaseKeys},
        {"sign",
         {operand("MANIFEST"), required(keyOption), oneOf(serialOption), oneOf(afterOption),
          optional(daysOption)},
         "check a release manifest and sign it into MANIFEST.minisig (--key - reads standard "
         "input)",
         signReleaseList},
        {"verify",
         {operand("MANIFEST"), optional(signatureOption), oneOf(keyOption, "RW..."),
          oneOf(officialOption), optional(afterOption)},
         "check a signed release manifest as the launcher would; print key, serial and expiry",
         verifyReleaseList},
        {"trust",
         {required(rootOption)},
         "print the root's record of the last signed release list, or none",
         showTrustRecord},
    };
    return rows;
}

// The command must be set. It stays null when help was asked for, so a caller has to deal with
// ToolArguments::help before coming here. A null progress is passed on unchanged.
std::string runToolCommand(const ToolInvocation& invocation, JobProgress* progress) {
    return invocation.command->run(invocation, progress);
}

} // namespace vostrel
