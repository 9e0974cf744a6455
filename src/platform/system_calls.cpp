#include "platform/system_calls.h"

#include <atomic>

namespace vostrel::platform {

namespace fs = std::filesystem;

namespace {

SystemCalls makeSystemCalls() {
    SystemCalls calls{};
    calls.makeFolders = os::makeFolders;
    calls.removeFile = os::removeFile;
    calls.removeTree = os::removeTree;
    calls.pathStatus = os::pathStatus;
    calls.fileSize = os::fileSize;
    calls.listFolder = os::listFolder;
    calls.lastWriteTime = os::lastWriteTime;
    calls.openFolder = os::openFolder;
    calls.makeFolderIn = os::makeFolderIn;
    calls.renamePath = os::renamePath;
    calls.createNewFile = os::createNewFile;
    calls.createNewFileIn = os::createNewFileIn;
    calls.createPrivateFile = os::createPrivateFile;
    calls.appendToNewFile = os::appendToNewFile;
    calls.flushNewFile = os::flushNewFile;
    calls.closeNewFile = os::closeNewFile;
    calls.flushFileSystemOf = os::flushFileSystemOf;
    calls.flushToDisk = os::flushToDisk;
    calls.openForReading = os::openForReading;
    calls.readFileAt = os::readFileAt;
    calls.describeOpenFile = os::describeOpenFile;
    calls.openExclusiveFile = os::openExclusiveFile;
    calls.freeDiskBytes = os::freeDiskBytes;
    calls.startProcess = os::startProcess;
    calls.startChildProcess = os::startChildProcess;
    return calls;
}

std::atomic<const SystemCalls*> replacement{nullptr};

const SystemCalls& inUse() {
    const SystemCalls* table = replacement.load();
    return table != nullptr ? *table : systemCalls();
}

} // namespace

const SystemCalls& systemCalls() {
    static const SystemCalls calls = makeSystemCalls();
    return calls;
}

void replaceSystemCalls(const SystemCalls* table) {
    replacement.store(table);
}

// --- the services, each through the table in use ----------------------------------

std::error_code makeFolders(const fs::path& folder) {
    return inUse().makeFolders(folder);
}

std::error_code openFolder(const FolderHandle* parent, const fs::path& name, FolderHandle& opened) {
    return inUse().openFolder(parent, name, opened);
}

std::error_code makeFolderIn(const FolderHandle& parent, const fs::path& name) {
    return inUse().makeFolderIn(parent, name);
}

std::error_code renamePath(const fs::path& from, const fs::path& to) {
    return inUse().renamePath(from, to);
}

std::error_code removeFile(const fs::path& path) {
    return inUse().removeFile(path);
}

std::error_code removeTree(const fs::path& path) {
    return inUse().removeTree(path);
}

fs::file_status pathStatus(const fs::path& path, std::error_code& error) {
    return inUse().pathStatus(path, error);
}

std::uintmax_t fileSize(const fs::path& path, std::error_code& error) {
    return inUse().fileSize(path, error);
}

std::error_code listFolder(const fs::path& folder, std::vector<FolderEntry>& entries) {
    return inUse().listFolder(folder, entries);
}

std::error_code lastWriteTime(const fs::path& path, std::int64_t& unixSeconds) {
    return inUse().lastWriteTime(path, unixSeconds);
}

std::error_code createNewFile(const fs::path& path, NewFile& file) {
    return inUse().createNewFile(path, file);
}

std::error_code createNewFileIn(const FolderHandle& parent, const fs::path& name, NewFile& file) {
    return inUse().createNewFileIn(parent, name, file);
}

std::error_code createPrivateFile(const fs::path& path, NewFile& file) {
    return inUse().createPrivateFile(path, file);
}

std::error_code appendToNewFile(NewFile& file, std::string_view bytes) {
    return inUse().appendToNewFile(file, bytes);
}

std::error_code flushNewFile(NewFile& file) {
    return inUse().flushNewFile(file);
}

std::error_code closeNewFile(NewFile& file) {
    return inUse().closeNewFile(file);
}

std::error_code flushFileSystemOf(const fs::path& folder) {
    return inUse().flushFileSystemOf(folder);
}

std::error_code flushToDisk(const fs::path& path) {
    return inUse().flushToDisk(path);
}

std::error_code openForReading(const fs::path& path, FileToRead& file) {
    return inUse().openForReading(path, file);
}

std::error_code readFileAt(FileToRead& file, std::uint64_t offset, char* into, std::size_t length,
                           std::size_t& got) {
    return inUse().readFileAt(file, offset, into, length, got);
}

std::error_code describeOpenFile(const FileToRead& file, fs::file_type& type, std::uint64_t& size) {
    return inUse().describeOpenFile(file, type, size);
}

std::optional<ExclusiveFile> openExclusiveFile(const fs::path& path) {
    return inUse().openExclusiveFile(path);
}

std::optional<std::uint64_t> freeDiskBytes(const fs::path& path) {
    return inUse().freeDiskBytes(path);
}

ProcessOutcome startProcess(const std::vector<std::string>& arguments,
                            const fs::path& workingDirectory, Wait wait) {
    return inUse().startProcess(arguments, workingDirectory, wait);
}

std::optional<ChildProcess> startChildProcess(const std::vector<std::string>& arguments,
                                              const fs::path& workingDirectory) {
    return inUse().startChildProcess(arguments, workingDirectory);
}

} // namespace vostrel::platform
