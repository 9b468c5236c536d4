// The table of operations a back end provides, and the internal links between
// the back end, the windows and the input devices. Not for program code.
#pragma once

#include "platform/backend.h"
#include "platform/window/window_record.h"

struct PLATFORM_BackendOps {
    const char* name;
    // 1 when the back end is ready.
    int (*start)();
    void (*stop)();
    // Collects the host's events and reports them through the PLATFORM_host* calls.
    void (*poll)();
    void (*screen)(RECT* screen, RECT* workArea);
    // Mirrors a new window (hidden at first); 0 when the host refuses it.
    int (*openWindow)(HWND__* window);
    void (*closeWindow)(HWND__* window);
    // The window's title, show state, position or size changed.
    void (*windowChanged)(HWND__* window);
    void (*setCursorPos)(int x, int y);
    void (*showCursor)(int visible);
    // While on, the host hides the cursor and reports raw motion only.
    void (*setMouseRelative)(int on);
    // Strength 0 to 1 for durationMs (INFINITE: until changed).
    void (*rumble)(int slot, float strength, DWORD durationMs);
    void (*present)(HWND__* window, const uint32_t* pixels, int width, int height, int pitchBytes);
};

const PLATFORM_BackendOps* PLATFORM_headlessBackend();
// Null when the build has no SDL2.
const PLATFORM_BackendOps* PLATFORM_sdlBackend();
// The running back end (chosen on first use).
const PLATFORM_BackendOps* PLATFORM_backend();

// A mouse device holds the mouse exclusively (on) or lets it go (off).
void PLATFORM_setMouseExclusive(int on);
