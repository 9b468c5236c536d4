// The headless back end: a virtual 1920 x 1080 desktop whose task bar takes the
// bottom 40 pixels. VANTREL_HEADLESS_SCREEN=<width>x<height> gives the desktop
// another size, so that a headless run can open the largest windows the game
// offers (a window never outgrows the work area). Windows, cursor and rumble live
// only in the platform's own records; input arrives through the PLATFORM_host* calls.
#include "platform/window/backend_ops.h"

#include <cstdio>
#include <cstdlib>

namespace {

constexpr LONG kTaskBarHeight = 40;

struct HeadlessSize {
    LONG width = 1920;
    LONG height = 1080;
};

HeadlessSize headlessSize() {
    static const HeadlessSize size = [] {
        HeadlessSize chosen;
        const char* text = std::getenv("VANTREL_HEADLESS_SCREEN");
        int width = 0, height = 0;
        char tail = 0;
        if (text != nullptr && std::sscanf(text, "%dx%d%c", &width, &height, &tail) == 2 && width >= 320 &&
            height >= 240 && width <= 16384 && height <= 16384) {
            chosen.width = width;
            chosen.height = height;
        } else if (text != nullptr && text[0] != '\0') {
            std::fprintf(stderr,
                         "headless: VANTREL_HEADLESS_SCREEN=%s is not <width>x<height> (320x240 to "
                         "16384x16384); the desktop stays 1920 x 1080\n",
                         text);
        }
        return chosen;
    }();
    return size;
}

int headlessStart() {
    return 1;
}
void headlessStop() {}
void headlessPoll() {}

void headlessScreen(RECT* screenRect, RECT* workArea) {
    const HeadlessSize size = headlessSize();
    *screenRect = RECT{0, 0, size.width, size.height};
    *workArea = RECT{0, 0, size.width, size.height - kTaskBarHeight};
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
