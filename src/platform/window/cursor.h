// The mouse cursor: its screen position, visibility count, confinement and the
// capture of mouse messages by one window.
#pragma once

#include "platform/window/window_types.h"

// The position is kept inside the screen and inside the clip rectangle.
BOOL SetCursorPos(int x, int y);
BOOL GetCursorPos(POINT* point);
// The display count: the cursor shows while it is 0 or more. Returns the new count.
int ShowCursor(BOOL show);
// A null rectangle frees the cursor.
BOOL ClipCursor(const RECT* rect);
BOOL GetClipCursor(RECT* rect);
// While a window has the capture it gets the mouse messages even when the
// cursor is outside its client area.
HWND SetCapture(HWND window);
BOOL ReleaseCapture();
HWND GetCapture();
