// The input manager: settings, the state record, the input messages and the per-frame poll.
#include "base/input/manager.h"

#include <cstring>

#include "base/input/keyboard.h"
#include "base/input/keyboard_device.h"
#include "base/input/mouse.h"
#include "base/input/pad.h"
#include "base/input/virtual_pad.h"

namespace {

// The input settings keep their values across resets of the state record.
struct InputSettings {
    // Both bits set, value 3. With the keyboard bit clear, KEYBOARD_poll does nothing and
    // KEYBOARD_openLazy adds no handler.
    int mode = INPUT_MODE_KEYBOARD | INPUT_MODE_MOUSE;
    // Handed to SetCooperativeLevel by KEYBOARD_open: exclusive use while the window is in the
    // foreground, with the Windows key disabled.
    uint32_t keyboardCooperativeFlags = DISCL_EXCLUSIVE | DISCL_FOREGROUND | DISCL_NOWINKEY;
    int mouseExclusive = 1;
};

InputSettings g_settings;
// Cleared with memset in INPUT_close and INPUT_reset, so its members must be plain data for which
// zero bytes mean empty or off.
INPUT_STATE g_state;

const char* deviceMessage(int device) {
    switch (device) {
        case INPUT_DEVICE_KEYBOARD: return "KEYBOARD_INPUT";
        case INPUT_DEVICE_MOUSE: return "MOUSE_INPUT";
        case INPUT_DEVICE_PAD: return "PAD_INPUT";
        default: return nullptr;
    }
}

// The capture hook and its saved predecessor of the keyboard or the pads.
bool captureSlots(int device, INPUT_CAPTURE_HOOK** current, INPUT_CAPTURE_HOOK** saved) {
    if (device == INPUT_DEVICE_KEYBOARD) {
        *current = &g_state.keyboardCapture;
        *saved = &g_state.savedKeyboardCapture;
        return true;
    }
    if (device == INPUT_DEVICE_PAD) {
        *current = &g_state.padSummary.capture;
        *saved = &g_state.padSummary.savedCapture;
        return true;
    }
    // The mouse has no capture slots, so capture calls for it change nothing.
    return false;
}

void registerMessages() {
    const uint32_t intWord = MSG_TYPES(MSG_ARG_INT, MSG_ARG_WORD);
    MSG_register("INPUT", nullptr, MSG_TYPES(), MSG_KEEP);
    MSG_register("KEYBOARD_INPUT", "INPUT", intWord, MSG_KEEP | MSG_IMMEDIATE);
    MSG_register("PAD_INPUT", "INPUT", intWord, MSG_KEEP | MSG_IMMEDIATE);
    MSG_register("MOUSE_INPUT", "INPUT", intWord, MSG_KEEP | MSG_IMMEDIATE);
    MSG_register("KEYBOARD_ASCII", "INPUT", MSG_TYPES(MSG_ARG_INT), MSG_KEEP);
    MSG_register("PAD_BUTTON_INPUT", "INPUT", MSG_TYPES(MSG_ARG_INT, MSG_ARG_INT), MSG_KEEP);
    MSG_register("PAD_STICK_INPUT", "INPUT", MSG_TYPES(MSG_ARG_INT, MSG_ARG_INT, MSG_ARG_FLOAT, MSG_ARG_FLOAT),
                 MSG_KEEP);
}

}  // namespace

INPUT_STATE* INPUT_getState() {
    return &g_state;
}

// --- Settings -----------------------------------------------------------------------------------

int INPUT_getMode() {
    return g_settings.mode;
}
void INPUT_setMode(int mode) {
    // Bits other than these two are dropped: 7 becomes 3. The devices are not opened or closed
    // here.
    g_settings.mode = mode & (INPUT_MODE_KEYBOARD | INPUT_MODE_MOUSE);
}
int INPUT_isKeyboardEnabled() {
    return (g_settings.mode & INPUT_MODE_KEYBOARD) ? 1 : 0;
}
int INPUT_isMouseEnabled() {
    return (g_settings.mode & INPUT_MODE_MOUSE) ? 1 : 0;
}
uint32_t INPUT_getKeyboardCooperativeFlags() {
    return g_settings.keyboardCooperativeFlags;
}
int INPUT_getMouseExclusiveSetting() {
    return g_settings.mouseExclusive;
}
void INPUT_setMouseExclusiveSetting(int exclusive) {
    g_settings.mouseExclusive = exclusive;
}

// --- Life ---------------------------------------------------------------------------------------

MSG_HANDLER* INPUT_init() {
    g_state.flags |= 2;
    PAD_init();
    if (INPUT_isMouseEnabled()) MOUSE_openLazy();
    KEYBOARD_initRepeat();
    VPAD_reset();
    registerMessages();
    // The first poll comes after registerMessages because the events it delivers go out through
    // those messages.
    INPUT_update();
    // A second INPUT_init keeps the handler it finds, so the devices are not polled twice per
    // frame.
    if (!g_state.updateHandler) {
        g_state.updateHandler = MSG_addHandler("SYSMSG_FRAMESYNC", INPUT_updateHandler, MSG_HANDLER_NO_ARGS);
    }
    return g_state.updateHandler;
}

