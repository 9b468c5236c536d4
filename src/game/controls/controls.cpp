/*
 * Turns control.ini and the state of keyboard, mouse and pads into answers about numbered actions.
 * LoadSettings parses the file into pad 0 through a section and a line callback, then copies pad 0
 * to the other slots. Mouse messages add up in g_controls between frames; Update moves them, the
 * key states and the pad states into the pad records. IsActionActive then evaluates an action's
 * bindings against such a record, so Update has to run before the frame's questions are asked.
 */
#include "game/controls/controls.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/files/environment.h"
#include "base/files/file.h"
#include "base/input/keyboard.h"
#include "base/input/keyboard_device.h"
#include "base/input/manager.h"
#include "base/input/mouse.h"
#include "base/input/pad.h"
#include "base/memory/memory_pool.h"
#include "base/messages/message.h"
#include "base/system/debug.h"
#include "base/system/settings.h"
#include "base/text/ini_file.h"
#include "base/text/ini_parse.h"
#include "base/text/ini_passed_over.h"
#include "base/text/name_hash.h"
#include "game/common/screen_quad.h"
#include "game/core/settings.h"
#include "lm/core/lm_lib.h"
#include "lm/resources/lm_texture.h"
#include "platform/ascii_case.h"

// One table of every name control.ini uses; the sample control.ini spells them the same way.
const CONTROLS_NAME CONTROLS_SECTION_NAMES[10] = {
    {"pad_settings", 0},      {"pad_general", 1},      {"system", 2}, {"pad_menu", 3},      {"pad_game", 4},
    {"keyboard_settings", 0}, {"keyboard_general", 1}, {"system", 2}, {"keyboard_menu", 3}, {"keyboard_game", 4},
};

// The ids run from 3 to 63 in order and without a gap. The hashed copy of this table is read at id
// - CONTROLS_FIRST_ACTION, so an entry out of its place would give its name to another action.
const CONTROLS_NAME CONTROLS_ACTION_NAMES[CONTROLS_ACTION_COUNT] = {
    {"general_3", 3},        {"general_4", 4},    {"general_5", 5},       {"general_6", 6},    {"general_7", 7},
    {"general_8", 8},        {"hold_combat", 9},  {"general_10", 10},     {"pause", 11},       {"general_12", 12},
    {"general_13", 13},      {"general_14", 14},  {"general_15", 15},     {"general_16", 16},  {"general_17", 17},
    {"general_18", 18},      {"general_19", 19},  {"general_20", 20},     {"general_21", 21},  {"general_22", 22},
    {"general_23", 23},      {"general_24", 24},  {"screenshot", 25},     {"system_26", 26},   {"menu_up", 27},
    {"menu_down", 28},       {"menu_left", 29},   {"menu_right", 30},     {"menu_pause", 31},  {"menu_accept", 32},
    {"menu_back", 33},       {"forward", 34},     {"backward", 35},       {"left", 36},        {"right", 37},
    {"aim_up", 38},          {"aim_down", 39},    {"aim_left", 40},       {"aim_right", 41},   {"next_weapon", 42},
    {"previous_weapon", 43}, {"dual_weapon", 44}, {"holster_weapon", 45}, {"weapon_1", 46},    {"weapon_2", 47},
    {"weapon_3", 48},        {"game_49", 49},     {"reload", 50},         {"retort_kill", 51}, {"pistol_whip", 52},
    {"walk_shift", 53},      {"action", 54},      {"zoom", 55},           {"cover", 56},       {"bullet_time", 57},
    {"attack", 58},          {"throw_item", 59},  {"game_60", 60},        {"game_61", 61},     {"pickup", 62},
    {"crouch", 63},
};

// A word's position is its binding code. The first 16 are buttons, tested as bit 1 << code; the
// last eight are stick halves, left stick first. Each stick lists its halves in the order of the
// d-pad words at the front (left, right, up, down), which controlsEvaluatePad relies on.
const char* const CONTROLS_PAD_WORDS[24] = {"DL",  "DR",  "DU",  "DD",  "START", "SELECT", "L1",     "R1",
                                            "O",   "X",   "S",   "T",   "L2",    "R2",     "LTHUMB", "RTHUMB",
                                            "LAL", "LAR", "LAU", "LAD", "RAL",   "RAR",    "RAU",    "RAD"};

// A key's code is CONTROLS_FIRST_NAMED_KEY plus its position here, so moving a name binds it to a
// different key. The space bar and the single-character keys are not listed: controlsMatchToken
// works out their codes itself.
const char* const CONTROLS_KEY_NAMES[CONTROLS_NAMED_KEY_COUNT] = {
    "KEY_ESCAPE",       "KEY_F1",        "KEY_F2",         "KEY_F3",          "KEY_F4",        "KEY_F5",
    "KEY_F6",           "KEY_F7",        "KEY_F8",         "KEY_F9",          "KEY_F10",       "KEY_F11",
    "KEY_F12",          "KEY_INSERT",    "KEY_DELETE",     "KEY_HOME",        "KEY_END",       "KEY_PAGE_UP",
    "KEY_PAGE_DOWN",    "KEY_UP",        "KEY_DOWN",       "KEY_LEFT",        "KEY_RIGHT",     "KEY_PAD_0",
    "KEY_PAD_1",        "KEY_PAD_2",     "KEY_PAD_3",      "KEY_PAD_4",       "KEY_PAD_5",     "KEY_PAD_6",
    "KEY_PAD_7",        "KEY_PAD_8",     "KEY_PAD_9",      "KEY_PAD_DECIMAL", "KEY_NUM_LOCK",  "KEY_PAD_DIVIDE",
    "KEY_PAD_MULTIPLY", "KEY_PAD_MINUS", "KEY_PAD_PLUS",   "KEY_PAD_ENTER",   "KEY_BACKSPACE", "KEY_TAB",
    "KEY_CAPS_LOCK",    "KEY_ENTER",     "KEY_LEFT_SHIFT", "KEY_RIGHT_SHIFT", "KEY_LEFT_CTRL", "KEY_RIGHT_CTRL",
    "KEY_LEFT_ALT",     "KEY_RIGHT_ALT", "KEY_SPARE",
};

