// vostrel-lock-holder ROOT: a second launcher for the tests of the update lock.
// It takes the lock of ROOT, writes 'y' (taken) or 'n' (refused) to its standard
// output, and keeps the lock until its standard input ends.

#include "platform/launcher_error.h"
#include "platform/platform.h"
#include "store/path_text.h"
#include "store/update_lock.h"

#include <cstdio>

namespace {

void answer(char state) {
    std::fputc(state, stdout);
    std::fflush(stdout);
}

void waitForTheEndOfInput() {
    while (std::getchar() != EOF) {
    }
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments = vostrel::platform::commandLineArguments(argc, argv);
    if (arguments.size() != 1) {
        std::fprintf(stderr, "usage: vostrel-lock-holder ROOT\n");
        return 2;
    }
    try {
        const vostrel::UpdateLock held =
            vostrel::acquireUpdateLock(vostrel::installPaths(vostrel::utf8Path(arguments[0])));
        answer('y');
        waitForTheEndOfInput();
    } catch (const vostrel::LauncherError&) {
        answer('n');
    }
    return 0;
}
