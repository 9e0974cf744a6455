// The trust record on disk: what reads as no record (whatever is in place of
// trust.txt that is not a record, never read through a link nor waited on), what
// gives way when the next record is written under the update lock, and a reading
// that fails, which is no absence.

#include "store/install_paths.h"
#include "store/path_text.h"
#include "store/trust_record.h"
#include "store/update_lock.h"
#include "support/failing_calls.h"
#include "support/failure.h"
#include "support/record_placements.h"
#include "support/temp_dir.h"
#include "support/tree_snapshot.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace vostrel {

// A record in a failure message: its lines rather than its bytes.
static void PrintTo(const TrustRecord& record, std::ostream* out) {
    *out << trustRecordText(record);
}

} // namespace vostrel

namespace fs = std::filesystem;
using vostrel::TrustRecord;
using vostrel::test::failureOf;
using vostrel::test::TempDir;
using vostrel::test::writeFile;

namespace {

const TrustRecord kept{"0123456789ABCDEF", 7, std::string(64, 'e')};
const TrustRecord next{"FEDCBA9876543210", 1, std::string(64, 'f')};

// A root with launcher-data, and a folder beside it holding a file of the player's.
struct Setting {
    TempDir dir;
    fs::path root = dir / "Vostrel";
    fs::path trust = vostrel::installPaths(root).trustRecord;
    fs::path outside = dir / "outside";

    Setting() {
        fs::create_directories(trust.parent_path());
        writeFile(outside / "keep.txt", "the player's own");
    }
};

} // namespace

TEST(TrustRecordFile, ARecordReadsBackAndNothingThereIsNone) {
    TempDir dir;
    EXPECT_EQ(vostrel::loadTrustRecord(vostrel::installPaths(dir / "no-root")), std::nullopt);
    EXPECT_EQ(vostrel::loadTrustRecord(vostrel::installPaths(dir.path())),
              std::nullopt); // no launcher-data
    {
        const vostrel::UpdateLock lock =
            vostrel::acquireUpdateLock(vostrel::installPaths(dir.path()));
        vostrel::saveTrustRecord(vostrel::installPaths(dir.path()), kept);
    }
    EXPECT_EQ(vostrel::loadTrustRecord(vostrel::installPaths(dir.path())), kept);
}

// Read without the lock, by every check: nothing is opened through a link, and a
// FIFO is never opened at all (it would wait for a writer).
TEST(TrustRecordFile, WhatIsNoRecordReadsAsNone) {
    for (const vostrel::test::RecordPlacement& placement :
         vostrel::test::recordPlacements(vostrel::trustRecordText(kept))) {
        SCOPED_TRACE(placement.name);
        if (!placement.possible) {
            continue;
        }
        const Setting setting;
        placement.place(setting.trust, setting.outside);
        EXPECT_EQ(failureOf([&] {
                      EXPECT_EQ(vostrel::loadTrustRecord(vostrel::installPaths(setting.root)),
                                std::nullopt);
                  }),
                  "");
    }
}

// Written under the lock: what is in the way is removed (a link itself, never what
// it leads to) or, a folder, set aside for the next whole sweep.
TEST(TrustRecordFile, WhatStandsInTheWayGivesWayToTheNextRecord) {
    for (const vostrel::test::RecordPlacement& placement :
         vostrel::test::recordPlacements(vostrel::trustRecordText(kept))) {
        SCOPED_TRACE(placement.name);
        if (!placement.possible) {
            continue;
        }
        const Setting setting;
        placement.place(setting.trust, setting.outside);
        const auto outside = vostrel::test::snapshotTree(setting.outside);
        {
            const vostrel::UpdateLock lock =
                vostrel::acquireUpdateLock(vostrel::installPaths(setting.root));
            EXPECT_EQ(failureOf([&] {
                          vostrel::saveTrustRecord(vostrel::installPaths(setting.root), next);
                      }),
                      "");
        }
        EXPECT_EQ(vostrel::loadTrustRecord(vostrel::installPaths(setting.root)), next);
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(setting.trust)));
        EXPECT_EQ(vostrel::test::snapshotTree(setting.outside), outside);
        {
            const vostrel::UpdateLock lock =
                vostrel::acquireUpdateLock(vostrel::installPaths(setting.root));
        }
        EXPECT_EQ(vostrel::test::namesIn(setting.trust.parent_path()),
                  (std::set<std::string>{"trust.txt", "update.lock"}));
        EXPECT_EQ(vostrel::test::snapshotTree(setting.outside), outside);
    }
}

// A record that is there but cannot be read is not taken for none: the check that
// took it for none would replace it by whatever list came next, an older one
// included. The reading's own sentence ends the check instead.
TEST(TrustRecordFile, ARecordThatCannotBeReadIsNoAbsence) {
    const Setting setting;
    writeFile(setting.trust, vostrel::trustRecordText(kept));
    std::vector<vostrel::test::RecordedCall> calls;
    {
        const vostrel::test::FailingCalls recording(0);
        EXPECT_EQ(vostrel::loadTrustRecord(vostrel::installPaths(setting.root)), kept);
        calls = recording.calls();
    }
    const std::string trust = vostrel::pathText(setting.trust);
    const struct {
        const char* service;
        std::string sentence;
    } cases[] = {
        {"pathStatus", "Cannot read " + trust + ": "},
        {"fileSize", "Cannot read " + trust + ": "},
        {"openForReading", "Cannot read " + trust},
        {"readFileAt", "Cannot finish reading " + trust},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.service);
        // The last such call: the look for links along the path asks first, and
        // takes a path it cannot ask about for one not there yet.
        std::size_t at = vostrel::test::findCall(calls, c.service, setting.trust);
        ASSERT_NE(at, std::string::npos);
        for (std::size_t later = at; later != std::string::npos;
             later = vostrel::test::findCall(calls, c.service, setting.trust, later + 1)) {
            at = later;
        }
        std::string sentence;
        std::optional<vostrel::test::RecordedCall> failed;
        {
            const vostrel::test::FailingCalls failing(at + 1);
            sentence =
                failureOf([&] { vostrel::loadTrustRecord(vostrel::installPaths(setting.root)); });
            failed = failing.failed();
        }
        EXPECT_TRUE(sentence.starts_with(c.sentence)) << sentence;
        ASSERT_TRUE(failed);
        EXPECT_EQ(failed->service, c.service);
    }
}
