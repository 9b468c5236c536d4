// The headless back end: a virtual 1920 x 1080 desktop whose task bar takes the
// bottom 40 pixels. Windows, cursor and rumble live only in the platform's own
// records; input arrives through the PLATFORM_host* calls.
#include "platform/window/backend_ops.h"

namespace {

int headlessStart() {
    return 1;
}
void headlessStop() {}
void headlessPoll() {}

void headlessScreen(RECT* screenRect, RECT* workArea) {
    *screenRect = RECT{0, 0, 1920, 1080};
    *workArea = RECT{0, 0, 1920, 1040};
}

int headlessOpenWindow(HWND__*) {
    return 1;
}
void headlessCloseWindow(HWND__*) {}
void headlessWindowChanged(HWND__*) {}
void headlessSetCursorPos(int, int) {}
void headlessShowCursor(int) {}
void headlessSetMouseRelative(int) {}
void headlessRumble(int, float, DWORD) {}
void headlessPresent(HWND__*, const uint32_t*, int, int, int) {}

const PLATFORM_BackendOps kHeadless = {
    "headless",
    headlessStart,
    headlessStop,
    headlessPoll,
    headlessScreen,
    headlessOpenWindow,
    headlessCloseWindow,
    headlessWindowChanged,
    headlessSetCursorPos,
    headlessShowCursor,
    headlessSetMouseRelative,
    headlessRumble,
    headlessPresent,
};

}  // namespace

const PLATFORM_BackendOps* PLATFORM_headlessBackend() {
    return &kHeadless;
}
