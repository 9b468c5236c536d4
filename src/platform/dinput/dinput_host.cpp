// The host's input state behind the DirectInput devices.
#include "platform/dinput/dinput_host.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/dinput/dinput_device.h"
#include "platform/window/backend_ops.h"

namespace {

// Keeps one process-wide picture of the keys, mouse buttons and pads, and updates it as host input
// arrives. Key and button changes are stored and then passed to the registered devices of the
// matching kind, mouse motion is passed on without being stored, and pad axes and POVs are only
// stored for devices to read through DIHOST_pad. Rumble goes the other way: effects hand in a
// strength, and the strongest one still running on a slot is sent to the backend. The queued
// faults and call counts of the tests live in the same state.
struct Rumble {
    const void* effect;
    int slot;
    float strength;
    bool endless;
    // On the PLATFORM_eventTime clock; not looked at when endless is set.
    DWORD end;
};

// Counts down by one for each failed call; at zero or below no fault is queued.
struct Fault {
    HRESULT result;
    int times;
};

// The device pointers carry no reference, so a device has to be unregistered before it is
// destroyed.
struct HostState {
    BYTE keys[256];
    int mouseButtons[5];
    DIHOST_Pad pads[PLATFORM_MAX_PADS];
    std::vector<DirectInputDevice*> devices;
    std::vector<Rumble> rumbles;
    Fault faults[PLATFORM_DI_CALL_COUNT];
    int callCounts[PLATFORM_DI_CALL_COUNT];
};

HostState& host() {
    // Built on first use and zeroed, so it starts with all keys up, no pads present and no faults.
    static HostState state{};
    return state;
}

// Copies, because a device may release itself (and leave the list) while it is told.
std::vector<DirectInputDevice*> devicesOf(DirectInputDeviceKind kind) {
    std::vector<DirectInputDevice*> out;
    for (DirectInputDevice* d : host().devices) {
        if (d->kind() == kind) out.push_back(d);
    }
    return out;
}

// Still returns a pad that has been unplugged; callers that need it plugged in test attached
// themselves.
DIHOST_Pad* padAt(int slot) {
    if (slot < 0 || slot >= PLATFORM_MAX_PADS || !host().pads[slot].present) return nullptr;
    return &host().pads[slot];
}

void restPad(DIJOYSTATE2& state) {
    std::memset(&state, 0, sizeof(state));
    // The middle of the 0 to 65535 axis range. Sliders rest at 0 instead, and an all-ones POV
    // means centred.
    state.lX = state.lY = state.lZ = state.lRx = state.lRy = state.lRz = 32767;
    state.rglSlider[0] = state.rglSlider[1] = 0;
    for (DWORD& pov : state.rgdwPOV) pov = 0xFFFFFFFFu;
}

bool sameProduct(const GUID& a, const GUID& b) {
    return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}

// The strongest rumble of the slot that has not run out, or null.
const Rumble* strongestRumble(int slot) {
    const Rumble* best = nullptr;
    const DWORD now = PLATFORM_eventTime();
    for (const Rumble& r : host().rumbles) {
        if (r.slot != slot) continue;
        // The signed difference keeps the test right when the clock wraps: with end 0x10 and now
        // 0xFFFFFFF0 it is -32, so 32 ms remain. A rumble whose end equals now has run out.
        if (!r.endless && static_cast<int32_t>(now - r.end) >= 0) continue;
        // On equal strength the entry earlier in the list stays.
        if (!best || r.strength > best->strength) best = &r;
    }
    return best;
}

void applyRumble(int slot) {
    const Rumble* best = strongestRumble(slot);
    if (!best) {
        PLATFORM_backend()->rumble(slot, 0.0f, 0);
        return;
    }
    // Sends the time left, not the full duration: a rumble ending at 5000 is sent at 4200 with 800
    // ms.
    PLATFORM_backend()->rumble(slot, best->strength, best->endless ? INFINITE : best->end - PLATFORM_eventTime());
}

}  // namespace

void DIHOST_registerDevice(DirectInputDevice* device) {
    host().devices.push_back(device);
}

void DIHOST_unregisterDevice(DirectInputDevice* device) {
    auto& list = host().devices;
    list.erase(std::remove(list.begin(), list.end(), device), list.end());
}

void DIHOST_key(int keyIndex, int down) {
    if (keyIndex < 0 || keyIndex > 255) return;
    BYTE value = down ? 0x80 : 0;
    // A key reported again in the same state stops here, so devices see only real changes.
    if (host().keys[keyIndex] == value) return;
    host().keys[keyIndex] = value;
    for (DirectInputDevice* d : devicesOf(DI_DEVICE_KEYBOARD)) d->hostKey(keyIndex, value);
}