// The position is the code controlsEvaluateMouse switches on. The three buttons stay together in
// the order left, right, middle, because their bit is the distance from the left button's code.
const char* const CONTROLS_MOUSE_NAMES[9] = {"MOUSE_X_MINUS",     "MOUSE_X_PLUS",       "MOUSE_Y_MINUS",
                                             "MOUSE_Y_PLUS",      "MOUSE_WHEEL_UP",     "MOUSE_WHEEL_DOWN",
                                             "MOUSE_BUTTON_LEFT", "MOUSE_BUTTON_RIGHT", "MOUSE_BUTTON_MIDDLE"};

namespace {

constexpr int kControlsMouseButtons = 3;
// The most a stick's slope or speed value may be: a hundred times a full deflection turns the
// view past any use.
constexpr float kControlsMostStickGain = 100.0f;
constexpr float kControlsCursorSize = 16.0f;
constexpr float kControlsVirtualWidth = 640.0f;
constexpr float kControlsVirtualHeight = 480.0f;

// The message handler writes the sums and the buttons whenever a message arrives;
// controlsUpdateMouse turns them into one frame's counts, holds and presses.
struct ControlsMouse {
    int32_t rawX, rawY, rawWheel;  // this frame's counts
    int32_t sumX, sumY, sumWheel;  // counts since the last update
    // 1 after a down message, 2 after an up message, 0 before either. Only bit 0 is tested, so 0
    // and 2 both read as up.
    uint32_t buttons[kControlsMouseButtons];
    uint32_t previous[kControlsMouseButtons];
    uint32_t waitRelease[kControlsMouseButtons];  // held, read as up until let go
};

// The one record behind all the CONTROLS functions. Members without an initialiser start at zero,
// which means no pad enabled, pad 0 current, no cursor shown and no handler or texture held.
struct ControlsState {
    INPUT_PAD pads[CONTROLS_PAD_COUNT];
    // Update and IsActionActiveAnyPad skip a slot whose flag is 0. LoadSettings sets every flag,
    // whether or not it could read a file.
    uint8_t enabled[CONTROLS_PAD_COUNT];
    int current;
    float sensitivity = CONTROLS_DEFAULT_SENSITIVITY;
    ControlsMouse mouse;
    int cursorShown;
    // The mouse has moved since the game started: until then its position is only where the
    // count began, not where the user's pointer is.
    int pointerPlaced;
    // Null until InitMouse has run with the graphics library open; the cursor quad is then simply
    // not drawn.
    LM_Texture* cursor;
    MSG_HANDLER* mouseHandler;
    // The parse's section kind, -1 for none.
    int section = -1;
};

ControlsState g_controls;

// Name ids of the tables, filled on first use.
struct ControlsIds {
    bool ready;
    uint32_t sections[10];
    uint32_t actions[CONTROLS_ACTION_COUNT];
    uint32_t padWords[24];
    uint32_t keys[CONTROLS_NAMED_KEY_COUNT];
    uint32_t mouse[9];
};

ControlsIds g_controlsIds;

// Hashes the name tables on the first call and returns the stored ids from then on, so a token
// costs one hash and a run of integer compares. Reset leaves the ids alone, as the tables they
// come from are constant.
const ControlsIds& controlsIds() {
    ControlsIds& ids = g_controlsIds;
    if (!ids.ready) {
        for (int i = 0; i < 10; ++i) ids.sections[i] = NAMEHASH_fromString(CONTROLS_SECTION_NAMES[i].text);
        for (int i = 0; i < CONTROLS_ACTION_COUNT; ++i)
            ids.actions[i] = NAMEHASH_fromString(CONTROLS_ACTION_NAMES[i].text);
        for (int i = 0; i < 24; ++i) ids.padWords[i] = NAMEHASH_fromString(CONTROLS_PAD_WORDS[i]);
        for (int i = 0; i < CONTROLS_NAMED_KEY_COUNT; ++i) ids.keys[i] = NAMEHASH_fromString(CONTROLS_KEY_NAMES[i]);
        for (int i = 0; i < 9; ++i) ids.mouse[i] = NAMEHASH_fromString(CONTROLS_MOUSE_NAMES[i]);
        ids.ready = true;
    }
    return ids;
}

// The action ids each section kind binds.
struct ControlsRange {
    // Both ends are included, so a last below the first makes an empty range.
    int first, last;
};
// Indexed by section kind. Kind 0 holds settings and binds nothing, hence the empty range. An
// action is found only under its own section: "reload" is 50, so a line for it works in kind 4 (34
// to 63) and is passed over in kind 3 (27 to 33).
constexpr ControlsRange kControlsSectionActions[5] = {{0, -1}, {3, 24}, {25, 26}, {27, 33}, {34, 63}};

// The name is not touched, so a line without NAME leaves the label the action already had.
void controlsClearAction(INPUT_ACTION* action) {
    action->bindingCount = 0;
    std::memset(action->codes, 0, sizeof action->codes);
    std::memset(action->devices, 0, sizeof action->devices);
    action->mode = CONTROLS_MODE_ANY;
}

// A binding token: its code and device, or false when it names nothing.
bool controlsMatchToken(const char* token, uint32_t* code, uint8_t* device) {
    // Pad words are tried first, then named keys, the space bar, single characters and mouse
    // names. The outputs are written only on a match.
    const ControlsIds& ids = controlsIds();
    const uint32_t id = NAMEHASH_fromString(token);
    for (int i = 0; i < 24; ++i) {
        if (ids.padWords[i] == id) {
            *code = static_cast<uint32_t>(i);
            *device = CONTROLS_DEVICE_PAD;
            return true;
        }
    }
    for (int i = 0; i < CONTROLS_NAMED_KEY_COUNT; ++i) {
        if (ids.keys[i] == id) {
            *code = static_cast<uint32_t>(CONTROLS_FIRST_NAMED_KEY + i);
            *device = CONTROLS_DEVICE_KEYBOARD;
            return true;
        }
    }
    // The space bar needs a test of its own: its name is neither in the key table nor of the
    // five-character form below.
    if (id == NAMEID("KEY_SPACE")) {
        *code = 32;
        *device = CONTROLS_DEVICE_KEYBOARD;
        return true;
    }
    // "KEY_" and one character: punctuation and digits as they are, letters in the case written.
    if (std::strlen(token) == 5 && PLATFORM_compareIgnoringCaseN(token, "KEY_", 4) == 0) {
        // With five characters in all, the key is the one after the prefix: "KEY_5" gives 53,
        // "KEY_W" 87 and "KEY_w" 119. Characters outside the three ranges, such as @ or a square
        // bracket, are not matched here.
        const unsigned char c = static_cast<unsigned char>(token[4]);
        if ((c >= 32 && c <= 63) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            *code = c;
            *device = CONTROLS_DEVICE_KEYBOARD;
            return true;
        }
    }
    for (int i = 0; i < 9; ++i) {
        if (ids.mouse[i] == id) {
            *code = static_cast<uint32_t>(i);
            *device = CONTROLS_DEVICE_MOUSE;
            return true;
        }
    }
    return false;
}

// The file being read, named by messages about its lines.
char g_controlsPath[ENV_PATH_SIZE] = "control.ini";

// What one read of the file has seen: the lines passed over, the line that bound each action (0
// for none yet) and whether a [system] head stood in it.
struct ControlsReading {
    INIFILE_PASSED_OVER passedOver;
    int32_t boundAt[CONTROLS_ACTION_COUNT] = {};
    bool system = false;
};
// ParseSettings starts it afresh, so a second load does not report the lines of the first as
// duplicates.
ControlsReading g_controlsReading;

// Token 0 names the action; the rest are bindings mixed with the words PLUS, NOT and NAME. Only
// pad 0 is written, and the other slots get it when LoadSettings copies the record. The section
// kind must be 1 to 4 on entry, since it indexes the range table; controlsOnLine sees to that.
void controlsReadActionLine(INI_WORK* work) {
    const ControlsRange range = kControlsSectionActions[g_controls.section];
    const uint32_t id = NAMEHASH_fromString(work->tokens[0]);
    const ControlsIds& ids = controlsIds();
    INPUT_ACTION* bound = nullptr;
    for (int a = range.first; a <= range.last; ++a) {
        if (ids.actions[a - CONTROLS_FIRST_ACTION] == id) {
            bound = &g_controls.pads[0].actions[a - CONTROLS_FIRST_ACTION];
            break;
        }
    }
    if (bound == nullptr) {
        DEBUG_printf("%s line %d: '%s' names no action this section binds; the line is passed over\n", g_controlsPath,
                     work->line, work->tokens[0]);
        return;
    }

    // Read into a copy: a line whose every binding names nothing must not unbind the action.
    INPUT_ACTION copy = *bound;
    INPUT_ACTION* action = &copy;
    // Emptying the copy makes the line replace the action's bindings rather than add to them.
    controlsClearAction(action);
    const char* unknown = nullptr;
    // The first binding past the most an action holds: said, so a key written last (a picture
    // key at the end of a long line) is not lost without a word.
    const char* beyond = nullptr;
    for (int t = 1; t < work->count; ++t) {
        const char* token = work->tokens[t];
        const uint32_t tokenId = NAMEHASH_fromString(token);
        // PLUS and NOT set the mode of the whole action wherever they stand, and the last one on
        // the line wins. "L1 PLUS X" stores codes 6 and 9 in mode ALL, and "L1 X PLUS" stores the
        // same.
        if (tokenId == NAMEID("PLUS")) {
            action->mode = CONTROLS_MODE_ALL;
        } else if (tokenId == NAMEID("NOT")) {
            action->mode = CONTROLS_MODE_FIRST_ONLY;
        } else if (tokenId == NAMEID("NAME")) {
            // A "NAME" that ends the line names nothing: said, the action keeps no label.
            if (t + 1 >= work->count) {
                DEBUG_printf("%s line %d: %s: NAME ends the line and names nothing; it is passed over\n",
                             g_controlsPath, work->line, work->tokens[0]);
                break;
            }
            // The label is stepped over as well as stored, so a label spelled like a key does not
            // become a binding.
            ++t;
            // strncpy writes no terminator when the label fills the space it is given, so the last
            // byte is set separately. A longer label is cut.
            std::strncpy(action->name, work->tokens[t], CONTROLS_ACTION_NAME_BYTES - 1);
            action->name[CONTROLS_ACTION_NAME_BYTES - 1] = '\0';
        } else {
            uint32_t code = 0;
            uint8_t device = 0;
            if (!controlsMatchToken(token, &code, &device)) {
                // Only the first token that matches nothing is quoted in the message; the scan
                // goes on, as later tokens may still bind.
                if (unknown == nullptr) unknown = token;
                continue;
            }
            // The limit is tested after the match, so an unknown word past the limit is reported
            // as unknown and not as one binding too many.
            if (action->bindingCount >= CONTROLS_MAX_BINDINGS) {
                if (beyond == nullptr) beyond = token;
                continue;
            }
            action->codes[action->bindingCount] = code;
            action->devices[action->bindingCount] = device;
            ++action->bindingCount;
        }
    }
    if (unknown != nullptr) {
        // An unknown word refuses the line only when nothing else on it was bound: "reload KEY_R
        // BOGUS" binds KEY_R, while "reload BOGUS" changes nothing. A line with the action name
        // alone has no unknown word, gets past this block and leaves the action without bindings.
        const bool refused = action->bindingCount == 0;
        DEBUG_printf(
            "%s line %d: %s: '%s' names no key, pad button or mouse control; %s\n", g_controlsPath, work->line,
            work->tokens[0], unknown,
            refused ? "the line binds nothing and is refused, the action keeps its bindings" : "it is passed over");
        if (refused) return;
    }
    if (beyond != nullptr) {
        DEBUG_printf("%s line %d: %s: an action holds %d bindings; '%s' and those after it are passed over\n",
                     g_controlsPath, work->line, work->tokens[0], CONTROLS_MAX_BINDINGS, beyond);
    }
    // PLUS over a single binding joins nothing: the action answers that binding, as it would
    // without the word. NOT over one never answers at all: the line is refused and the action
    // keeps what it had.
    if (action->mode == CONTROLS_MODE_ALL && action->bindingCount < 2) {
        DEBUG_printf("%s line %d: %s: PLUS needs two bindings or more; the action answers its binding alone\n",
                     g_controlsPath, work->line, work->tokens[0]);
        action->mode = CONTROLS_MODE_ANY;
    }
    if (action->mode == CONTROLS_MODE_FIRST_ONLY && action->bindingCount < 2) {
        DEBUG_printf(
            "%s line %d: %s: NOT needs two bindings or more, one alone never answers; the line is refused, "
            "the action keeps its bindings\n",
            g_controlsPath, work->line, work->tokens[0]);
        return;
    }
    // A second line replaces what the first bound: said, so a key added on a line of its own is
    // not taken for one more binding of the action.
    int32_t& boundAt = g_controlsReading.boundAt[bound - g_controls.pads[0].actions];
    if (boundAt != 0) {
        DEBUG_printf("%s line %d: %s is bound a second time (first at line %d); this line replaces the first\n",
                     g_controlsPath, work->line, work->tokens[0], boundAt);
    }
    // Noted only once the line has been accepted, so a refused line does not count as the one that
    // bound the action first.
    boundAt = work->line;
    *bound = copy;
}

// Whether the line gives exactly `count` numbers a float holds, each from low to high, into out;
// when not, one line names the file, line and key, and the settings keep their values.
bool controlsNumbers(const INI_WORK* work, int count, float low, float high, float* out, const char* takes) {
    // work->count includes the key in token 0, so two values mean three tokens.
    bool sound = work->count == count + 1;
    for (int i = 0; sound && i < count; ++i) {
        // A nan fails both comparisons and is refused with the values out of range. The out array
        // may be partly filled by then, which is why callers pass a local array and copy from it
        // only on success.
        sound = INIFILE_isFloat(work->tokens[1 + i], &out[i]) && out[i] >= low && out[i] <= high;
    }
    if (!sound) {
        std::string values;
        for (int i = 1; i < work->count; ++i) values += std::string(" ") + work->tokens[i];
        DEBUG_printf("%s line %d: %s%s is refused: it takes %s; the pad keeps its values\n", g_controlsPath, work->line,
                     work->tokens[0], values.empty() ? " (no value)" : values.c_str(), takes);
    }
    return sound;
}

// Reads one tuning line into pad 0. Keys are compared without regard to case, and a key that
// matches none of the five is ignored without a message. Values are stored only after the whole
// line has passed its checks, so a refused line never leaves half of its numbers behind.
void controlsReadSettingsLine(INI_WORK* work) {
    INPUT_PAD& pad = g_controls.pads[0];
    // Set by each settings line, even one whose values are then refused. Update fills button
    // values only up to this count and controlsEvaluatePad answers with those values, so at a
    // count of 0 Update would supply no value for a held button.
    pad.buttonValueCount = CONTROLS_BUTTON_VALUE_COUNT;
    pad.stickCount = 2;
    const char* key = work->tokens[0];
    float values[5] = {};
    if (PLATFORM_compareIgnoringCase(key, "analogue_stick_deadzones") == 0) {
        // Fractions of the stick's travel: the dead zone ends before the full deflection begins.
        if (!controlsNumbers(work, 2, 0.0f, 1.0f, values, "an inner and an outer fraction of 0 to 1")) return;
        if (!(values[0] < values[1])) {
            DEBUG_printf("%s line %d: %s %s %s is refused: the inner fraction must be below the outer\n",
                         g_controlsPath, work->line, key, work->tokens[1], work->tokens[2]);
            return;
        }
        pad.deadZoneInner = values[0];
        pad.deadZoneOuter = values[1];
        // The pad layer is told separately for each slot and stick, because copying pad 0 in
        // LoadSettings only carries the numbers in the record.
        for (int p = 0; p < CONTROLS_PAD_COUNT; ++p) {
            for (int stick = 0; stick < 2; ++stick) PAD_setDeadZone(p, stick, pad.deadZoneInner, pad.deadZoneOuter);
        }
    } else if (PLATFORM_compareIgnoringCase(key, "stick_c") == 0) {
        if (controlsNumbers(work, 5, 0.0f, kControlsMostStickGain, values, "five slopes of 0 to 100")) {
            for (int i = 0; i < 5; ++i) pad.stickC[i] = values[i];
        }
    } else if (PLATFORM_compareIgnoringCase(key, "stick_x") == 0) {
        if (controlsNumbers(work, 4, 0.0f, 1.0f, values, "four breakpoints of 0 to 1")) {
            // The aim curve walks its segments upwards: a falling breakpoint folds it back.
            for (int i = 1; i < 4; ++i) {
                // Equal neighbours are accepted. 0.2 0.5 0.5 0.9 passes, while 0.2 0.5 0.4 0.9 is
                // refused at i = 2.
                if (values[i] < values[i - 1]) {
                    DEBUG_printf("%s line %d: %s %s %s %s %s is refused: the breakpoints must not fall\n",
                                 g_controlsPath, work->line, key, work->tokens[1], work->tokens[2], work->tokens[3],
                                 work->tokens[4]);
                    return;
                }
            }
            for (int i = 0; i < 4; ++i) pad.stickX[i] = values[i];
        }
    } else if (PLATFORM_compareIgnoringCase(key, "stick_s") == 0) {
        if (controlsNumbers(work, 4, 0.0f, kControlsMostStickGain, values, "four numbers of 0 to 100")) {
            for (int i = 0; i < 4; ++i) pad.stickS[i] = values[i];
        }
    } else if (PLATFORM_compareIgnoringCase(key, "invert_y") == 0) {
        // Two flags, 0 or 1: anything else (a word, a nan) would read as 0 without a word.
        if (controlsNumbers(work, 2, 0.0f, 1.0f, values, "two flags, 0 or 1")) {
            // The range check above lets fractions through, so 0.5 has to be caught here.
            if ((values[0] != 0.0f && values[0] != 1.0f) || (values[1] != 0.0f && values[1] != 1.0f)) {
                DEBUG_printf("%s line %d: %s %s %s is refused: it takes two flags, 0 or 1; the pad keeps its values\n",
                             g_controlsPath, work->line, key, work->tokens[1], work->tokens[2]);
                return;
            }
            // The first flag turns round the left stick's y, the second the y of the right stick
            // and of the mouse.
            pad.invertFirst = values[0] != 0.0f;
            pad.invertSecond = values[1] != 0.0f;
        }
    }
}

// Chooses the kind under which the following lines are read. It drops to -1 first, so the lines of
// an unknown section, or of one for the other input mode, are skipped instead of being read under
// the previous head.
int controlsOnSection(INI_WORK* work) {
    g_controls.section = -1;
    // The section line's first token is the name inside the brackets.
    const uint32_t id = NAMEHASH_fromString(work->tokens[0]);
    // Entries 0 to 4 of the table serve pad mode and 5 to 9 keyboard mode. "system" stands in both
    // halves, so the loop goes on after a match. "keyboard_game" is entry 9: kind 4 in keyboard
    // mode, and still -1 in pad mode.
    const int first = CONTROLS::IsKeyboardMode() ? 5 : 0;
    const ControlsIds& ids = controlsIds();
    bool known = false;
    for (int i = 0; i < 10; ++i) {
        if (ids.sections[i] != id) continue;
        known = true;
        // The other set's sections are read in the other mode.
        if (i >= first && i < first + 5) g_controls.section = CONTROLS_SECTION_NAMES[i].value;
    }
    if (g_controls.section == 2) g_controlsReading.system = true;
    // A section of the other input mode is known, so it is skipped without a message; only a name
    // found nowhere in the table is reported.
    if (!known) {
        INIFILE_passOver(&g_controlsReading.passedOver, static_cast<uint32_t>(work->line),
                         "[" + INIFILE_shownToken(work->tokens[0]) +
                             "] is no section of the file; its lines are "
                             "passed over");
    }
    return 0;
}

// Receives the lines between section heads. Kind 0 goes to the settings reader and kinds 1 to 4 to
// the action reader; lines under no accepted section end here.
int controlsOnLine(INI_WORK* work) {
    if (g_controls.section < 0 || work->count < 1) return 0;
    if (g_controls.section == 0) {
        controlsReadSettingsLine(work);
    } else {
        controlsReadActionLine(work);
    }
    return 0;
}

// Handles MOUSE_INPUT messages: word 0 is the event code and word 1 points to the event record.
// Several can arrive between two updates, so movement is added up, while a button keeps just its
// latest state.
uint32_t controlsOnMouse(MSG_MESSAGE*, const MSG_ARGS& args, void*) {
    const int code = args.integer(0);
    const auto* record = reinterpret_cast<const INPUT_MOUSE_EVENT*>(args.word[1]);
    ControlsMouse& m = g_controls.mouse;
    switch (code) {
        case INPUT_LEFT_DOWN: m.buttons[0] = 1; break;
        case INPUT_LEFT_UP: m.buttons[0] = 2; break;
        case INPUT_RIGHT_DOWN: m.buttons[1] = 1; break;
        case INPUT_RIGHT_UP: m.buttons[1] = 2; break;
        case INPUT_MIDDLE_DOWN: m.buttons[2] = 1; break;
        case INPUT_MIDDLE_UP: m.buttons[2] = 2; break;
        case INPUT_MOTION:
            if (record == nullptr) break;
            m.sumX += record->dx;
            m.sumY += record->dy;
            if (record->dx != 0 || record->dy != 0) g_controls.pointerPlaced = 1;
            // Wheel counts come from motion records while INPUT_isMouseEnabled answers yes and
            // from wheel events otherwise. The two tests are opposites, so a turn reported both
            // ways is counted once.
            if (INPUT_isMouseEnabled()) m.sumWheel += record->wheel;
            break;
        case INPUT_WHEEL:
            if (record != nullptr && !INPUT_isMouseEnabled()) m.sumWheel += record->wheel;
            break;
        default: break;
    }
    return 0;
}

// Takes the collected counts for this frame and sets the sums back to 0, so a movement is not
// counted again in the next frame.
void controlsUpdateMouse(INPUT_PAD* pad) {
    ControlsMouse& m = g_controls.mouse;
    m.rawX = m.sumX;
    m.rawY = m.sumY;
    m.rawWheel = m.sumWheel;
    // The constant part keeps the mouse moving at the lowest setting: sensitivity 0 gives 0.06 per
    // count, 0.5 gives 0.23 and 1 gives 0.4.
    const float scale = g_controls.sensitivity * 0.34f + 0.06f;
    pad->mouseX = static_cast<float>(m.rawX) * scale;
    pad->mouseY = static_cast<float>(m.rawY) * scale;
    m.sumX = m.sumY = m.sumWheel = 0;
    pad->mouseHeld = 0;
    pad->mousePressed = 0;
    for (int b = 0; b < kControlsMouseButtons; ++b) {
        // Letting go ends the wait. This comes before the down test, so the next press of the
        // button counts at once.
        if ((m.buttons[b] & 1u) == 0) m.waitRelease[b] = 0;
        const bool down = (m.buttons[b] & 1u) != 0 && m.waitRelease[b] == 0;
        if (down) pad->mouseHeld |= 1u << b;
        // A press is a button down now that was up at the last update.
        if (down && (m.previous[b] & 1u) == 0) pad->mousePressed |= 1u << b;
        // The raw state is kept even while the button waits for its release, so a wait never turns
        // into a press by itself.
        m.previous[b] = m.buttons[b];
    }
}

// Each direction answers with its own half of the movement: mouseX = -3 gives 3 for X_MINUS and 0
// for X_PLUS. The values are scaled counts and may exceed 1. Only the buttons tell a pressed query
// from a held one; movement and wheel answer both alike.
float controlsEvaluateMouse(uint32_t code, const INPUT_PAD* pad, int query) {
    const float x = pad->mouseX;
    const float y = pad->mouseY;
    switch (code) {
        case CONTROLS_MOUSE_X_MINUS: return x < 0.0f ? -x : 0.0f;
        case CONTROLS_MOUSE_X_PLUS: return x > 0.0f ? x : 0.0f;
        // Inversion negates the value rather than swapping the halves.
        case CONTROLS_MOUSE_Y_MINUS: return y < 0.0f ? (pad->invertSecond ? y : -y) : 0.0f;
        // With invertSecond set, a mouseY of 4 answers -4. Callers must therefore expect negative
        // values, and a test for activity has to compare with 0 rather than look for a positive
        // number.
        case CONTROLS_MOUSE_Y_PLUS: return y > 0.0f ? (pad->invertSecond ? -y : y) : 0.0f;
        case CONTROLS_MOUSE_WHEEL_UP: return g_controls.mouse.rawWheel > 0 ? 1.0f : 0.0f;
        case CONTROLS_MOUSE_WHEEL_DOWN: return g_controls.mouse.rawWheel < 0 ? 1.0f : 0.0f;
        case CONTROLS_MOUSE_LEFT:
        case CONTROLS_MOUSE_RIGHT:
        case CONTROLS_MOUSE_MIDDLE: {
            // Bit 0 is the left button, 1 the right and 2 the middle, the same numbering
            // controlsOnMouse uses for its array.
            const uint32_t bit = 1u << (code - CONTROLS_MOUSE_LEFT);
            const uint32_t mask = (query & CONTROLS_QUERY_PRESSED) != 0 ? pad->mousePressed : pad->mouseHeld;
            return (mask & bit) != 0 ? 1.0f : 0.0f;
        }
        default: return 0.0f;
    }
}

// One half of a signed axis as a value of 0 or more: -0.7 gives 0.7 for the negative half and 0
// for the positive.
float controlsHalf(float v, bool positive) {
    if (positive) return v > 0.0f ? v : 0.0f;
    return v < 0.0f ? -v : 0.0f;
}

// Codes below 16 are buttons and the rest stick halves. For a pressed query the stick code is
// folded onto the d-pad bits: LAU is 18 and RAU is 22, and both give bit 2, the position of DU.
float controlsEvaluatePad(uint32_t code, const INPUT_PAD* pad, int query) {
    const bool pressed = (query & CONTROLS_QUERY_PRESSED) != 0;
    if (code < 16) {
        const uint32_t bit = 1u << code;
        // A pressed query needs both the press bit and the held bit, so a button no longer held at
        // the update answers 0.
        if (pressed && (pad->padPressed & bit) == 0) return 0.0f;
        if ((pad->padHeld & bit) == 0) return 0.0f;
        return pad->buttonValues[code];
    }
    if (code > CONTROLS_PAD_RAD) return 0.0f;
    // A stick half pressed this frame is the d-pad press of its direction.
    if (pressed) return (pad->padPressed & (1u << ((code - 16) % 4))) != 0 ? 1.0f : 0.0f;
    // Inverting y swaps the two halves: a leftY of 0.6 answers LAU normally and LAD when
    // invertFirst is set.
    switch (code) {
        case CONTROLS_PAD_LAL: return controlsHalf(pad->leftX, false);
        case CONTROLS_PAD_LAR: return controlsHalf(pad->leftX, true);
        case CONTROLS_PAD_LAU: return controlsHalf(pad->leftY, !pad->invertFirst);
        case CONTROLS_PAD_LAD: return controlsHalf(pad->leftY, pad->invertFirst != 0);
        case CONTROLS_PAD_RAL: return controlsHalf(pad->rightX, false);
        case CONTROLS_PAD_RAR: return controlsHalf(pad->rightX, true);
        case CONTROLS_PAD_RAU: return controlsHalf(pad->rightY, !pad->invertSecond);
        default: return controlsHalf(pad->rightY, pad->invertSecond != 0);
    }
}

// Clears buttons only. Stick positions, mouse movement and the key table stay, so held queries on
// actions bound to those still answer.
void controlsDisableState(INPUT_PAD* pad) {
    pad->padPressed = 0;
    pad->padHeld = 0;
    pad->mousePressed = 0;
    pad->mouseHeld = 0;
    std::memset(pad->buttonValues, 0, sizeof pad->buttonValues);
}

}  // namespace

