// The virtual pad: keys and mouse sampled each frame, owner callbacks, and the
// merge of what they produce into pad 0.
#include "base/input/virtual_pad.h"

#include "base/input/keyboard_device.h"
#include "base/input/keys.h"
#include "base/input/manager.h"
#include "base/input/mouse.h"
#include "base/input/pad.h"
#include "platform/dinput/dinput_keys.h"

namespace {

// Feeds keys and mouse into pad 0 through mapping records that live in one static instance.
// VPAD_update samples the input once, runs the records whose owner matches the word given to
// VPAD_setOwner, merges their output into pad 0 and lets PAD_sendMessages find the presses and
// releases. It adds to the pad state and totals that PAD_pollAll rewrites, so it belongs after the
// poll in a frame. Nothing is serviced until an owner word has been set.
struct VirtualPad {
    int enabled = 0;
    VPAD_RECORD records[VPAD_MAX_RECORDS] = {};
    int count = 0;
    uint32_t firstOwner = 0;
    const uint32_t* owner = nullptr;
    int active = 0;
    int directionKeys[4] = {KEY_UP, KEY_DOWN, KEY_LEFT, KEY_RIGHT};
};

VirtualPad& vpad() {
    static VirtualPad v;
    return v;
}

struct KeyBit {
    int keyIndex;
    uint32_t bit;
};

// Keys read straight from the DirectInput key state; the list ends at index 0.
constexpr KeyBit kKeyBits[] = {
    {DIK_Z, 0x80},   {DIK_X, 0x100},         {DIK_C, 0x200},      {DIK_V, 0x400},       {DIK_LSHIFT, 0x800},
    {DIK_N, 0x1000}, {DIK_LCONTROL, 0x2000}, {DIK_COMMA, 0x4000}, {DIK_PERIOD, 0x8000}, {DIK_SLASH, 0x10000},
    {0, 0},
};

// Bit i of the button mask sets analogue slot i; the list ends at a zero pair.
struct ButtonSlot {
    // Zero ends the list; slot cannot serve for that, since slot 0 is a real one.
    uint32_t bit;
    int slot;
};
constexpr ButtonSlot kButtonSlots[] = {
    {0x1, 0},   {0x2, 1},    {0x4, 2},    {0x8, 3},     {0x10, 4},    {0x20, 5},    {0x40, 6},    {0x80, 7}, {0x100, 8},
    {0x200, 9}, {0x400, 10}, {0x800, 11}, {0x1000, 12}, {0x2000, 13}, {0x4000, 14}, {0x8000, 15}, {0, 0},
};

// A stick the callback produced, through pad 0's dead zone of that stick.
void mergeStick(PAD_STATE* pad, int stick, float x, float y, uint32_t present, uint32_t* changes) {
    x = PAD_applyDeadZone(pad, stick, x);
    y = PAD_applyDeadZone(pad, stick, y);
    // A stick the callback did not mark as present leaves pad 0's real stick alone; a present one
    // replaces it, even at zero.
    if (!present) return;
    *changes |= stick == 0 ? PAD_CHANGE_STICK0 : PAD_CHANGE_STICK1;
    pad->stickX[stick] = x;
    pad->stickY[stick] = y;
}

}  // namespace

// Drops all records and the owner word and restores the arrow keys; the pad is then enabled but
// idle until VPAD_setOwner.
void VPAD_reset() {
    VirtualPad& v = vpad();
    v = VirtualPad{};
    v.enabled = 1;
}

int VPAD_add(uint32_t owner, VPAD_CALLBACK callback, const VPAD_SAMPLE* sample) {
    VirtualPad& v = vpad();
    if (v.count >= VPAD_MAX_RECORDS) return 0;
    VPAD_RECORD& r = v.records[v.count];
    r.owner = owner;
    r.callback = callback;
    // The sample is copied, so the caller's one may go out of scope; the record's own copy then
    // lives on from frame to frame.
    r.sample = sample ? *sample : VPAD_SAMPLE{};
    if (v.count == 0) v.firstOwner = owner;
    ++v.count;
    return 1;
}

void VPAD_setOwner(const uint32_t* owner) {
    // The address is kept, not the id: the word must outlive its use here, and changing it
    // switches records without another call.
    vpad().owner = owner;
    vpad().active = owner != nullptr;
}

int VPAD_isEnabled() {
    return vpad().enabled;
}
int VPAD_getCount() {
    return vpad().count;
}

