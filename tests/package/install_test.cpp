// Installing packages made by the tools publishers use, and what every refusal
// leaves behind below launcher-data.

#include "archive_builder.h"
#include "package/install.h"
#include "package/sha256.h"
#include "platform/platform.h"
#include "platform/system_calls.h"
#include "store/file_operations.h"
#include "store/installations.h"
#include "store/path_text.h"
#include "store/settings.h"
#include "store/update_lock.h"
#include "store/whole_files.h"
#include "support/failing_calls.h"
#include "support/failure.h"
#include "support/fake_game.h"
#include "support/free_disk_double.h"
#include "support/game_package.h"
#include "support/host_tools.h"
#include "support/lock_holder.h"
#include "support/temp_dir.h"
#include "support/tree_snapshot.h"
#include "support/watched_work.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace vostrel;
using vostrel::test::failureOf;
using vostrel::test::GameAt;
using vostrel::test::LockHolder;
using vostrel::test::makeGame;
using vostrel::test::namesIn;
using vostrel::test::readFile;
using vostrel::test::TempDir;
using vostrel::test::writeFile;
namespace fs = std::filesystem;

namespace {

const std::string lockMessage =
    "Another launcher is changing this installation. Try again when it finishes.";
const std::string layoutMessage =
    "Package must contain the game at its root or in one enclosing folder.";
const std::string anyChecksum(64, 'a');

// Runs a shell command line of the build machine; the test fails when it does not
// succeed.
void shell(const std::string& command) {
    EXPECT_EQ(test::runHostCommand(command), 0) << command;
}

// A path as the build machine's shell takes it.
std::string quoted(const fs::path& path) {
    return test::shellQuoted(test::hostPath(path));
}

// Everything below `dir` as relative paths, folders ending in "/" (links are listed,
// not followed). Empty when `dir` does not exist.
std::set<std::string> tree(const fs::path& dir) {
    std::set<std::string> items;
    if (!fs::exists(fs::symlink_status(dir))) {
        return items;
    }
    for (auto item = fs::recursive_directory_iterator(dir); item != fs::end(item); ++item) {
        const std::string name = item->path().lexically_relative(dir).generic_string();
        // Windows shows a link the build machine made as a reparse point, not a link.
        const bool linked = item->is_symlink() || platform::isReparsePoint(item->path());
        if (linked) {
            item.disable_recursion_pending();
        }
        items.insert(item->is_directory() && !linked ? name + "/" : name);
    }
    return items;
}

// A game folder as a publisher ships it: the executable, the version and some data.
void makeGameFolder(const fs::path& dir, const std::string& version) {
    makeGame(dir, version);
    std::string level;
    for (int i = 0; i < 2000; ++i) {
        level += "tile " + std::to_string(i % 31) + " wall\n";
    }
    writeFile(dir / "data/level1.bin", level);
    writeFile(dir / "data/empty.dat", "");
    writeFile(dir / "data/na\xC3\xAFve.txt", "r\xC3\xA9sum\xC3\xA9");
}

// The tools publishers make packages with.
enum class Tool { PythonZip, ZipCommand, TarGzip, Bsdtar };

const char* toolName(Tool tool) {
    switch (tool) {
    case Tool::PythonZip:
        return "python zipfile";
    case Tool::ZipCommand:
        return "zip";
    case Tool::TarGzip:
        return "GNU tar | gzip";
    case Tool::Bsdtar:
        return "bsdtar";
    }
    return "";
}

// Packs the items inside `content` as the top level of a new `package`.
void pack(Tool tool, const fs::path& content, const fs::path& package) {
    const std::string in = "cd " + quoted(content) + " && ";
    switch (tool) {
    case Tool::PythonZip:
        // Folders get their own entries, files are deflated.
        shell("python3 -c '"
              "import os, sys, zipfile\n"
              "src, out = sys.argv[1], sys.argv[2]\n"
              "with zipfile.ZipFile(out, \"w\", zipfile.ZIP_DEFLATED) as z:\n"
              "    for base, dirs, files in os.walk(src):\n"
              "        dirs.sort()\n"
              "        for name in dirs + sorted(files):\n"
              "            path = os.path.join(base, name)\n"
              "            z.write(path, os.path.relpath(path, src))\n"
              "' " +
              quoted(content) + " " + quoted(package));
        break;
    case Tool::ZipCommand:
        shell(in + "zip -q -r " + quoted(package) + " *");
        break;
    case Tool::TarGzip:
        shell(in + "tar -cf - * | gzip -c > " + quoted(package));
        break;
    case Tool::Bsdtar:
        shell(in + "bsdtar -czf " + quoted(package) + " *");
        break;
    }
}

// An installation root with a place for packages beside it.
class InstallTest : public testing::Test {
protected:
    InstallTest() { fs::create_directories(root); }

    fs::path launcherData() const { return root / "launcher-data"; }
    fs::path releases() const { return launcherData() / "releases"; }

    // A package holding a valid game of `version`, either at the top or in one
    // enclosing folder.
    fs::path gamePackage(Tool tool, const std::string& version, GameAt at,
                         const std::string& name = "game") {
        const fs::path content = work / ("content-" + name);
        makeGameFolder(at == GameAt::InOneFolder ? content / ("Vostrel-" + version) : content,
                       version);
        return packContent(tool, content, name);
    }

