// The frame thread's work per frame while the launcher downloads and installs a
// 256 MiB package, against the same launcher idle, in one run. The window is the
// launcher's own (60 frames per second, its fonts and atlas) on a private X server;
// the package comes from the loopback HTTPS server the tests use, fetched by the
// system's curl, and is installed by the real install transaction.
//
//   bench_frames [--dir FOLDER] [--idle-seconds N] [--keep]
//
// makes the package in FOLDER/vostrel-frame-bench (FOLDER defaults to the system's
// temporary folder; with --keep it stays and the next run uses it again), draws N
// seconds of idle frames (default 5), then starts "Install selected" and draws
// frames until the job has been collected. For each frame it times drawFrame, the
// work the launcher's frame thread does between BeginDrawing and EndDrawing, and
// the interval between frame starts, and prints both for the idle launcher and for
// each phase of the job, with the ratio of the busy figures to the idle ones.

#include "app/app.h"
#include "app/frame.h"
#include "app/startup.h"
#include "base/job_progress.h"
#include "package/sha256.h"
#include "platform/launcher_error.h"
#include "split_mix.h"
#include "store/settings.h"
#include "support/fake_game.h"
#include "support/https_server.h"
#include "support/temp_dir.h"
#include "support/virtual_display.h"

#include <raylib.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

using namespace vostrel;

// 255 files of 1 MiB of incompressible bytes, which zip stores as they are: with
// the headers the package is just under the largest the launcher takes (256 MiB).
constexpr int payloadFiles = 255;
constexpr std::size_t payloadFileBytes = 1u << 20;
const std::string packageVersion = "2.0.0";
constexpr std::uintmax_t packageLimit = 268435456;

struct Options {
    fs::path dir = fs::temp_directory_path();
    double idleSeconds = 5;
    bool keep = false;
};

Options parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--dir" && i + 1 < argc) {
            options.dir = argv[++i];
        } else if (argument == "--idle-seconds" && i + 1 < argc) {
            options.idleSeconds = std::atof(argv[++i]);
        } else if (argument == "--keep") {
            options.keep = true;
        } else {
            std::fprintf(stderr,
                         "usage: bench_frames [--dir FOLDER] [--idle-seconds N] [--keep]\n");
            std::exit(2);
        }
    }
    return options;
}

// The package, made once with zip: the game in one folder, as publishers pack it.
fs::path makePackage(const fs::path& work) {
    const fs::path package = work / ("vostrel-" + packageVersion + ".zip");
    if (fs::exists(package)) {
        return package;
    }
    std::printf("making the package (about 255 MiB) in %s ...\n", work.string().c_str());
    std::fflush(stdout);
    const fs::path content = work / "content";
    const fs::path game = content / ("Vostrel-" + packageVersion);
    fs::remove_all(content);
    test::makeGame(game, packageVersion);
    fs::create_directories(game / "data");
    SplitMix random{42};
    std::string bytes(payloadFileBytes, '\0');
    for (int i = 0; i < payloadFiles; ++i) {
        for (std::size_t k = 0; k + 8 <= bytes.size(); k += 8) {
            const std::uint64_t value = random.next();
            std::memcpy(bytes.data() + k, &value, 8);
        }
        std::ofstream(game / "data" / ("pack" + std::to_string(i) + ".bin"), std::ios::binary)
            << bytes;
    }
    const std::string command = "cd '" + content.string() + "' && zip -q -r -1 '" +
                                package.string() + "' 'Vostrel-" + packageVersion + "'";
    if (std::system(command.c_str()) != 0) {
        throw std::runtime_error("zip failed: " + command);
    }
    fs::remove_all(content);
    return package;
}

std::string sha256FileHex(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    Sha256Stream stream = startSha256();
    std::string block(1u << 20, '\0');
    while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
        addSha256(stream, std::string_view(block.data(), static_cast<std::size_t>(in.gcount())));
    }
    return finishSha256(stream);
}

struct Frames {
    std::vector<double> work;     // microseconds in drawFrame, wall clock
    std::vector<double> cpu;      // microseconds in drawFrame, the frame thread's processor time
    std::vector<double> interval; // microseconds from the previous frame's start
};

// The processor time of the calling thread: what the frame thread itself spends,
// whatever else the machine runs meanwhile (curl, the worker, other programs).
double threadCpuMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

double percentile(std::vector<double> values, double share) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1));
    return values[at];
}

double mean(const std::vector<double>& values) {
    double sum = 0;
    for (const double value : values) {
        sum += value;
    }
    return values.empty() ? 0 : sum / static_cast<double>(values.size());
}

const char* phaseName(JobPhase phase) {
    switch (phase) {
    case JobPhase::Starting:
        return "starting";
    case JobPhase::Downloading:
        return "downloading";
    case JobPhase::Unpacking:
        return "unpacking";
    case JobPhase::Finishing:
        return "finishing";
    }
    return "?";
}