// --- Loading ------------------------------------------------------------------------------------

void CONTROLS::ParseSettings(const char* text, size_t size, const char* fileName) {
    // The name is copied because the messages and the passed-over record read it from
    // g_controlsPath all through the parse.
    std::snprintf(g_controlsPath, sizeof g_controlsPath, "%s", fileName != nullptr ? fileName : "control.ini");
    g_controls.section = -1;
    g_controlsReading = ControlsReading{};
    g_controlsReading.passedOver.fileName = g_controlsPath;
    // This separate pass reports lines above the first section head, which controlsOnLine would
    // drop without a word. The file name has to be in the record by now.
    INIFILE_passOverLinesBeforeHead(text, size, &g_controlsReading.passedOver);
    INI_parseBuffer(text, size, controlsOnSection, controlsOnLine);
    // Comes after the parse, when controlsOnSection has added the unknown sections to the record.
    INIFILE_sayPassedOverCount(&g_controlsReading.passedOver);
    g_controls.section = -1;
    // The picture key and the other system keys are bound there alone, in either set.
    if (!g_controlsReading.system) {
        DEBUG_printf("%s: %s; the screenshot and system_26 actions answer no key\n", g_controlsPath,
                     size == 0 ? "the file holds nothing" : "no [system] section");
    }
}

