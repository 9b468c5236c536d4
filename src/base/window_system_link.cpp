// The system core's records as the window code sees them.
#include "base/window_system_link.h"

namespace {

struct SystemLink {
    int width = 640;
    int height = 480;
    uint32_t modeFlags = 4;
    int quit = 0;
};

// The record is created on the first call, so use during static initialisation works too.
// Returning a reference lets the setters change the one shared copy.
SystemLink& link() {
    static SystemLink l;
    return l;
}

}  // namespace

int WINDOW_getRequestedWidth() { return link().width; }
int WINDOW_getRequestedHeight() { return link().height; }
uint32_t WINDOW_getModeFlags() { return link().modeFlags; }

void WINDOW_setRequestedSize(int width, int height) {
    link().width = width;
    link().height = height;
}

void WINDOW_setModeFlags(uint32_t flags) { link().modeFlags = flags; }
// The request stays set until WINDOW_resetSystemLink replaces the whole record.
void WINDOW_requestQuit() { link().quit = 1; }
int WINDOW_isQuitRequested() { return link().quit; }
void WINDOW_resetSystemLink() { link() = SystemLink{}; }
