// How progress reads: the parts of the figures for each phase, the time left in
// seconds, minutes and hours, the rate measured from readings, and a reading taken
// while the worker is changing the figures.

#include "base/job_progress.h"
#include "base/progress_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace vostrel;

namespace {

// 1048576 bytes. The figures count in the same unit, so 47 * megabyte has to read as 47.0 MB.
constexpr std::uint64_t megabyte = 1u << 20;

// The entry counts default to zero because the download rows have no use for them. resumedFrom and
// retryInSeconds are not set here; a test that needs them sets them on the result.
ProgressSnapshot snapshotOf(JobPhase phase, std::uint64_t bytesDone, std::uint64_t bytesTotal,
                            std::uint64_t entriesDone = 0, std::uint64_t entriesTotal = 0) {
    ProgressSnapshot snapshot;
    snapshot.phase = phase;
    snapshot.bytesDone = bytesDone;
    snapshot.bytesTotal = bytesTotal;
    snapshot.entriesDone = entriesDone;
    snapshot.entriesTotal = entriesTotal;
    return snapshot;
}

} // namespace

TEST(ProgressFigures, EachPhaseReadsAsItsParts) {
    // bytesDone and resumedFrom are both 12 MB: nothing new has arrived since the download was
    // continued, which is the state that reads as "Resuming at".
    ProgressSnapshot resuming = snapshotOf(JobPhase::Downloading, 12 * megabyte, 24 * megabyte);
    resuming.resumedFrom = 12 * megabyte;
    // Still carries resumedFrom, so its row also shows that a pending retry takes precedence over
    // the resuming text.
    ProgressSnapshot waiting = resuming;
    waiting.retryInSeconds = 4;
    // The time left is rounded up in every unit. 151 MB at 5.3 MB/s is 28.5 s and reads 29 s; 2000
    // MB is 377 s or 6.3 min and reads 7 min; 40000 MB is 7547 s or 2.1 h and reads 3 h.
    const double rate = 5.3 * megabyte;
    // The Starting, Unpacking and Finishing rows are given a rate too, so that its absence from
    // their parts is due to the phase. The 37 % comes from the bytes, 370 of 1000; the files, 412
    // of 2000, would give about 21 %.
    const struct {
        const char* what;
        ProgressSnapshot snapshot;
        std::optional<double> rate;
        std::vector<std::string> parts;
    } cases[] = {
        {"nothing measurable yet", snapshotOf(JobPhase::Starting, 0, 0), rate, {}},
        {"a download before its rate is known",
         snapshotOf(JobPhase::Downloading, 47 * megabyte, 212 * megabyte),
         std::nullopt,
         {"47.0 of 212.0 MB"}},
        {"seconds left",
         snapshotOf(JobPhase::Downloading, 61 * megabyte, 212 * megabyte),
         rate,
         {"61.0 of 212.0 MB", "5.3 MB/s", "about 29 s left"}},
        {"minutes left",
         snapshotOf(JobPhase::Downloading, 0, 2000 * megabyte),
         rate,
         {"0.0 of 2000.0 MB", "5.3 MB/s", "about 7 min left"}},
        {"hours left",
         snapshotOf(JobPhase::Downloading, 0, 40000 * megabyte),
         rate,
         {"0.0 of 40000.0 MB", "5.3 MB/s", "about 3 h left"}},
        {"an unknown length has no total and no time left",
         snapshotOf(JobPhase::Downloading, 5 * megabyte, 0),
         rate,
         {"5.0 MB", "5.3 MB/s"}},
        {"more than the announced length counts as all of it",
         snapshotOf(JobPhase::Downloading, 50 * megabyte, 40 * megabyte),
         std::nullopt,
         {"40.0 of 40.0 MB"}},
        {"a stalled download has no time left",
         snapshotOf(JobPhase::Downloading, 1 * megabyte, 2 * megabyte),
         0.0,
         {"1.0 of 2.0 MB", "0.0 MB/s"}},
        {"kept bytes continued", resuming, rate, {"Resuming at 12.0 of 24.0 MB"}},
        {"a broken download waits", waiting, rate, {"Connection lost. Resuming in 4 s\u2026"}},
        {"unpacking never shows a rate",
         snapshotOf(JobPhase::Unpacking, 370, 1000, 412, 2000),
         rate,
         {"Unpacking", "412 of 2000 files", "37 %"}},
        {"unpacking before the entries are counted",
         snapshotOf(JobPhase::Unpacking, 0, 0),
         rate,
         {"Unpacking"}},
        {"finishing", snapshotOf(JobPhase::Finishing, 0, 0), rate, {"Finishing"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(progressFigures(c.snapshot, c.rate), c.parts) << c.what;
    }
    // The separator stands between parts only, so a single part comes back as it is and an empty
    // list gives an empty text.
    EXPECT_EQ(joinedFigures({"61.0 of 212.0 MB", "5.3 MB/s", "about 29 s left"}),
              "61.0 of 212.0 MB \u00b7 5.3 MB/s \u00b7 about 29 s left");
    EXPECT_EQ(joinedFigures({"Finishing"}), "Finishing");
    EXPECT_EQ(joinedFigures({}), "");
}

TEST(ProgressFigures, TheRateLooksBackAFewSecondsAndStartsAgainWithEachPhase) {
    // Readings carry their time in nanoseconds, while the rate is per second.
    constexpr std::int64_t second = 1'000'000'000;
    TransferRate rate;
    noteReading(rate, JobPhase::Downloading, 0, 0);
    EXPECT_FALSE(bytesPerSecond(rate)) << "one reading spans no time";
    // 1 MB/s for ten seconds, then 4 MB/s for three: only the last three count.
    for (int i = 1; i <= 10; ++i) {
        noteReading(rate, JobPhase::Downloading, i * second, i * megabyte);
    }
    // Gives 14, 18 and 22 MB at 11, 12 and 13 s.
    for (int i = 1; i <= 3; ++i) {
        noteReading(rate, JobPhase::Downloading, (10 + i) * second, (10 + 4 * i) * megabyte);
    }
    ASSERT_TRUE(bytesPerSecond(rate));
    // From 10 MB at 10 s to 22 MB at 13 s is 12 MB in 3 s. Reaching back one reading further would
    // give 13 MB in 4 s, or 3.25 MB/s, and the whole download about 1.7 MB/s.
    EXPECT_DOUBLE_EQ(*bytesPerSecond(rate), 4.0 * megabyte);
    // The new phase counts its bytes from zero again. Measured against the 22 MB of the download
    // the rate would be negative, so the old readings must go and this one stands alone.
    noteReading(rate, JobPhase::Unpacking, 14 * second, 0);
    EXPECT_FALSE(bytesPerSecond(rate));
}

// A reading taken while the worker is between its stores gives the last whole one.
TEST(ProgressFigures, ATornReadingGivesTheLastWholeOne) {
    JobProgress progress;
    startPhase(&progress, JobPhase::Downloading, 100);
    reportBytes(&progress, 40, 100);
    const ProgressSnapshot whole = readProgress(progress);
    EXPECT_EQ(whole.bytesDone, 40u);

    // An update is enclosed by two steps of version, and these lines play the worker by hand to
    // stop between them. bytesDone already holds 90 here, so the expected 40 has to come from the
    // snapshot passed as the fallback.
    progress.version.fetch_add(1); // the worker has begun an update
    progress.bytesDone.store(90);
    EXPECT_EQ(readProgress(progress, whole).bytesDone, 40u);
    progress.version.fetch_add(1); // and finished it
    EXPECT_EQ(readProgress(progress, whole).bytesDone, 90u);
}
