// Installing a 256 MiB package with the launcher against what a player would do by
// hand with the usual tools: `sha256sum` of the package, then `unzip` or `tar xzf`
// into the same file system. Both sides start as fresh processes and are measured
// alike: wall time, processor time and peak resident memory, from the kernel's
// accounting of the process and the children it waited for.
//
//   bench_install [--dir FOLDER] [--rounds N] [--keep]
//
// makes a game folder of about 2,000 files (half incompressible, half text-like),
// packs it with `zip` and with GNU `tar` | `gzip` into FOLDER/vostrel-install-bench
// (FOLDER defaults to the system's temporary folder), and runs the contenders in
// turns N times (default 3), keeping each one's best times and largest peak. With
// --keep the packages stay and the next run uses them again.
//
// A second pair of packages holds 49,902 small files in 50 folders: all but a few
// of the 50,000 entries a package may have, where the cost per file decides; a
// third pair as many tiny ones (about 6 MB packed), where it is nearly all.
//
// The launcher's peak is held to 64 MiB whatever the package, including four
// awkward ones (bench/make_awkward_packages.py) that once made it hold hundreds,
// one of which it refuses. `bsdtar -xf` alone unpacks either format without
// verifying anything: the speed an install should reach. The launcher's times
// include writing the release to the disk before it is selected; a `sync` after
// the tools shows what that costs them.
//
//   bench_install --install ROOT PACKAGE CHECKSUM
//
// is the child process the main run starts for one install.

#include "package/install.h"
#include "package/sha256.h"
#include "platform/platform.h"
#include "split_mix.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr double mebibyte = 1024.0 * 1024.0;
constexpr int folderCount = 20;
constexpr int randomFileCount = 1000;
constexpr int textFileCount = 1000;
constexpr std::uint64_t randomBytesTotal = 130ull << 20;
constexpr std::uint64_t textBytesTotal = 330ull << 20;
const std::string gameVersion = "1.0.0";
// Words of the text-like files.
constexpr int vocabularySize = 300;

std::string randomBytes(SplitMix& random, std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; i += 8) {
        const std::uint64_t value = random.next();
        for (std::size_t k = 0; k < 8 && i + k < size; ++k) {
            bytes[i + k] = static_cast<char>(value >> (8 * k));
        }
    }
    return bytes;
}

// Text from a fixed vocabulary with numbers mixed in, like game scripts and level
// data: DEFLATE keeps about a third of it.
std::string textBytes(SplitMix& random, std::size_t size,
                      const std::vector<std::string>& vocabulary) {
    std::string text;
    text.reserve(size + 32);
    while (text.size() < size) {
        const std::uint64_t value = random.next();
        text += vocabulary[value % vocabulary.size()];
        text += (value >> 40) % 7 == 0 ? "\n" : " ";
        if ((value >> 20) % 5 == 0) {
            text += std::to_string((value >> 44) % 1000);
            text += ' ';
        }
    }
    text.resize(size);
    return text;
}

std::vector<std::string> makeVocabulary(SplitMix& random) {
    std::vector<std::string> words;
    for (int i = 0; i < vocabularySize; ++i) {
        std::string word;
        const std::uint64_t length = 2 + random.next() % 9;
        for (std::uint64_t k = 0; k < length; ++k) {
            word += static_cast<char>('a' + random.next() % 26);
        }
        words.push_back(word);
    }
    return words;
}

