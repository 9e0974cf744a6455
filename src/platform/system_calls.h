#pragma once

// The table behind the file and process services of platform.h. Every one of those
// services calls the field of the same name in the table in use, which is the
// system's own unless a test put another in its place: a test can then fail any
// call with the error of its choice, or record which calls were made in which
// order, while the launcher's code runs unchanged.

#include "platform/platform.h"

namespace vostrel::platform {

// Every service of the table, named once, in the order of platform.h:
// X(name, result, (parameters), (arguments)). Every service answers in one way: it
// returns a std::error_code (empty when it succeeded) and gives whatever it found
// or made through the parameters it takes by reference, so a failure is always
// just the error, whatever the service. The table's fields, the system's own
// services behind them, the public functions that call the table in use and the
// tests' recording table are all made from this list, so a service added here is
// at once in reach of every test that fails or records calls.
#define VOSTREL_SYSTEM_CALLS(X)                                                                    \
    /* Folders, names and types */                                                                 \
    X(makeFolders, std::error_code, (const std::filesystem::path& folder), (folder))               \
    X(openFolder, std::error_code,                                                                 \
      (const FolderHandle* parent, const std::filesystem::path& name, FolderHandle& opened),       \
      (parent, name, opened))                                                                      \
    X(makeFolderIn, std::error_code,                                                               \
      (const FolderHandle& parent, const std::filesystem::path& name), (parent, name))             \
    X(renamePath, std::error_code,                                                                 \
      (const std::filesystem::path& from, const std::filesystem::path& to), (from, to))            \
    X(removeFile, std::error_code, (const std::filesystem::path& path), (path))                    \
    X(removeTree, std::error_code, (const std::filesystem::path& path), (path))                    \
    X(pathStatus, std::error_code,                                                                 \
      (const std::filesystem::path& path, std::filesystem::file_status& status), (path, status))   \
    X(fileSize, std::error_code, (const std::filesystem::path& path, std::uintmax_t& size),        \
      (path, size))                                                                                \
    X(listFolder, std::error_code,                                                                 \
      (const std::filesystem::path& folder, std::vector<FolderEntry>& entries), (folder, entries)) \
    X(lastWriteTime, std::error_code,                                                              \
      (const std::filesystem::path& path, std::int64_t& unixSeconds), (path, unixSeconds))         \
    X(isSameFile, std::error_code,                                                                 \
      (const std::filesystem::path& a, const std::filesystem::path& b, bool& same), (a, b, same))  \
    X(linkCount, std::error_code, (const std::filesystem::path& path, std::uint64_t& count),       \
      (path, count))                                                                               \
    /* Writing */                                                                                  \
    X(createNewFile, std::error_code, (const std::filesystem::path& path, NewFile& file),          \
      (path, file))                                                                                \
    X(createNewFileIn, std::error_code,                                                            \
      (const FolderHandle& parent, const std::filesystem::path& name, NewFile& file),              \
      (parent, name, file))                                                                        \
    X(createPrivateFile, std::error_code, (const std::filesystem::path& path, NewFile& file),      \
      (path, file))                                                                                \
    X(appendToNewFile, std::error_code, (NewFile & file, std::string_view bytes), (file, bytes))   \
    X(flushNewFile, std::error_code, (NewFile & file), (file))                                     \
    X(startWriteback, std::error_code, (NewFile & file), (file))                                   \
    X(closeNewFile, std::error_code, (NewFile & file), (file))                                     \
    X(flushFileSystemOf, std::error_code, (const std::filesystem::path& folder), (folder))         \
    X(flushToDisk, std::error_code, (const std::filesystem::path& path), (path))                   \
    /* Reading */                                                                                  \
    X(openForReading, std::error_code, (const std::filesystem::path& path, FileToRead& file),      \
      (path, file))                                                                                \
    X(readFileAt, std::error_code,                                                                 \
      (FileToRead & file, std::uint64_t offset, char* into, std::size_t length, std::size_t& got), \
      (file, offset, into, length, got))                                                           \
    X(describeOpenFile, std::error_code,                                                           \
      (const FileToRead& file, std::filesystem::file_type& type, std::uint64_t& size),             \
      (file, type, size))                                                                          \
    /* Locks, volumes, processes */                                                                \
    X(openExclusiveFile, std::error_code,                                                          \
      (const std::filesystem::path& path, ExclusiveFile& opened), (path, opened))                  \
    X(freeDiskBytes, std::error_code, (const std::filesystem::path& path, std::uint64_t& bytes),   \
      (path, bytes))                                                                               \
    X(startProcess, std::error_code,                                                               \
      (const std::vector<std::string>& arguments, const std::filesystem::path& workingDirectory,   \
       Wait wait, std::uint32_t& exitStatus),                                                      \
      (arguments, workingDirectory, wait, exitStatus))                                             \
    X(startChildProcess, std::error_code,                                                          \
      (const std::vector<std::string>& arguments, const std::filesystem::path& workingDirectory,   \
       ChildProcess& started),                                                                     \
      (arguments, workingDirectory, started))

struct SystemCalls {
#define VOSTREL_FIELD(name, Result, parameters, arguments) Result(*name) parameters;
    VOSTREL_SYSTEM_CALLS(VOSTREL_FIELD)
#undef VOSTREL_FIELD
};

// The system's own table.
const SystemCalls& systemCalls();

// Puts `table` in use for every thread until the next call; nullptr puts the
// system's own back. The table must outlive its use.
void replaceSystemCalls(const SystemCalls* table);

// The table the services call now.
const SystemCalls& systemCallsInUse();

// The system's own services behind the fields, each defined in src/platform/posix
// or src/platform/win32.
namespace os {
#define VOSTREL_OWN_SERVICE(name, Result, parameters, arguments) Result name parameters;
VOSTREL_SYSTEM_CALLS(VOSTREL_OWN_SERVICE)
#undef VOSTREL_OWN_SERVICE
} // namespace os

} // namespace vostrel::platform
