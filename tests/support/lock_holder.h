#pragma once

#include <filesystem>
#include <memory>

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
    struct Child; // the system's handles on the other process
    std::unique_ptr<Child> child_;
    bool held_ = false;
};

} // namespace vostrel::test
