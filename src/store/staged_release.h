#pragma once

// A new release between its unpacking and its selection. The install writes it
// below a staging folder in launcher-data (staging_folders.h); from there it is
// flushed to the disk, its game folder is found, and it is moved beside the
// releases already present and selected, in the one rename and the one settings
// rewrite that make it visible.

#include "store/install_paths.h"
#include "store/staging_folders.h"

#include <filesystem>
#include <string>

namespace vostrel {

// Writes the staging tree to the disk, so that the rename that makes it visible
// can never show a release of empty files after a power cut, as the folders' flush
// says: where files are flushed one by one, the staging writes have flushed them
// (staging_folders.h) and only the folders are left. The flush runs on a thread of
// its own, waited for with the job's stop request in view (folders.progress may be
// null): one syncfs of a slow disk may take long, and Cancel must still end the
// install with the cancel sentence. A flush left behind by a stop ends by itself.
void flushStagedRelease(const StagingFolders& folders);

// The folder of an unpacked package that holds the game: the staging folder itself
// when the executable lies at its top, else its one and only folder (a link or
// junction is none).
std::filesystem::path findContentRoot(const std::filesystem::path& staging);

// Moves `game` (the staging folder or its one folder) into the releases folder
// under a fresh name made of `version` and a token, so the same version can be
// installed again beside itself, flushes that folder's entries, removes what is
// left of the staging folder and selects the release. Returns its directory,
// absolute and normalised. Under the update lock only.
std::filesystem::path commitStagedRelease(const InstallPaths& paths,
                                          const std::filesystem::path& staging,
                                          const std::filesystem::path& game,
                                          const std::string& version);

} // namespace vostrel