    // A package of whatever `fill` puts into a fresh folder.
    fs::path packageOf(Tool tool, const std::string& name,
                       const std::function<void(const fs::path&)>& fill) {
        const fs::path content = work / ("content-" + name);
        fs::create_directories(content);
        fill(content);
        return packContent(tool, content, name);
    }

    fs::path packContent(Tool tool, const fs::path& content, const std::string& name) {
        const bool zip = tool == Tool::PythonZip || tool == Tool::ZipCommand;
        const fs::path package = work / (name + (zip ? ".zip" : ".tar.gz"));
        pack(tool, content, package);
        return package;
    }

    static std::string checksumOf(const fs::path& package) { return sha256Hex(readFile(package)); }

    InstalledRelease install(const fs::path& package, const std::string& expectedVersion = "") {
        return installPackage(installPaths(root), package, checksumOf(package), expectedVersion);
    }

    std::pair<std::string, std::string> selection() const {
        const LauncherSettings settings = loadSettings(installPaths(root));
        return {settings.selected, settings.previous};
    }

    // The update lock is free again: it can be taken (and is given back at once).
    void expectLockReleased() const {
        EXPECT_EQ(failureOf([&] { acquireUpdateLock(installPaths(root)); }), "");
    }

    TempDir work;
    fs::path root = work / "Vostrel";
};

// The name of a release directory: the version, then a fresh token.
std::string releaseName(const InstalledRelease& release) {
    return release.directory.filename().string();
}

// ----------------------------------------------------------------------------------
// Installing

struct LayoutCase {
    Tool tool;
    GameAt at;
};

TEST_F(InstallTest, InstallsToolMadePackagesWithTheGameAtTheTopOrInOneFolder) {
    const LayoutCase cases[] = {
        {Tool::PythonZip, GameAt::Top},          {Tool::PythonZip, GameAt::InOneFolder},
        {Tool::ZipCommand, GameAt::InOneFolder}, {Tool::TarGzip, GameAt::Top},
        {Tool::TarGzip, GameAt::InOneFolder},    {Tool::Bsdtar, GameAt::InOneFolder},
    };
    const fs::path original = work / "original";
    makeGameFolder(original, "1.4.0");
    const std::regex namePattern(R"(1\.4\.0-[0-9]+-[0-9]+)");
    int index = 0;
    for (const LayoutCase& layout : cases) {
        SCOPED_TRACE(std::string(toolName(layout.tool)) + (layout.at == GameAt::InOneFolder
                                                               ? ", one enclosing folder"
                                                               : ", game at the top"));
        TempDir place;
        root = place / "Vostrel";
        fs::create_directories(root);
        const fs::path package =
            gamePackage(layout.tool, "1.4.0", layout.at, "p" + std::to_string(index++));
        const std::string packageBytes = readFile(package);

        const InstalledRelease release = install(package);

        EXPECT_EQ(release.version, "1.4.0");
        ASSERT_EQ(tree(releases()).size(), tree(original).size() + 1);
        EXPECT_TRUE(std::regex_match(releaseName(release), namePattern)) << releaseName(release);
        EXPECT_EQ(release.directory, normalisedDirectory(releases() / releaseName(release)));
        EXPECT_TRUE(release.directory.is_absolute());
        // The game files arrive directly in the release directory, whole: either the
        // staging directory itself moved, or its one folder moved and it was removed.
        EXPECT_EQ(tree(release.directory), tree(original));
        for (const std::string& item : tree(original)) {
            if (item.back() != '/') {
                EXPECT_EQ(readFile(release.directory / item), readFile(original / item)) << item;
            }
        }
        // Nothing is left over: no staging directory, only the one new release.
        EXPECT_EQ(namesIn(launcherData()),
                  (std::set<std::string>{"releases", "settings.txt", "update.lock"}));
        EXPECT_EQ(namesIn(releases()), std::set<std::string>{releaseName(release)});
        EXPECT_EQ(selection(),
                  std::make_pair("releases/" + releaseName(release), std::string(".")));
        // The package file itself is never touched.
        EXPECT_EQ(readFile(package), packageBytes);
        expectLockReleased();
    }
}

TEST_F(InstallTest, SamePackageTwiceGivesTwoReleasesAndSelectsTheSecond) {
    const fs::path package = gamePackage(Tool::ZipCommand, "2.0.1", GameAt::InOneFolder);
    const InstalledRelease first = install(package);
    // Upper-case checksum digits name the same checksum.
    std::string upper = checksumOf(package);
    for (char& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    const InstalledRelease second = installPackage(installPaths(root), package, upper, "2.0.1");

    EXPECT_EQ(first.version, "2.0.1");
    EXPECT_EQ(second.version, "2.0.1");
    EXPECT_NE(first.directory, second.directory);
    EXPECT_EQ(tree(releases()).count(releaseName(first) + "/"), 1u);
    EXPECT_EQ(tree(releases()).count(releaseName(second) + "/"), 1u);
    EXPECT_EQ(selection(),
              std::make_pair("releases/" + releaseName(second), "releases/" + releaseName(first)));
    // Both remain usable installations.
    EXPECT_EQ(scanInstallations(installPaths(root)).size(), 2u);
}

// Entry names may be 1,000 bytes long and the root itself may lie deep: every path
// reaches the system whole, far beyond the 260 characters of plain Windows paths.
TEST_F(InstallTest, InstallsAThousandByteEntryBelowADeepRoot) {
    fs::path deep = work.path();
    for (const char letter : {'a', 'b', 'c', 'd'}) {
        deep /= std::string(49, letter); // 200 characters with the separators
    }
    root = deep / "Vostrel";
    ASSERT_FALSE(platform::makeFolders(root));
    std::string entry = "game";
    while (entry.size() + 100 < 1000) {
        entry += "/" + std::string(99, 'd');
    }
    entry += "/" + std::string(999 - entry.size(), 'f');
    ASSERT_EQ(entry.size(), 1000u);
    const fs::path package = work / "deep.zip";
    writeFile(package, test::buildZip({{"game/vostrel.exe", test::fakeExecutableBytes},
                                       {"game/VERSION.txt", "1.0.0\n"},
                                       {entry, "far down"}})
                           .bytes);

    // A refusal after unpacking removes the deep staging folder again.
    EXPECT_EQ(failureOf([&] { install(package, "2.0.0"); }),
              "Package version does not match its release manifest.");
    EXPECT_EQ(namesIn(launcherData()), (std::set<std::string>{"update.lock"}));

    const InstalledRelease release = install(package, "1.0.0");
    EXPECT_EQ(readWholeFile(release.directory / entry.substr(5), 100), "far down");
    EXPECT_EQ(scanInstallations(installPaths(root)).size(), 1u);
}

TEST_F(InstallTest, ExpectedVersionMustMatchThePackage) {
    const fs::path package = gamePackage(Tool::TarGzip, "3.1.4", GameAt::InOneFolder);
    EXPECT_EQ(failureOf([&] { install(package, "3.1.5"); }),
              "Package version does not match its release manifest.");
    EXPECT_EQ(tree(launcherData()), std::set<std::string>{"update.lock"});
    EXPECT_EQ(install(package, "3.1.4").version, "3.1.4");
    // A local package (no expected version) installs whatever valid version it holds.
    EXPECT_EQ(install(package).version, "3.1.4");
}

// ----------------------------------------------------------------------------------
// Failures and what they leave behind, step by step

TEST_F(InstallTest, BadChecksumTextOrExpectedVersionTakesNoLockAndOpensNothing) {
    const fs::path package = gamePackage(Tool::PythonZip, "1.0.0", GameAt::Top);
    const std::string checksum = checksumOf(package);
    struct Case {
        std::string checksum;
        std::string version;
        std::string message;
    };
    const std::string checksumMessage = "Enter the package's 64-character SHA256 checksum.";
    const Case cases[] = {
        {checksum + "\n", "", checksumMessage},
        {checksum + "\r\n", "", checksumMessage},
        {" " + checksum, "", checksumMessage},
        {checksum.substr(1), "", checksumMessage},
        {"", "", checksumMessage},
        {checksum, "1.0", "Invalid expected version."},
        {checksum, "v1.0.0", "Invalid expected version."},
        {checksum, "1.0.0\n", "Invalid expected version."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.checksum + " / " + c.version);
        EXPECT_EQ(
            failureOf([&] { installPackage(installPaths(root), package, c.checksum, c.version); }),
            c.message);
        // Not even launcher-data exists: the lock was never taken.
        EXPECT_FALSE(fs::exists(fs::symlink_status(launcherData())));
        // The checks come before the package is looked at.
        EXPECT_EQ(failureOf([&] {
                      installPackage(installPaths(root), work / "missing.zip", c.checksum,
                                     c.version);
                  }),
                  c.message);
    }
}

TEST_F(InstallTest, RefusalsBeforeWritingLeaveOnlyTheLockFile) {
    const fs::path good = gamePackage(Tool::PythonZip, "1.0.0", GameAt::InOneFolder);
    struct Case {
        std::string what;
        std::function<fs::path()> package;
        std::function<std::string(const fs::path&)> checksum;
        std::string message; // empty: "Missing or oversized file: " + the package
    };
    const auto rightChecksum = [](const fs::path& p) { return checksumOf(p); };
    const auto wrongChecksum = [](const fs::path& p) {
        std::string wrong = checksumOf(p);
        wrong[10] = wrong[10] == '0' ? '1' : '0';
        return wrong;
    };
    const std::string mismatch = "Package SHA256 does not match. Nothing was installed.";
    const auto fileOf = [&](const std::string& name, const std::string& bytes) {
        writeFile(work / name, bytes);
        return work / name;
    };
    const Case cases[] = {
        {"missing package", [&] { return work / "missing.zip"; }, [](auto&) { return anyChecksum; },
         ""},
        {"folder as package",
         [&] {
             fs::create_directories(work / "folder.zip");
             return work / "folder.zip";
         },
         [](auto&) { return anyChecksum; }, ""},
        {"one byte over 256 MiB",
         [&] {
             const fs::path big = fileOf("big.zip", "PK");
             fs::resize_file(big, maxPackageBytes + 1); // sparse: costs no disk
             return big;
         },
         [](auto&) { return anyChecksum; }, ""},
        {"wrong checksum", [&] { return good; }, wrongChecksum, mismatch},
        {"text file", [&] { return fileOf("notes.zip", "Vostrel 1.0.0 release notes\n"); },
         rightChecksum, "Expected a gzip TAR package."},
        {"empty file", [&] { return fileOf("empty.tar.gz", ""); }, rightChecksum,
         "Expected a gzip TAR package."},
        {"one byte P", [&] { return fileOf("p.zip", "P"); }, rightChecksum,
         "Expected a gzip TAR package."},
        {"TAR end blocks only",
         [&] {
             const fs::path blocks = fileOf("blocks.tar", std::string(1024, '\0'));
             shell("gzip -c " + quoted(blocks) + " > " + quoted(work / "blocks.tar.gz"));
             return work / "blocks.tar.gz";
         },
         rightChecksum, "Archive has no files or too many entries."},
        {"path leaving the package",
         [&] {
             shell("cd " + quoted(work.path()) +
                   " && python3 -c 'import zipfile\n"
                   "with zipfile.ZipFile(\"escape.zip\", \"w\") as z:\n"
                   "    z.writestr(\"vostrel.exe\", \"MZ\")\n"
                   "    z.writestr(\"../escape.txt\", \"x\")\n'");
             return work / "escape.zip";
         },
         rightChecksum, "Unsafe archive path: ../escape.txt"},
        {"names differing in letter case",
         [&] {
             // Written straight into the package: Windows would take the two names
             // for one file.
             shell("cd " + quoted(work.path()) +
                   " && python3 -c 'import zipfile\n"
                   "with zipfile.ZipFile(\"cases.zip\", \"w\") as z:\n"
                   "    z.writestr(\"Game/vostrel.exe\", \"MZ\")\n"
                   "    z.writestr(\"Game/VERSION.txt\", \"1.0.0\")\n"
                   "    z.writestr(\"Game/README.TXT\", \"b\")\n"
                   "    z.writestr(\"Game/readme.txt\", \"a\")\n'");
             return work / "cases.zip";
         },
         rightChecksum, "Duplicate or conflicting archive path: Game/readme.txt"},
        {"symbolic link",
         [&] {
             return packageOf(Tool::TarGzip, "link", [](const fs::path& dir) {
                 makeGame(dir, "1.0.0");
                 // A link to a folder: under Wine, removing a link to a file
                 // afterwards would remove the file it leads to.
                 fs::create_directories(dir / "saves");
                 test::makeHostLink(dir / "saves", dir / "saves-link");
             });
         },
         rightChecksum, "Links and special TAR files are forbidden."},
    };
    // A package that is damaged or hostile and also not the one expected is reported
    // as not the one expected: the whole file is hashed before any other refusal.
    std::vector<Case> all(std::begin(cases), std::end(cases));
    for (const Case& c : cases) {
        if (c.message != "" && c.message != mismatch) {
            all.push_back({c.what + ", wrong checksum", c.package, wrongChecksum, mismatch});
        }
    }
    for (const Case& c : all) {
        SCOPED_TRACE(c.what);
        TempDir place;
        root = place / "Vostrel";
        const fs::path package = c.package();
        const std::string message =
            c.message.empty() ? "Missing or oversized file: " + pathText(package) : c.message;
        EXPECT_EQ(failureOf([&] {
                      installPackage(installPaths(root), package, c.checksum(package), "");
                  }),
                  message);
        EXPECT_EQ(tree(launcherData()), std::set<std::string>{"update.lock"});
        expectLockReleased();
    }
}

TEST_F(InstallTest, RefusalsWhileUnpackingRemoveTheStagingDirectory) {
    struct Case {
        std::string what;
        std::function<void(const fs::path&)> fill;
        std::string expectedVersion;
        std::string message;
    };
    const Case cases[] = {
        {"no VERSION.txt",
         [](const fs::path& dir) {
             makeGame(dir / "game", "1.0.0");
             fs::remove(dir / "game/VERSION.txt");
             writeFile(dir / "game/data/map.bin", "map");
         },
         "", "Package needs vostrel.exe and VERSION.txt."},
        {"VERSION.txt as a folder",
         [](const fs::path& dir) {
             makeGame(dir, "1.0.0");
             fs::remove(dir / "VERSION.txt");
             fs::create_directories(dir / "VERSION.txt");
         },
         "", "Package needs vostrel.exe and VERSION.txt."},
        {"not a version", [](const fs::path& dir) { makeGame(dir / "game", "1.0"); }, "",
         "Package VERSION.txt is not a major.minor.patch version."},
        {"VERSION.txt over 64 bytes",
         [](const fs::path& dir) { makeGame(dir / "game", "1.0.0" + std::string(64, ' ')); }, "",
         "Missing or oversized file: "},
        {"not a Windows executable",
         [](const fs::path& dir) {
             makeGame(dir, "1.0.0");
             writeFile(dir / "vostrel.exe", "#!/bin/sh\n");
         },
         "", "This package does not contain a Windows executable."},
        {"two top-level folders",
         [](const fs::path& dir) {
             makeGame(dir / "game", "1.0.0");
             writeFile(dir / "extras/readme.txt", "x");
         },
         "", layoutMessage},
        {"a folder and a stray file",
         [](const fs::path& dir) {
             makeGame(dir / "game", "1.0.0");
             writeFile(dir / "readme.txt", "x");
         },
         "", layoutMessage},
        {"executable one level too deep",
         [](const fs::path& dir) { makeGame(dir / "outer/game", "1.0.0"); }, "",
         "Package needs vostrel.exe and VERSION.txt."},
        {"other version than the manifest's",
         [](const fs::path& dir) { makeGameFolder(dir / "game", "1.0.0"); }, "1.0.1",
         "Package version does not match its release manifest."},
    };
    // An installation that already holds a selected release: a refusal must leave
    // both the release and the settings exactly as they were.
    install(gamePackage(Tool::ZipCommand, "0.9.0", GameAt::InOneFolder, "earlier"));
    const std::set<std::string> before = tree(launcherData());
    const std::string settingsBefore = readFile(launcherData() / "settings.txt");
    int index = 0;
    for (const Case& c : cases) {
        for (const Tool tool : {Tool::ZipCommand, Tool::TarGzip}) {
            SCOPED_TRACE(c.what + " with " + toolName(tool));
            const fs::path package = packageOf(tool, "p" + std::to_string(index++), c.fill);
            const std::string message = failureOf([&] { install(package, c.expectedVersion); });
            EXPECT_EQ(message.substr(0, c.message.size()), c.message);
            EXPECT_EQ(tree(launcherData()), before);
            EXPECT_EQ(readFile(launcherData() / "settings.txt"), settingsBefore);
            expectLockReleased();
        }
    }
}

// A ZIP whose entries share bytes cannot be read in one pass: the install reads it
// again from a private copy of the bytes it hashed, and the copy goes with the
// staging folder whether the package installs or is refused.
TEST_F(InstallTest, AZipWhoseEntriesShareBytesIsReadAgainFromAPrivateCopy) {
    using test::putLe16;
    using test::putLe32;
    namespace field = test::zipField;
    constexpr std::uint32_t file = 0100644u << 16;
    const test::ZipLayout inner = test::buildZip({{"game/inner.txt", "inner bytes", 0, 0, file}});
    const std::string innerLocal = inner.bytes.substr(0, inner.central[0]);
    const test::ZipLayout outer = test::buildZip({
        {"game/VERSION.txt", "1.2.3", 0, 0, file},
        {"game/vostrel.exe", std::string("MZ") + std::string(3000, 'v'), 8, 0, file},
        {"game/outer.bin", innerLocal, 0, 0, file},
    });
    // A fourth directory record names the inner entry, whose local header lies
    // inside outer.bin's data.
    std::string record = inner.bytes.substr(inner.central[0], inner.end - inner.central[0]);
    putLe32(record, field::centralLocalOffset,
            static_cast<std::uint32_t>(outer.local[2] + field::localName +
                                       std::string("game/outer.bin").size()));
    const auto withRecords = [&](const std::string& records, std::uint16_t count) {
        std::string bytes = outer.bytes;
        bytes.insert(outer.end, records);
        const std::size_t end = outer.end + records.size();
        putLe16(bytes, end + field::endDiskEntries, count);
        putLe16(bytes, end + field::endTotalEntries, count);
        putLe32(bytes, end + field::endDirectorySize,
                static_cast<std::uint32_t>(end - outer.central[0]));
        const fs::path package = work / ("shared-" + std::to_string(count) + ".zip");
        writeFile(package, bytes);
        return package;
    };

    InstalledRelease release;
    {
        test::FailingCalls recording(0);
        release = install(withRecords(record, 4));
        const std::vector<test::RecordedCall> calls = recording.calls();
        EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [](const test::RecordedCall& call) {
            return call.service == "createNewFile" &&
                   call.path.parent_path().filename().string().ends_with("-package");
        }));
    }
    EXPECT_EQ(readFile(release.directory / "inner.txt"), "inner bytes");
    EXPECT_EQ(readFile(release.directory / "outer.bin"), innerLocal);
    EXPECT_EQ(namesIn(launcherData()),
              (std::set<std::string>{"releases", "settings.txt", "update.lock"}));

