#include "store/install_paths.h"

namespace vostrel {

namespace fs = std::filesystem;

InstallPaths installPaths(const fs::path& root) {
    InstallPaths paths;
    paths.root = root;
    paths.launcherData = root / "launcher-data";
    paths.settingsFile = paths.launcherData / "settings.txt";
    paths.updateLock = paths.launcherData / "update.lock";
    paths.releases = paths.launcherData / "releases";
    paths.trustRecord = paths.launcherData / "trust.txt";
    return paths;
}

fs::path pendingCopyPath(const fs::path& file, const std::string& token) {
    fs::path temporary = file;
    temporary += pendingMarker + token;
    return temporary;
}

fs::path manifestDownloadPath(const InstallPaths& paths, const std::string& token) {
    return paths.launcherData / (manifestDownloadPrefix + token + ".json");
}

fs::path packageDownloadPath(const InstallPaths& paths, const std::string& token) {
    return paths.launcherData / (packageDownloadPrefix + token + ".package");
}

fs::path stagingDirectoryPath(const InstallPaths& paths, const std::string& token) {
    return paths.launcherData / (stagingPrefix + token);
}

fs::path partialDownloadPath(const fs::path& destination, const std::string& token) {
    fs::path partial = destination;
    partial += ".part-" + token;
    return partial;
}

fs::path gameExecutablePath(const fs::path& installation) {
    return installation / gameExecutableName;
}

fs::path versionFilePath(const fs::path& installation) {
    return installation / versionFileName;
}

} // namespace vostrel