const VPAD_RECORD* VPAD_getRecord(int index) {
    // Points into the static array, so VPAD_reset wipes what the pointer shows.
    return index >= 0 && index < vpad().count ? &vpad().records[index] : nullptr;
}

uint32_t VPAD_sampleKeys(float* mouseDx) {
    const VirtualPad& v = vpad();
    uint32_t bits = 0;
    // The key array is ordered up, down, left, right, hence index 2 for left.
    if (KEYBOARD_isKeyCodeDown(v.directionKeys[2])) bits |= VPAD_LEFT;
    if (KEYBOARD_isKeyCodeDown(v.directionKeys[3])) bits |= VPAD_RIGHT;
    if (KEYBOARD_isKeyCodeDown(v.directionKeys[0])) bits |= VPAD_UP;
    if (KEYBOARD_isKeyCodeDown(v.directionKeys[1])) bits |= VPAD_DOWN;
    if (INPUT_isMouseEnabled()) {
        if (MOUSE_isButtonDown(0)) bits |= VPAD_MOUSE_LEFT;
        if (MOUSE_isButtonDown(1)) bits |= VPAD_MOUSE_RIGHT;
        if (MOUSE_isButtonDown(2)) bits |= VPAD_MOUSE_MIDDLE;
    }
    // These bits start at 0x80, just above the direction and mouse bits, so all fit in one word
    // without overlap.
    for (const KeyBit* k = kKeyBits; k->keyIndex; ++k) {
        if (KEYBOARD_isDown(k->keyIndex)) bits |= k->bit;
    }
    int32_t dx = 0;
    MOUSE_getFrameSums(&dx, nullptr, nullptr);
    if (mouseDx) *mouseDx = static_cast<float>(dx);
    return bits;
}

void VPAD_update() {
    VirtualPad& v = vpad();
    if (!v.active || !v.owner) return;
    float mouseDx = 0.0f;
    const uint32_t bits = VPAD_sampleKeys(&mouseDx);
    PAD_SUMMARY* summary = PAD_getSummary();
    uint32_t held = summary->heldAll;
    uint32_t pressed = summary->pressedAll;
    uint32_t connected = summary->connected;
    uint32_t forceFeedback = summary->forceFeedback;
    PAD_STATE* pad = PAD_getState(0);
    const int quiet = (summary->flags & PAD_QUIET) ? 1 : 0;
    for (int i = 0; i < v.count; ++i) {
        VPAD_RECORD& r = v.records[i];
        // The owner word is read again for each record, so a callback that changes it affects the
        // records still to come.
        if (r.owner != *v.owner) continue;
        VPAD_SAMPLE& s = r.sample;
        s.servicedOwner = r.owner;
        s.mouseDx = mouseDx;
        // Lands just outside the dead zone: 0.25 becomes 0.25390625.
        s.deadZone = pad->deadZone[0] * 1.015625f;
        // Only these four fields are refreshed. Buttons, sticks and presence marks keep last
        // frame's values, so a callback has to clear what it no longer wants.
        s.bits = bits;
        // A record without a callback still has its stored buttons and sticks merged below.
        if (r.callback) r.callback(&s);
        for (const ButtonSlot* b = kButtonSlots; b->bit; ++b) {
            if (s.buttons & b->bit) {
                pad->analog[b->slot] = 1.0f;
                s.changes |= PAD_CHANGE_BUTTONS;
            }
        }
        mergeStick(pad, 0, s.stick0X, s.stick0Y, s.stick0Present, &s.changes);
        mergeStick(pad, 1, s.stick1X, s.stick1Y, s.stick1Present, &s.changes);
        // ORed in, so buttons held on the real pad survive.
        pad->current |= s.buttons;
        // Runs once per record; held already includes earlier records, so a button that two of
        // them produce is pressed only once.
        PAD_sendMessages(0, s.changes, quiet, &connected, &forceFeedback, &held, &pressed);
    }
    // Real and virtual input of pad 0 add up.
    summary->heldAll |= held;
    summary->pressedAll |= pressed;
    summary->connected |= connected;
    // Assigned, not ORed, because PAD_sendMessages zeroes the word when vibration is off and that
    // must get through.
    summary->forceFeedback = forceFeedback;
}

void VPAD_updateIfEnabled() {
    if (!vpad().enabled) return;
    VPAD_update();
    // Keeps pad 0 connected without a device or a matching record. PAD_pollAll rewrites the word,
    // so the bit has to be set again after each poll.
    PAD_getSummary()->connected |= 1;
}
