// The two key tables: DirectInput key indices and window-message scan codes to key codes.
#include "base/input/keys.h"

#include <array>

#include "platform/dinput/dinput_keys.h"

namespace {

// Translates between the library's key codes, DirectInput key indices and the scan codes of window
// messages, all from one pair list. Scan codes go through a 256-entry table built from the list at
// compile time; the other two lookups walk the list itself. In each case the first matching pair
// wins, so the order of pairs matters where a code or an index occurs twice. An edit to the list
// therefore changes both keyboard paths at once.
constexpr INPUT_KEY_PAIR pair(int code, int keyIndex) {
    return INPUT_KEY_PAIR{static_cast<uint8_t>(code), static_cast<uint8_t>(keyIndex)};
}

}  // namespace

// The final zero pair ends the loops, so it must stay last and no real entry may be zero in both
// fields. KEY_NUM_LOCK appears twice: both indices give that code, but the code gives back
// DIK_NUMLOCK, the earlier entry. The extern declaration in the header is what gives this
// constexpr array external linkage.
constexpr INPUT_KEY_PAIR INPUT_keyPairs[] = {
    // Printable keys of the main block.
    pair('1', DIK_1),
    pair('2', DIK_2),
    pair('3', DIK_3),
    pair('4', DIK_4),
    pair('5', DIK_5),
    pair('6', DIK_6),
    pair('7', DIK_7),
    pair('8', DIK_8),
    pair('9', DIK_9),
    pair('0', DIK_0),
    pair('-', DIK_MINUS),
    pair('=', DIK_EQUALS),
    pair('q', DIK_Q),
    pair('w', DIK_W),
    pair('e', DIK_E),
    pair('r', DIK_R),
    pair('t', DIK_T),
    pair('y', DIK_Y),
    pair('u', DIK_U),
    pair('i', DIK_I),
    pair('o', DIK_O),
    pair('p', DIK_P),
    pair('[', DIK_LBRACKET),
    pair(']', DIK_RBRACKET),
    pair('a', DIK_A),
    pair('s', DIK_S),
    pair('d', DIK_D),
    pair('f', DIK_F),
    pair('g', DIK_G),
    pair('h', DIK_H),
    pair('j', DIK_J),
    pair('k', DIK_K),
    pair('l', DIK_L),
    pair(';', DIK_SEMICOLON),
    pair('\'', DIK_APOSTROPHE),
    pair('`', DIK_GRAVE),
    pair('#', DIK_BACKSLASH),
    pair('z', DIK_Z),
    pair('x', DIK_X),
    pair('c', DIK_C),
    pair('v', DIK_V),
    pair('b', DIK_B),
    pair('n', DIK_N),
    pair('m', DIK_M),
    pair(',', DIK_COMMA),
    pair('.', DIK_PERIOD),
    pair('/', DIK_SLASH),
    pair(' ', DIK_SPACE),
    pair('\\', DIK_OEM_102),
    // The other keys.
    pair(KEY_ESCAPE, DIK_ESCAPE),
    pair(KEY_F1, DIK_F1),
    pair(KEY_F1 + 1, DIK_F2),
    pair(KEY_F1 + 2, DIK_F3),
    pair(KEY_F1 + 3, DIK_F4),
    pair(KEY_F1 + 4, DIK_F5),
    pair(KEY_F1 + 5, DIK_F6),
    pair(KEY_F1 + 6, DIK_F7),
    pair(KEY_F1 + 7, DIK_F8),
    pair(KEY_F1 + 8, DIK_F9),
    pair(KEY_F1 + 9, DIK_F10),
    pair(KEY_F11, DIK_F11),
    pair(KEY_F12, DIK_F12),
    pair(KEY_INSERT, DIK_INSERT),
    pair(KEY_DELETE, DIK_DELETE),
    pair(KEY_HOME, DIK_HOME),
    pair(KEY_END, DIK_END),
    pair(KEY_PAGE_UP, DIK_PRIOR),
    pair(KEY_PAGE_DOWN, DIK_NEXT),
    pair(KEY_UP, DIK_UP),
    pair(KEY_DOWN, DIK_DOWN),
    pair(KEY_LEFT, DIK_LEFT),
    pair(KEY_RIGHT, DIK_RIGHT),
    pair(KEY_PAD_0, DIK_NUMPAD0),
    pair(KEY_PAD_1, DIK_NUMPAD1),
    pair(KEY_PAD_1 + 1, DIK_NUMPAD2),
    pair(KEY_PAD_1 + 2, DIK_NUMPAD3),
    pair(KEY_PAD_1 + 3, DIK_NUMPAD4),
    pair(KEY_PAD_1 + 4, DIK_NUMPAD5),
    pair(KEY_PAD_1 + 5, DIK_NUMPAD6),
    pair(KEY_PAD_1 + 6, DIK_NUMPAD7),
    pair(KEY_PAD_1 + 7, DIK_NUMPAD8),
    pair(KEY_PAD_1 + 8, DIK_NUMPAD9),
    pair(KEY_PAD_DECIMAL, DIK_DECIMAL),
    pair(KEY_NUM_LOCK, DIK_NUMLOCK),
    pair(KEY_NUM_LOCK, DIK_PAUSE),
    pair(KEY_PAD_DIVIDE, DIK_DIVIDE),
    pair(KEY_PAD_MULTIPLY, DIK_MULTIPLY),
    pair(KEY_PAD_MINUS, DIK_SUBTRACT),
    pair(KEY_PAD_PLUS, DIK_ADD),
    pair(KEY_PAD_ENTER, DIK_NUMPADENTER),
    pair(KEY_BACKSPACE, DIK_BACK),
    pair(KEY_TAB, DIK_TAB),
    pair(KEY_CAPS_LOCK, DIK_CAPITAL),
    pair(KEY_ENTER, DIK_RETURN),
    pair(KEY_LEFT_SHIFT, DIK_LSHIFT),
    pair(KEY_RIGHT_SHIFT, DIK_RSHIFT),
    pair(KEY_LEFT_CTRL, DIK_LCONTROL),
    pair(KEY_RIGHT_CTRL, DIK_RCONTROL),
    pair(KEY_LEFT_ALT, DIK_LMENU),
    pair(KEY_RIGHT_ALT, DIK_RMENU),
    pair(0, 0),
};