void DIHOST_mouseMotion(int dx, int dy) {
    for (DirectInputDevice* d : devicesOf(DI_DEVICE_MOUSE)) {
        // Axis 0 is x, 1 is y and 2 the wheel; an axis that did not move causes no call.
        if (dx) d->hostMotion(0, dx);
        if (dy) d->hostMotion(1, dy);
    }
}

void DIHOST_mouseButton(int button, int down) {
    if (button < 0 || button > 4) return;
    int value = down ? 1 : 0;
    if (host().mouseButtons[button] == value) return;
    host().mouseButtons[button] = value;
    // The standard mouse formats have four buttons (DIMOUSESTATE2 eight; the fifth is button 4).
    for (DirectInputDevice* d : devicesOf(DI_DEVICE_MOUSE))
        d->hostChange(DIMOFS_BUTTON0 + static_cast<DWORD>(button), down ? 0x80 : 0);
}

void DIHOST_mouseWheel(int delta) {
    if (!delta) return;
    for (DirectInputDevice* d : devicesOf(DI_DEVICE_MOUSE)) d->hostMotion(2, delta);
}

void DIHOST_windowActivation(HWND window, int active) {
    // Walks a copy for the same reason as devicesOf, but tells devices of every kind.
    for (DirectInputDevice* d : std::vector<DirectInputDevice*>(host().devices))
        d->hostWindowActivation(window, active);
}

const BYTE* DIHOST_keys() {
    return host().keys;
}

int DIHOST_mouseButtonDown(int button) {
    return button >= 0 && button <= 4 ? host().mouseButtons[button] : 0;
}

// Returns the slot, or -1 without a description or when no slot can be used.
int DIHOST_padAttach(const PLATFORM_PadDescription* description) {
    if (!description) return -1;
    int slot = -1;
    // The same product plugged in again takes back its old slot.
    for (int i = 0; i < PLATFORM_MAX_PADS && slot < 0; ++i) {
        const DIHOST_Pad& p = host().pads[i];
        // Only an unplugged pad matches, so a second pad of a product already plugged in gets a
        // slot of its own.
        if (p.present && !p.attached && sameProduct(p.description.product, description->product)) slot = i;
    }
    for (int i = 0; i < PLATFORM_MAX_PADS && slot < 0; ++i) {
        // An unplugged pad keeps its slot present, so a different product cannot take it until
        // DIHOST_reset.
        if (!host().pads[i].present) slot = i;
    }
    if (slot < 0) return -1;
    DIHOST_Pad& pad = host().pads[slot];
    // Read before present is set below, or every pad would look like a returning one.
    const bool fresh = !pad.present;
    pad.present = true;
    pad.attached = true;
    pad.name = description->name ? description->name : "Game controller";
    pad.description = *description;
    // Must follow the copy above, which brought in the caller's pointer; the slot's own string
    // outlives the caller's.
    pad.description.name = pad.name.c_str();
    // 128 and 4 are the sizes of rgbButtons and rgdwPOV. DIHOST_padButton and DIHOST_padPov use
    // these counts as their index limits.
    pad.description.buttons = std::clamp(description->buttons, 0, 128);
    pad.description.povs = std::clamp(description->povs, 0, 4);
    // The slot number makes each GUID distinct, slot 2 giving 0x56A70002. A returning pad keeps
    // its GUID, so a program that saved it still finds the pad.
    if (fresh)
        pad.instance = {0x56A70000u + static_cast<DWORD>(slot), 0x7E11, 0x11D9, {'V', 'A', 'N', 'T', 'R', 'E', 'L', 0}};
    restPad(pad.state);
    return slot;
}

void DIHOST_padDetach(int slot) {
    DIHOST_Pad* pad = padAt(slot);
    if (!pad || !pad->attached) return;
    pad->attached = false;
    restPad(pad->state);
    auto& rumbles = host().rumbles;
    // Drops the rumbles here without a call to the backend, since the pad is gone.
    rumbles.erase(std::remove_if(rumbles.begin(), rumbles.end(), [slot](const Rumble& r) { return r.slot == slot; }),
                  rumbles.end());
    for (DirectInputDevice* d : devicesOf(DI_DEVICE_JOYSTICK)) {
        if (d->padSlot() == slot) d->hostPadDetached();
    }
}

