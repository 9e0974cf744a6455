#include "support/lock_holder.h"

#include "store/path_text.h"
#include "support/host_tools.h"
#include "support/win32/process_start.h"

#include <gtest/gtest.h>

namespace vostrel::test {

namespace {

constexpr DWORD exitTimeoutMs = 30000;

} // namespace

// Windows has no fork: the other launcher is the vostrel-lock-holder program. It
// answers 'y' or 'n' on its standard output and holds the lock until its standard
// input ends.
struct LockHolder::Child {
    win32::PipedProcess process;
};

LockHolder::LockHolder(const std::filesystem::path& root) : child_(std::make_unique<Child>()) {
    static const std::filesystem::path program = fromHostPath(VOSTREL_LOCK_HOLDER);
    std::optional<win32::PipedProcess> started =
        win32::startPiped({pathText(program), pathText(root)}, {}, true, false);
    if (!started) {
        ADD_FAILURE() << "cannot start " << pathText(program);
        return;
    }
    child_->process = std::move(*started);
    char state = 0;
    DWORD got = 0;
    held_ = ::ReadFile(child_->process.output.get(), &state, 1, &got, nullptr) && got == 1 &&
            state == 'y';
}

LockHolder::~LockHolder() {
    const HANDLE process = child_->process.process.get();
    if (process == nullptr) {
        return;
    }
    child_->process.input.close();
    if (::WaitForSingleObject(process, exitTimeoutMs) != WAIT_OBJECT_0) {
        ADD_FAILURE() << "the lock holder did not end";
        ::TerminateProcess(process, 1);
    }
}

} // namespace vostrel::test