// One frame as the launcher's loop draws it; the drawFrame part and the whole
// frame are timed.
void drawTimedFrame(App& app, Frames& frames, Clock::time_point& lastStart) {
    const Clock::time_point start = Clock::now();
    BeginDrawing();
    const double cpuBefore = threadCpuMicroseconds();
    const Clock::time_point before = Clock::now();
    drawFrame(app);
    const Clock::time_point after = Clock::now();
    const double cpuAfter = threadCpuMicroseconds();
    EndDrawing();
    frames.work.push_back(std::chrono::duration<double, std::micro>(after - before).count());
    frames.cpu.push_back(cpuAfter - cpuBefore);
    frames.interval.push_back(std::chrono::duration<double, std::micro>(start - lastStart).count());
    lastStart = start;
}

void printRow(const char* name, const Frames& frames, const Frames& idle) {
    const auto ratio = [](double value, double reference) {
        return reference > 0 ? value / reference : 0;
    };
    std::printf("%-12s %6zu %9.1f %9.1f %9.1f | %9.1f %9.1f %9.1f | %8.1f | %7.2f %7.2f\n", name,
                frames.work.size(), mean(frames.cpu), percentile(frames.cpu, 0.5),
                percentile(frames.cpu, 0.95), mean(frames.work), percentile(frames.work, 0.5),
                percentile(frames.work, 0.95), mean(frames.interval) / 1000.0,
                ratio(mean(frames.cpu), mean(idle.cpu)),
                ratio(percentile(frames.work, 0.5), percentile(idle.work, 0.5)));
}

int run(const Options& options) {
    const fs::path work = options.dir / "vostrel-frame-bench";
    fs::create_directories(work);
    const fs::path package = makePackage(work);
    if (fs::file_size(package) > packageLimit) {
        throw std::runtime_error(package.string() + " is larger than a package may be");
    }

    test::VirtualDisplay display;
    test::HttpsServer server;
    std::error_code linkError;
    fs::create_hard_link(package, server.root() / package.filename(), linkError);
    if (linkError) {
        fs::copy_file(package, server.root() / package.filename());
    }
    test::TempDir root;
    test::makeGame(root.path(), "1.0.0");
    saveSettings(installPaths(root.path()), {server.url("/launcher.json"), "", ""});

    SetTraceLogLevel(LOG_WARNING);
    openLauncherWindow();
    App app(root.path());
    app.refresh();
    loadLook(app.ui, fs::path(VOSTREL_SOURCE_DIR) / "assets");
    ReleaseEntry entry;
    entry.version = packageVersion;
    entry.windows = {server.url("/" + package.filename().string()), sha256FileHex(package)};
    app.manifest = ReleaseManifest{packageVersion, {entry}};
    app.releaseChoice = 0;

    Frames idle;
    Clock::time_point lastStart = Clock::now();
    // A second of frames first, so the fonts' textures and the driver are warm.
    Frames warmUp;
    for (int i = 0; i < 60; ++i) {
        drawTimedFrame(app, warmUp, lastStart);
    }
    const Clock::time_point idleEnd =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double>(options.idleSeconds));
    while (Clock::now() < idleEnd) {
        drawTimedFrame(app, idle, lastStart);
    }

    app.installSelected();
    if (!app.busy) {
        throw std::runtime_error("the job did not start: " + app.status);
    }
    const Clock::time_point jobStart = Clock::now();
    Frames busy;
    std::map<JobPhase, Frames> byPhase;
    while (app.busy) {
        const JobPhase phase = app.ui.jobDisplay.reading.phase;
        const std::size_t before = busy.work.size();
        drawTimedFrame(app, busy, lastStart);
        Frames& into = byPhase[phase];
        into.work.push_back(busy.work[before]);
        into.cpu.push_back(busy.cpu[before]);
        into.interval.push_back(busy.interval[before]);
    }
    const double jobSeconds = std::chrono::duration<double>(Clock::now() - jobStart).count();
    CloseWindow();

    std::printf("\nframe thread per frame, 60 frames per second, window %dx%d\n", 1040, 760);
    std::printf("job: %s in %.1f s -> %s\n", package.filename().string().c_str(), jobSeconds,
                app.status.c_str());
    std::printf("%-12s %6s %29s | %29s | %8s | %15s\n", "", "", "drawFrame, thread CPU (us)",
                "drawFrame, wall clock (us)", "frame", "busy / idle");
    std::printf("%-12s %6s %9s %9s %9s | %9s %9s %9s | %8s | %7s %7s\n", "", "frames", "mean",
                "median", "p95", "mean", "median", "p95", "ms", "cpu", "wall");
    printRow("idle", idle, idle);
    printRow("busy (all)", busy, idle);
    for (const auto& [phase, frames] : byPhase) {
        printRow(phaseName(phase), frames, idle);
    }
    std::printf("(busy / idle: the row's mean thread CPU and median wall time in drawFrame over "
                "the idle launcher's; frame: mean interval between frame starts)\n");

    if (!options.keep) {
        fs::remove_all(work);
    }
    return app.status.rfind("Version " + packageVersion + " installed", 0) == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    try {
        return run(parseOptions(argc, argv));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_frames: %s\n", error.what());
        return 1;
    }
}
