// Host events as window messages: keys and mouse input are posted to the queue;
// activation, focus, size, position and close requests are sent to the window
// procedure, as the window system does.
#include "platform/window/window_host.h"

#include "platform/dinput/dinput_host.h"
#include "platform/window/cursor.h"
#include "platform/window/key_state_table.h"
#include "platform/window/keyboard_layout.h"
#include "platform/window/message_queue.h"
#include "platform/window/window.h"

namespace {

// Turns what the host reports into window messages and keeps the little state this needs: the
// active window, the held mouse buttons and whether the mouse is held exclusively. Keys and mouse
// input update their state first and are then posted to a target window. Activation, size,
// position and close requests change the window record first and are then sent, so the window
// procedure already sees the new state. That procedure may destroy the window, hence the repeated
// lookups with WINDOW_record.
struct Host {
    HWND active = nullptr;
    bool mouseExclusive = false;
    int buttons[5] = {0, 0, 0, 0, 0};
};

Host& host() {
    static Host h;
    return h;
}

// Messages carry the key without its side, while the key state is set with the sided key.
int genericKey(int virtualKey) {
    switch (virtualKey) {
        case VK_LSHIFT:
        case VK_RSHIFT: return VK_SHIFT;
        case VK_LCONTROL:
        case VK_RCONTROL: return VK_CONTROL;
        case VK_LMENU:
        case VK_RMENU: return VK_MENU;
        default: return virtualKey;
    }
}

// Callers record a button change before this runs, so a left press carries MK_LBUTTON and its
// release does not.
WPARAM mouseKeyFlags() {
    const Host& h = host();
    WPARAM flags = 0;
    if (h.buttons[0]) flags |= MK_LBUTTON;
    if (h.buttons[1]) flags |= MK_RBUTTON;
    if (h.buttons[2]) flags |= MK_MBUTTON;
    if (h.buttons[3]) flags |= MK_XBUTTON1;
    if (h.buttons[4]) flags |= MK_XBUTTON2;
    if (KEYSTATE_isAsyncDown(VK_SHIFT)) flags |= MK_SHIFT;
    if (KEYSTATE_isAsyncDown(VK_CONTROL)) flags |= MK_CONTROL;
    return flags;
}

// Posts a mouse message to the window with the capture, else to the one under the cursor.
void postMouse(UINT message, int high, UINT kind) {
    POINT cursor;
    GetCursorPos(&cursor);
    HWND target = GetCapture();
    if (!target) target = WINDOW_windowAt(cursor);
    if (!target) return;
    POINT p = cursor;
    ScreenToClient(target, &p);
    // The high word names the X button: pressing XBUTTON2 alone gives 0x00020040, its number above
    // MK_XBUTTON2.
    const WPARAM wParam = mouseKeyFlags() | (static_cast<WPARAM>(high & 0xFFFF) << 16);
    WNDHOST_post(target, message, wParam, MAKELPARAM(p.x, p.y), kind, false);
}

}  // namespace

// Forgets a destroyed window on the next question, so callers get a live window or null.
HWND WNDHOST_focusWindow() {
    Host& h = host();
    if (h.active && !IsWindow(h.active)) h.active = nullptr;
    return h.active;
}

void WNDHOST_activate(HWND window, int active, int minimized) {
    HWND__* w = WINDOW_record(window);
    if (!w) return;
    Host& h = host();
    if (active) {
        if (w->active) return;
        HWND previous = WNDHOST_focusWindow();
        // The old window hears of its loss before the new one is activated. The nested call takes
        // the inactive branch, so it goes no deeper.
        if (previous) WNDHOST_activate(previous, 0, 0);
        h.active = w;
        w->active = true;
        SendMessageA(w, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, minimized ? 1 : 0), reinterpret_cast<LPARAM>(previous));
        DIHOST_windowActivation(w, 1);
        // The procedure may have destroyed or deactivated the window during WM_ACTIVATE; the
        // record is looked up before its field is read.
        if (WINDOW_record(w) && w->active) SendMessageA(w, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
        return;
    }
    if (!w->active) return;
    // Cleared before any message goes out, so a nested deactivation of the same window returns at
    // once.
    w->active = false;
    if (h.active == w) h.active = nullptr;
    DIHOST_windowActivation(w, 0);
    SendMessageA(w, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, minimized ? 1 : 0), 0);
    if (WINDOW_record(w)) SendMessageA(w, WM_KILLFOCUS, 0, 0);
}

