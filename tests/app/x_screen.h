// A display of its own for the window tests: an X server without a window manager (Xvfb) on a
// display number it picks itself, and the pictures of its whole screen. Without Xvfb, or in a
// build without Xlib, no display starts and the tests that need one skip.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

struct ScreenPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // rows top first, three bytes a pixel
};

class VirtualDisplay {
public:
    // Starts the server with one screen of the size given; name() is empty when it could not.
    VirtualDisplay(int width, int height);
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // ":N", the value for DISPLAY.
    const std::string& name() const { return name_; }
    // The whole screen as it shows now (empty when it cannot be read).
    ScreenPicture picture() const;

private:
    int pid_ = -1;
    std::string name_;
};

}  // namespace test_support
