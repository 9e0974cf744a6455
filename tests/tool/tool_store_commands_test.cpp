// The tool's commands that need no network and install nothing: sha256, manifest,
// status, select, rollback and source, each run as a real process against real
// files, and the update lock held by this test process while the tool runs.

#include "base/text_rules.h"
#include "store/official_source.h"
#include "store/path_text.h"
#include "store/settings.h"
#include "store/update_lock.h"
#include "support/fake_game.h"
#include "support/system_traits.h"
#include "support/temp_dir.h"
#include "tool/tool_packages.h"
#include "tool/tool_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vostrel;
using namespace vostrel::test;
namespace fs = std::filesystem;

namespace {

// An installation root holding a game of its own and release folders a, b (valid)
// and broken (no VERSION.txt).
struct Installation {
    // Declared first because root and releases are built from it in declaration order. The space
    // in the root's name makes the commands run on this fixture carry a path with a space as one
    // argument.
    TempDir dir;
    fs::path root = dir / "Vostrel Game";
    fs::path releases = root / "launcher-data" / "releases";
    // No settings file is written here, so tests start from the state of a root nobody has
    // selected in. The folder broken gets an executable and nothing else, enough to look like a
    // release but not to be accepted as one.
    Installation() {
        makeGame(root, "1.0.0");
        makeGame(releases / "a", "1.1.0");
        makeGame(releases / "b", "1.2.0");
        writeFile(releases / "broken" / "vostrel.exe", fakeExecutableBytes);
    }
    std::string rootText() const { return root.string(); }
};

// The expected digest is computed by the helper fileSha256 on the same file, so the cases need no
// table of digests.
TEST(ToolSha256, PrintsTheSameDigestAsSha256sum) {
    TempDir dir;
    // 3 * 65536 + 17 is 196625 bytes, a multiple of neither 64 KiB nor SHA-256's 64-byte block, so
    // the digest is wrong if a short last piece is dropped or padded badly.
    std::string large(3 * 65536 + 17, '\0');
    for (std::size_t i = 0; i < large.size(); ++i) {
        // 7 and 256 share no factor, so the pattern passes through all 256 byte values before it
        // repeats, zero bytes and bytes above 127 included; i = 37 gives 259 % 256 = 3.
        large[i] = static_cast<char>(i * 7 % 256);
    }
    const std::vector<std::pair<std::string, std::string>> files = {
        {"empty", ""},
        {"abc.txt", "abc"},
        {"large.bin", large},
        {"na\xC3\xAFve p\xC3\xA4ket.zip", "x"}};
    for (const auto& [name, bytes] : files) {
        // The table holds names as UTF-8 bytes. utf8Path makes a path of them and pathText turns
        // it back into text for the argument, so the accented name does not depend on the system's
        // narrow encoding.
        const fs::path file = dir / utf8Path(name);
        writeFile(file, bytes);
        const ProgramRun run = runTool({"sha256", pathText(file)});
        EXPECT_EQ(run.exitCode, 0) << name << ": " << run.err;
        EXPECT_EQ(run.out, fileSha256(file) + "\n") << name;
        EXPECT_EQ(run.err, "");
    }
    // After "--" a name that looks like an option is a file.
    writeFile(dir / "--root", "abc");
    const ProgramRun dashed = runTool({"sha256", "--", (dir / "--root").string()});
    EXPECT_EQ(dashed.out, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\n");
}

// A missing file, a folder and a file over the limit share one sentence, which repeats the path as
// it was given.
TEST(ToolSha256, RefusesWhatTheLauncherWouldNotRead) {
    TempDir dir;
    fs::create_directory(dir / "folder");
    // A sparse file one byte over the package limit costs no disk space.
    writeFile(dir / "huge.zip", "");
    fs::resize_file(dir / "huge.zip", 268'435'457);
    for (const char* name : {"missing.zip", "folder", "huge.zip"}) {
        expectRefusal(runTool({"sha256", (dir / name).string()}),
                      "Missing or oversized file: " + (dir / name).string());
    }
    // Only a system whose arguments are bytes can hand over a name that is no text.
    if (argumentsMayBeAnyBytes()) {
        // The byte FF never occurs in UTF-8. No such file is created, so the conversion sentence,
        // not the one for a missing file, shows that the name is rejected before the file is
        // looked for.
        expectRefusal(runTool({"sha256", (dir / "bad\xFFname").string()}),
                      "Cannot convert character sequence between UTF-8 and a file path.");
    }
}

// The same digits in both cases: the manifest below carries the capitals and the tool must print
// the small letters.
const std::string upperSum = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";
const std::string lowerSum = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

std::string twoReleases() {
    return R"({"schema": 1, "latest": "1.2.0", "releases": [
  {"version": "1.1.0", "linux": {"url": "https://cdn.example.org/1.1.0.tar.gz", "sha256": ")" +
           std::string(64, 'b') + R"("}},
  {"version": "1.2.0", "notes": "https://example.org/notes/1.2.0",
   "windows": {"url": "https://cdn.example.org/1.2.0.zip", "sha256": ")" +
           upperSum + R"("},
   "linux": {"url": "https://cdn.example.org/1.2.0.tar.gz", "sha256": ")" +
           std::string(64, 'c') + R"("},
   "macos": {"anything": null}}
]})";
}

