#include "support/test_child.h"

#include <windows.h>

namespace vostrel::test {

namespace {

// What Windows reports for a program ended by an access violation. A real one
// would bring up Wine's crash debugger, so the child ends itself with the status.
constexpr std::uint32_t accessViolation = 0xC0000005u;

} // namespace

std::uint32_t crashExitStatus() {
    return accessViolation;
}

void endLikeACrash() {
    ::TerminateProcess(::GetCurrentProcess(), accessViolation);
    ::ExitProcess(accessViolation); // not reached
}

} // namespace vostrel::test