void writeBytes(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

// File sizes around `total / count`, from a tenth to nearly twice the mean, that add
// up to `total` exactly.
std::vector<std::uint64_t> fileSizes(SplitMix& random, int count, std::uint64_t total) {
    std::vector<std::uint64_t> weights(static_cast<std::size_t>(count));
    std::uint64_t sum = 0;
    for (std::uint64_t& weight : weights) {
        weight = 100 + random.next() % 1800;
        sum += weight;
    }
    std::vector<std::uint64_t> sizes;
    std::uint64_t given = 0;
    for (std::size_t i = 0; i < weights.size(); ++i) {
        const std::uint64_t size =
            i + 1 == weights.size() ? total - given : total / sum * weights[i];
        sizes.push_back(size);
        given += size;
    }
    return sizes;
}

struct GameFolder {
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
};

// Writes one file below the game folder and counts it.
void addFile(const fs::path& game, GameFolder& made, const fs::path& path,
             const std::string& bytes) {
    writeBytes(game / path, bytes);
    ++made.files;
    made.bytes += bytes.size();
}

// The executable ("MZ" and random bytes) and the version file every game holds.
GameFolder startGameFolder(const fs::path& game, SplitMix& random, std::size_t executableBytes) {
    GameFolder made;
    addFile(game, made, "vostrel.exe", "MZ" + randomBytes(random, executableBytes));
    addFile(game, made, "VERSION.txt", gameVersion + "\n");
    return made;
}

// The game as a publisher would pack it: one enclosing folder holding the
// executable, its version and the data.
GameFolder makeGameFolder(const fs::path& game) {
    SplitMix random{20240917};
    GameFolder made = startGameFolder(game, random, 4 << 20);
    const auto add = [&](const fs::path& path, const std::string& bytes) {
        addFile(game, made, path, bytes);
    };
    const std::vector<std::string> vocabulary = makeVocabulary(random);
    const std::vector<std::uint64_t> randomSizes =
        fileSizes(random, randomFileCount, randomBytesTotal);
    const std::vector<std::uint64_t> textSizes = fileSizes(random, textFileCount, textBytesTotal);
    for (int i = 0; i < randomFileCount + textFileCount; ++i) {
        const bool text = i % 2 == 1;
        const std::size_t n = static_cast<std::size_t>(i / 2);
        const fs::path path =
            fs::path("data") / ("pack" + std::to_string(i % folderCount)) /
            ((text ? "script-" : "blob-") + std::to_string(n) + (text ? ".txt" : ".bin"));
        add(path, text ? textBytes(random, textSizes[n], vocabulary)
                       : randomBytes(random, randomSizes[n]));
    }
    return made;
}

// The most entries a package may hold: small script files in 50 folders.
constexpr int manyFolderCount = 50;
constexpr int manyFileCount = 49'900;

// Text files of `smallest` bytes and up to `spread` more, spread over the folders.
GameFolder makeFolderOfManyFiles(const fs::path& game, std::uint64_t seed, const std::string& stem,
                                 std::size_t smallest, std::size_t spread) {
    SplitMix random{seed};
    GameFolder made = startGameFolder(game, random, 64 << 10);
    const std::vector<std::string> vocabulary = makeVocabulary(random);
    for (int i = 0; i < manyFileCount; ++i) {
        const fs::path path = fs::path("data") / ("set" + std::to_string(i % manyFolderCount)) /
                              (stem + std::to_string(i) + ".txt");
        addFile(game, made, path, textBytes(random, smallest + random.next() % spread, vocabulary));
    }
    return made;
}

GameFolder makeManyFilesFolder(const fs::path& game) {
    return makeFolderOfManyFiles(game, 20261217, "line-", 200, 3800);
}

// As many tiny files (a hundred bytes or so, about 5 MB), where the time goes into
// each entry rather than into its bytes.
GameFolder makeTinyFilesFolder(const fs::path& game) {
    return makeFolderOfManyFiles(game, 20261218, "tiny-", 40, 120);
}

// --- running a contender ------------------------------------------------------------

struct Run {
    double seconds = 0;    // wall clock
    double cpuSeconds = 0; // user + system, children it waited for included
    double peakMebibytes = 0;
    bool ok = false;
};

// Starts a program with its standard output discarded and waits for it; a run
// that is meant to fail has its errors discarded too. A plain fork, not
// posix_spawn: a child that borrows this process's memory until exec would inherit
// its high-water mark and report it as its own peak.
Run runProgram(const std::vector<std::string>& arguments, bool meantToFail = false) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    Run run;
    const auto start = std::chrono::steady_clock::now();
    // The child starts with as many pages as this process holds, and counts them in
    // its peak: what the heap keeps of freed memory (lists of 50,000 unpacked
    // files, say) goes back to the system first.
    malloc_trim(0);
    const pid_t child = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        if (meantToFail) {
            dup2(null, STDERR_FILENO);
        }
        execvp(argv[0], argv.data());
        _exit(127);
    }
    if (child < 0) {
        return run;
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.peakMebibytes = static_cast<double>(usage.ru_maxrss) / 1024.0; // kernel counts KiB
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!run.ok && !meantToFail) {
        std::fprintf(stderr, "failed: %s\n", arguments[0].c_str());
    }
    return run;
}

