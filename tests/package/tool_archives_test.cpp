// Packages made at test time by the tools publishers really use, read back by the
// launcher's readers.

#include "package/byte_fields.h"
#include "package/entry_rules.h"
#include "package/tar_gz.h"
#include "package/zip.h"
#include "platform/launcher_error.h"
#include "support/failure.h"
#include "support/host_tools.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using namespace vostrel;
namespace fs = std::filesystem;

namespace {

// The two segments are 65 and 70 bytes long, 136 with the slash, which is more than the 100-byte
// name field of a TAR header holds. The slash between them lets the ustar format split the path
// into prefix and name.
const std::string deepFolder = "deep-" + std::string(60, 'd') + "/" + std::string(70, 'e');

// Whether a game laid out for a tool includes a path over 100 bytes.
enum class DeepPath { Without, With };

// A file of the sample game. The path uses '/' and holds UTF-8 bytes, relative to the game's own
// folder.
struct GameFile {
    std::string path;
    std::string data;
};

// Builds the same files on each call. layOutGame and expectedSummary call it separately, one to
// write the files and one to predict the entries, so anything that varied between calls would make
// the comparison fail.
std::vector<GameFile> gameFiles(DeepPath deep) {
    // A fixed seed gives the same sequence with any standard library, since the C++ standard
    // defines this generator's output.
    std::mt19937 generator(42);
    std::string executable(40'000, '\0');
    for (char& c : executable) {
        c = static_cast<char>(generator() & 0xFF);
    }
    // Large enough (about 600 KB) that a TAR stream reaches the reader in several
    // pieces, with headers and data cut across them.
    std::string level;
    for (int i = 0; i < 40'000; ++i) {
        level += "tile " + std::to_string(i % 97) + " wall\n";
    }
    // Besides the large files, the set has an empty file and a name with a non-ASCII letter, which
    // the tools must carry through as UTF-8.
    std::vector<GameFile> files = {
        {"vostrel.exe", executable},
        {"VERSION.txt", "1.4.0"},
        {"data/level1.bin", level},
        {"data/empty.dat", ""},
        {"data/na\xC3\xAFve.txt", "r\xC3\xA9sum\xC3\xA9"},
    };
    if (deep == DeepPath::With) {
        files.push_back({deepFolder + "/file.txt", "deep"});
    }
    return files;
}

// Sorted lines "D folder/" and "F path size crc" for comparison.
std::vector<std::string> summary(const std::vector<ArchiveEntry>& entries) {
    std::vector<std::string> lines;
    for (const ArchiveEntry& entry : entries) {
        lines.push_back(entry.isDirectory
                            ? "D " + entry.path
                            : "F " + entry.path + " " + std::to_string(entry.data.size()) + " " +
                                  std::to_string(crc32(entry.data)));
    }
    // Tools store entries in different orders, so both sides are sorted before they are compared.
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Predicts the entries a tool should produce, including one for each folder on the way. With deep
// paths that means both "deep-.../" and the folder inside it. The result goes through summary, so
// its format and order match what was read.
std::vector<std::string> expectedSummary(const std::string& top, DeepPath deep) {
    std::vector<ArchiveEntry> entries;
    // Without an enclosing folder the tool is given the items themselves, so there is no entry for
    // the top.
    if (!top.empty()) {
        entries.push_back({top, "", true});
    }
    entries.push_back({top + "data/", "", true});
    if (deep == DeepPath::With) {
        entries.push_back({top + deepFolder.substr(0, deepFolder.find('/') + 1), "", true});
        entries.push_back({top + deepFolder + "/", "", true});
    }
    for (const GameFile& file : gameFiles(deep)) {
        entries.push_back({top + file.path, file.data, false});
    }
    return summary(entries);
}

// Lays the game out below `source`, inside `top` (empty or "game/"); returns the
// names to hand to the tool.
std::string layOutGame(const fs::path& source, const std::string& top, DeepPath deep) {
    for (const GameFile& file : gameFiles(deep)) {
        // Converting through u8string makes the path be read as UTF-8. From a plain string,
        // Windows would apply its own code page to the accented name.
        test::writeFile(source / fs::path(std::u8string(top.begin(), top.end())) /
                            fs::path(std::u8string(file.path.begin(), file.path.end())),
                        file.data);
    }
    if (!top.empty()) {
        return top.substr(0, top.size() - 1);
    }
    // Only the first segment of the deep folder is named; the tool walks down to the rest.
    return deep == DeepPath::With
               ? "vostrel.exe VERSION.txt data " + deepFolder.substr(0, deepFolder.find('/'))
               : "vostrel.exe VERSION.txt data";
}

// Python's zipfile, adding folders as entries of their own like archivers do.
const char* const pythonZip = R"(import os, sys, zipfile
method = zipfile.ZIP_DEFLATED if sys.argv[2] == 'deflated' else zipfile.ZIP_STORED
with zipfile.ZipFile(sys.argv[1], 'w', method) as archive:
    for item in sys.argv[3:]:
        if os.path.isfile(item):
            archive.write(item)
            continue
        for folder, subfolders, files in os.walk(item):
            subfolders.sort()
            archive.write(folder)
            for name in sorted(files):
                archive.write(os.path.join(folder, name))
)";

// How one tool is run. The command's placeholders are filled in afresh for each layout.
struct ToolCase {
    std::string name;
    std::string command; // run inside the source folder; {items} and {out} are replaced
    DeepPath deepPaths;  // whether the format can carry paths over 100 bytes
};

// Replaces each occurrence of the key, searching from the start again after every replacement. The
// value must therefore not contain the key, or the loop would not end.
std::string replaced(std::string text, const std::string& key, const std::string& value) {
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key)) {
        text.replace(at, key.size(), value);
    }
    return text;
}

