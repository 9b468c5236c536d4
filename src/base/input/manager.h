// The input manager: the input settings, the one input state record, the input
// messages, the per-frame poll of keyboard, mouse, pads and virtual pads, the
// capture hooks and the entry points that let other code inject events.
#pragma once

#include <cstdint>

#include "base/input/events.h"
#include "base/input/pad.h"
#include "base/messages/message.h"

// Input modes.
constexpr int INPUT_MODE_NONE = 0;
constexpr int INPUT_MODE_KEYBOARD = 1;
constexpr int INPUT_MODE_MOUSE = 2;

// Devices of the handler and capture calls.
constexpr int INPUT_DEVICE_KEYBOARD = 0;
constexpr int INPUT_DEVICE_MOUSE = 1;
constexpr int INPUT_DEVICE_PAD = 2;

constexpr int INPUT_RING_SIZE = 128;

// Hooks of an outside pointer; nothing in the program installs them.
struct INPUT_EXTERNAL_HOOKS {
    int (*fill)(int32_t state[3]);
    void (*other)();
};

struct INPUT_STATE {
    uint32_t flags;  // bit 0 reset, bit 1 started
    int32_t ringRead;
    int32_t ringWrite;
    int32_t ring[INPUT_RING_SIZE];
    int32_t down[256];
    int32_t newPress[256];
    int32_t recentPress[256];
    uint32_t keyStamp[256];
    uint32_t charStamp[256];
    int32_t repeatOn;
    uint32_t repeatDelay;
    uint32_t repeatInterval;
    uint8_t lastModifiers;
    uint8_t lastCharacter;
    INPUT_CAPTURE_HOOK keyboardCapture;
    INPUT_CAPTURE_HOOK savedKeyboardCapture;
    int32_t mouseX;
    int32_t mouseY;
    int32_t mouseDx;
    int32_t mouseDy;
    int32_t cursorShown;
    int32_t external[3];
    INPUT_EXTERNAL_HOOKS externalHooks;
    PAD_SUMMARY padSummary;
    PAD_STATE pads[PAD_COUNT];
    MSG_HANDLER* updateHandler;
};

INPUT_STATE* INPUT_getState();
// The same record as a reference, for the device modules that read and write it throughout.
inline INPUT_STATE& INPUT_state() {
    return *INPUT_getState();
}

// --- Settings -------------------------------------------------------------------------------------

int INPUT_getMode();
void INPUT_setMode(int mode);
int INPUT_isKeyboardEnabled();
int INPUT_isMouseEnabled();
uint32_t INPUT_getKeyboardCooperativeFlags();
int INPUT_getMouseExclusiveSetting();
void INPUT_setMouseExclusiveSetting(int exclusive);

// --- Life -----------------------------------------------------------------------------------------

MSG_HANDLER* INPUT_init();
void INPUT_update();
uint32_t INPUT_updateHandler(MSG_MESSAGE* message, const MSG_ARGS& args, void* context);
void INPUT_close();
void INPUT_reset();
// The keyboard and mouse polls alone.
void INPUT_pollKeyboardAndMouse();

// --- Handlers, injection, capture -----------------------------------------------------------------

int INPUT_addHandler(MSG_CALLBACK callback, int device);
int INPUT_removeHandler(MSG_CALLBACK callback, int device);
// Codes 0-7 mouse, 8-12 keyboard, 13-17 pad; others do nothing.
void INPUT_send(void* record, int code);
void INPUT_setCapture(int device, INPUT_CAPTURE_HOOK hook);
void INPUT_releaseCapture(int device);
void INPUT_restoreCapture(int device);

// --- Small queries and external hooks -------------------------------------------------------------

int INPUT_isCursorShown();
void INPUT_setCursorShown(int shown);
// The index of the highest set bit (0 for 0 and 1).
int INPUT_bitIndex(uint32_t mask);
void INPUT_setExternalHooks(const INPUT_EXTERNAL_HOOKS* hooks);
void INPUT_callExternal(int which);
int INPUT_getExternalState(int32_t out[3]);