    // The same record twice names one file twice.
    EXPECT_EQ(failureOf([&] { install(withRecords(record + record, 5)); }),
              "Duplicate or conflicting archive path: game/inner.txt");
    EXPECT_EQ(namesIn(launcherData()),
              (std::set<std::string>{"releases", "settings.txt", "update.lock"}));
}

// A ZIP's directory decides the whole entry list before anything is written: a
// package refused by the count, or by its very last name, makes no folder or file
// at all, however many entries come before the fault.
TEST_F(InstallTest, AZipRefusedByItsDirectoryWritesNothing) {
    const auto entries = [](int count, const std::string& last) {
        std::vector<test::ZipItem> items;
        for (int i = 0; i + 1 < count; ++i) {
            items.push_back({"game/d" + std::to_string(i) + "/f.txt", "x"});
        }
        items.push_back({last, "x"});
        return items;
    };
    const struct {
        const char* what;
        std::vector<test::ZipItem> items;
        std::string refusal;
    } cases[] = {
        {"one entry too many", entries(50001, "game/last.txt"),
         "Archive has no files or too many entries."},
        {"an unsafe last name", entries(2000, "game/../last.txt"),
         "Unsafe archive path: game/../last.txt"},
        {"a last name that repeats the first", entries(2000, "GAME/d0/F.TXT"),
         "Duplicate or conflicting archive path: GAME/d0/F.TXT"},
    };
    expectLockReleased(); // the lock file stays
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path package = work / "refused.zip";
        writeFile(package, test::buildZip(c.items).bytes);
        std::vector<test::RecordedCall> calls;
        {
            test::FailingCalls recording(0);
            EXPECT_EQ(failureOf([&] { install(package); }), c.refusal);
            calls = recording.calls();
        }
        for (const test::RecordedCall& call : calls) {
            EXPECT_TRUE(call.service != "makeFolderIn" && call.service != "createNewFileIn" &&
                        call.service != "createNewFile" &&
                        (call.service != "makeFolders" || call.path == launcherData()))
                << call.service << " " << call.path;
        }
        EXPECT_EQ(namesIn(launcherData()), (std::set<std::string>{"update.lock"}));
    }
}