// Can be called again to read the file afresh. Pad 0 is not cleared before the parse, so a setting
// or action the file does not mention keeps its earlier value.
void CONTROLS::LoadSettings() {
    g_controls.current = 0;
    InitMouse();
    g_controls.section = -1;
    size_t size = 0;
    // Messages name the file read, not the macro.
    char path[ENV_PATH_SIZE] = {};
    if (!ENV_expandAllMacros("$(INIS)/control.ini", path))
        std::snprintf(path, sizeof path, "%s", "$(INIS)/control.ini");
    void* text = FILE_load(path, 0, &size);
    if (text == nullptr && FILE_exists(path) && FILE_getSize(path) == 0) {
        // Emptied, the file binds nothing: said as a file without its sections is.
        ParseSettings("", 0, path);
    }
    // With no text the pads are still enabled, but REDEFINE_load and the copying to the other
    // slots are skipped.
    if (text == nullptr) {
        for (uint8_t& enabled : g_controls.enabled) enabled = 1;
        return;
    }
    ParseSettings(static_cast<const char*>(text), size, path);
    MEM_freeMemory(text);
    // Runs between the parse and the copying: a change it makes to pad 0 overrides the file and
    // reaches the other slots too.
    REDEFINE_load();
    // The whole record is copied, because IsActionActive takes the bindings as well as the input
    // from the current pad, whichever slot that is.
    for (int slot = 1; slot < CONTROLS_PAD_COUNT; ++slot) g_controls.pads[slot] = g_controls.pads[0];
    for (uint8_t& enabled : g_controls.enabled) enabled = 1;
}

