#include "platform/platform.h"

namespace vostrel::platform {

// The handle's life is the same on every system; ending the program differs.

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        endChild(*this);
        handle_ = other.handle_;
        other.handle_ = -1;
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    endChild(*this);
}

} // namespace vostrel::platform
