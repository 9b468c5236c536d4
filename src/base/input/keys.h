// Key codes of the input manager: 8-bit codes of this library, not scan codes.
// A printable key has the code of the character it carries unshifted on a
// United Kingdom layout (letters lower case); the other keys have codes 128-177;
// 255 means no key.
#pragma once

#include <cstdint>

constexpr int KEY_ESCAPE = 128;
constexpr int KEY_F1 = 129;  // F1-F10 are 129-138
constexpr int KEY_F11 = 139;
constexpr int KEY_F12 = 140;
constexpr int KEY_INSERT = 141;
constexpr int KEY_DELETE = 142;
constexpr int KEY_HOME = 143;
constexpr int KEY_END = 144;
constexpr int KEY_PAGE_UP = 145;
constexpr int KEY_PAGE_DOWN = 146;
constexpr int KEY_UP = 147;
constexpr int KEY_DOWN = 148;
constexpr int KEY_LEFT = 149;
constexpr int KEY_RIGHT = 150;
constexpr int KEY_PAD_0 = 151;
constexpr int KEY_PAD_1 = 152;  // keypad 1-9 are 152-160
constexpr int KEY_PAD_DECIMAL = 161;
constexpr int KEY_NUM_LOCK = 162;  // also Pause
constexpr int KEY_PAD_DIVIDE = 163;
constexpr int KEY_PAD_MULTIPLY = 164;
constexpr int KEY_PAD_MINUS = 165;
constexpr int KEY_PAD_PLUS = 166;
constexpr int KEY_PAD_ENTER = 167;
constexpr int KEY_BACKSPACE = 168;
constexpr int KEY_TAB = 169;
constexpr int KEY_CAPS_LOCK = 170;
constexpr int KEY_ENTER = 171;
constexpr int KEY_LEFT_SHIFT = 172;
constexpr int KEY_RIGHT_SHIFT = 173;
constexpr int KEY_LEFT_CTRL = 174;
constexpr int KEY_RIGHT_CTRL = 175;
constexpr int KEY_LEFT_ALT = 176;
constexpr int KEY_RIGHT_ALT = 177;
constexpr int KEY_NONE = 255;

// A pair of the DirectInput key list: key code and DirectInput key index.
struct INPUT_KEY_PAIR {
    uint8_t code;
    uint8_t keyIndex;
};

// The pairs, ending at a zero pair.
extern const INPUT_KEY_PAIR INPUT_keyPairs[];

// The key code of a scan code (bits 16-22 of a key message's parameter, plus
// 128 for an extended key), through a 256-entry table; KEY_NONE for a scan code
// without a key.
int INPUT_keyCodeOfScanCode(int scanCode);

// The key code of a DirectInput key index: 0 for an index without a pair.
int INPUT_keyCodeOfKeyIndex(int keyIndex);
// The DirectInput key index paired with a key code: 0 without one.
int INPUT_keyIndexOfKeyCode(int code);