// The two tools one after the other: times add up, the peak is the larger one.
Run runInTurn(const std::vector<std::vector<std::string>>& programs) {
    Run total;
    total.ok = true;
    for (const auto& program : programs) {
        const Run run = runProgram(program);
        total.seconds += run.seconds;
        total.cpuSeconds += run.cpuSeconds;
        total.peakMebibytes = std::max(total.peakMebibytes, run.peakMebibytes);
        total.ok = total.ok && run.ok;
    }
    return total;
}

// Keeps the best times and the largest peak of several runs.
void keepBest(Run& best, const Run& run) {
    best.seconds = std::min(best.seconds, run.seconds);
    best.cpuSeconds = std::min(best.cpuSeconds, run.cpuSeconds);
    best.peakMebibytes = std::max(best.peakMebibytes, run.peakMebibytes);
    best.ok = best.ok && run.ok;
}

// Empties an output folder and writes back every dirty page, so that no contender
// pays for the previous one's writes.
void resetOutput(const fs::path& folder) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    sync();
}

std::uint64_t countFiles(const fs::path& folder) {
    std::uint64_t count = 0;
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        count += item.is_regular_file() ? 1 : 0;
    }
    return count;
}

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The packages NAME.zip and NAME.tar.gz of an earlier run kept with --keep, and what
// their game folder held.
bool loadPackages(const fs::path& work, const std::string& name, GameFolder& game) {
    std::ifstream summary(work / (name + "-folder.txt"));
    return summary >> game.files >> game.bytes && fs::is_regular_file(work / (name + ".zip")) &&
           fs::is_regular_file(work / (name + ".tar.gz"));
}

// Makes the game folder, packs it with zip and with tar | gzip, and keeps only the
// packages and a note of the folder's size.
bool makePackages(const fs::path& work, const std::string& name,
                  GameFolder (*makeFolder)(const fs::path&), GameFolder& game) {
    const fs::path content = work / "content";
    fs::remove_all(content);
    const std::string folderName = "Vostrel-" + gameVersion;
    game = makeFolder(content / folderName);
    const std::string in = "cd '" + content.string() + "' && ";
    const bool packed =
        std::system((in + "zip -q -r ../" + name + ".zip " + folderName).c_str()) == 0 &&
        std::system(
            (in + "tar -cf - " + folderName + " | gzip -c > ../" + name + ".tar.gz").c_str()) == 0;
    fs::remove_all(content);
    if (packed) {
        std::ofstream(work / (name + "-folder.txt")) << game.files << " " << game.bytes << "\n";
    }
    return packed;
}

struct Format {
    const char* name;
    fs::path package;
    std::vector<std::string> unpack; // the tool's command line, output folder last
    std::vector<std::string> bsdtar;
};

