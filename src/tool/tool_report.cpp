#include "tool/tool_report.h"

#include "store/path_text.h"

namespace vostrel {

namespace {

constexpr char tab[] = "\t";

std::string releaseLine(const ReleaseEntry& entry) {
    return entry.version + tab + entry.notes + tab + entry.windows.url + tab +
           entry.windows.sha256 + tab + entry.linux.url + tab + entry.linux.sha256 + "\n";
}

} // namespace

std::string manifestReport(const ReleaseManifest& manifest) {
    std::string report = "latest " + manifest.latest + "\n";
    for (const ReleaseEntry& entry : manifest.releases) {
        report += releaseLine(entry);
    }
    return report;
}

std::string settingsReport(const LauncherSettings& settings) {
    return "source " + settings.source + "\nselected " + settings.selected + "\nprevious " +
           settings.previous + "\n";
}

std::string currentReport(const InstalledRelease& current) {
    return "current " + installReport(current);
}

std::string currentNoneReport(std::string_view sentence) {
    return "current none: " + std::string(sentence) + "\n";
}

std::string installedReport(const std::vector<InstalledRelease>& installed) {
    std::string report;
    for (const InstalledRelease& release : installed) {
        report += "installed " + installReport(release);
    }
    return report;
}

std::string installReport(const InstalledRelease& release) {
    return release.version + tab + pathText(release.directory) + "\n";
}

} // namespace vostrel
