/*
 * Checks the names and places of the launcher's files by building them from a made-up root and
 * comparing whole paths. Some helpers take the result of another, such as the headers of a partial
 * download or the package copy beside a staging folder, so a change to one name can show up in
 * several checks.
 */
#include "store/install_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

TEST(InstallPaths, LaysOutEverythingBelowLauncherData) {
    const auto paths = vostrel::installPaths("/games/vostrel");
    EXPECT_EQ(paths.root, fs::path("/games/vostrel"));
    EXPECT_EQ(paths.launcherData, fs::path("/games/vostrel/launcher-data"));
    EXPECT_EQ(paths.settingsFile, fs::path("/games/vostrel/launcher-data/settings.txt"));
    EXPECT_EQ(paths.updateLock, fs::path("/games/vostrel/launcher-data/update.lock"));
    EXPECT_EQ(paths.releases, fs::path("/games/vostrel/launcher-data/releases"));
    EXPECT_EQ(paths.trustRecord, fs::path("/games/vostrel/launcher-data/trust.txt"));
    // The suffix goes behind the full name, extension included, so the copy stays in the folder of
    // the file it belongs to.
    EXPECT_EQ(vostrel::pendingCopyPath(paths.settingsFile, "12-34"),
              fs::path("/games/vostrel/launcher-data/settings.txt.pending-12-34"));
    EXPECT_EQ(vostrel::manifestDownloadPath(paths, "12-34"),
              fs::path("/games/vostrel/launcher-data/manifest-12-34.json"));
    EXPECT_EQ(vostrel::packageDownloadPath(paths, "12-34"),
              fs::path("/games/vostrel/launcher-data/download-12-34.package"));
    EXPECT_EQ(vostrel::stagingDirectoryPath(paths, "12-34"),
              fs::path("/games/vostrel/launcher-data/stage-12-34"));
    EXPECT_EQ(vostrel::partialDownloadPath("/x/manifest-1.json", "5-6"),
              fs::path("/x/manifest-1.json.part-5-6"));
    // Takes the partial path and not the final one, so the token is already part of the name.
    EXPECT_EQ(vostrel::partialHeadersPath("/x/manifest-1.json.part-5-6"),
              fs::path("/x/manifest-1.json.part-5-6.headers"));
    EXPECT_EQ(vostrel::discardedFolderPath(paths, "12-34"),
              fs::path("/games/vostrel/launcher-data/discarded-12-34"));
    // The copy's folder is a sibling of stage-12-34 and not inside it; "-package" is added to the
    // staging name.
    EXPECT_EQ(vostrel::packageCopyPath(
                  vostrel::packageCopyFolderPath(vostrel::stagingDirectoryPath(paths, "12-34"))),
              fs::path("/games/vostrel/launcher-data/stage-12-34-package/package"));
    EXPECT_EQ(vostrel::releaseFolderPath(paths, "1.2.0", "12-34"),
              fs::path("/games/vostrel/launcher-data/releases/1.2.0-12-34"));
    // The key is put into lower case, so "AB12" and "ab12" share the same three files.
    const vostrel::KeptDownloadPaths kept = vostrel::keptDownloadPaths(paths, "AB12");
    EXPECT_EQ(kept.bytes, fs::path("/games/vostrel/launcher-data/resume-ab12.package"));
    EXPECT_EQ(kept.record, fs::path("/games/vostrel/launcher-data/resume-ab12.txt"));
    EXPECT_EQ(kept.lock, fs::path("/games/vostrel/launcher-data/resume-ab12.lock"));
    // Built from the kept set, whose key is already lowered, with the token of one attempt at the
    // end.
    EXPECT_EQ(vostrel::keptHeadersPath(kept, "12-34"),
              fs::path("/games/vostrel/launcher-data/resume-ab12.headers.pending-12-34"));
    EXPECT_EQ(vostrel::gameExecutablePath("/a/b"), fs::path("/a/b/vostrel.exe"));
    EXPECT_EQ(vostrel::versionFilePath("/a/b"), fs::path("/a/b/VERSION.txt"));
    EXPECT_STREQ(vostrel::gameExecutableName, "vostrel.exe");
}
