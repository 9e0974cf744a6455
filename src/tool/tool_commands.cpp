#include "tool/tool_commands.h"

#include "package/sha256.h"
#include "platform/launcher_error.h"
#include "source/manifest.h"
#include "store/file_helpers.h"
#include "store/installations.h"
#include "store/selection.h"
#include "store/settings.h"
#include "tool/tool_report.h"

namespace vostrel {

namespace {

// The largest file `sha256` reads: the launcher's package limit, so a file it
// hashes is one the launcher would also read.
constexpr std::uintmax_t hashedFileLimit = 268'435'456;

std::string hashFile(const ToolInvocation& invocation) {
    const std::string bytes = readWholeFile(utf8Path(invocation.operands[0]), hashedFileLimit);
    return sha256Hex(bytes) + "\n";
}

std::string checkManifestFile(const ToolInvocation& invocation) {
    const std::string text = readWholeFile(utf8Path(invocation.operands[0]), maxManifestBytes);
    return manifestReport(parseReleaseManifest(text));
}

std::string showStatus(const ToolInvocation& invocation) {
    const std::filesystem::path root = utf8Path(invocation.root);
    const LauncherSettings settings = loadSettings(root);
    const std::vector<InstalledRelease> installed = scanInstallations(root);
    std::string current;
    try {
        current = currentReport(currentInstallation(root));
    } catch (const LauncherError& error) {
        current = currentNoneReport(error.what());
    }
    return settingsReport(settings) + current + installedReport(installed);
}

} // namespace

std::string runToolCommand(const ToolInvocation& invocation) {
    switch (invocation.command) {
    case ToolCommand::Sha256:
        return hashFile(invocation);
    case ToolCommand::Manifest:
        return checkManifestFile(invocation);
    case ToolCommand::Status:
        return showStatus(invocation);
    case ToolCommand::Select:
        selectVersion(utf8Path(invocation.root), utf8Path(invocation.operands[0]));
        return "";
    case ToolCommand::Rollback:
        rollBack(utf8Path(invocation.root));
        return "";
    case ToolCommand::Source:
        changeSource(utf8Path(invocation.root), invocation.operands[0]);
        return "";
    }
    return "";
}

} // namespace vostrel
