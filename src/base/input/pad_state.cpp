// Game-pad state: turning a read into buttons, hat and sticks, the change masks
// and their messages, the queries and the settings.
#include <cmath>
#include <cstring>

#include "base/input/manager.h"
#include "base/input/pad.h"

namespace {

// Turns raw DirectInput pad data into button bits, stick values and analogue slots, and reports
// what changed. PAD_pollAll drives a frame: for each pad PAD_readDevice fills the shared PAD_STATE
// and returns a change mask, then PAD_sendMessages compares current with held, sends the messages
// and adds to the totals. Those totals reach the shared summary after the last pad, and queries
// with a negative pad number read them there. The setters store per-stick values that the next
// read applies, so a dead zone and its scale have to stay in step.
constexpr PAD_BUTTON_MAP kDefaultButtonMap[] = {
    {0, 0x0800, 11}, {1, 0x0100, 8},  {2, 0x0200, 9},  {3, 0x0400, 10}, {4, 0x1000, 12},  {5, 0x2000, 13},
    {6, 0x0040, 6},  {7, 0x0080, 7},  {8, 0x0020, 5},  {9, 0x0010, 4},  {10, 0x4000, 14}, {11, 0x8000, 15},
    {12, 0x0004, 2}, {13, 0x0002, 1}, {14, 0x0008, 3}, {15, 0x0001, 0}, {0, 0, 0},
};

// Called on each read of a present device with its button count; it is never null, because the
// setter puts the default back.
PAD_BUTTON_MAP_PROVIDER g_provider = PAD_defaultButtonMap;

// A 0-65535 axis as -1..1 (before the dead zone): its top byte around 128.
float axisValue(LONG raw) {
    // Dropping the low byte leaves 256 steps: raw 0 gives -1, 32768 gives 0 and 65535 gives
    // 127/128 = 0.9921875.
    return static_cast<float>((raw >> 8) - 128) * 0.0078125f;
}

// The direction bits a stick adds while it drives them.
uint32_t stickDirections(const PAD_STATE* state, int stick, float x, float y) {
    if (!(state->stickFlags[stick] & 1)) return 0;
    const float threshold = state->directionThreshold[stick];
    uint32_t bits = 0;
    // Both comparisons include the threshold itself, so a threshold of 0 would make a centred
    // stick report all four directions.
    if (x <= -threshold) bits |= PAD_LEFT;
    if (x >= threshold) bits |= PAD_RIGHT;
    if (y <= -threshold) bits |= PAD_DOWN;
    if (y >= threshold) bits |= PAD_UP;
    return bits;
}

uint32_t hatDirections(DWORD value) {
    // The hat angle is in hundredths of a degree, so this counts whole 45-degree steps clockwise
    // from up: 4500 gives 1, up and right; 31500 gives 7, up and left.
    const DWORD d = value / 4500;
    // Angles of 36000 and more are no direction; 65535, for instance, gives 14.
    if (d > 7) return 0;
    uint32_t bits = 0;
    if (d == 7 || d <= 1) bits |= PAD_UP;
    if (d >= 1 && d <= 3) bits |= PAD_RIGHT;
    if (d >= 3 && d <= 5) bits |= PAD_DOWN;
    if (d >= 5) bits |= PAD_LEFT;
    return bits;
}

void sendStick(int pad, int stick, const PAD_STATE* state) {
    INPUT_PAD_STICK_EVENT event{pad, stick, state->stickX[stick], state->stickY[stick]};
    PAD_sendEvent(&event, INPUT_PAD_STICK);
}

void sendButtons(int pad, uint32_t mask, int code) {
    INPUT_PAD_BUTTON_EVENT event{pad, mask};
    PAD_sendEvent(&event, code);
}

// Calls `apply` for pad (or all four for -1) and stick (or both for -1).
template <typename F>
void forPadsAndSticks(int pad, int stick, F apply) {
    for (int p = 0; p < PAD_COUNT; ++p) {
        // A number past the last pad matches nothing, so the call quietly does nothing. Per-pad
        // callers pass stick 0 to be run once for each pad.
        if (pad >= 0 && p != pad) continue;
        for (int s = 0; s < 2; ++s) {
            if (stick >= 0 && s != stick) continue;
            apply(&INPUT_state().pads[p], s);
        }
    }
}

}  // namespace

PAD_STATE* PAD_getState(int pad) {
    // Here -1 does not mean all pads; it gives null like any other number out of range.
    return pad >= 0 && pad < PAD_COUNT ? &INPUT_state().pads[pad] : nullptr;
}

