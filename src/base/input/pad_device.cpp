// Game-pad devices: start-up, enumeration once the window exists, the change of
// owner, release, the re-acquiring read and vibration.
#include <cstdio>
#include <cstring>
#include <utility>

#include "base/input/device_result.h"
#include "base/input/keyboard_device.h"
#include "base/input/manager.h"
#include "base/input/pad.h"
#include "base/input/window.h"
#include "base/system/debug.h"

namespace {

// The module's single state. A null input means no DirectInput interface is held; the first count
// entries of devices are the open pads, packed without gaps, because enumeration fills the next
// slot only after the one before it was accepted.
struct PadDevices {
    IDirectInput8A* input = nullptr;
    PAD_DEVICE devices[PAD_COUNT] = {};
    int count = 0;
    MSG_HANDLER* opener = nullptr;
    bool started = false;
    bool rescan = false;
};

PadDevices& pads() {
    static PadDevices p;
    return p;
}

// Passed through EnumDevices to PAD_enumDevice. Its count is the number of pads accepted so far
// and so also the index of the slot to fill next.
struct EnumContext {
    int count;
    HWND window;
    DWORD cooperativeFlags;
};

constexpr DWORD kPadCooperativeFlags = DISCL_NONEXCLUSIVE | DISCL_BACKGROUND;

// The effect goes before the device that created it. Zeroing the record at the end drops both
// pointers, so a second call on the same slot has nothing left to release.
void releaseDevice(PAD_DEVICE& d) {
    if (d.effectInterface) {
        d.effectInterface->Release();
        d.effectInterface = nullptr;
    }
    if (d.device) {
        d.device->Unacquire();
        d.device->Release();
    }
    d = PAD_DEVICE{};
}

// The constant force every pad plays: polar, along X and Y at 180 degrees, 1 s, full strength.
void describeEffect(PAD_DEVICE& d) {
    d.effectAxes[0] = DIJOFS_X;
    d.effectAxes[1] = DIJOFS_Y;
    // DirectInput counts angles in hundredths of a degree, so 18000 is 180 degrees.
    d.effectDirections[0] = 18000;
    d.effectDirections[1] = 18000;
    d.effectForce.lMagnitude = DI_FFNOMINALMAX;
    d.effect = DIEFFECT{};
    d.effect.dwSize = sizeof(DIEFFECT);
    d.effect.dwFlags = DIEFF_OBJECTOFFSETS | DIEFF_POLAR;
    d.effect.dwDuration = DI_SECONDS;
    d.effect.dwSamplePeriod = 0;
    d.effect.dwGain = DI_FFNOMINALMAX;
    d.effect.dwTriggerButton = DIEB_NOTRIGGER;
    d.effect.cAxes = 2;
    // These pointers refer to arrays inside the same record, so a record that is copied or swapped
    // must have them set again, as PAD_swapDevices does.
    d.effect.rgdwAxes = d.effectAxes;
    d.effect.rglDirection = d.effectDirections;
    d.effect.lpEnvelope = nullptr;
    d.effect.cbTypeSpecificParams = sizeof(DICONSTANTFORCE);
    d.effect.lpvTypeSpecificParams = &d.effectForce;
    d.effect.dwStartDelay = 0;
}

// Creates the interface if none is held, then lets PAD_enumDevice fill the slots from 0. The new
// count is published only when the enumeration succeeded; a failure returns 0 and leaves the old
// count, which is why PAD_rescanIfRequested zeroes it beforehand.
int enumerate(HINSTANCE instance, HWND window) {
    PadDevices& p = pads();
    // Cleared before anything can fail, so one request leads to one attempt and not to a new one
    // at every poll.
    p.rescan = false;
    if (!p.input && FAILED(DirectInput8Create(instance, DIRECTINPUT_VERSION, IID_IDirectInput8A,
                                              reinterpret_cast<void**>(&p.input), nullptr))) {
        return 0;
    }
    EnumContext context{0, window, kPadCooperativeFlags};
    if (FAILED(p.input->EnumDevices(DI8DEVCLASS_GAMECTRL, PAD_enumDevice, &context, DIEDFL_ATTACHEDONLY))) return 0;
    p.count = context.count;
    return 1;
}

uint32_t changeOwnerHandler(MSG_MESSAGE*, const MSG_ARGS& args, void*) {
    return static_cast<uint32_t>(
        DINPUT_changeOwner(static_cast<HINSTANCE>(args.pointer(0)), static_cast<HWND>(args.pointer(1))));
}

}  // namespace