void WNDHOST_key(int keyIndex, int down, int wasDown) {
    const int key = PLATFORM_virtualKeyOfKeyIndex(keyIndex);
    if (!key) return;
    // Recorded even when no window is active to receive a message.
    KEYSTATE_setAsync(key, down != 0);
    if (!down && !wasDown) return;
    HWND target = WNDHOST_focusWindow();
    if (!target) return;
    const bool alt = KEYSTATE_isAsyncDown(VK_MENU);
    const bool control = KEYSTATE_isAsyncDown(VK_CONTROL);
    // When Alt is released its state is already up, so `alt` can no longer mark the message as a
    // system key; this test does.
    const bool altKey = key == VK_LMENU || key == VK_RMENU;
    // Alt (without Ctrl, which makes it AltGr) and F10 go to the system keys.
    const bool system = (alt && !control) || key == VK_F10 || (altKey && !down);
    UINT message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
    // Repeat count 1 in the low word, the low seven bits of the index above it: index 0x9D gives
    // 0x001D0001, and its 0x80 becomes the extended bit.
    LPARAM lParam = 1 | (static_cast<LPARAM>(keyIndex & 0x7F) << 16);
    if (keyIndex & 0x80) lParam |= KF_EXTENDED_BIT;
    if (alt) lParam |= KF_ALTDOWN_BIT;
    // Says the key was down before, which holds for every release that gets this far.
    if (wasDown || !down) lParam |= KF_REPEAT_BIT;
    if (!down) lParam |= KF_UP_BIT;
    WNDHOST_post(target, message, static_cast<WPARAM>(genericKey(key)), lParam, QS_KEY, false);
}

void WNDHOST_mouseMotion(int dx, int dy, const POINT* cursor) {
    if (host().mouseExclusive) {
        // Held exclusively the windows hear nothing, but a pointer the host placed is where
        // the user points (the program may draw its own there).
        if (cursor) WNDHOST_moveCursor(*cursor);
        return;
    }
    POINT before;
    GetCursorPos(&before);
    // A position from the host wins over the relative motion; otherwise (100, 50) moved by -3, 2
    // gives (97, 52).
    const POINT target = cursor ? *cursor : POINT{before.x + dx, before.y + dy};
    const POINT now = WNDHOST_moveCursor(target);
    if (now.x == before.x && now.y == before.y) return;
    postMouse(WM_MOUSEMOVE, 0, QS_MOUSEMOVE);
}

void WNDHOST_mouseButton(int button, int down) {
    if (button < 0 || button > 4) return;
    // Kept up to date in exclusive mode too, so WNDHOST_mouseButtonDown still answers when no
    // messages are posted.
    host().buttons[button] = down ? 1 : 0;
    if (host().mouseExclusive) return;
    static constexpr UINT kDown[5] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN, WM_XBUTTONDOWN, WM_XBUTTONDOWN};
    static constexpr UINT kUp[5] = {WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP, WM_XBUTTONUP, WM_XBUTTONUP};
    const int high = button == 3 ? XBUTTON1 : button == 4 ? XBUTTON2 : 0;
    postMouse(down ? kDown[button] : kUp[button], high, QS_MOUSEBUTTON);
}