int installOnce(const char* root, const char* package, const char* checksum) {
    try {
        vostrel::installPackage(vostrel::installPaths(root), package, checksum, gameVersion);
        return 0;
    } catch (const std::exception& error) {
        // The start of the sentence: a refusal may name a long path.
        std::fprintf(stderr, "install failed: %.200s\n", error.what());
        return 1;
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--install") {
        return installOnce(argv[2], argv[3], argv[4]);
    }
    fs::path base = fs::temp_directory_path();
    int rounds = 3;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--dir" && i + 1 < argc) {
            base = argv[++i];
        } else if (option == "--rounds" && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (option == "--keep") {
            keep = true;
        } else {
            std::fprintf(stderr, "usage: bench_install [--dir FOLDER] [--rounds N] [--keep]\n");
            return 2;
        }
    }
    const std::optional<fs::path> self = vostrel::platform::executablePath();
    if (!self) {
        std::fprintf(stderr, "cannot find this program's own path\n");
        return 1;
    }
    const fs::path work = fs::absolute(base) / "vostrel-install-bench";
    fs::create_directories(work);
    struct PackageSet {
        const char* name;
        GameFolder (*makeFolder)(const fs::path&);
        GameFolder game;
    };
    PackageSet sets[] = {{"game", makeGameFolder, {}},
                         {"many", makeManyFilesFolder, {}},
                         {"tiny", makeTinyFilesFolder, {}}};
    for (PackageSet& set : sets) {
        if (!loadPackages(work, set.name, set.game)) {
            std::printf("making the %s folder and packing it in %s ...\n", set.name, work.c_str());
            std::fflush(stdout);
            if (!makePackages(work, set.name, set.makeFolder, set.game)) {
                std::fprintf(stderr, "packing failed\n");
                return 1;
            }
        }
        std::printf("%s: %llu files, %.1f MiB\n", set.name,
                    static_cast<unsigned long long>(set.game.files), set.game.bytes / mebibyte);
    }
    std::printf("%d rounds, best time and largest peak\n\n", rounds);

    const fs::path toolOutput = work / "unpacked";
    const fs::path root = work / "root";
    constexpr double peakGoal = 64.0;
    std::printf("%-12s %7s | %-23s | %-23s | %-24s\n", "", "package", "   wall seconds",
                "    CPU seconds", "   peak memory MiB");
    std::printf("%-12s %7s | %6s %7s %8s | %6s %7s %8s | %5s %8s %9s\n", "package", "MiB", "tools",
                "ours", "speed", "tools", "ours", "speed", "tools", "ours", "of 64 MiB");
    bool allOk = true;
    for (const PackageSet& set : sets) {
        for (const char* extension : {".zip", ".tar.gz"}) {
            const bool zip = std::string(extension) == ".zip";
            const fs::path package = work / (std::string(set.name) + extension);
            const std::vector<std::string> unpack =
                zip ? std::vector<std::string>{"unzip", "-q", package.string(), "-d",
                                               toolOutput.string()}
                    : std::vector<std::string>{"tar", "xzf", package.string(), "-C",
                                               toolOutput.string()};
            const std::vector<std::string> bsdtarUnpack{"bsdtar", "-xf", package.string(), "-C",
                                                        toolOutput.string()};
            const std::uint64_t packageBytes = fs::file_size(package);
            if (packageBytes > vostrel::maxPackageBytes) {
                std::fprintf(stderr, "%s is over the limit: %llu bytes\n", package.c_str(),
                             static_cast<unsigned long long>(packageBytes));
                return 1;
            }
            const std::string checksum = vostrel::sha256Hex(readAll(package));

            Run tools{1e30, 1e30, 0, true};
            Run synced{1e30, 1e30, 0, true};
            Run bsdtar{1e30, 1e30, 0, true};
            Run ours{1e30, 1e30, 0, true};
            for (int round = 0; round < rounds; ++round) {
                resetOutput(toolOutput);
                keepBest(bsdtar, runProgram(bsdtarUnpack));
                resetOutput(toolOutput);
                const Run unpacked = runInTurn({{"sha256sum", package.string()}, unpack});
                keepBest(tools, unpacked);
                // The same, with the files written to the disk as the launcher writes
                // its release before selecting it.
                Run flushed = unpacked;
                const Run flush = runProgram({"sync"});
                flushed.seconds += flush.seconds;
                flushed.cpuSeconds += flush.cpuSeconds;
                keepBest(synced, flushed);
                resetOutput(root);
                keepBest(ours, runProgram({self->string(), "--install", root.string(),
                                           package.string(), checksum}));
            }
            // Every side must have produced the whole game.
            const bool same = tools.ok && bsdtar.ok && ours.ok &&
                              countFiles(toolOutput) == set.game.files &&
                              countFiles(root / "launcher-data/releases") == set.game.files;
            allOk = allOk && same;
            const std::string label = std::string(set.name) + extension;
            std::printf("%-12s %7.1f | %6.2f %7.2f %7.2fx | %6.2f %7.2f %7.2fx | %5.0f %8.0f "
                        "%8.2fx%s\n",
                        label.c_str(), packageBytes / mebibyte, tools.seconds, ours.seconds,
                        tools.seconds / ours.seconds, tools.cpuSeconds, ours.cpuSeconds,
                        tools.cpuSeconds / ours.cpuSeconds, tools.peakMebibytes, ours.peakMebibytes,
                        ours.peakMebibytes / peakGoal, same ? "" : "  (OUTPUT DIFFERS)");
            std::printf("%-12s %7s | %6.2f %7s %7.2fx | %6.2f %7s %7.2fx |  tools, then sync\n", "",
                        "", synced.seconds, "", synced.seconds / ours.seconds, synced.cpuSeconds,
                        "", synced.cpuSeconds / ours.cpuSeconds);
            std::printf(
                "%-12s %7s | %6.2f %7s %7.2fx | %6.2f %7s %7.2fx | %5.0f  bsdtar -xf alone\n", "",
                "", bsdtar.seconds, "", bsdtar.seconds / ours.seconds, bsdtar.cpuSeconds, "",
                bsdtar.cpuSeconds / ours.cpuSeconds, bsdtar.peakMebibytes);
        }
    }
    // Packages shaped to make a reader hold more than the work needs: each must
    // install, or be refused, within the same bound.
    const struct {
        const char* name;
        bool installs;
    } awkward[] = {{"long-pax.tar.gz", true},
                   {"long-path.tar.gz", false},
                   {"big-directory.zip", true},
                   {"shared-bytes.zip", true}};
    if (!std::all_of(std::begin(awkward), std::end(awkward),
                     [&](const auto& kind) { return fs::is_regular_file(work / kind.name); })) {
        std::printf("\nmaking the awkward packages ...\n");
        std::fflush(stdout);
        const std::string make = "python3 '" VOSTREL_BENCH_DIR "/make_awkward_packages.py' '" +
                                 work.string() + "' " + gameVersion;
        if (std::system(make.c_str()) != 0) {
            std::fprintf(stderr, "making the awkward packages failed\n");
            return 1;
        }
    }
    std::printf("\n%-20s %7s | %7s | %8s %9s\n", "awkward package", "MiB", "seconds", "peak MiB",
                "of 64 MiB");
    for (const auto& [name, installs] : awkward) {
        const fs::path package = work / name;
        // Hashed apart: the package must be out of this process's memory before the
        // child starts, or the child's peak would count it.
        const std::string checksum = vostrel::sha256Hex(readAll(package));
        resetOutput(root);
        const Run run = runProgram(
            {self->string(), "--install", root.string(), package.string(), checksum}, !installs);
        allOk = allOk && run.ok == installs;
        const char* outcome = run.ok == installs
                                  ? (installs ? "" : "  (refused)")
                                  : (installs ? "  (NOT INSTALLED)" : "  (NOT REFUSED)");
        std::printf("%-20s %7.1f | %7.2f | %8.0f %8.2fx%s\n", name,
                    fs::file_size(package) / mebibyte, run.seconds, run.peakMebibytes,
                    run.peakMebibytes / peakGoal, outcome);
    }
    std::printf(
        "\nspeed: the reference's seconds / the launcher's (1.00x or more: the launcher is no "
        "slower)\n"
        "tools: sha256sum, then unzip or tar xzf (with its gzip); times add up, peak is the "
        "larger\n"
        "tools, then sync: the same and the time to write their files to the disk, which the\n"
        "launcher's times include (it flushes the release before selecting it)\n"
        "bsdtar -xf alone: unpacks without verifying or flushing anything\n"
        "of 64 MiB: the launcher's peak / 64 MiB (1.00x or less: within the goal)\n"
        "awkward packages: a 250 MiB pax time stamp, a 250 MiB pax path (refused), a 128 MiB\n"
        "central directory, and entries that share bytes (bench/make_awkward_packages.py)\n");
    fs::remove_all(toolOutput);
    fs::remove_all(root);
    if (!keep) {
        fs::remove_all(work);
    }
    return allOk ? 0 : 1;
}