// Puts the counts and the sensitivity back to their defaults on each call. The handler and the
// texture are taken only when not yet held, so a repeated call does not register twice, and a call
// made before the graphics library was open can be followed by one that gets the cursor.
void CONTROLS::InitMouse() {
    g_controls.mouse = ControlsMouse{};
    g_controls.sensitivity = CONTROLS_DEFAULT_SENSITIVITY;
    if (g_controls.mouseHandler == nullptr) g_controls.mouseHandler = MSG_addHandler("MOUSE_INPUT", controlsOnMouse, 0);
    if (g_controls.cursor == nullptr && LMLIB_isOpen()) g_controls.cursor = LMTEXTURE_acquire("ui/textures/HUD_tg00");
    // The keyboard device opens again with the mouse as exclusive as it was.
    if (IsKeyboardMode()) KEYBOARD_restart(INPUT_getMouseExclusiveSetting());
}

// Setting both pointers to null makes a second call do nothing and lets InitMouse take them again.
void CONTROLS::ReleaseMouse() {
    if (g_controls.cursor != nullptr) LMTEXTURE_release(g_controls.cursor);
    g_controls.cursor = nullptr;
    if (g_controls.mouseHandler != nullptr) MSG_removeHandlerCallback("MOUSE_INPUT", controlsOnMouse);
    g_controls.mouseHandler = nullptr;
}

