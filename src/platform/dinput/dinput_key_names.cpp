// Names of the key indices, for input scripts and messages.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "platform/ascii_case.h"
#include "platform/dinput/dinput_keys.h"

namespace {

// Translates between key names and key indices through one fixed table. Looking up a name first
// tries it as a number, then strips an optional DIK_ prefix and compares the rest with the table
// in any letter case. Looking up an index walks the same table and gives the bare name, which the
// first lookup accepts again. Both walks take the first match and keep no state between calls.
struct KeyName {
    const char* name;
    int index;
};

// The first match wins in both directions, so a second name for a key belongs after the one
// PLATFORM_keyIndexName should return.
constexpr KeyName kKeyNames[] = {
    {"ESCAPE", DIK_ESCAPE},
    {"1", DIK_1},
    {"2", DIK_2},
    {"3", DIK_3},
    {"4", DIK_4},
    {"5", DIK_5},
    {"6", DIK_6},
    {"7", DIK_7},
    {"8", DIK_8},
    {"9", DIK_9},
    {"0", DIK_0},
    {"MINUS", DIK_MINUS},
    {"EQUALS", DIK_EQUALS},
    {"BACK", DIK_BACK},
    {"TAB", DIK_TAB},
    {"Q", DIK_Q},
    {"W", DIK_W},
    {"E", DIK_E},
    {"R", DIK_R},
    {"T", DIK_T},
    {"Y", DIK_Y},
    {"U", DIK_U},
    {"I", DIK_I},
    {"O", DIK_O},
    {"P", DIK_P},
    {"LBRACKET", DIK_LBRACKET},
    {"RBRACKET", DIK_RBRACKET},
    {"RETURN", DIK_RETURN},
    {"LCONTROL", DIK_LCONTROL},
    {"A", DIK_A},
    {"S", DIK_S},
    {"D", DIK_D},
    {"F", DIK_F},
    {"G", DIK_G},
    {"H", DIK_H},
    {"J", DIK_J},
    {"K", DIK_K},
    {"L", DIK_L},
    {"SEMICOLON", DIK_SEMICOLON},
    {"APOSTROPHE", DIK_APOSTROPHE},
    {"GRAVE", DIK_GRAVE},
    {"LSHIFT", DIK_LSHIFT},
    {"BACKSLASH", DIK_BACKSLASH},
    {"Z", DIK_Z},
    {"X", DIK_X},
    {"C", DIK_C},
    {"V", DIK_V},
    {"B", DIK_B},
    {"N", DIK_N},
    {"M", DIK_M},
    {"COMMA", DIK_COMMA},
    {"PERIOD", DIK_PERIOD},
    {"SLASH", DIK_SLASH},
    {"RSHIFT", DIK_RSHIFT},
    {"MULTIPLY", DIK_MULTIPLY},
    {"LMENU", DIK_LMENU},
    {"SPACE", DIK_SPACE},
    {"CAPITAL", DIK_CAPITAL},
    {"F1", DIK_F1},
    {"F2", DIK_F2},
    {"F3", DIK_F3},
    {"F4", DIK_F4},
    {"F5", DIK_F5},
    {"F6", DIK_F6},
    {"F7", DIK_F7},
    {"F8", DIK_F8},
    {"F9", DIK_F9},
    {"F10", DIK_F10},
    {"NUMLOCK", DIK_NUMLOCK},
    {"SCROLL", DIK_SCROLL},
    {"NUMPAD7", DIK_NUMPAD7},
    {"NUMPAD8", DIK_NUMPAD8},
    {"NUMPAD9", DIK_NUMPAD9},
    {"SUBTRACT", DIK_SUBTRACT},
    {"NUMPAD4", DIK_NUMPAD4},
    {"NUMPAD5", DIK_NUMPAD5},
    {"NUMPAD6", DIK_NUMPAD6},
    {"ADD", DIK_ADD},
    {"NUMPAD1", DIK_NUMPAD1},
    {"NUMPAD2", DIK_NUMPAD2},
    {"NUMPAD3", DIK_NUMPAD3},
    {"NUMPAD0", DIK_NUMPAD0},
    {"DECIMAL", DIK_DECIMAL},
    {"OEM_102", DIK_OEM_102},
    {"F11", DIK_F11},
    {"F12", DIK_F12},
    {"NUMPADENTER", DIK_NUMPADENTER},
    {"RCONTROL", DIK_RCONTROL},
    {"DIVIDE", DIK_DIVIDE},
    {"SYSRQ", DIK_SYSRQ},
    {"RMENU", DIK_RMENU},
    {"PAUSE", DIK_PAUSE},
    {"HOME", DIK_HOME},
    {"UP", DIK_UP},
    {"PRIOR", DIK_PRIOR},
    {"LEFT", DIK_LEFT},
    {"RIGHT", DIK_RIGHT},
    {"END", DIK_END},
    {"DOWN", DIK_DOWN},
    {"NEXT", DIK_NEXT},
    {"INSERT", DIK_INSERT},
    {"DELETE", DIK_DELETE},
    {"LWIN", DIK_LWIN},
    {"RWIN", DIK_RWIN},
    {"APPS", DIK_APPS},
};

}  // namespace

int PLATFORM_keyIndexFromName(const char* name) {
    if (!name || !*name) return -1;
    // "5" skips this and is found in the table as DIK_5, while "05" is read as index 5.
    if (std::isdigit(static_cast<unsigned char>(name[0])) && name[1] != '\0') {
        // A bare digit is the digit key; longer digit strings and 0x.. are numbers.
        char* end = nullptr;
        // Base 0 lets the prefix choose: "28" and "0x1C" both give 28, and a leading zero means
        // octal, so "010" gives 8.
        long value = std::strtol(name, &end, 0);
        // Counts as a number only if every character was used. "300" is then out of range and
        // gives -1, while text with trailing letters goes on to the name search.
        if (*end == '\0') return value >= 0 && value <= 255 ? static_cast<int>(value) : -1;
    }
    const char* bare = name;
    // The length test asks for at least one character after the prefix and keeps the four index
    // reads inside the string. "dik_a" is then looked up as "a".
    if (std::strlen(name) > 4 && PLATFORM_toUpperAscii(name[0]) == 'D' && PLATFORM_toUpperAscii(name[1]) == 'I' &&
        PLATFORM_toUpperAscii(name[2]) == 'K' && name[3] == '_') {
        bare = name + 4;
    }
    for (const KeyName& k : kKeyNames) {
        if (PLATFORM_equalsIgnoringCase(bare, k.name)) return k.index;
    }
    return -1;
}

// Returns null for an index without a row. The names are string literals, so callers must not free
// them.
const char* PLATFORM_keyIndexName(int index) {
    for (const KeyName& k : kKeyNames) {
        if (k.index == index) return k.name;
    }
    return nullptr;
}
