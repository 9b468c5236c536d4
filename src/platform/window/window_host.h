// How host events become window messages. Called by platform/backend.cpp only.
#pragma once

#include "platform/window/window_record.h"

void WNDHOST_key(int keyIndex, int down, int wasDown);
void WNDHOST_mouseMotion(int dx, int dy, const POINT* cursor);
void WNDHOST_mouseButton(int button, int down);
void WNDHOST_mouseWheel(int delta);
void WNDHOST_focus(HWND window, int focused);
void WNDHOST_resize(HWND window, int clientWidth, int clientHeight, int sizeType);
void WNDHOST_move(HWND window, int clientX, int clientY);
void WNDHOST_closeRequest(HWND window);
void WNDHOST_setMouseExclusive(int on);

// The window that receives keyboard input (the active one), or null.
HWND WNDHOST_focusWindow();

// Activates or deactivates a window with the messages that go with it.
void WNDHOST_activate(HWND window, int active, int minimized);

// The host's mouse buttons (for the MK_ flags), by button number 0-4.
int WNDHOST_mouseButtonDown(int button);

// Queue internals shared by the window code.
void WNDHOST_post(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT kind, bool atFront);
void WNDHOST_dropMessagesOf(HWND window);
// Moves the cursor where the host put it (kept on the screen and in the clip
// rectangle); returns where it stands.
POINT WNDHOST_moveCursor(const POINT& target);
// Forgets windows, classes, queue, cursor and key state (back end shut down).
void WNDHOST_reset();
void WNDHOST_resetQueue();
void WNDHOST_resetCursor();
void WNDHOST_resetKeys();
void WNDHOST_resetClasses();
void WNDHOST_resetHost();
