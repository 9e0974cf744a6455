#pragma once

#include <functional>
#include <string>

namespace vostrel::test {

// While one lives, the first call of one service of the system-call table (its
// field's name: "openExclusiveFile", "renamePath", ...) runs `hook` on the calling
// thread before the system's own service is called; every other call, the hook's
// own included, goes straight to the system. A race is met that way at a chosen
// moment: another launcher's work done just before this one takes the update
// lock. One at a time, and not beside FailingCalls.
class CallHook {
public:
    CallHook(std::string service, std::function<void()> hook);
    ~CallHook();
    CallHook(const CallHook&) = delete;
    CallHook& operator=(const CallHook&) = delete;

    // True once the hook has run.
    bool ran() const;
};

} // namespace vostrel::test