TEST_F(InstallTest, ReleasesFolderThatCannotTakeTheGameRemovesTheStagingDirectory) {
    const fs::path package = gamePackage(Tool::TarGzip, "1.0.0", GameAt::InOneFolder);
    {
        // A link where the releases folder belongs.
        fs::create_directories(work / "elsewhere");
        fs::create_directories(launcherData());
        test::makeHostLink(work / "elsewhere", releases());
        EXPECT_EQ(failureOf([&] { install(package); }), test::hostLinkRefusal(releases()));
        EXPECT_EQ(tree(launcherData()), (std::set<std::string>{"releases", "update.lock"}));
        EXPECT_TRUE(tree(work / "elsewhere").empty());
        // Only the build machine can remove its link (Wine would not let go of it).
        shell("rm " + quoted(releases()));
    }
    {
        // A plain file where the releases folder belongs.
        writeFile(releases(), "not a folder");
        EXPECT_EQ(failureOf([&] { install(package); }), "Could not create the folder " +
                                                            pathText(releases()) +
                                                            ": a file of that name is in the way.");
        EXPECT_EQ(tree(launcherData()), (std::set<std::string>{"releases", "update.lock"}));
        EXPECT_EQ(readFile(releases()), "not a folder");
        expectLockReleased();
    }
}

