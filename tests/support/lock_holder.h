#pragma once

#include <sys/types.h>

#include <filesystem>

namespace vostrel::test {

// Another launcher process: a child that takes the update lock of `root` and holds
// it until this object is destroyed.
class LockHolder {
public:
    explicit LockHolder(const std::filesystem::path& root);
    ~LockHolder();
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    // False when the child could not take the lock (someone else holds it).
    bool held() const { return held_; }

private:
    pid_t child_ = -1;
    int release_ = -1;
    bool held_ = false;
};

} // namespace vostrel::test
