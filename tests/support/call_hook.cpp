/*
 * Swaps the launcher's table of system calls for one whose entries first look whether a hook is
 * waiting for them, then call the system. CallHook holds nothing itself: the hook, its service and
 * whether it ran sit in one mutex-guarded state for the whole process. The constructor arms it,
 * the first matching call takes the hook, and the destructor puts the table back.
 */
#include "support/call_hook.h"

#include "platform/system_calls.h"

#include <mutex>
#include <utility>

namespace vostrel::test {

namespace {

struct HookState {
    std::mutex mutex;
    std::string service;
    std::function<void()> hook; // empty once taken
    bool ran = false;
};

HookState& hookState() {
    static HookState shared;
    return shared;
}

// Runs the hook when `service` is the one it waits for and it has not run yet.
void runHookBefore(const char* service) {
    std::function<void()> hook;
    {
        const std::lock_guard<std::mutex> hold(hookState().mutex);
        if (!hookState().hook || hookState().service != service) {
            return;
        }
        // Emptied under the lock, so a later call, another thread's or the hook's own, finds
        // nothing to run. The hook runs only after the lock is released: its own system calls come
        // back through here and would deadlock on a mutex that is not recursive.
        hook = std::exchange(hookState().hook, {});
    }
    hook();
    const std::lock_guard<std::mutex> hold(hookState().mutex);
    // Not reached when the hook throws, so ran() then stays false.
    hookState().ran = true;
}

} // namespace

} // namespace vostrel::test

// One stand-in per service, made from the list of system_calls.h: the hook, then
// the system's own service.
namespace vostrel::platform::hooked {
namespace {
#define VOSTREL_HOOKED(name, Result, parameters, arguments)                                        \
    Result name parameters {                                                                       \
        vostrel::test::runHookBefore(#name);                                                       \
        return systemCalls().name arguments;                                                       \
    }
VOSTREL_SYSTEM_CALLS(VOSTREL_HOOKED)
#undef VOSTREL_HOOKED
} // namespace
} // namespace vostrel::platform::hooked

namespace vostrel::test {

namespace {

const platform::SystemCalls& hookedTable() {
    static const platform::SystemCalls table = [] {
        platform::SystemCalls made{};
#define VOSTREL_HOOKED_FIELD(name, Result, parameters, arguments)                                  \
    made.name = &platform::hooked::name;
        VOSTREL_SYSTEM_CALLS(VOSTREL_HOOKED_FIELD)
#undef VOSTREL_HOOKED_FIELD
        return made;
    }();
    return table;
}

} // namespace

// The name is not checked: one that matches no field leaves the hook waiting and ran() false.
CallHook::CallHook(std::string service, std::function<void()> hook) {
    {
        const std::lock_guard<std::mutex> hold(hookState().mutex);
        hookState().service = std::move(service);
        hookState().hook = std::move(hook);
        hookState().ran = false;
    }
    platform::replaceSystemCalls(&hookedTable());
}

CallHook::~CallHook() {
    platform::replaceSystemCalls(nullptr);
    const std::lock_guard<std::mutex> hold(hookState().mutex);
    // A hook that was never taken is dropped here, with whatever it captured from the test.
    hookState().hook = {};
}

bool CallHook::ran() const {
    const std::lock_guard<std::mutex> hold(hookState().mutex);
    return hookState().ran;
}

} // namespace vostrel::test