PAD_SUMMARY* PAD_getSummary() {
    return &INPUT_state().padSummary;
}

const PAD_BUTTON_MAP* PAD_defaultButtonMap(int) {
    return kDefaultButtonMap;
}

void PAD_setButtonMapProvider(PAD_BUTTON_MAP_PROVIDER provider) {
    g_provider = provider ? provider : PAD_defaultButtonMap;
}

// Works on the magnitude and puts the sign back at the end, so both sides behave alike. With dead
// zone 0.25, outer limit 0.75 and scale 2, -0.5 becomes (0.5 - 0.25) * 2 = 0.5 and returns as
// -0.5, while 0.9 is cut to 0.75 and gives 1.
float PAD_applyDeadZone(const PAD_STATE* state, int stick, float value) {
    float a = std::fabs(value);
    if (a > state->outerLimit[stick]) a = state->outerLimit[stick];
    a = (a - state->deadZone[stick]) * state->scale[stick];
    if (a < 0.0f) a = 0.0f;
    if (a > 1.0f) a = 1.0f;
    return value < 0.0f ? -a : a;
}

uint32_t PAD_readDevice(int pad, PAD_STATE* state) {
    state->active = 0;
    PAD_DEVICE* device = PAD_getDevice(pad);
    if (!device) {
        // Held and current are cleared together, so no difference between them is left for a later
        // comparison.
        state->flags = 0;
        state->held = 0;
        state->current = 0;
        return 0;
    }
    state->flags |= PAD_CONNECTED;
    if (device->effectCreated) state->flags |= PAD_FORCE_FEEDBACK;
    // The loop below only writes ones, so the slots of released buttons have to be zeroed first.
    std::memset(state->analog, 0, sizeof(state->analog));
    const PAD_BUTTON_MAP* map = g_provider(static_cast<int>(device->caps.dwButtons));
    uint32_t changes = 0;
    uint32_t buttons = 0;
    // When the read fails the sticks keep their last values, while buttons stays 0.
    if (PAD_readState(pad)) {
        const DIJOYSTATE2& raw = device->state;
        // The table ends where mask and slot are both zero; a row for slot 0 still counts because
        // its mask is set.
        for (const PAD_BUTTON_MAP* m = map; m && (m->mask || m->slot); ++m) {
            if (!raw.rgbButtons[m->button]) continue;
            buttons |= m->mask;
            if (m->slot >= 0 && m->slot < 16) state->analog[m->slot] = 1.0f;
            state->active = 1;
        }
        // All bits set is DirectInput's value for a centred hat.
        if (raw.rgdwPOV[0] != 0xFFFFFFFFu) {
            buttons |= hatDirections(raw.rgdwPOV[0]);
            state->active = 1;
        }
        float x = PAD_applyDeadZone(state, 0, axisValue(raw.lX));
        // DirectInput's y grows downwards; the minus makes up positive, as stickDirections
        // expects.
        float y = PAD_applyDeadZone(state, 0, -axisValue(raw.lY));
        if (x != 0.0f || y != 0.0f) state->active = 1;
        // Exact comparison works because axisValue has already dropped the low byte, so jitter
        // within one step is no change.
        if (x != state->stickX[0] || y != state->stickY[0]) {
            state->stickX[0] = x;
            state->stickY[0] = y;
            changes = PAD_CHANGE_STICK0;
        }
        // Stick directions join the button bits, so they raise button changes and can be masked
        // like real buttons.
        buttons |= stickDirections(state, 0, x, y);
        // A missing axis must be fed 0.0 directly: a raw 0 put through axisValue would read as -1,
        // a stick pushed fully over.
        x = PAD_applyDeadZone(state, 1, device->hasZ ? axisValue(raw.lZ) : 0.0f);
        y = PAD_applyDeadZone(state, 1, device->hasRz ? -axisValue(raw.lRz) : 0.0f);
        if (x != state->stickX[1] || y != state->stickY[1]) {
            state->stickX[1] = x;
            state->stickY[1] = y;
            changes |= PAD_CHANGE_STICK1;
            state->active = 1;
        }
        buttons |= stickDirections(state, 1, x, y);
    }
    // An unread pad reports no buttons, so what it held is released.
    buttons &= ~state->masked;
    if (buttons != state->current) changes |= PAD_CHANGE_BUTTONS;
    state->current = buttons;
    return changes;
}