// --- The frame ----------------------------------------------------------------------------------

void CONTROLS::Update() {
    // Keyboard and mouse go into pad 0 alone, whether or not that slot is enabled; the loop at the
    // end adds pad state to each enabled slot.
    INPUT_PAD* first = &g_controls.pads[0];
    // The loop skips a disabled slot 0, which would otherwise keep its last presses for good.
    first->padPressed = 0;
    first->typedKey = static_cast<uint32_t>(KEYBOARD_popKey());
    controlsUpdateMouse(first);
    for (int code = 0; code < CONTROLS_KEY_TABLE_SIZE; ++code) first->keys[code] = KEYBOARD_isKeyDown(code) != 0;
    for (int slot = 0; slot < CONTROLS_PAD_COUNT; ++slot) {
        if (!g_controls.enabled[slot]) continue;
        INPUT_PAD& pad = g_controls.pads[slot];
        const PAD_STATE* state = PAD_getState(slot);
        pad.padPressed = PAD_getPressed(slot);
        pad.padHeld = PAD_getButtons(slot);
        // Every value becomes 1, held or not; the held bits decide later whether it is used. This
        // also restores the values that ClearAllPads set to 0.
        for (int b = 0; b < pad.buttonValueCount && b < CONTROLS_BUTTON_VALUES; ++b) pad.buttonValues[b] = 1.0f;
        if (state == nullptr) continue;
        pad.leftX = state->stickX[0];
        pad.leftY = state->stickY[0];
        pad.rightX = state->stickX[1];
        pad.rightY = state->stickY[1];
    }
}