void PAD_init() {
    PAD_SUMMARY* summary = PAD_getSummary();
    summary->vibrationEnabled = 1;
    DINPUT_init();
    for (int pad = 0; pad < PAD_COUNT; ++pad) {
        PAD_STATE* state = PAD_getState(pad);
        for (int stick = 0; stick < 2; ++stick) {
            state->outerLimit[stick] = 0.9f;
            state->deadZone[stick] = 0.1f;
            // This is 1 / (outer - dead) for the two values above: 1 / (0.9 - 0.1) = 1.25. It must
            // change along with them.
            state->scale[stick] = 1.25f;
            state->directionThreshold[stick] = 0.6f;
        }
    }
}

// May be called again: the input mode is set only the first time, and nothing further happens
// while an interface is held.
void DINPUT_init() {
    PadDevices& p = pads();
    if (!p.started) {
        p.started = true;
        KEYBOARD_setInputStarted();
        INPUT_setMode(INPUT_MODE_KEYBOARD | INPUT_MODE_MOUSE);
    }
    if (p.input) return;
    PAD_setButtonMapProvider(nullptr);
    p.count = 0;
    if (!p.opener) p.opener = MSG_addHandler("SYSMSG_FRAMESYNC", PAD_open, MSG_HANDLER_NO_ARGS);
    MSG_register("DINPUT_CHANGE_OWNER", nullptr, MSG_TYPES(MSG_ARG_WORD, MSG_ARG_WORD), MSG_IMMEDIATE);
    // Removing the handler before adding it keeps a repeated start from registering it twice.
    MSG_removeHandlerCallback("DINPUT_CHANGE_OWNER", changeOwnerHandler);
    MSG_addHandler("DINPUT_CHANGE_OWNER", changeOwnerHandler, 0);
}

uint32_t PAD_open(MSG_MESSAGE*, const MSG_ARGS&, void*) {
    HWND window = WINDOW_getHandle();
    // Without a window the handler stays registered and tries again at the next frame sync.
    if (!window) return 0;
    enumerate(WINDOW_getInstance(), window);
    // One attempt: pads plugged in later wait for a change of owner.
    PadDevices& p = pads();
    if (p.opener) {
        MSG_removeHandlerRef(p.opener);
        p.opener = nullptr;
    }
    return 0;
}

void PAD_openFor(HINSTANCE instance, HWND window) {
    enumerate(instance, window);
}

