#include "platform/launcher_error.h"
#include "store/linked_paths.h"
#include "store/path_text.h"
#include "store/whole_files.h"
#include "support/failure.h"
#include "support/host_tools.h"
#include "support/system_traits.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>

namespace fs = std::filesystem;
using vostrel::pathText;
using vostrel::test::failureOf;
using vostrel::test::hostLinkRefusal;
using vostrel::test::makeFifo;
using vostrel::test::makeHostLink;
using vostrel::test::readFile;
using vostrel::test::TempDir;
using vostrel::test::writeFile;

namespace {

const std::string linkedOrSpecial = "Linked or special paths are not supported: ";

// A path refuseLinkedPath refuses, and the prefix its message has to name.
struct LinkedCase {
    fs::path path;
    fs::path offender;
};

void expectRefusals(std::initializer_list<LinkedCase> cases,
                    const std::function<std::string(const fs::path&)>& message) {
    for (const LinkedCase& c : cases) {
        EXPECT_EQ(failureOf([&] { vostrel::refuseLinkedPath(c.path); }), message(c.offender))
            << c.path;
    }
}

} // namespace

TEST(RefuseLinkedPath, PassesPlainAndMissingPaths) {
    TempDir dir;
    writeFile(dir / "a/b/file.txt", "x");
    for (const fs::path& path : {dir / "a", dir / "a/b/file.txt", dir / "a/b/", dir / "a/missing",
                                 dir / "a/missing/deeper", dir / "a/b/file.txt/under-a-file",
                                 dir / "a/./b/../b/file.txt"}) {
        EXPECT_EQ(failureOf([&] { vostrel::refuseLinkedPath(path); }), "") << path;
    }
}

TEST(RefuseLinkedPath, NamesTheFirstLinkedPrefix) {
    TempDir dir;
    writeFile(dir / "real/inner/file.txt", "x");
    makeHostLink(dir / "real", dir / "link");
    makeHostLink(dir / "real/inner", dir / "real/innerlink");
    expectRefusals(
        {
            {dir / "link", dir / "link"},
            {dir / "link/inner/file.txt", dir / "link"},
            // the link to "real" is the first one even though "innerlink" is another
            {dir / "link/innerlink/file.txt", dir / "link"},
            {dir / "real/innerlink/file.txt", dir / "real/innerlink"},
            // resolved lexically: ".." takes "link" out of the path before anything is asked
            {dir / "real/inner/../innerlink/file.txt", dir / "real/innerlink"},
        },
        hostLinkRefusal);
}

// The system walks "link/.." through the link's target, so the folder a path with
// ".." lands in depends on every link before the "..": such a link is refused
// although the resolved text no longer contains it.
TEST(RefuseLinkedPath, RefusesALinkBeforeAParentStep) {
    TempDir dir;
    writeFile(dir / "elsewhere/inner/x.txt", "x");
    writeFile(dir / "root/g/x.txt", "x");
    makeHostLink(dir / "elsewhere/inner", dir / "root/link");
    expectRefusals(
        {
            {dir / "root/link/../g/x.txt", dir / "root/link"},
            {dir / "root/./link/../../root/g", dir / "root/link"},
            {dir / "root/g/../link/../g", dir / "root/link"},
        },
        hostLinkRefusal);
    EXPECT_EQ(failureOf([&] { vostrel::readWholeFile(dir / "root/link/../g/x.txt", 100); }),
              hostLinkRefusal(dir / "root/link"));

    // Parent steps without links stay fine, relative ones included (a root given as
    // "../game" on the command line).
    const fs::path saved = fs::current_path();
    fs::current_path(dir / "root/g");
    const std::string relative = failureOf([] { vostrel::refuseLinkedPath("../g/x.txt"); });
    fs::current_path(saved);
    EXPECT_EQ(relative, "");
    EXPECT_EQ(failureOf([&] { vostrel::refuseLinkedPath(dir / "root/g/../g/x.txt"); }), "");
}