// ZIP packages are told by their first two bytes, "PK". Everything else goes to the gzip TAR
// reader, which reports what it does not recognise.
std::vector<ArchiveEntry> readPackage(const std::string& bytes) {
    return bytes.starts_with("PK") ? readZip(bytes) : readTarGz(bytes);
}

} // namespace

TEST(ToolArchives, ReadsPackagesMadeByCommonTools) {
    // Only GNU tar's gnu format goes without the deep path: it stores long names in extra entries
    // of type 'L', which the reader refuses. The test below makes use of that refusal.
    const std::vector<ToolCase> tools = {
        {"python zipfile stored", "python3 ../make_zip.py {out} stored {items}", DeepPath::With},
        {"python zipfile deflated", "python3 ../make_zip.py {out} deflated {items}",
         DeepPath::With},
        {"zip", "zip -q -r {out} {items}", DeepPath::With},
        {"zip -9", "zip -q -9 -r {out} {items}", DeepPath::With},
        {"GNU tar, gnu format", "tar --format=gnu -cf - {items} | gzip -c > {out}",
         DeepPath::Without},
        {"GNU tar, ustar format", "tar --format=ustar -cf - {items} | gzip -9 -c > {out}",
         DeepPath::With},
        {"GNU tar, pax format", "tar --format=pax -cf - {items} | gzip -c > {out}", DeepPath::With},
        {"bsdtar", "bsdtar -czf {out} {items}", DeepPath::With},
    };
    for (const ToolCase& tool : tools) {
        for (const std::string top : {"", "game/"}) {
            SCOPED_TRACE(tool.name +
                         (top.empty() ? ", game at the top" : ", one enclosing folder"));
            // A new folder for every run. zip adds to an archive that already exists, so a package
            // left from an earlier run would mix its entries into the next.
            test::TempDir place;
            // The script and the package both lie beside the source folder, not in it, so neither
            // ends up in the archive.
            test::writeFile(place / "make_zip.py", pythonZip);
            const std::string items = layOutGame(place / "source", top, tool.deepPaths);
            const fs::path out = place / "package.pkg";
            std::string command = replaced(tool.command, "{items}", items);
            command = replaced(command, "{out}", test::shellQuoted(test::hostPath(out)));
            // Stops the test when a tool is missing or fails, as there would be no sound package
            // to read.
            ASSERT_EQ(test::runHostCommand(command, place / "source"), 0) << command;
            try {
                const std::vector<ArchiveEntry> entries = readPackage(test::readFile(out));
                EXPECT_EQ(summary(entries), expectedSummary(top, tool.deepPaths));
                EXPECT_NO_THROW(checkArchiveEntries(entries));
            } catch (const LauncherError& error) {
                ADD_FAILURE() << error.what();
            }
        }
    }
}

TEST(ToolArchives, RefusesWhatCommonToolsMakeFromLinksAndLongGnuNames) {
    // Each command makes one thing the readers must refuse: a GNU long name, a symbolic link in
    // TAR and in ZIP, a path that leaves the folder, and a character device. The link exists in
    // every run but is packed only where the command names it.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"tar --format=gnu -cf - game | gzip -c > {out}",
         "Links and special TAR files are forbidden."},
        {"tar --format=pax -cf - game link | gzip -c > {out}",
         "Links and special TAR files are forbidden."},
        {"zip -q -r --symlinks {out} game link",
         "Links and special files are forbidden in packages."},
        {"python3 -c \"import zipfile; zipfile.ZipFile('{out}', 'w').writestr('../x', 'x')\"",
         "Unsafe archive path: ../x"},
        {"tar -cf - -P /dev/null | gzip -c > {out}", "Links and special TAR files are forbidden."},
    };
    for (const auto& [command, message] : cases) {
        SCOPED_TRACE(command);
        test::TempDir place;
        layOutGame(place / "source", "game/",
                   DeepPath::With); // the deep path needs a GNU long name
        // A short relative link, to a folder: under Wine, removing a link to a file
        // afterwards would remove the file it leads to.
        ASSERT_EQ(test::runHostCommand("ln -s game/data link", place / "source"), 0);
        const fs::path out = place / "package.pkg";
        // The path goes in without shell quoting, because the Python command already has {out}
        // between quotes of its own.
        const std::string full = replaced(command, "{out}", test::hostPath(out));
        ASSERT_EQ(test::runHostCommand(full, place / "source"), 0) << full;
        EXPECT_EQ(test::failureOf([&] { readPackage(test::readFile(out)); }), message);
    }
}