TEST_F(InstallTest, SettingsThatCannotBeUpdatedLeaveTheReleaseInstalledButNotSelected) {
    const fs::path package = gamePackage(Tool::PythonZip, "5.0.0", GameAt::Top);
    writeFile(launcherData() / "settings.txt", "not the launcher's settings\n");
    EXPECT_EQ(failureOf([&] { install(package); }),
              "Invalid launcher settings. Your game and saves are unaffected.");
    EXPECT_EQ(readFile(launcherData() / "settings.txt"), "not the launcher's settings\n");
    // The release directory is complete and valid; nothing else is left over.
    const std::vector<InstalledRelease> found = scanInstallations(installPaths(root));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].version, "5.0.0");
    EXPECT_EQ(tree(found[0].directory), tree(work / "content-game"));
    EXPECT_EQ(namesIn(launcherData()),
              (std::set<std::string>{"releases", "settings.txt", "update.lock"}));
    expectLockReleased();
}

TEST_F(InstallTest, LockHeldByAnotherProcessRefusesBeforeThePackageIsOpened) {
    const fs::path package = gamePackage(Tool::ZipCommand, "1.2.0", GameAt::InOneFolder);
    {
        LockHolder other(root);
        ASSERT_TRUE(other.held());
        // The package does not even exist: the lock sentence still comes first.
        EXPECT_EQ(failureOf([&] {
                      installPackage(installPaths(root), work / "missing.zip", anyChecksum, "");
                  }),
                  lockMessage);
        EXPECT_EQ(failureOf([&] { install(package, "1.2.0"); }), lockMessage);
        EXPECT_EQ(tree(launcherData()), std::set<std::string>{"update.lock"});
    }
    // Once the other launcher has finished, the same install goes through.
    EXPECT_EQ(install(package, "1.2.0").version, "1.2.0");
}

