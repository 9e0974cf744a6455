/*
 * Routes every service in the VOSTREL_SYSTEM_CALLS list through a table of function pointers: each
 * public function loads the shared replacement pointer and, when that is null, uses a table filled
 * once, on first use, with the os functions.
 */
#include "platform/system_calls.h"

#include <atomic>

namespace vostrel::platform {

namespace {

SystemCalls makeSystemCalls() {
    SystemCalls calls{};
#define VOSTREL_OWN_FIELD(name, Result, parameters, arguments) calls.name = os::name;
    VOSTREL_SYSTEM_CALLS(VOSTREL_OWN_FIELD)
#undef VOSTREL_OWN_FIELD
    return calls;
}

std::atomic<const SystemCalls*> replacement{nullptr};

} // namespace

const SystemCalls& systemCalls() {
    static const SystemCalls calls = makeSystemCalls();
    return calls;
}

void replaceSystemCalls(const SystemCalls* table) {
    replacement.store(table);
}

const SystemCalls& systemCallsInUse() {
    // Loaded once, so a swap between the test and the return cannot yield a null table.
    const SystemCalls* table = replacement.load();
    return table != nullptr ? *table : systemCalls();
}

// The services of platform.h, each through the table in use.
#define VOSTREL_FORWARD(name, Result, parameters, arguments)                                       \
    Result name parameters {                                                                       \
        return systemCallsInUse().name arguments;                                                  \
    }
VOSTREL_SYSTEM_CALLS(VOSTREL_FORWARD)
#undef VOSTREL_FORWARD

} // namespace vostrel::platform