void WNDHOST_mouseWheel(int delta) {
    if (host().mouseExclusive || !delta) return;
    // The wheel goes to the focus window, with the cursor in screen coordinates.
    HWND target = WNDHOST_focusWindow();
    if (!target) return;
    POINT cursor;
    GetCursorPos(&cursor);
    // The mask keeps the sign in 16 bits: a delta of -120 becomes 0xFF88 in the high word.
    const WPARAM wParam = mouseKeyFlags() | (static_cast<WPARAM>(delta & 0xFFFF) << 16);
    WNDHOST_post(target, WM_MOUSEWHEEL, wParam, MAKELPARAM(cursor.x, cursor.y), QS_MOUSEBUTTON, false);
}

int WNDHOST_mouseButtonDown(int button) {
    return button >= 0 && button <= 4 ? host().buttons[button] : 0;
}

void WNDHOST_focus(HWND window, int focused) {
    HWND__* w = WINDOW_record(window);
    if (!w) return;
    WNDHOST_activate(w, focused, w->state == WINDOW_MINIMIZED);
}

void WNDHOST_resize(HWND window, int clientWidth, int clientHeight, int sizeType) {
    HWND__* w = WINDOW_record(window);
    if (!w) return;
    if (sizeType == static_cast<int>(SIZE_MINIMIZED)) {
        // Minimising leaves both rectangles alone, so the size from before is still there.
        if (w->state == WINDOW_MINIMIZED) return;
        w->state = WINDOW_MINIMIZED;
        SendMessageA(w, WM_SIZE, SIZE_MINIMIZED, 0);
        return;
    }
    const WindowShowState state = sizeType == static_cast<int>(SIZE_MAXIMIZED) ? WINDOW_MAXIMIZED : WINDOW_NORMAL;
    const RECT frame = WINDOW_frameOf(w->style);
    const RECT client = WINDOW_clientOnScreen(w);
    // The top left corner stays put and the far edges follow the client area: client left 104,
    // width 640 and right frame 4 give a right edge of 748.
    const RECT outer{w->outer.left, w->outer.top, client.left + clientWidth + frame.right,
                     client.top + clientHeight + frame.bottom};
    // A report that matches the record ends here, without a repaint or a second WM_SIZE.
    if (state == w->state && outer.right == w->outer.right && outer.bottom == w->outer.bottom) return;
    w->outer = outer;
    w->state = state;
    // Only the normal state updates this rectangle, so maximising does not overwrite it.
    if (state == WINDOW_NORMAL) w->normalOuter = outer;
    w->needsPaint = true;
    SendMessageA(w, WM_SIZE, static_cast<WPARAM>(sizeType), MAKELPARAM(clientWidth, clientHeight));
}

// Shifts the whole frame by the distance the client origin moved: from 104 to 110 adds 6 to left
// and right, keeping the size.
void WNDHOST_move(HWND window, int clientX, int clientY) {
    HWND__* w = WINDOW_record(window);
    if (!w) return;
    const RECT client = WINDOW_clientOnScreen(w);
    const LONG dx = clientX - client.left;
    const LONG dy = clientY - client.top;
    if (!dx && !dy) return;
    w->outer = RECT{w->outer.left + dx, w->outer.top + dy, w->outer.right + dx, w->outer.bottom + dy};
    if (w->state == WINDOW_NORMAL) w->normalOuter = w->outer;
    SendMessageA(w, WM_MOVE, 0, MAKELPARAM(clientX, clientY));
}

// Only asks: the window goes if its procedure destroys it or passes WM_CLOSE to DefWindowProcA.
void WNDHOST_closeRequest(HWND window) {
    if (IsWindow(window)) SendMessageA(window, WM_CLOSE, 0, 0);
}

void WNDHOST_setMouseExclusive(int on) {
    host().mouseExclusive = on != 0;
}

// Sends no messages and leaves the `active` mark in window records as it is.
void WNDHOST_resetHost() {
    host() = Host{};
}

// Active, foreground and focus window are one and the same here, so the three calls share an
// answer.
HWND GetActiveWindow() {
    return WNDHOST_focusWindow();
}

HWND GetForegroundWindow() {
    return WNDHOST_focusWindow();
}

HWND GetFocus() {
    return WNDHOST_focusWindow();
}
