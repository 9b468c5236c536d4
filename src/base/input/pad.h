// Game pads: up to four DirectInput game controllers read once per frame into
// pad state records (buttons with four direction bits, two sticks after a dead
// zone, sixteen analogue button values, change masks) whose changes become the
// "PAD_INPUT", "PAD_BUTTON_INPUT" and "PAD_STICK_INPUT" messages; one
// constant-force effect per pad for vibration; "DINPUT_CHANGE_OWNER".
#pragma once

#include <cstdint>

#include "base/input/events.h"
#include "platform/dinput/dinput.h"

constexpr int PAD_COUNT = 4;

// Button bits of the directions (from the hat or a stick).
constexpr uint32_t PAD_LEFT = 1;
constexpr uint32_t PAD_RIGHT = 2;
constexpr uint32_t PAD_UP = 4;
constexpr uint32_t PAD_DOWN = 8;

// Pad state flags.
constexpr uint32_t PAD_CONNECTED = 1;
constexpr uint32_t PAD_FORCE_FEEDBACK = 16;

// Change flags of a read.
constexpr uint32_t PAD_CHANGE_BUTTONS = 4;
constexpr uint32_t PAD_CHANGE_STICK0 = 8;
constexpr uint32_t PAD_CHANGE_STICK1 = 16;

// Pad summary flags.
constexpr uint32_t PAD_POLLING = 1;
constexpr uint32_t PAD_OPEN = 2;
constexpr uint32_t PAD_QUIET = 4;  // no messages

struct PAD_STATE {
    uint32_t flags;
    uint32_t held;      // as last reported
    uint32_t current;   // as read this frame
    uint32_t masked;    // removed from every read
    uint32_t pressed;   // this frame
    uint32_t released;  // this frame
    float stickX[2];    // -1..1, right positive
    float stickY[2];    // -1..1, up positive
    float analog[16];   // 1.0 while the mapped button is down
    int32_t buttonValues[16];
    float outerLimit[2];
    float deadZone[2];
    float scale[2];
    float directionThreshold[2];
    uint32_t stickFlags[2];  // bit 0: the stick also drives the direction bits
    int32_t active;          // a mapped button, the hat or a stick is off centre
};

struct PAD_SUMMARY {
    uint32_t flags;
    INPUT_CAPTURE_HOOK capture;
    INPUT_CAPTURE_HOOK savedCapture;
    uint32_t connected;
    uint32_t forceFeedback;
    uint32_t heldAll;
    uint32_t pressedAll;
    int32_t vibrationEnabled;
};

// One DirectInput game controller.
struct PAD_DEVICE {
    IDirectInputDevice8A* device;
    DIDEVICEINSTANCEA instance;
    DIDEVCAPS caps;
    DIJOYSTATE2 state;
    int32_t hasRz;
    int32_t hasZ;
    DIEFFECT effect;
    DWORD effectAxes[2];
    LONG effectDirections[2];
    DICONSTANTFORCE effectForce;
    IDirectInputEffect* effectInterface;
    int32_t effectCreated;
};

// A triple of the button map: DirectInput button, pad mask, analogue slot. The
// list ends at a triple whose mask and slot are both 0.
struct PAD_BUTTON_MAP {
    uint8_t button;
    uint32_t mask;
    int32_t slot;
};
using PAD_BUTTON_MAP_PROVIDER = const PAD_BUTTON_MAP* (*)(int buttonCount);

// --- Start, devices, owner ------------------------------------------------------------------------

void PAD_init();
void DINPUT_init();
// "SYSMSG_FRAMESYNC" handler: enumerates the pads once the window exists, then removes itself.
uint32_t PAD_open(MSG_MESSAGE* message, const MSG_ARGS& args, void* context);
void PAD_openFor(HINSTANCE instance, HWND window);
BOOL PAD_enumDevice(const DIDEVICEINSTANCEA* instance, LPVOID context);
// "DINPUT_CHANGE_OWNER" handler: (instance, window); -1 when either is null.
int DINPUT_changeOwner(HINSTANCE instance, HWND window);
void DINPUT_releasePads();
// The host's devices changed (the window procedure's WM_DEVICECHANGE): once the
// pads have been opened, the next PAD_pollAll enumerates them again, so that a
// pad plugged in after start-up is found and one pulled out gives up its place
// (the pads after it move up; a place left empty rests, sticks centred).
void PAD_requestRescan();
// The enumeration PAD_requestRescan asked for (PAD_pollAll runs it first).
void PAD_rescanIfRequested();
void PAD_close();
void PAD_swapDevices(int a, int b);
PAD_DEVICE* PAD_getDevice(int pad);
int PAD_getDeviceCount();
const char* DINPUT_errorText(int code);

// --- Reading and messages -------------------------------------------------------------------------

void PAD_pollAll();
// Returns the change flags.
uint32_t PAD_readDevice(int pad, PAD_STATE* state);
int PAD_readState(int pad);
void PAD_sendMessages(int pad, uint32_t changes, int quiet, uint32_t* connected, uint32_t* forceFeedback,
                      uint32_t* held, uint32_t* pressed);
// The capture hook, or "PAD_INPUT" then "PAD_BUTTON_INPUT" (15, 16) or "PAD_STICK_INPUT" (17).
void PAD_sendEvent(void* record, int code);
// One stick axis through a pad's dead zone.
float PAD_applyDeadZone(const PAD_STATE* state, int stick, float value);

// --- Queries (pad 0-3, or -1 for all where said) ---------------------------------------------------

uint32_t PAD_getButtons(int pad);
uint32_t PAD_getPressed(int pad);
int PAD_isActive(int pad);
int PAD_isConnected(int pad);
int PAD_hasForceFeedback(int pad);
int PAD_isVibrationEnabled();
// The analogue value of the slot numbered by the lowest set bit of the mask; 0 for an empty mask.
float PAD_getAnalogValue(int pad, uint32_t mask);
PAD_STATE* PAD_getState(int pad);
PAD_SUMMARY* PAD_getSummary();

// --- Settings -------------------------------------------------------------------------------------

// Dead zone and outer limit of a stick (scale = 1 / (outer - dead)); refused (0)
// unless 0 <= dead < outer.
int PAD_setDeadZone(int pad, int stick, float deadZone, float outerLimit);
void PAD_setDirectionThreshold(int pad, int stick, float value);
void PAD_setStickDirections(int pad, int stick, int on);
void PAD_setButtonValues(int pad, uint32_t mask, int32_t value);
// Null restores the default provider.
void PAD_setButtonMapProvider(PAD_BUTTON_MAP_PROVIDER provider);
const PAD_BUTTON_MAP* PAD_defaultButtonMap(int buttonCount);
void PAD_clearState(int pad);
void PAD_clearButtons(int pad);

// --- Vibration ------------------------------------------------------------------------------------

void PAD_setVibration(int pad, int motor, float strength);
void PAD_setMotor(int pad, int motor, float strength);
void PAD_enableVibration(int on);
