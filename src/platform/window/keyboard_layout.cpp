// The United Kingdom keyboard layout: virtual keys and typed characters by key index.
#include "platform/window/keyboard_layout.h"

#include "platform/dinput/dinput_keys.h"
#include "platform/window/window_types.h"

namespace {

// One key of the table. Characters are code page 1252 values kept as int, so codes above 0x7F,
// such as 0xA3 for the pound sign, stay positive, which a signed char would not allow.
struct KeyLayout {
    int keyIndex;
    // Left and right Shift, Control and Alt have their own codes here; the two Enter keys share
    // VK_RETURN, so only the key index tells them apart.
    int virtualKey;
    // A value from 'a' to 'z' also marks the key as a letter, so shifted must then hold the
    // matching capital.
    int plain;    // character typed without Shift (0 none)
    int shifted;  // with Shift
};

// Rows may stand in any order, but a key index must appear only once, because find stops at the
// first match. Keys that type nothing have 0 in both columns. Keypad keys that type repeat one
// character in both, so Shift does not change them.
constexpr KeyLayout kLayout[] = {
    {DIK_ESCAPE, VK_ESCAPE, 27, 27},
    {DIK_1, '1', '1', '!'},
    {DIK_2, '2', '2', '"'},
    {DIK_3, '3', '3', 0xA3},
    {DIK_4, '4', '4', '$'},
    {DIK_5, '5', '5', '%'},
    {DIK_6, '6', '6', '^'},
    {DIK_7, '7', '7', '&'},
    {DIK_8, '8', '8', '*'},
    {DIK_9, '9', '9', '('},
    {DIK_0, '0', '0', ')'},
    {DIK_MINUS, VK_OEM_MINUS, '-', '_'},
    {DIK_EQUALS, VK_OEM_PLUS, '=', '+'},
    {DIK_BACK, VK_BACK, 8, 8},
    {DIK_TAB, VK_TAB, 9, 9},
    {DIK_Q, 'Q', 'q', 'Q'},
    {DIK_W, 'W', 'w', 'W'},
    {DIK_E, 'E', 'e', 'E'},
    {DIK_R, 'R', 'r', 'R'},
    {DIK_T, 'T', 't', 'T'},
    {DIK_Y, 'Y', 'y', 'Y'},
    {DIK_U, 'U', 'u', 'U'},
    {DIK_I, 'I', 'i', 'I'},
    {DIK_O, 'O', 'o', 'O'},
    {DIK_P, 'P', 'p', 'P'},
    {DIK_LBRACKET, VK_OEM_4, '[', '{'},
    {DIK_RBRACKET, VK_OEM_6, ']', '}'},
    {DIK_RETURN, VK_RETURN, 13, 13},
    {DIK_LCONTROL, VK_LCONTROL, 0, 0},
    {DIK_A, 'A', 'a', 'A'},
    {DIK_S, 'S', 's', 'S'},
    {DIK_D, 'D', 'd', 'D'},
    {DIK_F, 'F', 'f', 'F'},
    {DIK_G, 'G', 'g', 'G'},
    {DIK_H, 'H', 'h', 'H'},
    {DIK_J, 'J', 'j', 'J'},
    {DIK_K, 'K', 'k', 'K'},
    {DIK_L, 'L', 'l', 'L'},
    {DIK_SEMICOLON, VK_OEM_1, ';', ':'},
    {DIK_APOSTROPHE, VK_OEM_3, '\'', '@'},
    {DIK_GRAVE, VK_OEM_8, '`', 0xAC},
    {DIK_LSHIFT, VK_LSHIFT, 0, 0},
    {DIK_BACKSLASH, VK_OEM_7, '#', '~'},
    {DIK_Z, 'Z', 'z', 'Z'},
    {DIK_X, 'X', 'x', 'X'},
    {DIK_C, 'C', 'c', 'C'},
    {DIK_V, 'V', 'v', 'V'},
    {DIK_B, 'B', 'b', 'B'},
    {DIK_N, 'N', 'n', 'N'},
    {DIK_M, 'M', 'm', 'M'},
    {DIK_COMMA, VK_OEM_COMMA, ',', '<'},
    {DIK_PERIOD, VK_OEM_PERIOD, '.', '>'},
    {DIK_SLASH, VK_OEM_2, '/', '?'},
    {DIK_RSHIFT, VK_RSHIFT, 0, 0},
    {DIK_MULTIPLY, VK_MULTIPLY, '*', '*'},
    {DIK_LMENU, VK_LMENU, 0, 0},
    {DIK_SPACE, VK_SPACE, ' ', ' '},
    {DIK_CAPITAL, VK_CAPITAL, 0, 0},
    {DIK_F1, VK_F1, 0, 0},
    {DIK_F2, VK_F1 + 1, 0, 0},
    {DIK_F3, VK_F1 + 2, 0, 0},
    {DIK_F4, VK_F1 + 3, 0, 0},
    {DIK_F5, VK_F1 + 4, 0, 0},
    {DIK_F6, VK_F1 + 5, 0, 0},
    {DIK_F7, VK_F1 + 6, 0, 0},
    {DIK_F8, VK_F1 + 7, 0, 0},
    {DIK_F9, VK_F1 + 8, 0, 0},
    {DIK_F10, VK_F10, 0, 0},
    {DIK_NUMLOCK, VK_NUMLOCK, 0, 0},
    {DIK_SCROLL, VK_SCROLL, 0, 0},
    {DIK_NUMPAD7, VK_NUMPAD0 + 7, '7', '7'},
    {DIK_NUMPAD8, VK_NUMPAD0 + 8, '8', '8'},
    {DIK_NUMPAD9, VK_NUMPAD0 + 9, '9', '9'},
    {DIK_SUBTRACT, VK_SUBTRACT, '-', '-'},
    {DIK_NUMPAD4, VK_NUMPAD0 + 4, '4', '4'},
    {DIK_NUMPAD5, VK_NUMPAD0 + 5, '5', '5'},
    {DIK_NUMPAD6, VK_NUMPAD0 + 6, '6', '6'},
    {DIK_ADD, VK_ADD, '+', '+'},
    {DIK_NUMPAD1, VK_NUMPAD0 + 1, '1', '1'},
    {DIK_NUMPAD2, VK_NUMPAD0 + 2, '2', '2'},
    {DIK_NUMPAD3, VK_NUMPAD0 + 3, '3', '3'},
    {DIK_NUMPAD0, VK_NUMPAD0, '0', '0'},
    {DIK_DECIMAL, VK_DECIMAL, '.', '.'},
    {DIK_OEM_102, VK_OEM_5, '\\', '|'},
    {DIK_F11, VK_F11, 0, 0},
    {DIK_F12, VK_F12, 0, 0},
    {DIK_NUMPADENTER, VK_RETURN, 13, 13},
    {DIK_RCONTROL, VK_RCONTROL, 0, 0},
    {DIK_DIVIDE, VK_DIVIDE, '/', '/'},
    {DIK_SYSRQ, VK_SNAPSHOT, 0, 0},
    {DIK_RMENU, VK_RMENU, 0, 0},
    {DIK_PAUSE, VK_PAUSE, 0, 0},
    {DIK_HOME, VK_HOME, 0, 0},
    {DIK_UP, VK_UP, 0, 0},
    {DIK_PRIOR, VK_PRIOR, 0, 0},
    {DIK_LEFT, VK_LEFT, 0, 0},
    {DIK_RIGHT, VK_RIGHT, 0, 0},
    {DIK_END, VK_END, 0, 0},
    {DIK_DOWN, VK_DOWN, 0, 0},
    {DIK_NEXT, VK_NEXT, 0, 0},
    {DIK_INSERT, VK_INSERT, 0, 0},
    {DIK_DELETE, VK_DELETE, 0, 0},
    {DIK_LWIN, VK_LWIN, 0, 0},
    {DIK_RWIN, VK_RWIN, 0, 0},
    {DIK_APPS, VK_APPS, 0, 0},
};

// A linear search. The pointer leads into the constant table and stays valid for the whole run;
// null means that the index has no row, which both callers check.
const KeyLayout* find(int keyIndex) {
    for (const KeyLayout& k : kLayout) {
        if (k.keyIndex == keyIndex) return &k;
    }
    return nullptr;
}

}  // namespace

int PLATFORM_virtualKeyOfKeyIndex(int keyIndex) {
    const KeyLayout* k = find(keyIndex);
    return k ? k->virtualKey : 0;
}

// Control is decided before Shift and Caps Lock, so Ctrl+Shift+A gives 1, just as Ctrl+A does.
int PLATFORM_characterOfKeyIndex(int keyIndex, bool shift, bool capsLock, bool control) {
    const KeyLayout* k = find(keyIndex);
    if (!k) return 0;
    const bool letter = k->plain >= 'a' && k->plain <= 'z';
    // With 'c' this is 99 - 97 + 1 = 3. Other keys give 0 even where the table holds a character,
    // so Ctrl+Enter does not type 13.
    if (control) return letter ? k->plain - 'a' + 1 : 0;
    // The two cancel each other out: with Caps Lock on, Shift+A types 'a'.
    if (letter) return shift != capsLock ? k->shifted : k->plain;
    // Caps Lock has no part here: with it on, the 1 key still types '1'.
    return shift ? k->shifted : k->plain;
}
