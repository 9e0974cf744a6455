#include "support/lock_holder.h"

#include "store/update_lock.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace vostrel::test {

LockHolder::LockHolder(const std::filesystem::path& root) {
    int ready[2];
    int release[2];
    if (::pipe(ready) != 0 || ::pipe(release) != 0) {
        ADD_FAILURE() << "pipe";
        return;
    }
    child_ = ::fork();
    if (child_ == 0) {
        ::close(ready[0]);
        ::close(release[1]);
        char state = 'n';
        try {
            const UpdateLock held = acquireUpdateLock(root);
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
    release_ = release[1];
    char state = 0;
    held_ = ::read(ready[0], &state, 1) == 1 && state == 'y';
    ::close(ready[0]);
}

LockHolder::~LockHolder() {
    if (child_ > 0) {
        ::close(release_);
        int status = 0;
        ::waitpid(child_, &status, 0);
    }
}

} // namespace vostrel::test
