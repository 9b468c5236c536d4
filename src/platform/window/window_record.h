// The record behind a window handle, for the window code and the back ends only.
#pragma once

#include <string>
#include <vector>

#include "platform/window/window_types.h"

enum WindowShowState { WINDOW_HIDDEN, WINDOW_NORMAL, WINDOW_MINIMIZED, WINDOW_MAXIMIZED };

struct HWND__ {
    uint32_t magic;  // WINDOW_RECORD_MAGIC while the window exists
    WNDPROC procedure;
    HINSTANCE instance;
    std::string className;
    std::string title;
    DWORD style;
    DWORD exStyle;
    // Outer rectangle on the screen; the client area lies inside its frame.
    RECT outer;
    // Outer rectangle of the normal (not minimised or maximised) state.
    RECT normalOuter;
    WindowShowState state;
    bool active;
    bool needsPaint;
    bool acceptsFiles;
    // Held on the whole screen by a full-screen device (PLATFORM_setWindowFullScreen).
    bool fullScreen;
    std::vector<BYTE> extraBytes;
    void* native;  // the back end's window, null when headless
};

constexpr uint32_t WINDOW_RECORD_MAGIC = 0x57444E57;  // "WNDW"

// The record of a live window, or null for any other value.
HWND__* WINDOW_record(HWND window);

// The frame around the client area for a style: left, top, right, bottom widths.
RECT WINDOW_frameOf(DWORD style);

// Client area on the screen.
RECT WINDOW_clientOnScreen(const HWND__* window);

// The window that gets mouse input at a screen point: the active window when the
// point is in its client area, else the newest visible window that has it there.
HWND WINDOW_windowAt(POINT screenPoint);

// The oldest live window, or null.
HWND WINDOW_firstWindow();

// Posts the message to every live window, oldest first.
void WINDOW_postToAll(UINT message, WPARAM wParam, LPARAM lParam);