// ----------------------------------------------------------------------------------
// Stop requests and free space

TEST_F(InstallTest, CancelWhileUnpackingLeavesEverythingAsItWas) {
    install(gamePackage(Tool::ZipCommand, "0.9.0", GameAt::InOneFolder, "earlier"));
    // Enough entries that unpacking is seen under way.
    const fs::path package = packageOf(Tool::ZipCommand, "large", [](const fs::path& dir) {
        makeGameFolder(dir / "Vostrel-1.7.0", "1.7.0");
        for (int i = 0; i < 1500; ++i) {
            writeFile(dir / "Vostrel-1.7.0/data/chunks" / ("c" + std::to_string(i) + ".bin"),
                      std::string(64, static_cast<char>('a' + i % 26)));
        }
    });
    const auto before = test::snapshotTree(root);

    JobProgress progress;
    bool requested = false;
    const std::string failure = test::failureWhileWatching(
        [&] {
            installPackage(installPaths(root), package, checksumOf(package), "1.7.0", &progress);
        },
        [&] {
            if (!requested && readProgress(progress).phase == JobPhase::Unpacking) {
                progress.cancelRequested.store(true);
                requested = true;
            }
        });

    EXPECT_EQ(failure, "Installation cancelled. Nothing was changed.");
    ASSERT_TRUE(requested) << "unpacking was seen";
    const ProgressSnapshot end = readProgress(progress);
    EXPECT_EQ(end.phase, JobPhase::Unpacking);
    EXPECT_LT(end.entriesDone, end.entriesTotal) << "stopped before the last entry";
    // No staging folder, no new release, the same settings and selection.
    EXPECT_EQ(test::snapshotTree(root), before);
    expectLockReleased();
    // The next job can start at once.
    EXPECT_EQ(install(package, "1.7.0").version, "1.7.0");
}

// Which call on the package never returns.
enum class HungCall { Open, Read };