void DIHOST_padAxis(int slot, int axis, LONG value) {
    DIHOST_Pad* pad = padAt(slot);
    if (!pad || !pad->attached || axis < 0 || axis >= PLATFORM_PAD_AXIS_COUNT) return;
    // -5 becomes 0 and 70000 becomes 65535.
    value = std::clamp<LONG>(value, 0, 65535);
    // The order of this table defines the axis numbers: 0 to 2 are lX to lZ, 3 to 5 the rotations,
    // 6 and 7 the sliders.
    LONG* axes[PLATFORM_PAD_AXIS_COUNT] = {&pad->state.lX,           &pad->state.lY,          &pad->state.lZ,
                                           &pad->state.lRx,          &pad->state.lRy,         &pad->state.lRz,
                                           &pad->state.rglSlider[0], &pad->state.rglSlider[1]};
    *axes[axis] = value;
}

void DIHOST_padButton(int slot, int button, int down) {
    DIHOST_Pad* pad = padAt(slot);
    if (!pad || !pad->attached || button < 0 || button >= pad->description.buttons) return;
    pad->state.rgbButtons[button] = down ? 0x80 : 0;
    for (DirectInputDevice* d : devicesOf(DI_DEVICE_JOYSTICK)) {
        if (d->padSlot() == slot) d->hostPadButton(button, down);
    }
}

void DIHOST_padPov(int slot, int pov, DWORD value) {
    DIHOST_Pad* pad = padAt(slot);
    if (!pad || !pad->attached || pov < 0 || pov >= pad->description.povs) return;
    // Hundredths of a degree, so 9000 is right; 36000 and above become centred.
    pad->state.rgdwPOV[pov] = value < 36000 ? value : 0xFFFFFFFFu;
}

const DIHOST_Pad* DIHOST_pad(int slot) {
    return padAt(slot);
}

int DIHOST_padSlotOf(const GUID& instance) {
    for (int i = 0; i < PLATFORM_MAX_PADS; ++i) {
        const DIHOST_Pad& p = host().pads[i];
        // Matches unplugged pads too, but skips slots that were not given to a pad.
        if (p.present && std::memcmp(&p.instance, &instance, sizeof(GUID)) == 0) return i;
    }
    return -1;
}

void DIHOST_setEffectRumble(const void* effect, int slot, float strength, DWORD durationMs) {
    auto& rumbles = host().rumbles;
    // An effect has at most one entry, so a new strength replaces its old one.
    rumbles.erase(
        std::remove_if(rumbles.begin(), rumbles.end(), [effect](const Rumble& r) { return r.effect == effect; }),
        rumbles.end());
    if (strength > 0.0f && durationMs > 0) {
        const bool endless = durationMs == INFINITE;
        rumbles.push_back(Rumble{effect, slot, strength, endless, PLATFORM_eventTime() + (endless ? 0 : durationMs)});
    }
    // Runs even when nothing was added, so stopping an effect hands the pad to the next strongest.
    // With 0.8 and 0.3 playing, ending the first sends 0.3.
    applyRumble(slot);
}

float DIHOST_padRumble(int slot) {
    const Rumble* best = strongestRumble(slot);
    return best ? best->strength : 0.0f;
}

HRESULT DIHOST_takeFault(PLATFORM_DinputCall call) {
    if (call < 0 || call >= PLATFORM_DI_CALL_COUNT) return DI_OK;
    // Counts the call whether or not it fails. With times at 2, the next two calls fail and the
    // third gets DI_OK.
    ++host().callCounts[call];
    Fault& f = host().faults[call];
    if (f.times <= 0) return DI_OK;
    --f.times;
    return f.result;
}

void PLATFORM_failDinputCall(PLATFORM_DinputCall call, HRESULT result, int times) {
    if (call < 0 || call >= PLATFORM_DI_CALL_COUNT) return;
    // Replaces a fault still queued for this call rather than adding to it; the call count stays.
    host().faults[call] = Fault{result, times};
}

void PLATFORM_clearDinputFaults() {
    for (Fault& f : host().faults) f = Fault{DI_OK, 0};
    for (int& c : host().callCounts) c = 0;
}

int PLATFORM_dinputCallCount(PLATFORM_DinputCall call) {
    return call >= 0 && call < PLATFORM_DI_CALL_COUNT ? host().callCounts[call] : 0;
}

void DIHOST_reset() {
    HostState& h = host();
    // Queued faults and call counts survive a reset; PLATFORM_clearDinputFaults clears those.
    std::memset(h.keys, 0, sizeof(h.keys));
    std::memset(h.mouseButtons, 0, sizeof(h.mouseButtons));
    for (DIHOST_Pad& p : h.pads) p = DIHOST_Pad{};
    h.rumbles.clear();
    // Devices the program still holds stay valid; they now read an empty host.
}