void PAD_pollAll() {
    PAD_SUMMARY* summary = PAD_getSummary();
    // Hooks and message receivers run inside the loop below; a poll started from one of them
    // returns here instead of re-entering.
    if (summary->flags & PAD_POLLING) return;
    summary->flags |= PAD_POLLING;
    PAD_rescanIfRequested();
    uint32_t connected = 0, forceFeedback = 0, held = 0, pressed = 0;
    // Quiet only holds back the messages; states and totals are updated all the same.
    const int quiet = (summary->flags & PAD_QUIET) ? 1 : 0;
    for (int pad = 0; pad < PAD_COUNT; ++pad) {
        const uint32_t changes = PAD_readDevice(pad, &INPUT_state().pads[pad]);
        PAD_sendMessages(pad, changes, quiet, &connected, &forceFeedback, &held, &pressed);
    }
    summary->flags &= ~PAD_POLLING;
    // Totals are published only after every pad is done, so a receiver asking for the sum during
    // the loop still gets the previous one.
    summary->connected = connected;
    summary->forceFeedback = forceFeedback;
    summary->heldAll = held;
    summary->pressedAll = pressed;
}

// Expects the change mask for this pad; the four output words gather bits over several calls, so
// the caller initialises them.
void PAD_sendMessages(int pad, uint32_t changes, int quiet, uint32_t* connected, uint32_t* forceFeedback,
                      uint32_t* held, uint32_t* pressed) {
    PAD_STATE* state = &INPUT_state().pads[pad];
    const uint32_t bit = 1u << pad;
    // Pressed lasts for one call: without a button change it stays 0.
    state->pressed = 0;
    if (!quiet) {
        if (changes & PAD_CHANGE_STICK0) sendStick(pad, 0, state);
        if (changes & PAD_CHANGE_STICK1) sendStick(pad, 1, state);
    }
    if (state->flags & PAD_CONNECTED) *connected |= bit;
    // With vibration off the whole word is zeroed, including bits gathered for other pads.
    if (PAD_getSummary()->vibrationEnabled) {
        if (state->flags & PAD_FORCE_FEEDBACK) *forceFeedback |= bit;
    } else {
        *forceFeedback = 0;
    }
    if (changes & PAD_CHANGE_BUTTONS) {
        // The XOR leaves the bits that differ: held 0x3 and current 0x6 give 0x5, of which 0x4 is
        // pressed and 0x1 released.
        const uint32_t changed = state->held ^ state->current;
        state->pressed = changed & state->current;
        state->released = changed & ~state->current;
        // Updated before the button messages go out, so a receiver that queries this pad already
        // sees the new state.
        state->held = state->current;
        *held |= state->current;
        *pressed |= state->pressed;
        if (!quiet) {
            if (state->pressed) sendButtons(pad, state->pressed, INPUT_PAD_PRESSED);
            if (state->released) sendButtons(pad, state->released, INPUT_PAD_RELEASED);
        }
    } else {
        *held |= state->held;
        *pressed |= state->pressed;
    }
}

void PAD_sendEvent(void* record, int code) {
    // A capture hook takes the event over completely: none of the messages below is sent.
    if (INPUT_CAPTURE_HOOK hook = PAD_getSummary()->capture) {
        hook(MSG_findEntry("PAD_INPUT"), code, record);
        return;
    }
    MSG_send("PAD_INPUT", code, record);
    // Button and stick events go out a second time with their fields as plain arguments.
    if (code == INPUT_PAD_PRESSED || code == INPUT_PAD_RELEASED) {
        const auto* event = static_cast<const INPUT_PAD_BUTTON_EVENT*>(record);
        MSG_send("PAD_BUTTON_INPUT", event->pad, event->mask);
    } else if (code == INPUT_PAD_STICK) {
        const auto* event = static_cast<const INPUT_PAD_STICK_EVENT*>(record);
        MSG_send("PAD_STICK_INPUT", event->pad, event->stick, event->x, event->y);
    }
}

// --- Queries ------------------------------------------------------------------------------------

uint32_t PAD_getButtons(int pad) {
    if (pad < 0) return PAD_getSummary()->heldAll;
    return pad < PAD_COUNT ? INPUT_state().pads[pad].held : 0;
}

uint32_t PAD_getPressed(int pad) {
    if (pad < 0) return PAD_getSummary()->pressedAll;
    return pad < PAD_COUNT ? INPUT_state().pads[pad].pressed : 0;
}