// Called by EnumDevices once per attached controller. A device that fails at any step leaves the
// count alone, so the next one takes the same slot: if the second of three controllers fails, the
// first and third become pads 0 and 1.
BOOL PAD_enumDevice(const DIDEVICEINSTANCEA* instance, LPVOID context) {
    auto* c = static_cast<EnumContext*>(context);
    PadDevices& p = pads();
    if (c->count >= PAD_COUNT) return DIENUM_STOP;
    const DWORD type = GET_DIDEVICE_TYPE(instance->dwDevType);
    if (type != DI8DEVTYPE_JOYSTICK && type != DI8DEVTYPE_GAMEPAD) return DIENUM_CONTINUE;

    PAD_DEVICE& d = p.devices[c->count];
    // The slot may still hold a device from an earlier enumeration.
    releaseDevice(d);
    IDirectInputDevice8A* first = nullptr;
    if (FAILED(p.input->CreateDevice(instance->guidInstance, &first, nullptr))) return DIENUM_CONTINUE;
    // A successful query takes a reference of its own, so the first interface is released whatever
    // the outcome.
    const HRESULT asked = first->QueryInterface(IID_IDirectInputDevice8A, reinterpret_cast<void**>(&d.device));
    first->Release();
    // DirectInput expects the caller to fill in dwSize before it writes to these structures.
    d.instance.dwSize = sizeof(DIDEVICEINSTANCEA);
    d.caps.dwSize = sizeof(DIDEVCAPS);
    // The query result is tested first, since d.device is usable only if it succeeded. The data
    // format set here matches the DIJOYSTATE2 that PAD_readState reads.
    if (FAILED(asked) || FAILED(d.device->SetDataFormat(&c_dfDIJoystick2)) ||
        FAILED(d.device->SetCooperativeLevel(c->window, c->cooperativeFlags)) ||
        FAILED(d.device->GetDeviceInfo(&d.instance)) || FAILED(d.device->GetCapabilities(&d.caps))) {
        releaseDevice(d);
        return DIENUM_CONTINUE;
    }
    DIDEVICEOBJECTINSTANCEA object{};
    object.dwSize = sizeof(object);
    d.hasRz = SUCCEEDED(d.device->GetObjectInfo(&object, DIJOFS_RZ, DIPH_BYOFFSET)) ? 1 : 0;
    object.dwSize = sizeof(object);
    d.hasZ = SUCCEEDED(d.device->GetObjectInfo(&object, DIJOFS_Z, DIPH_BYOFFSET)) ? 1 : 0;
    describeEffect(d);
    // A pad that cannot create the effect is still accepted; PAD_setMotor then ignores it.
    d.effectCreated =
        SUCCEEDED(d.device->CreateEffect(GUID_ConstantForce, &d.effect, &d.effectInterface, nullptr)) ? 1 : 0;
    if (!d.effectCreated) d.effectInterface = nullptr;
    ++c->count;
    return c->count < PAD_COUNT ? DIENUM_CONTINUE : DIENUM_STOP;
}

// The pads are released first so that the interface is null and enumerate creates a new one for
// the given instance. The keyboard is closed and reopened around the same change.
int DINPUT_changeOwner(HINSTANCE instance, HWND window) {
    if (!instance || !window) return -1;
    DINPUT_releasePads();
    KEYBOARD_close();
    PAD_openFor(instance, window);
    KEYBOARD_openFor(instance);
    return 0;
}

void DINPUT_releasePads() {
    PadDevices& p = pads();
    // Also cancels an enumeration still waiting for the window.
    if (p.opener) {
        MSG_removeHandlerRef(p.opener);
        p.opener = nullptr;
    }
    for (PAD_DEVICE& d : p.devices) releaseDevice(d);
    if (p.input) p.input->Release();
    p.input = nullptr;
    p.count = 0;
}

// Only sets a flag, so several device changes between two polls cost one enumeration.
void PAD_requestRescan() {
    pads().rescan = true;
}

void PAD_rescanIfRequested() {
    PadDevices& p = pads();
    // Before the first enumeration the opener finds whatever is there.
    if (!p.rescan || !p.input) return;
    HWND window = WINDOW_getHandle();
    // The request stays pending until there is a window.
    if (!window) return;
    for (PAD_DEVICE& d : p.devices) releaseDevice(d);
    p.count = 0;
    enumerate(WINDOW_getInstance(), window);
    // Slots that no longer have a device lose their old input. If three pads shrink to two, states
    // 2 and 3 are cleared.
    for (int pad = p.count; pad < PAD_COUNT; ++pad) PAD_clearState(pad);
}

void PAD_close() {
    PAD_getSummary()->flags &= ~PAD_OPEN;
    DINPUT_releasePads();
}