TEST(ToolManifest, PrintsLatestThenEveryReleaseInDocumentOrder) {
    TempDir dir;
    writeFile(dir / "launcher.json", twoReleases());
    const ProgramRun run = runTool({"manifest", (dir / "launcher.json").string()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // A release line has six fields parted by tabs: version, notes, Windows address and sum, Linux
    // address and sum. Absent ones stay empty so that the columns keep their places; 1.1.0 lacks
    // three, hence the four tabs in a row before its Linux address.
    EXPECT_EQ(run.out, "latest 1.2.0\n"
                       "1.1.0\t\t\t\thttps://cdn.example.org/1.1.0.tar.gz\t" +
                           std::string(64, 'b') +
                           "\n"
                           "1.2.0\thttps://example.org/notes/1.2.0\thttps://cdn.example.org/"
                           "1.2.0.zip\t" +
                           lowerSum + "\thttps://cdn.example.org/1.2.0.tar.gz\t" +
                           std::string(64, 'c') + "\n");

    // A manifest of exactly the size limit is read; one byte more is not.
    std::string padded = twoReleases();
    // Spaces after the closing brace are legal JSON, so the document grows to 2 MiB (2'097'152
    // bytes) without a change of meaning and must print the same text as before.
    padded.resize(2'097'152, ' ');
    writeFile(dir / "limit.json", padded);
    EXPECT_EQ(runTool({"manifest", (dir / "limit.json").string()}).out, run.out);
    writeFile(dir / "over.json", padded + " ");
    expectRefusal(runTool({"manifest", (dir / "over.json").string()}),
                  "Missing or oversized file: " + (dir / "over.json").string());
}

TEST(ToolManifest, RefusesWithTheLaunchersSentence) {
    TempDir dir;
    // Each text but the first is well-formed up to the point its sentence names. The second also
    // has an empty release list, which shows that the schema number is judged before the list; the
    // last has a complete release 1.0.0 but names 2.0.0 as the latest.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"schema": 1, "latest": true})", "Unsupported value in release manifest."},
        {R"({"schema": 2, "latest": "1.0.0", "releases": []})",
         "Unsupported launcher manifest schema."},
        {R"({"schema": 1, "latest": "1.0.0", "releases": [{"version": "1.0.0"}]})",
         "Release has no packages."},
        {R"({"schema": 1, "latest": "2.0.0", "releases": [{"version": "1.0.0", )"
         R"("windows": {"url": "https://a.example/p.zip", "sha256": ")" +
             lowerSum + R"("}}]})",
         "Latest version is missing from release list."},
    };
    for (const auto& [text, sentence] : cases) {
        writeFile(dir / "launcher.json", text);
        expectRefusal(runTool({"manifest", (dir / "launcher.json").string()}), sentence);
    }
}

