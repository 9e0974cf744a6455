#pragma once

#include <string>

namespace vostrel::test {

// A private X server (Xvfb) on a display number it picks itself among the free ones,
// so tests that open windows never touch a real desktop or each other. DISPLAY points
// at it while it lives; the server is stopped when it ends.
class VirtualDisplay {
public:
    VirtualDisplay();
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // ":N", as DISPLAY holds it.
    const std::string& name() const { return name_; }

private:
    int pid_ = -1;
    std::string name_;
};

} // namespace vostrel::test
