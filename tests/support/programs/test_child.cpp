// vostrel-test-child: the stand-in program of the tests. What it does is read from
// the ".actions" file beside it; support/test_child.h describes the actions.

#include "support/test_child.h"
#include "platform/platform.h"
#include "store/path_text.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Exit statuses of the child's own troubles, apart from any a test asks for.
constexpr int noActions = 90;
constexpr int badAction = 91;
constexpr int cannotWrite = 92;
constexpr int noOutputArgument = 93;
constexpr int cannotStart = 94;

[[noreturn]] void fail(int status, const std::string& why) {
    std::fprintf(stderr, "vostrel-test-child: %s\n", why.c_str());
    std::exit(status);
}

void write(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
        fail(cannotWrite, "cannot write " + vostrel::pathText(path));
    }
}

// The file curl would write: the argument after "--output", before any "--".
fs::path outputFile(const std::vector<std::string>& arguments) {
    for (std::size_t i = 0; i + 1 < arguments.size() && arguments[i] != "--"; ++i) {
        if (arguments[i] == "--output") {
            return vostrel::utf8Path(arguments[i + 1]);
        }
    }
    fail(noOutputArgument, "no --output argument");
}

std::uint64_t number(const std::string& text) {
    std::size_t used = 0;
    try {
        const unsigned long long value = std::stoull(text, &used);
        if (used == text.size()) {
            return value;
        }
    } catch (const std::exception&) {
    }
    fail(badAction, "not a number: " + text);
}

} // namespace

int main(int argc, char** argv) {
    // The program's own name as it was started, then the arguments as UTF-8 (on
    // Windows from the wide command line, so nothing is lost to a code page).
    std::vector<std::string> received{argc > 0 ? argv[0] : ""};
    const std::vector<std::string> arguments = vostrel::platform::commandLineArguments(argc, argv);
    received.insert(received.end(), arguments.begin(), arguments.end());

    const std::optional<fs::path> self = vostrel::platform::executablePath();
    if (!self) {
        fail(noActions, "cannot find its own path");
    }
    fs::path actionsFile = *self;
    actionsFile += ".actions";
    std::ifstream actions(actionsFile, std::ios::binary);
    if (!actions) {
        fail(noActions, "no " + vostrel::pathText(actionsFile));
    }
    for (std::string line; std::getline(actions, line);) {
        const std::size_t space = line.find(' ');
        const std::string action = line.substr(0, space);
        const std::string operand = space == std::string::npos ? "" : line.substr(space + 1);
        if (action.empty()) {
            continue;
        } else if (action == "record") {
            std::string text;
            for (const std::string& argument : received) {
                text += argument + "\n";
            }
            write(vostrel::utf8Path(operand), text);
        } else if (action == "cwd") {
            write(vostrel::utf8Path(operand), vostrel::pathText(fs::current_path()));
        } else if (action == "touch") {
            write(vostrel::utf8Path(operand), "");
        } else if (action == "output") {
            write(outputFile(arguments), operand);
        } else if (action == "output-zeros") {
            write(outputFile(arguments), std::string(number(operand), '\0'));
        } else if (action == "sleep") {
            std::this_thread::sleep_for(std::chrono::milliseconds(number(operand)));
        } else if (action == "await") {
            while (!fs::exists(vostrel::utf8Path(operand))) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        } else if (action == "ignore-term") {
            std::signal(SIGTERM, SIG_IGN);
        } else if (action == "start-watched") {
            vostrel::platform::ChildProcess child;
            if (vostrel::platform::startChildProcess({operand}, {}, child)) {
                fail(cannotStart, "cannot start " + operand);
            }
            child.release(); // left running: it ends with this process
        } else if (action == "start-game") {
            std::uint32_t unobserved = 0;
            if (vostrel::platform::startProcess({operand}, {}, vostrel::platform::Wait::No,
                                                unobserved)) {
                fail(cannotStart, "cannot start " + operand);
            }
        } else if (action == "exit") {
            // Windows keeps all 32 bits of the status, POSIX the low 8.
            std::exit(static_cast<int>(static_cast<std::uint32_t>(number(operand))));
        } else if (action == "crash") {
            vostrel::test::endLikeACrash();
        } else {
            fail(badAction, "unknown action: " + line);
        }
    }
    return 0;
}
