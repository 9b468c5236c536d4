// The controls: keyboard, mouse and pad state turned into numbered input actions, bound by
// control.ini (and the player's redefinitions). Every question the game asks of the player's
// hands is "what is action N worth on this pad now": 0.0 idle, 1.0 for a press, or an analogue
// magnitude for sticks and mouse motion. Four pad slots; slot 0 also has the keyboard and mouse.
#pragma once

#include <cstddef>
#include <cstdint>

struct LM_Texture;

constexpr int CONTROLS_PAD_COUNT = 4;
constexpr int CONTROLS_FIRST_ACTION = 3;
constexpr int CONTROLS_LAST_ACTION = 63;
constexpr int CONTROLS_ACTION_COUNT = CONTROLS_LAST_ACTION - CONTROLS_FIRST_ACTION + 1;
constexpr int CONTROLS_MAX_BINDINGS = 16;
constexpr int CONTROLS_ACTION_NAME_BYTES = 20;
constexpr int CONTROLS_KEY_TABLE_SIZE = 255;
constexpr int CONTROLS_BUTTON_VALUES = 20;
constexpr int CONTROLS_BUTTON_VALUE_COUNT = 16;
constexpr float CONTROLS_DEFAULT_SENSITIVITY = 0.39f;

// Binding devices.
constexpr uint8_t CONTROLS_DEVICE_PAD = 0;
constexpr uint8_t CONTROLS_DEVICE_KEYBOARD = 1;
constexpr uint8_t CONTROLS_DEVICE_MOUSE = 2;

// Queries: a press this frame, or the held state with its analogue value (0 asks the same).
constexpr int CONTROLS_QUERY_PRESSED = 1;
constexpr int CONTROLS_QUERY_HELD = 2;
// Added to either: the mouse's bindings answer nothing (a key's press apart from a click's).
constexpr int CONTROLS_QUERY_NO_MOUSE = 4;

// How an action combines its bindings.
constexpr uint8_t CONTROLS_MODE_ANY = 0;
constexpr uint8_t CONTROLS_MODE_ALL = 1;         // "PLUS": every binding at once
constexpr uint8_t CONTROLS_MODE_FIRST_ONLY = 2;  // "NOT": the first binding and none of the others

// Pad binding codes 16-23: the stick halves (left X -, left X +, left Y +, left Y -, then the
// right stick likewise).
constexpr uint32_t CONTROLS_PAD_LAL = 16;
constexpr uint32_t CONTROLS_PAD_LAR = 17;
constexpr uint32_t CONTROLS_PAD_LAU = 18;
constexpr uint32_t CONTROLS_PAD_LAD = 19;
constexpr uint32_t CONTROLS_PAD_RAL = 20;
constexpr uint32_t CONTROLS_PAD_RAR = 21;
constexpr uint32_t CONTROLS_PAD_RAU = 22;
constexpr uint32_t CONTROLS_PAD_RAD = 23;

// Mouse binding codes.
constexpr uint32_t CONTROLS_MOUSE_X_MINUS = 0;
constexpr uint32_t CONTROLS_MOUSE_X_PLUS = 1;
constexpr uint32_t CONTROLS_MOUSE_Y_MINUS = 2;
constexpr uint32_t CONTROLS_MOUSE_Y_PLUS = 3;
constexpr uint32_t CONTROLS_MOUSE_WHEEL_UP = 4;
constexpr uint32_t CONTROLS_MOUSE_WHEEL_DOWN = 5;
constexpr uint32_t CONTROLS_MOUSE_LEFT = 6;
constexpr uint32_t CONTROLS_MOUSE_RIGHT = 7;
constexpr uint32_t CONTROLS_MOUSE_MIDDLE = 8;

