#pragma once

// The table behind the file and process services of platform.h. Every one of those
// services calls the field of the same name in the table in use, which is the
// system's own unless a test put another in its place: a test can then fail any
// call with the error of its choice, or record which calls were made in which
// order, while the launcher's code runs unchanged.

#include "platform/platform.h"

#include <type_traits>

namespace vostrel::platform {

struct SystemCalls {
    // Folders, names and types
    std::error_code (*makeFolders)(const std::filesystem::path&);
    std::error_code (*openFolder)(const FolderHandle*, const std::filesystem::path&, FolderHandle&);
    std::error_code (*makeFolderIn)(const FolderHandle&, const std::filesystem::path&);
    std::error_code (*renamePath)(const std::filesystem::path&, const std::filesystem::path&);
    std::error_code (*removeFile)(const std::filesystem::path&);
    std::error_code (*removeTree)(const std::filesystem::path&);
    std::filesystem::file_status (*pathStatus)(const std::filesystem::path&, std::error_code&);
    std::uintmax_t (*fileSize)(const std::filesystem::path&, std::error_code&);
    std::error_code (*listFolder)(const std::filesystem::path&, std::vector<FolderEntry>&);
    std::error_code (*lastWriteTime)(const std::filesystem::path&, std::int64_t&);
    // Writing
    std::error_code (*createNewFile)(const std::filesystem::path&, NewFile&);
    std::error_code (*createNewFileIn)(const FolderHandle&, const std::filesystem::path&, NewFile&);
    std::error_code (*createPrivateFile)(const std::filesystem::path&, NewFile&);
    std::error_code (*appendToNewFile)(NewFile&, std::string_view);
    std::error_code (*flushNewFile)(NewFile&);
    std::error_code (*closeNewFile)(NewFile&);
    std::error_code (*flushFileSystemOf)(const std::filesystem::path&);
    std::error_code (*flushToDisk)(const std::filesystem::path&);
    // Reading
    std::error_code (*openForReading)(const std::filesystem::path&, FileToRead&);
    std::error_code (*readFileAt)(FileToRead&, std::uint64_t, char*, std::size_t, std::size_t&);
    std::error_code (*describeOpenFile)(const FileToRead&, std::filesystem::file_type&,
                                        std::uint64_t&);
    // Locks, volumes, processes
    std::optional<ExclusiveFile> (*openExclusiveFile)(const std::filesystem::path&);
    std::optional<std::uint64_t> (*freeDiskBytes)(const std::filesystem::path&);
    ProcessOutcome (*startProcess)(const std::vector<std::string>&, const std::filesystem::path&,
                                   Wait);
    std::optional<ChildProcess> (*startChildProcess)(const std::vector<std::string>&,
                                                     const std::filesystem::path&);
};

// The system's own table.
const SystemCalls& systemCalls();

// Puts `table` in use for every thread until the next call; nullptr puts the
// system's own back. The table must outlive its use.
void replaceSystemCalls(const SystemCalls* table);

// The system's own services behind the fields, each defined in src/platform/posix
// or src/platform/win32 with the field's type.
namespace os {
template <typename Pointer> using Service = std::remove_pointer_t<Pointer>;
Service<decltype(SystemCalls::makeFolders)> makeFolders;
Service<decltype(SystemCalls::removeFile)> removeFile;
Service<decltype(SystemCalls::removeTree)> removeTree;
Service<decltype(SystemCalls::pathStatus)> pathStatus;
Service<decltype(SystemCalls::fileSize)> fileSize;
Service<decltype(SystemCalls::listFolder)> listFolder;
Service<decltype(SystemCalls::lastWriteTime)> lastWriteTime;
Service<decltype(SystemCalls::openFolder)> openFolder;
Service<decltype(SystemCalls::makeFolderIn)> makeFolderIn;
Service<decltype(SystemCalls::renamePath)> renamePath;
Service<decltype(SystemCalls::createNewFile)> createNewFile;
Service<decltype(SystemCalls::createNewFileIn)> createNewFileIn;
Service<decltype(SystemCalls::createPrivateFile)> createPrivateFile;
Service<decltype(SystemCalls::appendToNewFile)> appendToNewFile;
Service<decltype(SystemCalls::flushNewFile)> flushNewFile;
Service<decltype(SystemCalls::closeNewFile)> closeNewFile;
Service<decltype(SystemCalls::flushFileSystemOf)> flushFileSystemOf;
Service<decltype(SystemCalls::flushToDisk)> flushToDisk;
Service<decltype(SystemCalls::openForReading)> openForReading;
Service<decltype(SystemCalls::readFileAt)> readFileAt;
Service<decltype(SystemCalls::describeOpenFile)> describeOpenFile;
Service<decltype(SystemCalls::openExclusiveFile)> openExclusiveFile;
Service<decltype(SystemCalls::freeDiskBytes)> freeDiskBytes;
Service<decltype(SystemCalls::startProcess)> startProcess;
Service<decltype(SystemCalls::startChildProcess)> startChildProcess;
} // namespace os

} // namespace vostrel::platform
