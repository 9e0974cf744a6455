/*
 * Ends the process with SIGKILL, so no cleanup runs; the matching status is 137.
 */
#include "support/test_child.h"

#include <signal.h>
#include <unistd.h>

namespace vostrel::test {

std::uint32_t crashExitStatus() {
    return 128 + SIGKILL;
}

void endLikeACrash() {
    ::kill(::getpid(), SIGKILL);
    ::_exit(1); // not reached
}

} // namespace vostrel::test