void PAD_swapDevices(int a, int b) {
    PadDevices& p = pads();
    if (a < 0 || b < 0 || a >= p.count || b >= p.count) return;
    // Both devices are left unacquired; the next PAD_readState acquires them again when it finds
    // them so.
    p.devices[a].device->Unacquire();
    p.devices[b].device->Unacquire();
    std::swap(p.devices[a], p.devices[b]);
    // The effect descriptions point into their own records.
    for (int i : {a, b}) {
        p.devices[i].effect.rgdwAxes = p.devices[i].effectAxes;
        p.devices[i].effect.rglDirection = p.devices[i].effectDirections;
        p.devices[i].effect.lpvTypeSpecificParams = &p.devices[i].effectForce;
    }
}

PAD_DEVICE* PAD_getDevice(int pad) {
    PadDevices& p = pads();
    return pad >= 0 && pad < p.count ? &p.devices[pad] : nullptr;
}

int PAD_getDeviceCount() {
    return pads().count;
}

const char* DINPUT_errorText(int code) {
    return DEBUG_errorText(code);
}

// Tries to regain a lost device once after the poll and once after the read, and returns 1 only if
// d->state was filled by this call.
int PAD_readState(int pad) {
    PAD_DEVICE* d = PAD_getDevice(pad);
    if (!d || !d->device) return 0;
    HRESULT result = d->device->Poll();
    if (result == DIERR_NOTINITIALIZED) return 0;
    if (INPUT_isLostOrNotAcquired(result)) {
        if (FAILED(d->device->Acquire())) return 0;
        result = d->device->Poll();
        if (INPUT_isLostOrNotAcquired(result) || result == DIERR_NOTINITIALIZED) return 0;
    }
    result = d->device->GetDeviceState(sizeof(DIJOYSTATE2), &d->state);
    if (INPUT_isLostOrNotAcquired(result)) {
        // The result of Acquire needs no test here, because the second read fails if it did not
        // work.
        d->device->Acquire();
        result = d->device->GetDeviceState(sizeof(DIJOYSTATE2), &d->state);
    }
    // Only a state that was read counts: a failed read leaves the buffer as it was.
    return SUCCEEDED(result) ? 1 : 0;
}

// --- Vibration ----------------------------------------------------------------------------------

void PAD_setMotor(int pad, int motor, float strength) {
    PAD_DEVICE* d = PAD_getDevice(pad);
    // Only motor 0 drives the effect.
    if (motor != 0 || !d || !d->effectCreated || !d->effectInterface) return;
    // Strength acts as a switch: 0.3 and 1.0 both start the same effect, which repeats until it is
    // stopped.
    if (strength == 0.0f)
        d->effectInterface->Stop();
    else
        d->effectInterface->Start(INFINITE, DIES_SOLO);
}

void PAD_setVibration(int pad, int motor, float strength) {
    if (!PAD_getSummary()->vibrationEnabled) return;
    // A negative pad means all of them, each going through the checks below.
    if (pad < 0) {
        for (int p = 0; p < PAD_COUNT; ++p) PAD_setVibration(p, motor, strength);
        return;
    }
    if (pad >= PAD_COUNT) return;
    const PAD_STATE* state = PAD_getState(pad);
    if (!(state->flags & PAD_CONNECTED) || !(state->flags & PAD_FORCE_FEEDBACK)) return;
    PAD_setMotor(pad, motor, strength);
}

void PAD_enableVibration(int on) {
    if (!on) {
        // Calls PAD_setMotor directly, because PAD_setVibration does nothing once vibration is
        // off. Turning it on again only sets the flag and restarts no effect.
        for (int pad = 0; pad < PAD_COUNT; ++pad) {
            PAD_setMotor(pad, 0, 0.0f);
            PAD_setMotor(pad, 1, 0.0f);
        }
    }
    PAD_getSummary()->vibrationEnabled = on;
}
