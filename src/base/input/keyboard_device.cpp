// The keyboard device: lazy DirectInput opening, the per-frame poll with edge
// detection, and the window-message keyboard path.
//
// An opening attempt that fails releases what it created, so retrying every
// frame until the window is ready does not pile up interfaces.
#include "base/input/keyboard_device.h"
#include "base/input/device_result.h"

#include <cstring>

#include "base/input/keyboard.h"
#include "base/input/keys.h"
#include "base/input/manager.h"
#include "base/input/mouse.h"
#include "base/input/window.h"
#include "platform/dinput/dinput.h"
#include "platform/window/key_state.h"

namespace {

// Reads the keyboard once per poll through DirectInput, compares the 256 key bytes with those of
// the last good read, and turns held and released keys into events for KEYBOARD_sendAscii. Window
// key messages end in the same function, so both paths share its filtering and delivery. One
// record holds the interfaces, the two snapshots and the pending frame handler: a non-null input
// means the device is open, a non-null opener that the opening is still waiting. Polling does
// nothing until the opening has succeeded.
struct KeyboardDevice {
    IDirectInput8A* input = nullptr;
    IDirectInputDevice8A* device = nullptr;
    MSG_HANDLER* opener = nullptr;
    BYTE current[256] = {};
    BYTE previous[256] = {};
    bool inputStarted = false;
    bool restarting = false;
};

KeyboardDevice& keyboardDevice() {
    static KeyboardDevice k;
    return k;
}

// Nulls the callers' pointers, so a second call does nothing; either may already be null. The
// device goes before the DirectInput object that created it.
void releaseAll(IDirectInput8A*& input, IDirectInputDevice8A*& device) {
    if (device) device->Release();
    if (input) input->Release();
    device = nullptr;
    input = nullptr;
}

// The opening sequence; 1 when every step succeeded (the device is then kept).
int openWith(HINSTANCE instance, HWND window, DWORD cooperativeFlags) {
    IDirectInput8A* input = nullptr;
    IDirectInputDevice8A* first = nullptr;
    IDirectInputDevice8A* device = nullptr;
    if (FAILED(DirectInput8Create(instance, DIRECTINPUT_VERSION, IID_IDirectInput8A, reinterpret_cast<void**>(&input),
                                  nullptr))) {
        return 0;
    }
    if (FAILED(input->CreateDevice(GUID_SysKeyboard, &first, nullptr))) {
        releaseAll(input, device);
        return 0;
    }
    // QueryInterface hands out a reference of its own, so first is released whether or not the
    // query succeeded.
    const HRESULT asked = first->QueryInterface(IID_IDirectInputDevice8A, reinterpret_cast<void**>(&device));
    first->Release();
    DIDEVICEINSTANCEA info{};
    info.dwSize = sizeof(info);
    // The tests run left to right and stop at the first failure, so device is not touched when the
    // query failed. Of the device info, just the success of the call counts.
    if (FAILED(asked) || FAILED(device->SetDataFormat(&c_dfDIKeyboard)) ||
        FAILED(device->SetCooperativeLevel(window, cooperativeFlags)) || FAILED(device->GetDeviceInfo(&info))) {
        releaseAll(input, device);
        return 0;
    }
    // Stored only after the last step, and without releasing an older pair: callers check first
    // that input is null.
    keyboardDevice().input = input;
    keyboardDevice().device = device;
    return 1;
}

uint32_t modifiersOf(const BYTE* state) {
    uint32_t modifiers = 0;
    if ((state[DIK_LSHIFT] | state[DIK_RSHIFT]) & 0x80) modifiers |= INPUT_MOD_SHIFT;
    if ((state[DIK_LCONTROL] | state[DIK_RCONTROL]) & 0x80) modifiers |= INPUT_MOD_CTRL;
    if ((state[DIK_LMENU] | state[DIK_RMENU]) & 0x80) modifiers |= INPUT_MOD_ALT;
    return modifiers;
}

}  // namespace

void KEYBOARD_setInputStarted() {
    keyboardDevice().inputStarted = true;
}

int KEYBOARD_isEnabled() {
    return INPUT_isKeyboardEnabled();
}

int KEYBOARD_isOpen() {
    return keyboardDevice().input != nullptr;
}

