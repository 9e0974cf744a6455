/*
 * Forks a child that takes the update lock and keeps it until the parent lets go. The child
 * reports one byte over `ready`, then blocks on `release`; the constructor waits for that byte, so
 * held_ is settled on return. The destructor closes `release` and reaps the child.
 */
#include "support/lock_holder.h"

#include "store/update_lock.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace vostrel::test {

struct LockHolder::Child {
    pid_t pid = -1;
    int release = -1; // closing it tells the child to let go
};

LockHolder::LockHolder(const std::filesystem::path& root) : child_(std::make_unique<Child>()) {
    int ready[2];
    int release[2];
    if (::pipe(ready) != 0 || ::pipe(release) != 0) {
        ADD_FAILURE() << "pipe";
        return;
    }
    child_->pid = ::fork();
    if (child_->pid == 0) {
        ::close(ready[0]);
        ::close(release[1]);
        // Stays 'n' when acquireUpdateLock throws, so the handler reports a refusal.
        char state = 'n';
        try {
            const UpdateLock held = acquireUpdateLock(installPaths(root));
            state = 'y';
            (void)!::write(ready[1], &state, 1);
            char ignored = 0;
            (void)!::read(release[0], &ignored, 1); // until the parent closes its end
        } catch (...) {
            (void)!::write(ready[1], &state, 1);
        }
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    child_->release = release[1];
    char state = 0;
    // A child that ends without answering gives end of file here, which counts as not held.
    held_ = ::read(ready[0], &state, 1) == 1 && state == 'y';
    ::close(ready[0]);
}

LockHolder::~LockHolder() {
    if (child_->pid > 0) {
        ::close(child_->release);
        int status = 0;
        ::waitpid(child_->pid, &status, 0);
    }
}

} // namespace vostrel::test