// Key codes of the named keys: 128 + the key's place in the name table. The input manager's
// keys end at 177; 178, the table's last name, is a spare code that no key produces, so an
// action bound to it alone never answers.
constexpr int CONTROLS_FIRST_NAMED_KEY = 128;
constexpr int CONTROLS_NAMED_KEY_COUNT = 51;
constexpr int CONTROLS_SPARE_KEY = 178;

// Action ids the game asks for by number.
constexpr int ACTION_HOLD_COMBAT = 9;
constexpr int ACTION_PAUSE = 11;
constexpr int ACTION_SCREENSHOT = 25;
constexpr int ACTION_MENU_ACCEPT = 32;
constexpr int ACTION_MENU_BACK = 33;
constexpr int ACTION_FORWARD = 34;
constexpr int ACTION_BACKWARD = 35;
constexpr int ACTION_LEFT = 36;
constexpr int ACTION_RIGHT = 37;
constexpr int ACTION_AIM_LEFT = 40;
constexpr int ACTION_AIM_RIGHT = 41;
constexpr int ACTION_ATTACK = 58;

struct INPUT_ACTION {
    int32_t bindingCount;
    uint32_t codes[CONTROLS_MAX_BINDINGS];
    char name[CONTROLS_ACTION_NAME_BYTES];
    float firstValue;  // binding 0's value while a first-only action is evaluated
    uint8_t devices[CONTROLS_MAX_BINDINGS];
    uint8_t mode;
};

struct INPUT_PAD {
    float stickX[4];  // aim settings of the "stick_x" line
    float stickC[5];  // of "stick_c"
    float stickS[4];  // of "stick_s"
    float deadZoneInner;
    float deadZoneOuter;
    uint32_t padPressed;
    uint8_t keys[CONTROLS_KEY_TABLE_SIZE];  // slot 0: 1 for each key down at this frame's update
    uint32_t typedKey;                      // slot 0: the key taken from the typed-key ring, 0 for none
    uint32_t mousePressed;                  // bit 0 left, 1 right, 2 middle
    uint32_t mouseHeld;
    float mouseX;
    float mouseY;
    uint32_t padHeld;
    float leftX, leftY, rightX, rightY;
    float buttonValues[CONTROLS_BUTTON_VALUES];
    INPUT_ACTION actions[CONTROLS_ACTION_COUNT];
    uint8_t invertFirst;   // the left stick's Y
    uint8_t invertSecond;  // the right stick's Y and the mouse's
    uint8_t buttonValueCount;
    uint8_t stickCount;
};

namespace CONTROLS {

// Loads "$(INIS)/control.ini" into slot 0, applies redefine.bin in keyboard mode, copies slot 0
// to the other slots and enables all four.
void LoadSettings();
// Mouse state reset, sensitivity 0.39, the "MOUSE_INPUT" handler and the cursor texture.
void InitMouse();
// Releases the cursor texture and removes the "MOUSE_INPUT" handler.
void ReleaseMouse();
// The per-frame step: typed key, mouse, key table and every enabled pad's state.
void Update();

// The value of an action evaluated against a pad's device state.
float IsActionActive(const INPUT_ACTION* action, int query, const INPUT_PAD* pad);
// The current pad's action `id` (3-63) against the current pad; 0.0 for an unknown id.
float IsActionActive(int id, int query);
// The first non-zero value of the current pad's action `id` over the enabled slots 0-3.
float IsActionActiveAnyPad(int id, int query);
// The value of one binding.
float EvaluateBinding(uint32_t code, int device, const INPUT_PAD* pad, int query);
// The cursor texture as a 16 x 16 quad centred on the pointer, while the cursor is shown.
void DrawMouseCursor();

// control.ini's text parsed into slot 0 (the file reader and the fuzz target use it); messages
// about its lines name fileName.
void ParseSettings(const char* text, size_t size, const char* fileName = "control.ini");
// Redefinition records (8 bytes each: item id, key code) applied to slot 0; the records used.
int ApplyRedefinitions(const uint8_t* data, size_t size);

void SelectPad(int slot);
INPUT_PAD* CurrentPad();
INPUT_PAD* Pad(int slot);
// The action record `id` (3-63) of a pad; null for an unknown id.
INPUT_ACTION* Action(INPUT_PAD* pad, int id);
void EnablePad(int slot, int enabled);
int IsPadEnabled(int slot);
float GetMouseSensitivity();
void SetMouseSensitivity(float sensitivity);
void ToggleInvertY();
int GetInvertY();
void SetInvertY(int invert);
void ShowMouseCursor(int shown);
int IsMouseCursorShown();
// Whether the mouse has moved since the game started, so that its position is the user's.
int IsMousePointerPlaced();
// The keyboard-mode setting: keyboard and mouse instead of pads.
int IsKeyboardMode();
// Each enabled slot's pressed, held and mouse masks and button values cleared.
void ClearAllPads();
// Every mouse button now down reads as up until it has been let go (a click that ended a menu
// is no press for what comes after it).
void HoldMouseButtonsUntilReleased();
// The cursor texture held, for tests.
LM_Texture* CursorTexture();
// Everything back to the state before the first load (tests).
void Reset();

}  // namespace CONTROLS