// --- Questions ----------------------------------------------------------------------------------

float CONTROLS::EvaluateBinding(uint32_t code, int device, const INPUT_PAD* pad, int query) {
    if (device == CONTROLS_DEVICE_KEYBOARD) {
        // A new press is asked of the keyboard itself, since the pad's key table records only down
        // or up.
        if ((query & CONTROLS_QUERY_PRESSED) != 0) return KEYBOARD_isKeyNew(static_cast<int>(code)) ? 1.0f : 0.0f;
        return code < CONTROLS_KEY_TABLE_SIZE && pad->keys[code] != 0 ? 1.0f : 0.0f;
    }
    // CONTROLS_QUERY_NO_MOUSE silences mouse bindings alone; the action's keys and pad buttons
    // still answer.
    if (device == CONTROLS_DEVICE_MOUSE)
        return (query & CONTROLS_QUERY_NO_MOUSE) != 0 ? 0.0f : controlsEvaluateMouse(code, pad, query);
    return controlsEvaluatePad(code, pad, query);
}

// Returns a strength, with 0 for inactive. ANY gives the first binding that answers, ALL the value
// of the last binding once every one answers, and FIRST_ONLY the value of binding 0 while the
// others are silent. With ALL over L1 and then LAU, a stick pushed half way gives 0.5; in the
// other order the result is the button's 1.
float CONTROLS::IsActionActive(const INPUT_ACTION* action, int query, const INPUT_PAD* pad) {
    const int count = action->bindingCount;
    switch (action->mode) {
        case CONTROLS_MODE_ANY:
            for (int i = 0; i < count; ++i) {
                const float value = EvaluateBinding(action->codes[i], action->devices[i], pad, query);
                if (value != 0.0f) return value;
            }
            return 0.0f;
        case CONTROLS_MODE_ALL: {
            // Stays 0 when there are no bindings, so an empty action does not count as all
            // answered.
            float value = 0.0f;
            for (int i = 0; i < count; ++i) {
                value = EvaluateBinding(action->codes[i], action->devices[i], pad, query);
                if (value == 0.0f) return 0.0f;
            }
            return value;
        }
        case CONTROLS_MODE_FIRST_ONLY: {
            // With a single binding the last one below would be binding 0 itself, which would then
            // cancel its own answer.
            if (count < 2) return 0.0f;
            const float first = EvaluateBinding(action->codes[0], action->devices[0], pad, query);
            if (first == 0.0f) return 0.0f;
            // The record keeps binding 0's value while the others are asked, as the caller may read it.
            const_cast<INPUT_ACTION*>(action)->firstValue = first;
            for (int i = 1; i < count - 1; ++i) {
                if (EvaluateBinding(action->codes[i], action->devices[i], pad, query) > 0.0f) return 0.0f;
            }
            const float last = EvaluateBinding(action->codes[count - 1], action->devices[count - 1], pad, query);
            return last == 0.0f ? action->firstValue : 0.0f;
        }
        default: return 0.0f;
    }
}

float CONTROLS::IsActionActive(int id, int query) {
    INPUT_PAD* pad = CurrentPad();
    const INPUT_ACTION* action = Action(pad, id);
    return action != nullptr ? IsActionActive(action, query, pad) : 0.0f;
}

