#pragma once

#include <string>

namespace vostrel::test {

// A private X server (Xvfb) on a display number it picks itself among the free ones,
// so tests that open windows never touch a real desktop or each other. DISPLAY points
// at it while it lives; the server is stopped when it ends.
class VirtualDisplay {
public:
    struct Options {
        // Whether the server resets itself whenever its last client leaves, as a plain
        // `Xvfb` or `xvfb-run` does (and drops or refuses connections meanwhile). Off,
        // it stays as it is (-noreset), so tests may connect and leave at will.
        bool resetsWhenLastClientLeaves = false;
        // The most clients it takes at once (Xvfb's -maxclients: 64, 128, 256 or
        // 512); 0 keeps Xvfb's default.
        int maxClients = 0;
    };

    VirtualDisplay();
    explicit VirtualDisplay(const Options& options);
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
