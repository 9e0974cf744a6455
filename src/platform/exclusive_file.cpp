#include "platform/platform.h"

namespace vostrel::platform {

// The handle's life is the same on every system; only closing it differs.

ExclusiveFile& ExclusiveFile::operator=(ExclusiveFile&& other) noexcept {
    if (this != &other) {
        if (handle_ != -1) {
            closeExclusiveHandle(handle_);
        }
        handle_ = other.handle_;
        other.handle_ = -1;
    }
    return *this;
}

ExclusiveFile::~ExclusiveFile() {
    if (handle_ != -1) {
        closeExclusiveHandle(handle_);
    }
}

} // namespace vostrel::platform
