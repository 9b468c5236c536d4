// Keyboard events: the repeat filter, modifier tracking, the key ring and the
// per-key flags, and delivery.
//
// Repeat rules. Every call of the filter first lowers each non-zero
// recent-press countdown by 1. A press of a key whose stamp is 0 is a first
// press: stamp = now, new-press and countdown 255, it passes. A press of a held
// key passes as a repeat once more than the first delay (450 ms) has gone by
// since its stamp, later ones once more than the interval (300 ms) has; a
// repeat restamps the key with bit 31 set. With the repeat switch off every
// press of a held key passes. A release passes only for a key whose press was
// registered. Character events follow the same rules with their own stamps,
// after the modifier tracking.
#include "base/input/keyboard.h"

#include <cctype>
#include <cstring>

#include "base/input/keyboard_device.h"
#include "base/input/manager.h"
#include "base/system/clock.h"
#include "platform/ascii_case.h"

namespace {

uint32_t low31(uint32_t value) {
    return value & 0x7FFFFFFFu;
}

// A stamp of 0 means "not pressed"; a press at the clock's zero is stamped 1.
uint32_t stampNow(uint32_t now) {
    return now ? now : 1;
}

bool capturedByOther(INPUT_CAPTURE_HOOK hook) {
    return INPUT_state().keyboardCapture != nullptr && INPUT_state().keyboardCapture != hook;
}

// The held-key rule: 1 when the press passes (and restamps), 0 when it is blocked.
int heldKeyPasses(uint32_t* stamp, uint32_t now) {
    const uint32_t limit =
        (*stamp & KEYBOARD_STAMP_REPEATING) ? INPUT_state().repeatInterval : INPUT_state().repeatDelay;
    if (INPUT_state().repeatOn && low31(now - low31(*stamp)) <= limit) return 0;
    *stamp = stampNow(now) | KEYBOARD_STAMP_REPEATING;
    return 1;
}

void pushKey(int key) {
    INPUT_STATE& s = INPUT_state();
    s.ring[s.ringWrite] = key;
    s.ringWrite = (s.ringWrite + 1) % INPUT_RING_SIZE;
    // Full: the oldest code goes.
    if (s.ringWrite == s.ringRead) s.ringRead = (s.ringRead + 1) % INPUT_RING_SIZE;
}

// Simulated keys: both stamps cleared; new-press, countdown (1) and down set or cleared.
void setKey(int key, int32_t on) {
    if (key < 0 || key > 255) return;
    INPUT_STATE& s = INPUT_state();
    s.keyStamp[key] = 0;
    s.charStamp[key] = 0;
    s.newPress[key] = on;
    s.recentPress[key] = on;
    s.down[key] = on;
}

}  // namespace

uint32_t KEYBOARD_now() {
    return low31(SYS_getMilliseconds());
}

int KEYBOARD_trackModifiers(const INPUT_KEYBOARD_EVENT* record) {
    INPUT_STATE& s = INPUT_state();
    const uint8_t modifiers = static_cast<uint8_t>(record->modifiers & 7);
    const uint8_t character = static_cast<uint8_t>(PLATFORM_toUpperAscii(static_cast<char>(record->key & 0xFF)));
    int passes = 1;
    if (modifiers != s.lastModifiers) {
        std::memset(s.charStamp, 0, sizeof(s.charStamp));
        if (character == s.lastCharacter) passes = 0;
    }
    s.lastModifiers = modifiers;
    s.lastCharacter = modifiers ? character : 0;
    return passes;
}

int KEYBOARD_repeatFilter(const INPUT_KEYBOARD_EVENT* record, int code) {
    INPUT_STATE& s = INPUT_state();
    for (int32_t& countdown : s.recentPress) {
        if (countdown) --countdown;
    }
    const uint32_t now = KEYBOARD_now();
    const int key = record->key & 0xFF;
    switch (code) {
        case INPUT_KEY_PRESS:
            s.newPress[key] = 0;
            if (s.keyStamp[key] == 0) {
                s.keyStamp[key] = stampNow(now);
                s.newPress[key] = 1;
                s.recentPress[key] = 255;
                return 1;
            }
            return heldKeyPasses(&s.keyStamp[key], now);
        case INPUT_KEY_RELEASE: {
            const int passes = s.keyStamp[key] != 0;
            s.keyStamp[key] = 0;
            s.charStamp[key] = 0;
            s.newPress[key] = 0;
            s.recentPress[key] = 0;
            s.down[key] = 0;
            return passes;
        }
        case INPUT_CHARACTER: {
            const int modifiersPass = KEYBOARD_trackModifiers(record);
            if (s.charStamp[key] == 0) {
                s.charStamp[key] = stampNow(now);
                return modifiersPass;
            }
            return heldKeyPasses(&s.charStamp[key], now);
        }
        default: return 1;
    }
}

