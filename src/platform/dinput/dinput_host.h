// The host's input as the DirectInput devices see it: key bytes, mouse buttons,
// the game controllers' states and rumble, the live devices that receive
// buffered records, and the fault injection of the tests. Internal to the
// platform layer; tests use platform/dinput/dinput_faults.h.
#pragma once

#include <string>

#include "platform/backend.h"
#include "platform/dinput/dinput.h"
#include "platform/dinput/dinput_faults.h"

class DirectInputDevice;

struct DIHOST_Pad {
    bool present;   // the slot has been given to a pad
    bool attached;  // that pad is plugged in now
    std::string name;
    PLATFORM_PadDescription description;  // its name points at `name`
    GUID instance;
    DIJOYSTATE2 state;
};

void DIHOST_registerDevice(DirectInputDevice* device);
void DIHOST_unregisterDevice(DirectInputDevice* device);

void DIHOST_key(int keyIndex, int down);
void DIHOST_mouseMotion(int dx, int dy);
void DIHOST_mouseButton(int button, int down);
void DIHOST_mouseWheel(int delta);
void DIHOST_windowActivation(HWND window, int active);

const BYTE* DIHOST_keys();
int DIHOST_mouseButtonDown(int button);

int DIHOST_padAttach(const PLATFORM_PadDescription* description);
void DIHOST_padDetach(int slot);
void DIHOST_padAxis(int slot, int axis, LONG value);
void DIHOST_padButton(int slot, int button, int down);
void DIHOST_padPov(int slot, int pov, DWORD value);
const DIHOST_Pad* DIHOST_pad(int slot);
// The slot of a pad instance, or -1.
int DIHOST_padSlotOf(const GUID& instance);

// The rumble an effect plays on a pad slot (strength 0 ends it).
void DIHOST_setEffectRumble(const void* effect, int slot, float strength, DWORD durationMs);
float DIHOST_padRumble(int slot);

// Counts the call and answers the fault a test queued for it, else DI_OK.
HRESULT DIHOST_takeFault(PLATFORM_DinputCall call);

void DIHOST_reset();
