#pragma once

// Writing an unpacked package below its staging folder. The folders this install
// made, or found and checked once, are remembered, so each written path is not
// checked for links prefix by prefix again: the prefixes above the staging folder
// were checked before it was made, and every folder below it is made here. Folders
// and files are made inside folders held open (POSIX: descriptors opened without
// following links), so a folder swapped for a link during the install leads
// nowhere. The file being written is held here too, with how it reaches the disk.

#include "base/job_progress.h"
#include "platform/platform.h"
#include "store/flushes_behind.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace vostrel {

// The folders held open, a few at a time; closed when it goes.
struct OpenFolders {
    // By path, spelled one way (so its text alone tells two apart, which is quicker
    // than comparing paths part by part).
    std::map<std::filesystem::path::string_type, platform::FolderHandle> held;

    OpenFolders() = default;
    OpenFolders(const OpenFolders&) = delete;
    OpenFolders& operator=(const OpenFolders&) = delete;
    ~OpenFolders();
};

// How the files written below a staging folder reach the disk, chosen once for the
// system: the whole file system flushed at the end where it can be (the writeback
// of large files started behind the writing), else each file flushed and closed
// behind the writing on a thread of its own, and only the folders at the end.
enum class StagedFlush { WholeFileSystem, FileByFile };

inline constexpr StagedFlush systemStagedFlush =
    platform::flushesWholeFileSystems ? StagedFlush::WholeFileSystem : StagedFlush::FileByFile;

// The writer of one install's staging folder. Closes the file it holds open, if
// any, when it goes, without flushing it (the install failed or was stopped).
struct StagingFolders {
    std::filesystem::path staging;         // made by this install
    std::set<std::filesystem::path> known; // below it: made or checked by this install
    OpenFolders open;
    // What a write that fails for want of room or of the disk names, in place of
    // the path below the staging folder, which is gone by the time the player reads
    // the sentence (empty: the path).
    std::string shownAs;
    // The folder the last file was created in, as the file's path gave it and as
    // spelled here: the files of one folder mostly come one after another, and
    // then need no more look at their folders.
    std::filesystem::path::string_type lastGivenFolder;
    std::filesystem::path lastFolder;
    StagedFlush flush = systemStagedFlush;
    // The file being written (made by createStagedFile, closed by closeStagedFile)
    // and its path.
    platform::NewFile file;
    std::filesystem::path filePath;
    // Bytes written to the open file since its writeback was last started.
    std::uint64_t notStarted = 0;
    // Files flushed one by one: the files written, flushed and closed behind the
    // writing. The job whose stop request a wait for them, or for the final flush,
    // obeys.
    FlushesBehind flushes;
    const JobProgress* progress = nullptr;

    StagingFolders() = default;
    StagingFolders(const StagingFolders&) = delete;
    StagingFolders& operator=(const StagingFolders&) = delete;
    ~StagingFolders();
};

// Makes the folder and any missing folders between it and the staging folder (it
// lies below that). A folder found already there is accepted once, when it is a
// plain folder; a link is refused with the link sentence, a file in the way with the
// folder sentence that names it.
void makeStagedFolder(StagingFolders& folders, const std::filesystem::path& folder);

// Makes the file's folders and creates the new file, open for writing, as the
// folders' file. False, with nothing created, when something of that name is
// already there.
bool createStagedFile(StagingFolders& folders, const std::filesystem::path& file);

// Writes the next bytes of the file made by createStagedFile, and closes it (nothing
// when no file is open); both fail with "Could not write " + the file (or
// folders.shownAs) + the reason. Where a whole file system is flushed at the end,
// the bytes of a large file start on their way to the disk while it is written and
// when it closes, so that the flush waits for little; tiny files are left to it,
// which writes them together. Where files are flushed one by one, each is flushed
// and closed behind the writing (flushes_behind.h).
void appendStagedFile(StagingFolders& folders, std::string_view bytes);
void closeStagedFile(StagingFolders& folders);

// Waits until every file written is flushed and closed, where files are flushed
// one by one; the first that failed is refused with the sentences above.
void finishStagedFiles(StagingFolders& folders);

} // namespace vostrel