TEST(RefuseLinkedPath, NamesALinkToAFileOrToNothing) {
    if (!vostrel::test::seesFileLinks()) {
        GTEST_SKIP() << "Wine follows links to files and hides dangling ones";
    }
    TempDir dir;
    writeFile(dir / "real/inner/file.txt", "x");
    makeHostLink(dir / "real/inner/file.txt", dir / "real/inner/filelink");
    makeHostLink(dir / "nowhere", dir / "dangling");
    expectRefusals(
        {
            {dir / "real/inner/filelink", dir / "real/inner/filelink"},
            {dir / "dangling", dir / "dangling"},
            {dir / "dangling/child", dir / "dangling"},
        },
        [](const fs::path& offender) { return linkedOrSpecial + pathText(offender); });
}

TEST(RefuseLinkedPath, WorksOnRelativePaths) {
    TempDir dir;
    fs::create_directories(dir / "real");
    makeHostLink(dir / "real", dir / "link");
    const fs::path saved = fs::current_path();
    fs::current_path(dir.path());
    const std::string linked = failureOf([] { vostrel::refuseLinkedPath("link/x"); });
    const std::string plain = failureOf([] { vostrel::refuseLinkedPath("real/x"); });
    fs::current_path(saved);
    EXPECT_EQ(linked, hostLinkRefusal(dir / "link"));
    EXPECT_EQ(plain, "");
}

// On Windows a path starts with a drive ("C:"), which on its own names that drive's
// working directory: that folder has nothing to do with an absolute path.
TEST(RefuseLinkedPath, IgnoresAWorkingDirectoryReachedThroughALink) {
    TempDir dir;
    writeFile(dir / "real/file.txt", "x");
    makeHostLink(dir / "real", dir / "link");
    const fs::path saved = fs::current_path();
    fs::current_path(dir / "link");
    const std::string plain = failureOf([&] { vostrel::refuseLinkedPath(dir / "real/file.txt"); });
    const std::string linked = failureOf([&] { vostrel::refuseLinkedPath(dir / "link/file.txt"); });
    fs::current_path(saved);
    EXPECT_EQ(plain, "");
    EXPECT_EQ(linked, hostLinkRefusal(dir / "link"));
}

TEST(RefuseLinkedPath, RefusesSpecialFiles) {
    if (!vostrel::test::hasSpecialFiles()) {
        GTEST_SKIP() << "Windows has no FIFOs or device files";
    }
    TempDir dir;
    makeFifo(dir / "fifo");
    EXPECT_EQ(failureOf([&] { vostrel::refuseLinkedPath(dir / "fifo"); }),
              linkedOrSpecial + pathText(dir / "fifo"));
    EXPECT_EQ(failureOf([&] { vostrel::refuseLinkedPath("/dev/null"); }),
              linkedOrSpecial + "/dev/null");
}

// A root reached through a junction (on Linux a symbolic link to a folder): every
// helper refuses it and names the link, before anything below it is touched.
TEST(RefuseLinkedPath, EveryHelperRefusesARootReachedThroughALinkedFolder) {
    TempDir dir;
    writeFile(dir / "real/launcher-data/settings.txt", "kept");
    makeHostLink(dir / "real", dir / "root");
    const fs::path settings = dir / "root/launcher-data/settings.txt";
    const std::string message = hostLinkRefusal(dir / "root");
    EXPECT_EQ(failureOf([&] { vostrel::refuseLinkedPath(dir / "root"); }), message);
    EXPECT_EQ(failureOf([&] { vostrel::refuseLinkedPath(settings); }), message);
    EXPECT_EQ(failureOf([&] { vostrel::readWholeFile(settings, 100); }), message);
    EXPECT_EQ(failureOf([&] { vostrel::writeNewFile(settings, "changed"); }), message);
    EXPECT_EQ(failureOf([&] { vostrel::writeNewFile(dir / "root/new.txt", "x"); }), message);
    EXPECT_EQ(readFile(dir / "real/launcher-data/settings.txt"), "kept");
    EXPECT_FALSE(fs::exists(dir / "real/new.txt"));
}
