// Key states: as of the last key message taken from the queue, and the host's now.
#include "platform/window/key_state.h"

#include <cstdint>
#include <cstring>

#include "platform/window/key_state_table.h"
#include "platform/window/keyboard_layout.h"
#include "platform/window/window_host.h"

namespace {

// Keeps two views of the keyboard in one shared table. KEYSTATE_takeKeyMessage updates the pressed
// and toggled states from key messages, and GetKeyState reads them; KEYSTATE_setAsync feeds the
// separate table behind GetAsyncKeyState. Both queries take mouse buttons from the window host
// instead. A generic Shift, Control or Alt is answered from its left and right keys.
struct KeyStates {
    bool down[256];
    bool toggled[256];
    bool asyncDown[256];
};

KeyStates& states() {
    static KeyStates s{};
    return s;
}

// The left and right keys behind a generic one, or the key itself.
void sidesOf(int virtualKey, int* first, int* second) {
    switch (virtualKey) {
        case VK_SHIFT:
            *first = VK_LSHIFT;
            *second = VK_RSHIFT;
            return;
        case VK_CONTROL:
            *first = VK_LCONTROL;
            *second = VK_RCONTROL;
            return;
        case VK_MENU:
            *first = VK_LMENU;
            *second = VK_RMENU;
            return;
        default: *first = *second = virtualKey; return;
    }
}

bool anyDown(const bool* table, int virtualKey) {
    int a, b;
    // The mask keeps the index inside the 256 entries.
    sidesOf(virtualKey & 0xFF, &a, &b);
    return table[a] || table[b];
}

int mouseButtonOf(int virtualKey) {
    switch (virtualKey) {
        case VK_LBUTTON: return 0;
        case VK_RBUTTON: return 1;
        case VK_MBUTTON: return 2;
        case VK_XBUTTON1: return 3;
        case VK_XBUTTON2: return 4;
        default: return -1;
    }
}

}  // namespace

void KEYSTATE_takeKeyMessage(const MSG& message) {
    if (message.message != WM_KEYDOWN && message.message != WM_KEYUP && message.message != WM_SYSKEYDOWN &&
        message.message != WM_SYSKEYUP) {
        return;
    }
    const uintptr_t lParam = static_cast<uintptr_t>(message.lParam);
    // Rebuilds the key index from the scan code in bits 16 to 22, with 0x80 added for an extended
    // key: 0x1D with the extended bit gives 0x9D, the right Control. This tells the sides apart
    // where wParam may name only the generic key.
    const int keyIndex = static_cast<int>(((lParam >> 16) & 0x7F) | ((lParam & KF_EXTENDED_BIT) ? 0x80 : 0));
    int key = PLATFORM_virtualKeyOfKeyIndex(keyIndex);
    // A key index without a virtual key falls back to the message's own code.
    if (!key) key = static_cast<int>(message.wParam & 0xFF);
    const bool down = message.message == WM_KEYDOWN || message.message == WM_SYSKEYDOWN;
    KeyStates& s = states();
    // An auto-repeat carries the repeat bit and must not flip the toggle again while the key is
    // held.
    if (down && !(lParam & KF_REPEAT_BIT)) s.toggled[key] = !s.toggled[key];
    s.down[key] = down;
}

bool KEYSTATE_isDown(int virtualKey) {
    return anyDown(states().down, virtualKey);
}

bool KEYSTATE_isToggled(int virtualKey) {
    return states().toggled[virtualKey & 0xFF];
}

void KEYSTATE_setAsync(int virtualKey, bool down) {
    states().asyncDown[virtualKey & 0xFF] = down;
}

bool KEYSTATE_isAsyncDown(int virtualKey) {
    return anyDown(states().asyncDown, virtualKey);
}

SHORT GetKeyState(int virtualKey) {
    const int button = mouseButtonOf(virtualKey);
    const bool down = button >= 0 ? WNDHOST_mouseButtonDown(button) != 0 : KEYSTATE_isDown(virtualKey);
    // 0x8000 is the sign bit of a SHORT, so a pressed key reads as negative; the lowest bit
    // carries the toggle.
    int value = down ? 0x8000 : 0;
    if (button < 0) {
        int a, b;
        sidesOf(virtualKey & 0xFF, &a, &b);
        if (states().toggled[a] || states().toggled[b]) value |= 1;
    }
    return static_cast<SHORT>(value);
}

SHORT GetAsyncKeyState(int virtualKey) {
    const int button = mouseButtonOf(virtualKey);
    const bool down = button >= 0 ? WNDHOST_mouseButtonDown(button) != 0 : KEYSTATE_isAsyncDown(virtualKey);
    return static_cast<SHORT>(down ? 0x8000 : 0);
}

void WNDHOST_resetKeys() {
    // All-zero bytes mean nothing pressed and nothing toggled, in both views.
    std::memset(&states(), 0, sizeof(KeyStates));
}