// The texts of the names control.ini uses, each known to the reader only by its name id.
struct CONTROLS_NAME {
    const char* text;
    int32_t value;
};
// Section names: the pad set, then the keyboard set, each settings, general, system, menu,
// game; the values are the section kinds 0-4.
extern const CONTROLS_NAME CONTROLS_SECTION_NAMES[10];
// Action names with their ids, in id order.
extern const CONTROLS_NAME CONTROLS_ACTION_NAMES[CONTROLS_ACTION_COUNT];
// The 24 pad words (codes 0-23), the 51 named keys (codes 128-178) and the 9 mouse inputs.
extern const char* const CONTROLS_PAD_WORDS[24];
extern const char* const CONTROLS_KEY_NAMES[CONTROLS_NAMED_KEY_COUNT];
extern const char* const CONTROLS_MOUSE_NAMES[9];

// The redefinition page's rows: the item id each record names and the game action it binds.
constexpr int REDEFINE_ROWS = 23;
extern const CONTROLS_NAME REDEFINE_ITEMS[REDEFINE_ROWS];
// Key codes a redefinition may bind: 0-177 (4-8 the mouse buttons).
constexpr uint32_t REDEFINE_LAST_KEY_CODE = 177;
constexpr size_t REDEFINE_RECORD_BYTES = 8;
// "redefine.bin" in the user's data folder, as a host path.
const char* REDEFINE_path();
// In keyboard mode only: keeps the control.ini bindings of the rows as the defaults the first
// time, then reads "redefine.bin" and applies it to slot 0; 1 when a file was applied. Of a file
// whose last record is cut short the whole records are applied (one log line names the file);
// records naming no row, a key code past 177, or a key the game keeps for itself, are skipped
// with a log line.
int REDEFINE_load();
// A file's first bytes (size of them) and its whole length: its whole records applied (1); a
// length that is not whole records says so once.
int REDEFINE_applyFile(const uint8_t* data, size_t size, size_t total);
// Writes the current keys of the first `rows` rows (a temporary file renamed over the old one,
// so a failed write keeps it), then loads the file back; 1 when written.
int REDEFINE_save(int rows);
// One binding of a code: device 2 (mouse) up to code 8, 1 (keyboard) above.
void REDEFINE_bind(INPUT_ACTION* action, uint32_t code);
// Whether a code (as REDEFINE_bind would bind it) is a key the game keeps for itself: one that
// slot 0 binds to the pause or the screenshot action. No row may take it.
bool REDEFINE_isReservedKey(uint32_t code);
// Whether the defaults were kept, and applying them to slot 0.
int REDEFINE_hasDefaults();
void REDEFINE_applyDefaults();
// Forgets the defaults (tests; CONTROLS::Reset).
void REDEFINE_reset();