namespace {

// Window messages carry the same scan codes as the DirectInput key indices (an
// extended key adds 128), so the table is the pair list laid out by index.
constexpr std::array<uint8_t, 256> buildScanTable() {
    std::array<uint8_t, 256> table{};
    // Filled first so that a scan code without a pair reads as 255; a zero-filled table would
    // return 0 there.
    for (uint8_t& code : table) code = KEY_NONE;
    for (const INPUT_KEY_PAIR* p = INPUT_keyPairs; p->code || p->keyIndex; ++p) {
        // Keeps the first pair of an index, the same choice findPair makes.
        if (table[p->keyIndex] == KEY_NONE) table[p->keyIndex] = p->code;
    }
    return table;
}

// Linear walk that stops before the zero pair, so the end marker is never a match; null means
// nothing matched.
template <typename Match>
const INPUT_KEY_PAIR* findPair(Match match) {
    for (const INPUT_KEY_PAIR* p = INPUT_keyPairs; p->code || p->keyIndex; ++p) {
        if (match(*p)) return p;
    }
    return nullptr;
}

}  // namespace

constexpr std::array<uint8_t, 256> kScanCodeTable = buildScanTable();

int INPUT_keyCodeOfScanCode(int scanCode) {
    // The range test comes before the array access. Scan code 0x1E (DIK_A) gives 'a', 97.
    return scanCode >= 0 && scanCode < 256 ? kScanCodeTable[scanCode] : KEY_NONE;
}

int INPUT_keyCodeOfKeyIndex(int keyIndex) {
    // Unlike the scan code lookup, a miss gives 0 and not KEY_NONE.
    const INPUT_KEY_PAIR* p = findPair([keyIndex](const INPUT_KEY_PAIR& q) { return q.keyIndex == keyIndex; });
    return p ? p->code : 0;
}

int INPUT_keyIndexOfKeyCode(int code) {
    // Code 0 finds nothing, since the zero pair is not tested, and so returns 0 like an unknown
    // code.
    const INPUT_KEY_PAIR* p = findPair([code](const INPUT_KEY_PAIR& q) { return q.code == code; });
    return p ? p->keyIndex : 0;
}