TEST(ToolStatus, PrintsSettingsCurrentInstallationAndEveryUsableInstallation) {
    Installation installation;
    const ProgramRun fresh = runTool({"status", "--root", installation.rootText()});
    EXPECT_EQ(fresh.exitCode, 0) << fresh.err;
    const std::string rootLine = "1.0.0\t" + installation.rootText() + "\n";
    const std::string releaseA = "1.1.0\t" + (installation.releases / "a").string() + "\n";
    const std::string releaseB = "1.2.0\t" + (installation.releases / "b").string() + "\n";
    // With nothing selected, both selection lines end after their space and the root's own game is
    // the current one. The whole output is compared, so this also proves that the folder broken is
    // not listed.
    const std::string header = "source " + officialManifestAddress() +
                               "\nselected \nprevious \ncurrent " + rootLine + "installed " +
                               rootLine;
    // Release folders come in the order the system lists them.
    EXPECT_TRUE(fresh.out == header + "installed " + releaseA + "installed " + releaseB ||
                fresh.out == header + "installed " + releaseB + "installed " + releaseA)
        << fresh.out;

    // Selections are stored relative to launcher-data, as in releases/b, and a single dot stands
    // for the root's own game.
    saveSettings(installPaths(installation.root),
                 {"https://mirror.example.org/v.json", "releases/b", "."});
    const ProgramRun selected = runTool({"status", "--root", installation.rootText()});
    // The text is cut at the first installed line, because the order of the lines after it depends
    // on the file system.
    EXPECT_EQ(selected.out.substr(0, selected.out.find("installed ")),
              "source https://mirror.example.org/v.json\nselected releases/b\nprevious .\n"
              "current " +
                  releaseB);
}

// The root has no game of its own. The usable release is listed but does not become current
// without being selected, and status still exits with 0, giving the reason in the current line.
TEST(ToolStatus, ShowsWhyNoInstallationIsCurrent) {
    TempDir dir;
    makeGame(dir / "launcher-data" / "releases" / "a", "1.1.0");
    const ProgramRun launcherOnly = runTool({"status", "--root", dir.path().string()});
    EXPECT_EQ(launcherOnly.exitCode, 0) << launcherOnly.err;
    EXPECT_EQ(launcherOnly.out, "source " + officialManifestAddress() +
                                    "\nselected \nprevious \n"
                                    "current none: Package needs vostrel.exe and VERSION.txt.\n"
                                    "installed 1.1.0\t" +
                                    (dir / "launcher-data" / "releases" / "a").string() + "\n");

    writeFile(dir / "launcher-data" / "settings.txt",
              "VOSTREL_LAUNCHER 2\n\"https://a.example/\"\n\"\"\n\"\"\n");
    expectRefusal(runTool({"status", "--root", dir.path().string()}),
                  "Invalid launcher settings. Your game and saves are unaffected.");
}