int PAD_isActive(int pad) {
    if (pad < 0) {
        int any = 0;
        for (const PAD_STATE& s : INPUT_state().pads) any |= s.active;
        return any;
    }
    return pad < PAD_COUNT ? INPUT_state().pads[pad].active : 0;
}

int PAD_isConnected(int pad) {
    // Reads the summary, not the pad's flags, so pad 0 also counts as connected when only the
    // virtual pad has set its bit.
    return pad >= 0 && pad < PAD_COUNT && (PAD_getSummary()->connected & (1u << pad)) ? 1 : 0;
}

int PAD_hasForceFeedback(int pad) {
    if (!PAD_getSummary()->vibrationEnabled || pad < 0 || pad >= PAD_COUNT) return 0;
    const PAD_STATE& s = INPUT_state().pads[pad];
    // Uses the pad's own flags, which PAD_readDevice sets only for a real device.
    return (s.flags & PAD_CONNECTED) && (s.flags & PAD_FORCE_FEEDBACK) ? 1 : 0;
}

int PAD_isVibrationEnabled() {
    return PAD_getSummary()->vibrationEnabled;
}

float PAD_getAnalogValue(int pad, uint32_t mask) {
    // A zero mask has to leave here, since the search below would never find a set bit.
    if (mask == 0 || pad < 0 || pad >= PAD_COUNT) return 0.0f;
    int slot = 0;
    while (!(mask & (1u << slot))) ++slot;
    // The lowest set bit picks the slot: 0x0900 reads slot 8. Bits from 16 up have no analogue
    // value.
    return slot < 16 ? INPUT_state().pads[pad].analog[slot] : 0.0f;
}

// --- Settings -----------------------------------------------------------------------------------

int PAD_setDeadZone(int pad, int stick, float deadZone, float outerLimit) {
    // The scale divides by the span between them.
    if (!(deadZone >= 0.0f && outerLimit > deadZone)) return 0;
    // This equals 1 / (outerLimit - deadZone): 0.25 and 0.75 give 2, which stretches the span to
    // 0..1.
    const float scale = 1.0f / ((1.0f - deadZone) - (1.0f - outerLimit));
    forPadsAndSticks(pad, stick, [&](PAD_STATE* s, int k) {
        s->deadZone[k] = deadZone;
        s->outerLimit[k] = outerLimit;
        s->scale[k] = scale;
    });
    return 1;
}

void PAD_setDirectionThreshold(int pad, int stick, float value) {
    // Compared with values after the dead zone, so it is a fraction of the stretched 0..1 range.
    forPadsAndSticks(pad, stick, [&](PAD_STATE* s, int k) { s->directionThreshold[k] = value; });
}

void PAD_setStickDirections(int pad, int stick, int on) {
    forPadsAndSticks(pad, stick, [&](PAD_STATE* s, int k) {
        if (on)
            s->stickFlags[k] |= 1;
        else
            s->stickFlags[k] &= ~1u;
    });
}

void PAD_setButtonValues(int pad, uint32_t mask, int32_t value) {
    forPadsAndSticks(pad, 0, [&](PAD_STATE* s, int) {
        // Only the low 16 mask bits have a value; higher ones are ignored.
        for (int b = 0; b < 16; ++b) {
            if (mask & (1u << b)) s->buttonValues[b] = value;
        }
    });
}

void PAD_clearState(int pad) {
    forPadsAndSticks(pad, 0, [](PAD_STATE* s, int) {
        // Current is cleared too, so a button still down at the next read differs from it and is
        // reported as pressed again. Dead zones, thresholds and masks stay.
        s->held = s->current = s->pressed = s->released = 0;
        s->stickX[0] = s->stickX[1] = s->stickY[0] = s->stickY[1] = 0.0f;
        std::memset(s->analog, 0, sizeof(s->analog));
    });
}

void PAD_clearButtons(int pad) {
    if (pad < 0) {
        // The totals are cleared only for all pads; for a single pad they keep its bits until the
        // next poll.
        PAD_getSummary()->heldAll = 0;
        PAD_getSummary()->pressedAll = 0;
    }
    // Current stays, so a button that remains down raises no change by itself. At the next change
    // it counts as new: with current 0x1, adding 0x2 makes pressed 0x3.
    forPadsAndSticks(pad, 0, [](PAD_STATE* s, int) { s->held = s->pressed = 0; });
}
