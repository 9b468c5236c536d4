// The mouse cursor.
#include "platform/window/cursor.h"

#include <algorithm>

#include "platform/window/backend_ops.h"
#include "platform/window/window.h"
#include "platform/window/window_host.h"

namespace {

// Answers the position, visibility, clip and capture calls from one shared record, created on
// first use. A new position passes through confine, which asks the back end for the screen and
// cuts it down to the clip rectangle. ensurePlaced must run before the position is read, because
// the starting point depends on the screen size. SetCursorPos also tells the back end where the
// cursor went.
struct Cursor {
    bool placed = false;  // the position is set (the screen centre until then)
    POINT position{0, 0};
    bool clipped = false;
    RECT clip{0, 0, 0, 0};
    int displayCount = 0;
    HWND capture = nullptr;
};

Cursor& cursor() {
    static Cursor c;
    return c;
}

// Keeps a point inside the screen and the clip rectangle (right and bottom excluded).
POINT confine(POINT p) {
    RECT screen, work;
    PLATFORM_backend()->screen(&screen, &work);
    RECT box = screen;
    const Cursor& c = cursor();
    if (c.clipped) {
        box.left = std::max(box.left, c.clip.left);
        box.top = std::max(box.top, c.clip.top);
        box.right = std::min(box.right, c.clip.right);
        box.bottom = std::min(box.bottom, c.clip.bottom);
    }
    // Right and bottom are excluded, so a 1920 wide screen allows x from 0 to 1919. With an empty
    // box the upper bound would fall below the lower one, which std::clamp does not allow; the max
    // then pins the point to the left or top edge.
    p.x = std::clamp<LONG>(p.x, box.left, std::max(box.left, box.right - 1));
    p.y = std::clamp<LONG>(p.y, box.top, std::max(box.top, box.bottom - 1));
    return p;
}

void ensurePlaced() {
    Cursor& c = cursor();
    if (c.placed) return;
    RECT screen, work;
    PLATFORM_backend()->screen(&screen, &work);
    c.position = POINT{(screen.left + screen.right) / 2, (screen.top + screen.bottom) / 2};
    c.placed = true;
}

}  // namespace

// Moves the cursor as the host reports it (no call back to the host).
POINT WNDHOST_moveCursor(const POINT& target) {
    ensurePlaced();
    cursor().position = confine(target);
    return cursor().position;
}

BOOL SetCursorPos(int x, int y) {
    const POINT p = WNDHOST_moveCursor(POINT{x, y});
    PLATFORM_backend()->setCursorPos(p.x, p.y);
    return TRUE;
}

BOOL GetCursorPos(POINT* point) {
    if (!point) return FALSE;
    ensurePlaced();
    *point = cursor().position;
    return TRUE;
}

int ShowCursor(BOOL show) {
    Cursor& c = cursor();
    const bool before = c.displayCount >= 0;
    c.displayCount += show ? 1 : -1;
    const bool after = c.displayCount >= 0;
    // The back end hears only of a change of sign: 0 to -1 hides the cursor, -1 to -2 calls
    // nothing.
    if (before != after) PLATFORM_backend()->showCursor(after ? 1 : 0);
    return c.displayCount;
}

BOOL ClipCursor(const RECT* rect) {
    Cursor& c = cursor();
    c.clipped = rect != nullptr;
    if (rect) c.clip = *rect;
    ensurePlaced();
    // The stored position is pulled into the new rectangle at once, without waiting for the next
    // motion.
    c.position = confine(c.position);
    return TRUE;
}

BOOL GetClipCursor(RECT* rect) {
    if (!rect) return FALSE;
    const Cursor& c = cursor();
    if (c.clipped) {
        *rect = c.clip;
    } else {
        RECT work;
        PLATFORM_backend()->screen(rect, &work);
    }
    return TRUE;
}

HWND SetCapture(HWND window) {
    Cursor& c = cursor();
    HWND before = c.capture;
    c.capture = IsWindow(window) ? window : nullptr;
    return before;
}

BOOL ReleaseCapture() {
    cursor().capture = nullptr;
    return TRUE;
}

HWND GetCapture() {
    Cursor& c = cursor();
    // A captured window may have been destroyed since, so the handle is checked on reading and
    // dropped when stale.
    if (c.capture && !IsWindow(c.capture)) c.capture = nullptr;
    return c.capture;
}

void WNDHOST_resetCursor() {
    cursor() = Cursor{};
}