void KEYBOARD_openLazy() {
    if (!KEYBOARD_isEnabled() || keyboardDevice().input || keyboardDevice().opener) return;
    keyboardDevice().opener = MSG_addHandler("SYSMSG_FRAMESYNC", KEYBOARD_open, MSG_HANDLER_NO_ARGS);
}

uint32_t KEYBOARD_open(MSG_MESSAGE*, const MSG_ARGS&, void*) {
    HWND window = WINDOW_getHandle();
    if (!window) return 0;
    // If KEYBOARD_openFor has already opened the device, the opening is skipped and just the
    // handler goes. A failure leaves the handler in place, so the next frame tries again.
    if (!keyboardDevice().input && !openWith(WINDOW_getInstance(), window, INPUT_getKeyboardCooperativeFlags()))
        return 0;
    if (keyboardDevice().opener) {
        MSG_removeHandlerRef(keyboardDevice().opener);
        keyboardDevice().opener = nullptr;
    }
    return 0;
}

void KEYBOARD_openFor(HINSTANCE instance) {
    if (!instance || keyboardDevice().input) return;
    openWith(instance, WINDOW_getHandle(), DISCL_NONEXCLUSIVE | DISCL_FOREGROUND);
}

void KEYBOARD_close() {
    // Acts only while the keyboard mode bit is set, so a caller that clears the bit must close
    // first.
    if (!KEYBOARD_isEnabled()) return;
    releaseAll(keyboardDevice().input, keyboardDevice().device);
    if (keyboardDevice().opener) {
        MSG_removeHandlerRef(keyboardDevice().opener);
        keyboardDevice().opener = nullptr;
    }
}

void KEYBOARD_shutdown() {
    KeyboardDevice& k = keyboardDevice();
    releaseAll(k.input, k.device);
    if (k.opener) MSG_removeHandlerRef(k.opener);
    // Whether input ever started belongs to the process, not to this device's life.
    const bool started = k.inputStarted;
    k = KeyboardDevice{};
    k.inputStarted = started;
}

void KEYBOARD_restart(int flag) {
    KeyboardDevice& k = keyboardDevice();
    if (k.restarting) return;
    k.restarting = true;
    if (!k.inputStarted) {
        INPUT_setMouseExclusiveSetting(flag);
    } else {
        KEYBOARD_close();
        INPUT_setMouseExclusiveSetting(flag);
        MOUSE_setExclusive(flag);
        KEYBOARD_openLazy();
    }
    k.restarting = false;
}

void INPUT_enableKeyboard(int on) {
    // Closing comes first because KEYBOARD_close tests the mode still in force. Turning the
    // keyboard off in mode 3 gives 3 & ~1 = 2, and nothing is reopened.
    KEYBOARD_close();
    INPUT_setMode(on ? (INPUT_getMode() | INPUT_MODE_KEYBOARD) : (INPUT_getMode() & ~INPUT_MODE_KEYBOARD));
    if (KEYBOARD_isEnabled()) KEYBOARD_openLazy();
}

void INPUT_enableMouse(int on) {
    KEYBOARD_close();
    INPUT_setMode(on ? (INPUT_getMode() | INPUT_MODE_MOUSE) : (INPUT_getMode() & ~INPUT_MODE_MOUSE));
    if (KEYBOARD_isEnabled()) KEYBOARD_openLazy();
}

int KEYBOARD_isDown(int keyIndex) {
    if (keyIndex < 0 || keyIndex > 255) return 0;
    return (keyboardDevice().current[keyIndex] & 0x80) ? 1 : 0;
}

int KEYBOARD_isKeyCodeDown(int code) {
    const int keyIndex = INPUT_keyIndexOfKeyCode(code);
    // Index 0 is the answer for a code without a pair, so such a code counts as up.
    return keyIndex ? KEYBOARD_isDown(keyIndex) : 0;
}

int KEYBOARD_scanToKeyCode(LPARAM param, int* code) {
    const uintptr_t bits = static_cast<uintptr_t>(param);
    // Bits 16-22 hold the scan code and bit 24 the extended flag. With param 0x01480001 this is
    // 0x48 + 128 = 200, the index DIK_UP, so the key is KEY_UP (147).
    const int scan = static_cast<int>(((bits >> 16) & 0x7F) + ((bits >> 24) & 1 ? 128 : 0));
    const int key = INPUT_keyCodeOfScanCode(scan);
    if (code) *code = key;
    return key;
}