void KEYBOARD_recordEvent(const INPUT_KEYBOARD_EVENT* record, int code) {
    const int key = record->key & 0xFF;
    if (code == INPUT_KEY_PRESS) {
        INPUT_state().down[key] = 1;
        pushKey(key);
    } else if (code == INPUT_KEY_RELEASE) {
        INPUT_state().down[key] = 0;
    }
}

void KEYBOARD_deliver(INPUT_KEYBOARD_EVENT* record, int code) {
    if (INPUT_CAPTURE_HOOK hook = INPUT_state().keyboardCapture) {
        hook(MSG_findEntry("KEYBOARD_INPUT"), code, record);
        return;
    }
    MSG_send("KEYBOARD_INPUT", code, record);
    if (code == INPUT_CHARACTER) MSG_send("KEYBOARD_ASCII", record->key);
}

void KEYBOARD_sendAscii(INPUT_KEYBOARD_EVENT* record, int code) {
    if (!KEYBOARD_repeatFilter(record, code)) return;
    KEYBOARD_recordEvent(record, code);
    KEYBOARD_deliver(record, code);
}

// --- Queries ------------------------------------------------------------------------------------

int KEYBOARD_isKeyDown(int key) {
    if (capturedByOther(nullptr) || key < 0 || key > 255) return 0;
    return INPUT_state().down[key];
}

int KEYBOARD_isKeyDownFor(int key, INPUT_CAPTURE_HOOK hook) {
    if (capturedByOther(hook) || key < 0 || key > 255) return 0;
    return INPUT_state().down[key];
}

int KEYBOARD_isKeyNew(int key) {
    if (capturedByOther(nullptr) || key < 0 || key > 255) return 0;
    return INPUT_state().newPress[key];
}

int KEYBOARD_takeKeyPress(int key) {
    if (capturedByOther(nullptr) || key < 0 || key > 255 || !INPUT_state().recentPress[key]) return 0;
    INPUT_state().recentPress[key] = 0;
    return 1;
}

int KEYBOARD_popKey() {
    INPUT_STATE& s = INPUT_state();
    if (capturedByOther(nullptr) || s.ringRead == s.ringWrite) return 0;
    const int key = s.ring[s.ringRead];
    s.ringRead = (s.ringRead + 1) % INPUT_RING_SIZE;
    return key;
}

void KEYBOARD_skipKeys() {
    INPUT_STATE& s = INPUT_state();
    while (s.ringRead != s.ringWrite) {
        const int key = s.ring[s.ringRead];
        s.ringRead = (s.ringRead + 1) % INPUT_RING_SIZE;
        if (key == 0) break;
    }
}

// --- Repeat settings ----------------------------------------------------------------------------

void KEYBOARD_setRepeat(int on) {
    INPUT_state().repeatOn = on;
    KEYBOARD_skipKeys();
}

uint32_t KEYBOARD_getRepeatInterval() {
    return INPUT_state().repeatInterval;
}
void KEYBOARD_setRepeatInterval(uint32_t milliseconds) {
    INPUT_state().repeatInterval = milliseconds;
}
uint32_t KEYBOARD_getRepeatDelay() {
    return INPUT_state().repeatDelay;
}
void KEYBOARD_setRepeatDelay(uint32_t milliseconds) {
    INPUT_state().repeatDelay = milliseconds;
}

void KEYBOARD_initRepeat() {
    INPUT_state().repeatOn = 1;
    KEYBOARD_skipKeys();
    INPUT_state().repeatInterval = KEYBOARD_REPEAT_INTERVAL_MS;
    INPUT_state().repeatDelay = KEYBOARD_REPEAT_DELAY_MS;
    if (KEYBOARD_isEnabled() && !KEYBOARD_isOpen()) KEYBOARD_openLazy();
}

// --- Key simulation -----------------------------------------------------------------------------

void KEYBOARD_pressKey(int key) {
    setKey(key, 1);
}

void KEYBOARD_releaseKey(int key) {
    setKey(key, 0);
}

void KEYBOARD_clearKeys() {
    INPUT_STATE& s = INPUT_state();
    std::memset(s.down, 0, sizeof(s.down));
    std::memset(s.newPress, 0, sizeof(s.newPress));
    std::memset(s.recentPress, 0, sizeof(s.recentPress));
    std::memset(s.keyStamp, 0, sizeof(s.keyStamp));
}

void KEYBOARD_flushKeys() {
    KEYBOARD_clearKeys();
    // Keys held now look pressed long ago: they come back only as repeats.
    const uint32_t now = stampNow(KEYBOARD_now());
    for (uint32_t& stamp : INPUT_state().keyStamp) stamp = now;
}
