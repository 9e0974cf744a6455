#pragma once

// The launcher's only seam to the operating system. Everything outside
// src/platform is portable C++; each service here has one implementation per
// system (src/platform/posix now, src/platform/win32 for Windows). The file and
// process services go through the table of system_calls.h, which tests may
// replace to fail or record any of them; each of those returns a std::error_code
// (empty on success) and gives its results through the parameters it takes by
// reference.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace vostrel::platform {

// --- files -----------------------------------------------------------------------

// Full path of the running executable, or nothing when the system cannot say
// (or the answer does not fit the 32768-unit buffer on Windows).
std::optional<std::filesystem::path> executablePath();

// True when the system marks the path as a reparse point (junctions, mount points
// and the like that the link test does not report). Never throws; always false on
// systems without such a notion.
bool isReparsePoint(const std::filesystem::path& path);

// Makes the folder and any missing parents; an existing folder is fine.
std::error_code makeFolders(const std::filesystem::path& folder);

// Renames `from` to `to` on the same volume. An existing file at `to` is replaced
// (on Windows with the move written through to the disk before the call returns).
std::error_code renamePath(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes one file or empty folder; a path that is already gone is fine.
std::error_code removeFile(const std::filesystem::path& path);

// Removes one file or a folder with everything below it; gone already is fine.
// Links inside are removed, never followed.
std::error_code removeTree(const std::filesystem::path& path);

// The type of what the path names, links not followed (a link answers symlink);
// file_type::not_found without an error when nothing is there, file_type::none
// with the error when the system cannot say.
std::error_code pathStatus(const std::filesystem::path& path, std::filesystem::file_status& status);

// The size in bytes of the file the path names.
std::error_code fileSize(const std::filesystem::path& path, std::uintmax_t& size);

// One name inside a folder and what it names, links not followed (a link, and on
// Windows every reparse point, answers symlink).
struct FolderEntry {
    std::filesystem::path name;
    std::filesystem::file_type type = std::filesystem::file_type::unknown;
};

// The names inside `folder`, without "." and "..", in no particular order.
std::error_code listFolder(const std::filesystem::path& folder, std::vector<FolderEntry>& entries);

// When the file or folder the path names (a link itself, never what it leads to)
// was last written, in Unix time, to compare with unixTimeSeconds().
std::error_code lastWriteTime(const std::filesystem::path& path, std::int64_t& unixSeconds);

// Whether the two paths name the same file, however each is spelled (relative,
// through "..", in another letter case on Windows); both must exist.
std::error_code isSameFile(const std::filesystem::path& a, const std::filesystem::path& b,
                           bool& same);

// How many names the file the path names has (a link itself, never what it leads
// to): more than one when another name elsewhere is a hard link to the same file,
// which a write through this name would change too.
std::error_code linkCount(const std::filesystem::path& path, std::uint64_t& count);

// A file this program has just created and is writing; handle -1 when none is open.
struct NewFile {
    std::intptr_t handle = -1;
};

// A folder opened so that folders and files can be made inside it by name without
// any link on the way being followed: POSIX keeps a descriptor opened with
// O_DIRECTORY | O_NOFOLLOW, so a folder swapped for a link afterwards changes
// nothing; Windows keeps the path, whose folders the caller has made or checked.
struct FolderHandle {
    std::intptr_t handle = -1;
    std::filesystem::path path;
};

// Opens the folder `name` inside `parent`, or the absolute path `name` when parent
// is null. too_many_symbolic_link_levels for a link in its place (on Windows, any
// reparse point), not_a_directory for anything else that is no folder.
std::error_code openFolder(const FolderHandle* parent, const std::filesystem::path& name,
                           FolderHandle& opened);

// Makes the folder `name` inside `parent`; file_exists when anything of that name is
// already there.
std::error_code makeFolderIn(const FolderHandle& parent, const std::filesystem::path& name);

// createNewFile for the file `name` inside `parent`.
std::error_code createNewFileIn(const FolderHandle& parent, const std::filesystem::path& name,
                                NewFile& file);

void closeFolder(FolderHandle& folder) noexcept;

// Creates the file for writing, never opening what is already there and never
// following a link in its place (POSIX: O_EXCL and O_NOFOLLOW; Windows: CREATE_NEW).
// file_exists when anything of that name is already there.
std::error_code createNewFile(const std::filesystem::path& path, NewFile& file);

// createNewFile for a file only its owner may read (a secret key): POSIX creates it
// with mode 0600; on Windows it takes its folder's access, as every new file does.
std::error_code createPrivateFile(const std::filesystem::path& path, NewFile& file);

// Writes all bytes at the end of what was written so far.
std::error_code appendToNewFile(NewFile& file, std::string_view bytes);

// Writes the file's data to the disk.
std::error_code flushNewFile(NewFile& file);

// Starts writing the file's data to the disk and returns without waiting for it
// (Linux: sync_file_range with SYNC_FILE_RANGE_WRITE), so that a flush of the
// whole file system later finds little left to write. A system that cannot start
// a file's writeback by itself answers function_not_supported.
std::error_code startWriteback(NewFile& file);

// Closes the file (nothing when none is open); the error of the close, which may
// be the first to report a failed write.
std::error_code closeNewFile(NewFile& file);

// A file opened for reading; handle -1 when none is open.
struct FileToRead {
    std::intptr_t handle = -1;
};

// Opens an existing file for reading; others may read and write it meanwhile. A
// link in the last place is not followed (POSIX: O_NOFOLLOW answers
// too_many_symbolic_link_levels; Windows opens the reparse point itself), and the
// open never waits for a writer (POSIX: O_NONBLOCK, so a FIFO opens at once and
// shows what it is through describeOpenFile).
std::error_code openForReading(const std::filesystem::path& path, FileToRead& file);

// What an open file is: its type (regular, directory, symlink for a reparse point,
// or another) and, for a regular file, its size, asked of the open handle rather
// than of a path another program may have changed since.
std::error_code describeOpenFile(const FileToRead& file, std::filesystem::file_type& type,
                                 std::uint64_t& size);

// Reads up to `length` bytes at `offset` into `into`; `got` is how many came, 0 at
// the end of the file.
std::error_code readFileAt(FileToRead& file, std::uint64_t offset, char* into, std::size_t length,
                           std::size_t& got);

void closeFileToRead(FileToRead& file) noexcept;

// Whether flushFileSystemOf flushes a whole file system here (Linux). Elsewhere
// files are flushed one by one, best each as soon as it is written.
#ifdef __linux__
inline constexpr bool flushesWholeFileSystems = true;
#else
inline constexpr bool flushesWholeFileSystems = false;
#endif

// Writes to the disk everything written so far on the file system that holds
// `folder`, file data and folder entries alike, in one call (Linux: syncfs). It
// also waits for what other programs wrote there. A system without such a call
// answers function_not_supported; the caller then flushes file by file.
std::error_code flushFileSystemOf(const std::filesystem::path& folder);

// Writes one file's data, or one folder's entries, to the disk. Windows keeps
// folder entries in the file system's journal, so a folder needs nothing there.
std::error_code flushToDisk(const std::filesystem::path& path);

// An exclusively opened file. Closing it (destruction) ends the exclusion; the
// file itself stays on disk.
class ExclusiveFile {
public:
    ExclusiveFile() = default;
    explicit ExclusiveFile(std::intptr_t handle) : handle_(handle) {}
    ExclusiveFile(ExclusiveFile&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }
    ExclusiveFile& operator=(ExclusiveFile&& other) noexcept;
    ExclusiveFile(const ExclusiveFile&) = delete;
    ExclusiveFile& operator=(const ExclusiveFile&) = delete;
    ~ExclusiveFile();

    bool isOpen() const { return handle_ != -1; }

private:
    std::intptr_t handle_ = -1;
};

// Closes the system handle an ExclusiveFile holds (a descriptor on POSIX, a HANDLE
// on Windows); the one part of its life that differs between the systems.
void closeExclusiveHandle(std::intptr_t handle) noexcept;

// Opens (creating when missing) a file that nobody else may open while it is held,
// including a second open from this very process and thread, into `opened`.
// resource_unavailable_try_again when the file is held elsewhere; the system's
// error when it cannot be opened for any other reason. Links at the last component
// are not followed (too_many_symbolic_link_levels; on Windows, for any reparse
// point).
std::error_code openExclusiveFile(const std::filesystem::path& path, ExclusiveFile& opened);

// --- processes -------------------------------------------------------------------

// Whether starting a program also waits for its end.
enum class Wait {
    ForExit, // return after the program ended, with its exit status
    No,      // return at once; the program's end is never observed
};

// Starts arguments[0] (a full path) with the given arguments (UTF-8), the
// launcher's environment, no inherited handles and `workingDirectory` as its
// current directory (empty: the launcher's); the error when it could not be
// started. Waiting for the exit gives its status in `exitStatus` (0 when not
// waited for); a program not waited for is never left behind as a zombie either. A
// program not waited for (the game) is on its own: it keeps running when the
// launcher ends, and on POSIX it gets a session of its own, so the interrupt or
// hang-up of the terminal the launcher was started from does not reach it.
std::error_code startProcess(const std::vector<std::string>& arguments,
                             const std::filesystem::path& workingDirectory, Wait wait,
                             std::uint32_t& exitStatus);

// A started program that its starter watches and may end before it finishes (a
// transfer the player stopped). Dropping a handle whose program still runs ends the
// program, so no helper outlives the work it was started for.
class ChildProcess {
public:
    ChildProcess() = default;
    explicit ChildProcess(std::intptr_t handle) : handle_(handle) {}
    ChildProcess(ChildProcess&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    bool isRunning() const { return handle_ != -1; }
    std::intptr_t handle() const { return handle_; }
    // Called once the program has ended and been collected.
    void release() { handle_ = -1; }

private:
    std::intptr_t handle_ = -1; // a process id on POSIX, a process HANDLE on Windows
};

// Starts a program like startProcess with Wait::ForExit (hidden, no window), but
// returns at once with it in `started`; the error when it could not be started.
// The program is tied to this process: whenever this process ends, even killed
// outright, the system ends the program too (Linux: the parent-death signal;
// Windows: a job object that kills its processes when its last handle closes), so
// a transfer never goes on writing for a launcher that is gone. On Linux the tie
// is to the thread that starts the program, so that thread must live as long as
// the program does (the one that watches it and waits for its end).
std::error_code startChildProcess(const std::vector<std::string>& arguments,
                                  const std::filesystem::path& workingDirectory,
                                  ChildProcess& started);

// Waits at most `milliseconds` for the program to end. Its exit status once it has
// (the handle is then released), nothing while it still runs.
std::optional<std::uint32_t> waitForChild(ChildProcess& child, std::uint32_t milliseconds);

// Ends the program and waits until it is gone: TerminateProcess on Windows; on POSIX
// SIGTERM, then SIGKILL when it has not ended within a second.
void endChild(ChildProcess& child) noexcept;

// Where the system's own curl lives, or nothing when the system directory cannot
// be determined.
std::optional<std::filesystem::path> systemCurlPath();

// Hands an address to the desktop's web browser without waiting. False when that
// could not be started.
bool openInBrowser(const std::string& address);

// --- volumes ---------------------------------------------------------------------

// Bytes this process may still write on the volume that holds `path` (an existing
// folder), in `bytes`; the error when the system cannot say.
std::error_code freeDiskBytes(const std::filesystem::path& path, std::uint64_t& bytes);

// --- process-wide ----------------------------------------------------------------

// The command-line arguments after the program name, as UTF-8 text.
std::vector<std::string> commandLineArguments(int argc, char** argv);

// From now on, a request to end the process stores true in `flag` instead of
// ending it, so the work in hand can stop and clean up after itself: on POSIX
// SIGINT (Ctrl-C), SIGTERM (kill, a CI time-out, a system shutting down) and SIGHUP
// (a closed terminal); on Windows the console's Ctrl-C, Ctrl-Break, close, log-off
// and shutdown events. For the last three Windows ends the process once the
// handler returns, so the handler waits there (the system allows about five
// seconds) while the process finishes its clean-up and exits by itself.
void requestStopOnEndSignals(std::atomic<bool>& flag);

// Reads up to `length` bytes of standard input into `into`; `got` is how many came,
// 0 at its end (the writer closed it, or there is none). A writer that neither
// writes nor closes does not hold the process: while nothing has come, `stop` (the
// flag of requestStopOnEndSignals) is looked at every 50 ms and at once when a
// signal arrives, and a stop answers operation_canceled. The wait never sits in a
// read that a stop cannot end: POSIX reads only once poll() reports input (a
// signal ends poll() however its handler was installed); on Windows a pipe is read
// only once PeekNamedPipe shows bytes (a console event runs on a thread of its own
// and could not end a ReadFile that waits), a console read ends on Ctrl-C by
// itself, and a file or NUL never waits.
std::error_code readStandardInput(char* into, std::size_t length, std::size_t& got,
                                  const std::atomic<bool>& stop);

// True when standard error is a terminal (a console on Windows) rather than a file
// or a pipe.
bool standardErrorIsTerminal();

// The calendar clock: seconds since 1970-01-01 00:00 UTC (Unix time).
std::int64_t unixTimeSeconds();

// Monotonic clock reading in nanoseconds.
std::int64_t monotonicNanoseconds();

// A 32-bit value from the operating system's random source.
std::uint32_t systemRandom32();

} // namespace vostrel::platform