void KEYBOARD_poll() {
    KeyboardDevice& k = keyboardDevice();
    if (!KEYBOARD_isEnabled() || !k.device) return;
    std::memset(k.current, 0, sizeof(k.current));
    k.device->Poll();
    HRESULT read = k.device->GetDeviceState(sizeof(k.current), k.current);
    // A foreground device is lost when the window leaves the foreground; one Acquire and a second
    // read are tried within the same poll. If Acquire fails, previous stays as it was.
    if (INPUT_isLostOrNotAcquired(read)) {
        std::memset(k.current, 0, sizeof(k.current));
        if (FAILED(k.device->Acquire())) return;
        read = k.device->GetDeviceState(sizeof(k.current), k.current);
    }
    if (FAILED(read)) {
        // Unread: no events, and the next good read is compared with the last good one.
        std::memset(k.current, 0, sizeof(k.current));
        return;
    }
    const uint32_t modifiers = modifiersOf(k.current);
    for (int index = 0; index < 256; ++index) {
        const bool now = (k.current[index] & 0x80) != 0;
        const bool before = (k.previous[index] & 0x80) != 0;
        if (!now && !before) continue;
        INPUT_KEYBOARD_EVENT event{INPUT_keyCodeOfKeyIndex(index), modifiers};
        // A held key is sent as a press on each good poll, not just on the change; the repeat
        // filter behind KEYBOARD_sendAscii decides which ones pass.
        if (now) {
            KEYBOARD_sendAscii(&event, INPUT_KEY_PRESS);
            // Codes 32-126 are characters themselves: 'a' (97) is followed by a character event,
            // while KEY_F1 (129) sends the press alone.
            if (event.key >= 32 && event.key <= 126) {
                INPUT_KEYBOARD_EVENT character = event;
                KEYBOARD_sendAscii(&character, INPUT_CHARACTER);
            }
        } else {
            KEYBOARD_sendAscii(&event, INPUT_KEY_RELEASE);
        }
    }
    std::memcpy(k.previous, k.current, sizeof(k.previous));
}

void KEYBOARD_releaseAll() {
    KeyboardDevice& k = keyboardDevice();
    INPUT_STATE& s = INPUT_state();
    for (int key = 0; key < 256; ++key) {
        if (s.down[key] == 0 && s.keyStamp[key] == 0) continue;
        INPUT_KEYBOARD_EVENT event{key, 0};
        KEYBOARD_sendAscii(&event, INPUT_KEY_RELEASE);
    }
    // The next read that succeeds (the focus back) reports a key still held as a new press.
    std::memset(k.current, 0, sizeof(k.current));
    std::memset(k.previous, 0, sizeof(k.previous));
}

void KEYBOARD_handleWindowMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    uint32_t modifiers = 0;
    if (GetKeyState(VK_SHIFT) & 0x8000) modifiers |= INPUT_MOD_SHIFT;
    if (GetKeyState(VK_CONTROL) & 0x8000) modifiers |= INPUT_MOD_CTRL;
    if (GetKeyState(VK_MENU) & 0x8000) modifiers |= INPUT_MOD_ALT;
    // Bit 30 tells that the key was already down before the message, as in auto-repeat.
    if (static_cast<uintptr_t>(lParam) & (1u << 30)) modifiers |= INPUT_MOD_REPEAT;
    INPUT_KEYBOARD_EVENT event{0, modifiers};
    switch (message) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            event.key = KEYBOARD_scanToKeyCode(lParam, nullptr);
            KEYBOARD_sendAscii(&event, INPUT_KEY_PRESS);
            break;
        case WM_KEYUP:
        case WM_SYSKEYUP:
            event.key = KEYBOARD_scanToKeyCode(lParam, nullptr);
            KEYBOARD_sendAscii(&event, INPUT_KEY_RELEASE);
            break;
        case WM_CHAR:
            // A character message brings the character itself, with layout and Shift applied, so
            // no scan code lookup is made; the low byte is kept.
            event.key = static_cast<int32_t>(wParam & 0xFF);
            KEYBOARD_sendAscii(&event, INPUT_CHARACTER);
            break;
        default: break;
    }
}
