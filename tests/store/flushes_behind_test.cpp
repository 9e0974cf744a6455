/*
 * Hands 150 open files to FlushesBehind, waits for it to finish and checks the recorded platform
 * calls. FailingCalls keeps that record and can make a chosen call fail. One test lets all calls
 * succeed and looks for a flush followed by a close for each path; the other fails the first flush
 * and expects that error and file from finishFlushesBehind, with all files closed.
 */
#include "store/flushes_behind.h"

#include "support/failing_calls.h"
#include "support/host_tools.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using vostrel::FlushesBehind;
using vostrel::test::FailingCalls;
using vostrel::test::findCall;
using vostrel::test::TempDir;
namespace platform = vostrel::platform;

namespace {

// More files than may wait at once, so handing them over also waits for room.
constexpr int fileCount = 150;

// Creates the files, each holding its own name, and leaves them open.
std::vector<platform::NewFile> createFiles(const TempDir& dir, std::vector<fs::path>& paths) {
    std::vector<platform::NewFile> files(fileCount);
    for (int i = 0; i < fileCount; ++i) {
        // Paths are appended, so the caller must pass an empty list for paths[i] to belong to
        // files[i].
        paths.push_back(dir / ("file" + std::to_string(i)));
        EXPECT_FALSE(platform::createNewFile(paths.back(), files[i]));
        EXPECT_FALSE(platform::appendToNewFile(files[i], paths.back().filename().string()));
    }
    return files;
}

} // namespace

TEST(FlushesBehind, FlushesThenClosesEveryFileHandedOver) {
    TempDir dir;
    // Zero makes no call fail, so the double only records.
    FailingCalls recording(0);
    std::vector<fs::path> paths;
    std::vector<platform::NewFile> files = createFiles(dir, paths);
    FlushesBehind flushes;
    for (int i = 0; i < fileCount; ++i) {
        vostrel::flushBehind(flushes, files[i], paths[i], nullptr);
        // The handle is given up at hand-over, before the flush need have happened, so the caller
        // cannot close it a second time.
        EXPECT_EQ(files[i].handle, -1);
    }
    EXPECT_FALSE(vostrel::finishFlushesBehind(flushes, nullptr).error);

    const auto calls = recording.calls();
    for (const fs::path& path : paths) {
        const std::size_t flushed = findCall(calls, "flushNewFile", path);
        ASSERT_NE(flushed, std::string::npos) << path;
        // The search starts at the flush that was found, so a close before it does not count.
        // Calls for other files may lie in between.
        EXPECT_NE(findCall(calls, "closeNewFile", path, flushed), std::string::npos) << path;
        EXPECT_EQ(vostrel::test::readFile(path), path.filename().string());
    }
}

TEST(FlushesBehind, ReportsTheFirstFailedFlushAndStillClosesEveryFile) {
    TempDir dir;
    std::vector<fs::path> paths;
    std::vector<platform::NewFile> files = createFiles(dir, paths);
    // The first call made from here on is the flush of the first file.
    FailingCalls failing(1);
    FlushesBehind flushes;
    for (int i = 0; i < fileCount; ++i) {
        vostrel::flushBehind(flushes, files[i], paths[i], nullptr);
    }
    const vostrel::FlushFailure failure = vostrel::finishFlushesBehind(flushes, nullptr);
    EXPECT_EQ(failure.error, std::errc::io_error);
    EXPECT_EQ(failure.file, paths.front());
    const auto calls = failing.calls();
    ASSERT_FALSE(calls.empty());
    // Confirms that the failed call was a flush, as the file creation came before the double.
    EXPECT_EQ(calls.front().service, "flushNewFile");
    int closed = 0;
    for (const auto& call : calls) {
        // A false answer means success, so failed closes are not counted.
        closed += call.service == "closeNewFile" && !call.answer ? 1 : 0;
    }
    EXPECT_EQ(closed, fileCount);
}
