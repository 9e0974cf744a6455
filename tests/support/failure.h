#pragma once

#include "platform/launcher_error.h"

#include <functional>
#include <string>

namespace vostrel::test {

// The sentence of the LauncherError a call throws, or "" when it succeeds. Other
// exceptions pass on and fail the test.
inline std::string failureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const LauncherError& error) {
        return error.what();
    }
    return "";
}

} // namespace vostrel::test