// The bindings come from the current pad, the input from each enabled slot in turn. The lowest
// slot that answers decides the value.
float CONTROLS::IsActionActiveAnyPad(int id, int query) {
    const INPUT_ACTION* action = Action(CurrentPad(), id);
    if (action == nullptr) return 0.0f;
    for (int slot = 0; slot < CONTROLS_PAD_COUNT; ++slot) {
        if (!g_controls.enabled[slot]) continue;
        const float value = IsActionActive(action, query, &g_controls.pads[slot]);
        if (value != 0.0f) return value;
    }
    return 0.0f;
}

void CONTROLS::DrawMouseCursor() {
    if (!g_controls.cursorShown) return;
    const SYS_VIDEOMODE* mode = SYS_getVideoModeRecord();
    // A missing mode record counts as size 0 and ends at the test below, before the divisions.
    const int width = mode != nullptr ? mode->currentWidth : 0;
    const int height = mode != nullptr ? mode->currentHeight : 0;
    // A minimised window has no size to scale the pointer by.
    if (width <= 0 || height <= 0) return;
    int32_t px = 0;
    int32_t py = 0;
    MOUSE_getPosition(&px, &py);
    const float half = kControlsCursorSize * 0.5f;
    // Window pixels become virtual units: in a window 1280 wide, px = 640 gives 320, and less half
    // the cursor 312, so the quad spans 312 to 328.
    const float x = kControlsVirtualWidth / static_cast<float>(width) * static_cast<float>(px) - half;
    const float y = kControlsVirtualHeight / static_cast<float>(height) * static_cast<float>(py) - half;
    // The texture is centred on the pointer, on the virtual screen.
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    SCREENQUAD_draw(g_controls.cursor, SCREENQUAD_deviceX(x), SCREENQUAD_deviceY(y),
                    SCREENQUAD_deviceX(x + kControlsCursorSize), SCREENQUAD_deviceY(y + kControlsCursorSize), white,
                    1.0f);
}

// --- Small operations ---------------------------------------------------------------------------

void CONTROLS::SelectPad(int slot) {
    // A slot out of range is ignored and the current pad stays, which keeps the unchecked index in
    // CurrentPad valid.
    if (slot >= 0 && slot < CONTROLS_PAD_COUNT) g_controls.current = slot;
}

INPUT_PAD* CONTROLS::CurrentPad() {
    return &g_controls.pads[g_controls.current];
}

INPUT_PAD* CONTROLS::Pad(int slot) {
    return slot >= 0 && slot < CONTROLS_PAD_COUNT ? &g_controls.pads[slot] : nullptr;
}

INPUT_ACTION* CONTROLS::Action(INPUT_PAD* pad, int id) {
    // Accepting a null pad lets the result of Pad be passed straight in, even for a slot out of
    // range.
    if (pad == nullptr || id < CONTROLS_FIRST_ACTION || id > CONTROLS_LAST_ACTION) return nullptr;
    return &pad->actions[id - CONTROLS_FIRST_ACTION];
}

void CONTROLS::EnablePad(int slot, int enabled) {
    // Disabling a slot does not clear its record: it keeps what the last Update wrote until the
    // slot is enabled and updated again.
    if (slot >= 0 && slot < CONTROLS_PAD_COUNT) g_controls.enabled[slot] = enabled != 0;
}

int CONTROLS::IsPadEnabled(int slot) {
    return slot >= 0 && slot < CONTROLS_PAD_COUNT ? g_controls.enabled[slot] : 0;
}

float CONTROLS::GetMouseSensitivity() {
    return g_controls.sensitivity;
}

void CONTROLS::SetMouseSensitivity(float sensitivity) {
    // The value is not limited here. It first shows in the movement of the next Update, and
    // InitMouse puts the default back.
    g_controls.sensitivity = sensitivity;
}

void CONTROLS::ToggleInvertY() {
    // Changes the current pad only, and only the flag for the right stick and the mouse; the left
    // stick's flag comes from control.ini.
    CurrentPad()->invertSecond = CurrentPad()->invertSecond == 0;
}

int CONTROLS::GetInvertY() {
    return CurrentPad()->invertSecond;
}

void CONTROLS::SetInvertY(int invert) {
    CurrentPad()->invertSecond = invert != 0;
}

void CONTROLS::ShowMouseCursor(int shown) {
    g_controls.cursorShown = shown != 0;
    // The drawn pointer stands where the user points: the host's pointer is not captured for
    // aiming meanwhile.
    MOUSE_setPointerFree(shown);
}

int CONTROLS::IsMouseCursorShown() {
    return g_controls.cursorShown;
}

int CONTROLS::IsMousePointerPlaced() {
    return g_controls.pointerPlaced;
}

int CONTROLS::IsKeyboardMode() {
    // controlsOnSection asks this while parsing, so a change of the setting does not switch the
    // sections already read; the file has to be parsed again.
    return SETTINGS_get()->keyboard != 0;
}

void CONTROLS::HoldMouseButtonsUntilReleased() {
    // Marks each button that is down now, so that controlsUpdateMouse reports it as up until it
    // has been let go. Buttons already up are not marked, and their next press counts as usual.
    ControlsMouse& m = g_controls.mouse;
    for (int b = 0; b < kControlsMouseButtons; ++b) {
        if ((m.buttons[b] & 1u) != 0) m.waitRelease[b] = 1;
    }
    // The marks take effect at the next Update, so the pads are cleared here for the questions
    // still asked in this frame.
    for (INPUT_PAD& pad : g_controls.pads) pad.mousePressed = pad.mouseHeld = 0;
}

void CONTROLS::ClearAllPads() {
    for (int slot = 0; slot < CONTROLS_PAD_COUNT; ++slot) {
        // The effect lasts until the next Update, which reads the pad buttons again. Disabled
        // slots are left as they are.
        if (g_controls.enabled[slot]) controlsDisableState(&g_controls.pads[slot]);
    }
}

LM_Texture* CONTROLS::CursorTexture() {
    return g_controls.cursor;
}

void CONTROLS::Reset() {
    // Must come before the assignment, which overwrites the texture and handler pointers that
    // ReleaseMouse needs to give them back.
    ReleaseMouse();
    g_controls = ControlsState{};
    REDEFINE_reset();
}