TEST(ToolSelection, SelectRollbackAndSourceChangeOnlyTheSettings) {
    Installation installation;
    const std::string root = installation.rootText();

    ProgramRun run = runTool({"select", "--root", root, (installation.releases / "a").string()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out + run.err, "");
    // The first selection records the root as previous, although no selection was stored: the root
    // was what ran until then. The extra parentheses keep the commas inside the braces from
    // splitting the macro's arguments.
    EXPECT_EQ(loadSettings(installPaths(installation.root)),
              (LauncherSettings{officialManifestAddress(), "releases/a", "."}));

    run = runTool({"select", "--root", root, (installation.releases / "b").string()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    run = runTool({"rollback", "--root", root});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out + run.err, "");
    // Rollback swaps the two selections: after selecting b they were b and a, now they are a and
    // b, so another rollback would return to b.
    EXPECT_EQ(loadSettings(installPaths(installation.root)),
              (LauncherSettings{officialManifestAddress(), "releases/a", "releases/b"}));

    run = runTool({"source", "--root", root, "https://mirror.example.org/vostrel.json"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out + run.err, "");
    EXPECT_EQ(
        loadSettings(installPaths(installation.root)),
        (LauncherSettings{"https://mirror.example.org/vostrel.json", "releases/a", "releases/b"}));

    // Selecting the root installation by a relative path from another folder.
    run = runTool({"select", "--root", root, root + "/launcher-data/.."});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The path launcher-data/.. leads back to the root, and it is stored as the dot, not as the
    // text that was given.
    EXPECT_EQ(loadSettings(installPaths(installation.root)).selected, ".");
}

TEST(ToolSelection, RefusalsLeaveTheSettingsAsTheyWere) {
    Installation installation;
    const std::string root = installation.rootText();
    // A complete game beside the root, so its refusal can only be due to where it lies.
    makeGame(installation.dir / "elsewhere", "1.3.0");
    struct Case {
        std::vector<std::string> arguments;
        std::string sentence;
    };
    const std::vector<Case> cases = {
        {{"rollback", "--root", root}, "No previous selected version is recorded."},
        {{"select", "--root", root, (installation.dir / "elsewhere").string()},
         "Select a version installed by this launcher."},
        {{"select", "--root", root, (installation.releases / "broken").string()},
         "Package needs vostrel.exe and VERSION.txt."},
        {{"source", "--root", root, "http://mirror.example.org/vostrel.json"},
         httpsAddressSentence},
        {{"source", "--root", root, ""}, httpsAddressSentence},
        {{"source", "--root", root, "https://user@mirror.example.org/vostrel.json"},
         httpsAddressSentence},
        {{"source", "--root", root, "https://mirror.example.org\\vostrel.json"},
         httpsAddressSentence},
        {{"source", "--root", root, "HTTPS://mirror.example.org/vostrel.json"},
         httpsAddressSentence},
        {{"source", "--root", root, "https://127.1/vostrel.json"}, httpsAddressSentence},
    };
    for (const Case& refusal : cases) {
        expectRefusal(runTool(refusal.arguments), refusal.sentence);
        // No settings file existed at the start, so unchanged means still absent. The cases share
        // one installation, and a file written by one would fail the later ones too.
        EXPECT_FALSE(fs::exists(installation.root / "launcher-data" / "settings.txt"))
            << refusal.arguments[0];
    }
}

TEST(ToolSelection, RefusedWhileAnotherProcessHoldsTheUpdateLock) {
    Installation installation;
    const std::string root = installation.rootText();
    // A previous selection is stored so that rollback has something to return to and only the lock
    // can stop it.
    saveSettings(installPaths(installation.root),
                 {officialManifestAddress(), "releases/a", "releases/b"});
    const fs::path settingsFile = installation.root / "launcher-data" / "settings.txt";
    const std::string before = readFile(settingsFile);
    {
        const UpdateLock lock = acquireUpdateLock(installPaths(installation.root));
        // The first list names its type because the element type of the outer braces cannot be
        // deduced from bare inner braces.
        for (const std::vector<std::string>& arguments :
             {std::vector<std::string>{"select", "--root", root,
                                       (installation.releases / "b").string()},
              {"rollback", "--root", root},
              {"source", "--root", root, "https://mirror.example.org/vostrel.json"}}) {
            expectRefusal(runTool(arguments), lockSentence);
            EXPECT_EQ(readFile(settingsFile), before) << arguments[0];
        }
        // Reading takes no lock.
        EXPECT_EQ(runTool({"status", "--root", root}).exitCode, 0);
    }
    // The lock went with the scope above. The rollback refused before now succeeds and swaps a for
    // b, which shows that the lock was the reason.
    EXPECT_EQ(runTool({"rollback", "--root", root}).exitCode, 0);
    EXPECT_EQ(loadSettings(installPaths(installation.root)).selected, "releases/b");
}

} // namespace