void INPUT_update() {
    KEYBOARD_poll();
    MOUSE_poll();
    PAD_pollAll();
    VPAD_updateIfEnabled();
}

uint32_t INPUT_updateHandler(MSG_MESSAGE*, const MSG_ARGS&, void*) {
    INPUT_update();
    return 0;
}

void INPUT_pollKeyboardAndMouse() {
    KEYBOARD_poll();
    MOUSE_poll();
}

void INPUT_close() {
    // The frame handler goes first, so that it starts no further poll once the devices are
    // released.
    if (g_state.updateHandler) MSG_removeHandlerRef(g_state.updateHandler);
    g_state.updateHandler = nullptr;
    INPUT_callExternal(0);
    g_state.padSummary.flags &= ~PAD_OPEN;
    DINPUT_releasePads();
    KEYBOARD_shutdown();
    MOUSE_shutdown();
    // Comes last because the steps above still use the record: INPUT_callExternal, for instance,
    // reads the hook from it. The values in g_settings stay.
    std::memset(&g_state, 0, sizeof(g_state));
}

void INPUT_reset() {
    std::memset(&g_state, 0, sizeof(g_state));
    g_state.flags = 1;
}

// --- Handlers, injection, capture ---------------------------------------------------------------

int INPUT_addHandler(MSG_CALLBACK callback, int device) {
    const char* name = deviceMessage(device);
    if (!callback || !name) return 0;
    return MSG_addHandler(name, callback, 0) ? 1 : 0;
}

int INPUT_removeHandler(MSG_CALLBACK callback, int device) {
    const char* name = deviceMessage(device);
    if (!callback || !name) return 0;
    return MSG_removeHandlerCallback(name, callback) == 1 ? 0 : 1;
}

void INPUT_send(void* record, int code) {
    // The code alone decides the type the record is cast to, so the caller must pass the record
    // that fits it. Keyboard codes take the same route as polled keys.
    if (code >= 0 && code <= 7)
        MOUSE_send(static_cast<INPUT_MOUSE_EVENT*>(record), code);
    else if (code >= 8 && code <= 12)
        KEYBOARD_sendAscii(static_cast<INPUT_KEYBOARD_EVENT*>(record), code);
    else if (code >= 13 && code <= 17)
        PAD_sendEvent(record, code);
}

void INPUT_setCapture(int device, INPUT_CAPTURE_HOOK hook) {
    INPUT_CAPTURE_HOOK *current, *saved;
    // One level is saved: with hook A in place, setting B saves A, and setting C then saves B and
    // loses A.
    if (!captureSlots(device, &current, &saved)) return;
    *saved = *current;
    *current = hook;
}

void INPUT_releaseCapture(int device) {
    INPUT_CAPTURE_HOOK *current, *saved;
    // The saved hook is left alone, so INPUT_restoreCapture can still bring it back.
    if (captureSlots(device, &current, &saved)) *current = nullptr;
}

void INPUT_restoreCapture(int device) {
    INPUT_CAPTURE_HOOK *current, *saved;
    // Clearing the saved slot means that a second restore in a row leaves no hook.
    if (!captureSlots(device, &current, &saved)) return;
    *current = *saved;
    *saved = nullptr;
}

// --- Small queries and external hooks -----------------------------------------------------------

int INPUT_isCursorShown() {
    return g_state.cursorShown;
}
void INPUT_setCursorShown(int shown) {
    g_state.cursorShown = shown;
}

int INPUT_bitIndex(uint32_t mask) {
    int index = 0;
    // 0x18 goes 24, 12, 6, 3, 1 in four shifts, so the index is 4; the bits below the highest do
    // not matter.
    while (mask > 1) {
        mask >>= 1;
        ++index;
    }
    return index;
}

void INPUT_setExternalHooks(const INPUT_EXTERNAL_HOOKS* hooks) {
    // Stored by copy, so the caller's structure need not live on; null keeps the hooks already
    // set.
    if (hooks) g_state.externalHooks = *hooks;
}

void INPUT_callExternal(int which) {
    if (which == 0 && g_state.externalHooks.fill) {
        int32_t words[3] = {0, 0, 0};
        // The hook writes to a local buffer, which replaces the stored words only if it returns
        // nonzero.
        if (g_state.externalHooks.fill(words)) std::memcpy(g_state.external, words, sizeof(words));
    } else if (which == 1 && g_state.externalHooks.other) {
        g_state.externalHooks.other();
    }
}

int INPUT_getExternalState(int32_t out[3]) {
    // Gives the words of the last fill that succeeded, or zeros after a reset; out needs room for
    // three.
    std::memcpy(out, g_state.external, sizeof(g_state.external));
    return 1;
}
