// The headless back end: a virtual 1920 x 1080 desktop whose task bar takes the
// bottom 40 pixels. Windows, cursor and rumble live only in the platform's own
// records; input arrives through the PLATFORM_host* calls.
#include "platform/window/backend_ops.h"

namespace {

int start() {
    return 1;
}
void stop() {}
void poll() {}

void screen(RECT* screenRect, RECT* workArea) {
    *screenRect = RECT{0, 0, 1920, 1080};
    *workArea = RECT{0, 0, 1920, 1040};
}

int openWindow(HWND__*) {
    return 1;
}
void closeWindow(HWND__*) {}
void windowChanged(HWND__*) {}
void setCursorPos(int, int) {}
void showCursor(int) {}
void setMouseRelative(int) {}
void rumble(int, float, DWORD) {}
void present(HWND__*, const uint32_t*, int, int, int) {}

const PLATFORM_BackendOps kHeadless = {
    "headless",       start,  stop,    poll, screen, openWindow, closeWindow, windowChanged, setCursorPos, showCursor,
    setMouseRelative, rumble, present,
};

}  // namespace

const PLATFORM_BackendOps* PLATFORM_headlessBackend() {
    return &kHeadless;
}