// While it lives, opening the package file, or reading it through the handle that
// open gave, waits until the test lets it go: what a FIFO swapped in for the
// package, a hung network share or a pulled USB stick do. Every other file goes
// straight to the system. One at a time.
class HungPackage {
public:
    HungPackage(const fs::path& package, HungCall hung) {
        state().package = package;
        state().hung = hung;
        state().handle = -1;
        state().released = false;
        state().inside = 0;
        calls_.openForReading = &open;
        calls_.readFileAt = &read;
        platform::replaceSystemCalls(&calls_);
    }
    ~HungPackage() {
        release();
        // The reader left behind ends by itself once its call returns.
        while (state().inside.load() != 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        platform::replaceSystemCalls(nullptr);
    }
    HungPackage(const HungPackage&) = delete;
    HungPackage& operator=(const HungPackage&) = delete;

    // True once a call is waiting.
    bool reached() const { return state().inside.load() != 0; }
    // Lets the waiting call go on.
    void release() const { state().released = true; }

private:
    struct State {
        fs::path package;
        HungCall hung = HungCall::Open;
        std::atomic<std::intptr_t> handle{-1};
        std::atomic<bool> released{false};
        std::atomic<int> inside{0};
    };
    static State& state() {
        static State shared;
        return shared;
    }
    static void hang() {
        ++state().inside;
        while (!state().released.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        --state().inside;
    }
    static std::error_code open(const fs::path& path, platform::FileToRead& file) {
        const bool package = path == state().package;
        if (package && state().hung == HungCall::Open) {
            hang();
        }
        const std::error_code error = platform::systemCalls().openForReading(path, file);
        if (package) {
            state().handle = file.handle;
        }
        return error;
    }
    static std::error_code read(platform::FileToRead& file, std::uint64_t offset, char* into,
                                std::size_t length, std::size_t& got) {
        if (state().hung == HungCall::Read && file.handle == state().handle.load()) {
            hang();
        }
        return platform::systemCalls().readFileAt(file, offset, into, length, got);
    }

    platform::SystemCalls calls_ = platform::systemCalls();
};

// A package whose open or read never returns holds neither the install nor the
// update lock: Cancel ends the install within a second and leaves nothing behind.
TEST_F(InstallTest, CancelEndsAnInstallWhosePackageReadNeverReturns) {
    const fs::path package = gamePackage(Tool::ZipCommand, "1.6.0", GameAt::InOneFolder);
    expectLockReleased(); // makes the lock file, which stays
    const auto before = test::snapshotTree(root);
    for (const HungCall hung : {HungCall::Open, HungCall::Read}) {
        SCOPED_TRACE(hung == HungCall::Open ? "open" : "read");
        const HungPackage stuck(package, hung);
        JobProgress progress;
        std::atomic<bool> ended{false};
        std::string failure;
        std::thread job([&] {
            failure = failureOf([&] {
                installPackage(installPaths(root), package, checksumOf(package), "", &progress);
            });
            ended.store(true);
        });
        const auto waitFor = [](const std::function<bool()>& done) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!done() && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        };
        waitFor([&] { return stuck.reached(); });
        ASSERT_TRUE(stuck.reached()) << "the package call was made";
        const auto asked = std::chrono::steady_clock::now();
        progress.cancelRequested.store(true);
        waitFor([&] { return ended.load(); });
        const auto took = std::chrono::steady_clock::now() - asked;
        EXPECT_TRUE(ended.load());
        EXPECT_LT(took, std::chrono::seconds(1));
        stuck.release(); // lets a job that failed to stop end too
        job.join();
        EXPECT_EQ(failure, "Installation cancelled. Nothing was changed.");
        expectLockReleased();
        EXPECT_EQ(test::snapshotTree(root), before);
    }
}

// When the launcher is ending, a stopped install leaves its staging folder whole
// rather than racing the end of the process to remove thousands of files; the next
// holder of the update lock removes it.
TEST_F(InstallTest, StopForExitLeavesTheStagingFolderToTheNextSweep) {
    const fs::path package = packageOf(Tool::ZipCommand, "large", [](const fs::path& dir) {
        makeGameFolder(dir / "Vostrel-1.7.0", "1.7.0");
        for (int i = 0; i < 1500; ++i) {
            writeFile(dir / "Vostrel-1.7.0/data" / ("c" + std::to_string(i) + ".bin"), "x");
        }
    });
    expectLockReleased(); // the lock file stays
    const auto before = test::snapshotTree(root);
    JobProgress progress;
    std::uint64_t written = 0;
    const std::string failure = test::failureWhileWatching(
        [&] { installPackage(installPaths(root), package, checksumOf(package), "", &progress); },
        [&] {
            const ProgressSnapshot now = readProgress(progress);
            if (now.phase == JobPhase::Unpacking && now.entriesDone > 100 &&
                !progress.cancelRequested.load()) {
                progress.leaveForSweep.store(true);
                progress.cancelRequested.store(true);
            }
            written = readProgress(progress).entriesDone;
        });
    EXPECT_EQ(failure, "Installation cancelled. Nothing was changed.");
    std::vector<fs::path> staging;
    for (const auto& item : fs::directory_iterator(launcherData())) {
        if (item.path().filename().string().starts_with("stage-")) {
            staging.push_back(item.path());
        }
    }
    ASSERT_EQ(staging.size(), 1u);
    std::uint64_t items = 0; // files and folders, as the entries were
    for ([[maybe_unused]] const auto& item : fs::recursive_directory_iterator(staging.front())) {
        ++items;
    }
    EXPECT_GE(items, written) << "every entry written is still there";
    expectLockReleased(); // the sweep
    EXPECT_EQ(test::snapshotTree(root), before);
}

// The final flush of the release to the disk can take long (a slow disk, tens of
// thousands of files); Cancel ends the install meanwhile, within a second.
TEST_F(InstallTest, CancelEndsAnInstallWhoseFinalFlushNeverReturns) {
    struct HungFlush {
        static std::atomic<bool>& released() {
            static std::atomic<bool> flag{false};
            return flag;
        }
        static std::atomic<int>& inside() {
            static std::atomic<int> count{0};
            return count;
        }
        static void hang() {
            ++inside();
            while (!released().load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            --inside();
        }
        static std::error_code wholeSystem(const fs::path&) {
            hang();
            return {};
        }
        static std::error_code oneFile(const fs::path&) {
            hang();
            return {};
        }
    };
    const fs::path package = gamePackage(Tool::ZipCommand, "1.6.0", GameAt::InOneFolder);
    expectLockReleased(); // the lock file stays
    const auto before = test::snapshotTree(root);
    HungFlush::released() = false;
    platform::SystemCalls calls = platform::systemCalls();
    calls.flushFileSystemOf = &HungFlush::wholeSystem;
    calls.flushToDisk = &HungFlush::oneFile;
    platform::replaceSystemCalls(&calls);
    JobProgress progress;
    std::atomic<bool> ended{false};
    std::string failure;
    std::thread job([&] {
        failure = failureOf([&] {
            installPackage(installPaths(root), package, checksumOf(package), "", &progress);
        });
        ended.store(true);
    });
    const auto waitFor = [](const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    };
    waitFor([] { return HungFlush::inside().load() != 0; });
    const bool flushing = HungFlush::inside().load() != 0;
    const auto asked = std::chrono::steady_clock::now();
    progress.cancelRequested.store(true);
    waitFor([&] { return ended.load(); });
    const auto took = std::chrono::steady_clock::now() - asked;
    const bool endedInTime = ended.load();
    HungFlush::released() = true;
    job.join();
    waitFor([] { return HungFlush::inside().load() == 0; });
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the flush thread ends
    platform::replaceSystemCalls(nullptr);
    ASSERT_TRUE(flushing) << "the flush was reached";
    EXPECT_TRUE(endedInTime);
    EXPECT_LT(took, std::chrono::seconds(1));
    EXPECT_EQ(failure, "Installation cancelled. Nothing was changed.");
    expectLockReleased();
    EXPECT_EQ(test::snapshotTree(root), before);
}

TEST_F(InstallTest, CancelOnceFinishingHasBegunDoesNotStopTheInstall) {
    const fs::path package = gamePackage(Tool::ZipCommand, "1.8.0", GameAt::InOneFolder);
    // The finishing step is short; the player's side asks the moment it sees it,
    // and an attempt counts once the request came before the install returned.
    bool requestedInTime = false;
    for (int attempt = 0; attempt < 20 && !requestedInTime; ++attempt) {
        JobProgress progress;
        std::atomic<bool> returned{false};
        std::atomic<bool> beforeReturn{false};
        std::thread player([&] {
            while (!returned.load()) {
                if (readProgress(progress).phase == JobPhase::Finishing) {
                    progress.cancelRequested.store(true);
                    beforeReturn.store(!returned.load());
                    return;
                }
            }
        });
        InstalledRelease release;
        const std::string failure = failureOf([&] {
            release = installPackage(installPaths(root), package, checksumOf(package), "1.8.0",
                                     &progress);
        });
        returned.store(true);
        player.join();
        ASSERT_EQ(failure, "") << "attempt " << attempt;
        EXPECT_EQ(selection().first, "releases/" + releaseName(release)) << "attempt " << attempt;
        EXPECT_TRUE(fs::is_regular_file(release.directory / "vostrel.exe"));
        requestedInTime = beforeReturn.load();
    }
    EXPECT_TRUE(requestedInTime) << "no request landed while the install was finishing";
    EXPECT_EQ(namesIn(launcherData()),
              (std::set<std::string>{"releases", "settings.txt", "update.lock"}));
}

TEST_F(InstallTest, VolumeWithoutRoomForTheEntriesRefusesBeforeWritingAnything) {
    install(gamePackage(Tool::ZipCommand, "0.9.0", GameAt::InOneFolder, "earlier"));
    const fs::path package = gamePackage(Tool::TarGzip, "1.9.0", GameAt::InOneFolder);
    // What the entries hold together, not the package's compressed size.
    std::uint64_t entryBytes = 0;
    for (const auto& item : fs::recursive_directory_iterator(work / "content-game")) {
        if (item.is_regular_file()) {
            entryBytes += item.file_size();
        }
    }
    ASSERT_LT(entryBytes, 1024u * 1024u);
    const auto before = test::snapshotTree(root);
    {
        const test::FreeDiskDouble disk(entryBytes + freeSpaceMargin - 1);
        EXPECT_EQ(failureOf([&] { install(package, "1.9.0"); }),
                  "Not enough free disk space: 65 MB needed, 64 MB free.");
        ASSERT_FALSE(disk.asked().empty());
        EXPECT_TRUE(fs::equivalent(disk.asked(), launcherData()));
        // No staging folder, releases and settings as before.
        EXPECT_EQ(test::snapshotTree(root), before);
        expectLockReleased();
    }
    {
        const test::FreeDiskDouble disk(entryBytes + freeSpaceMargin);
        EXPECT_EQ(install(package, "1.9.0").version, "1.9.0");
    }
}

} // namespace
