// The mouse: position state, "MOUSE_INPUT", and the buffered DirectInput mouse.
//
// The poll walks the frame's buffered records in order: button records send
// their down and up events against the buttons as they were when the poll
// started (a click inside one poll sends only its down event there, and its up
// event at the start of the next poll); each axis record
// moves the cursor, kept inside the client rectangle, and sends a motion event
// with the raw motion; wheel records send a motion event with the wheel step.
#include "base/input/mouse.h"

#include <algorithm>
#include <iterator>

#include "base/input/device_result.h"
#include "base/input/keyboard_device.h"
#include "base/input/manager.h"
#include "base/input/window.h"
#include "base/system/settings.h"
#include "platform/backend.h"
#include "platform/saturating_add.h"
#include "platform/window/cursor.h"
#include "platform/window/window.h"

namespace {

struct MouseDevice {
    IDirectInput8A* input = nullptr;
    IDirectInputDevice8A* device = nullptr;
    MSG_HANDLER* opener = nullptr;
    HRESULT lastResult = DI_OK;
    DIDEVICEOBJECTDATA buffer[MOUSE_BUFFER_RECORDS] = {};
    DWORD count = 0;
    int takeCursor = 0;
    int32_t cursorX = 0, cursorY = 0, wheelTotal = 0;
    int32_t previousX = 0, previousY = 0, previousWheel = 0;
    int32_t sumDx = 0, sumDy = 0, sumWheel = 0;
    int32_t buttons[4] = {0, 0, 0, 0};
    int32_t startButtons[4] = {0, 0, 0, 0};
    int32_t releaseLater[4] = {0, 0, 0, 0};  // released in the poll that pressed it
    int frameMode = 2;
    int exclusive = 1;
    // The system cursor (client coordinates) at the last poll: when the host moves it, the
    // user pointed somewhere, and the position follows it.
    bool systemSeen = false;
    POINT system{0, 0};
};

MouseDevice& mouse() {
    static MouseDevice m;
    return m;
}

void release(MouseDevice& m) {
    if (m.device) {
        m.device->Unacquire();
        m.device->Release();
    }
    if (m.input) m.input->Release();
    m.device = nullptr;
    m.input = nullptr;
}

HRESULT readBuffer() {
    MouseDevice& m = mouse();
    m.count = MOUSE_BUFFER_RECORDS;
    const HRESULT result = m.device->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), m.buffer, &m.count, 0);
    if (FAILED(result)) m.count = 0;
    return result;
}

// Acquire, then one read.
HRESULT MOUSE_acquireRead() {
    if (!MOUSE_acquire()) return DIERR_NOTACQUIRED;
    return readBuffer();
}

void sendMouse(INPUT_MOUSE_EVENT* record, int code) {
    MSG_send("MOUSE_INPUT", code, record);
}

void buttonRecord(int button, DWORD data, INPUT_MOUSE_EVENT* record, int downCode, bool atMouse) {
    MouseDevice& m = mouse();
    const int32_t state = static_cast<int32_t>(data & 0x80);
    if (!state && !m.startButtons[button] && m.buttons[button]) {
        // Pressed and released within this poll: the press alone is sent now. The button stays
        // down until the next poll, which sends the release; a listener that counts presses
        // by down and up events then sees every click, however short.
        m.releaseLater[button] = 1;
        return;
    }
    m.buttons[button] = state;
    if (state) m.releaseLater[button] = 0;
    if (downCode < 0) return;
    if (state && !m.startButtons[button]) {
        if (atMouse) {
            record->x = INPUT_state().mouseX;
            record->y = INPUT_state().mouseY;
        }
        sendMouse(record, downCode);
    } else if (!state && m.startButtons[button]) {
        sendMouse(record, downCode + 1);
    }
}

// The up code of each button (the fourth sends none).
constexpr int kUpCodes[4] = {INPUT_LEFT_UP, INPUT_RIGHT_UP, INPUT_MIDDLE_UP, -1};

// The releases of the last poll's short clicks, before this poll's records.
void sendLateReleases(INPUT_MOUSE_EVENT* record) {
    MouseDevice& m = mouse();
    for (int button = 0; button < 4; ++button) {
        if (!m.releaseLater[button]) continue;
        m.releaseLater[button] = 0;
        m.buttons[button] = 0;
        if (kUpCodes[button] >= 0) sendMouse(record, kUpCodes[button]);
    }
}

}  // namespace

// --- State --------------------------------------------------------------------------------------

void MOUSE_getPosition(int32_t* x, int32_t* y) {
    int64_t px = INPUT_state().mouseX, py = INPUT_state().mouseY;
    // The pointer is kept in the window's client points. A window of another shape than the
    // picture shows it as large as it fits between bars (as the present places it), so a point is
    // read in its pixels; a window of its shape is the picture, and the point is read as it is.
    RECT client{};
    const SYS_VIDEOMODE* mode = SYS_getVideoModeRecord();
    if (mode->currentWidth > 0 && mode->currentHeight > 0 && GetClientRect(WINDOW_getHandle(), &client) &&
        client.right > client.left && client.bottom > client.top) {
        const LONG width = client.right - client.left, height = client.bottom - client.top;
        const RECT at = PLATFORM_pictureInClient(mode->currentWidth, mode->currentHeight, width, height);
        if (at.left != 0 || at.top != 0 || at.right != width || at.bottom != height) {
            px = (px - at.left) * mode->currentWidth / (at.right - at.left);
            py = (py - at.top) * mode->currentHeight / (at.bottom - at.top);
        }
    }
    if (x) *x = static_cast<int32_t>(px);
    if (y) *y = static_cast<int32_t>(py);
}

void MOUSE_getDelta(int32_t* dx, int32_t* dy) {
    if (dx) *dx = INPUT_state().mouseDx;
    if (dy) *dy = INPUT_state().mouseDy;
}

void MOUSE_setDelta(int32_t dx, int32_t dy) {
    INPUT_state().mouseDx = dx;
    INPUT_state().mouseDy = dy;
}

void MOUSE_move(int32_t dx, int32_t dy) {
    INPUT_state().mouseX += dx;
    INPUT_state().mouseY += dy;
}

void INPUT_setCursorPosition(int x, int y) {
    INPUT_state().mouseX = x;
    INPUT_state().mouseY = y;
}

void MOUSE_setPosition(int32_t x, int32_t y) {
    INPUT_state().mouseX = x;
    INPUT_state().mouseY = y;
    SetCursorPos(x, y + GetSystemMetrics(SM_CYCAPTION));
}

void MOUSE_send(INPUT_MOUSE_EVENT* record, int code) {
    if (record) {
        if (code == INPUT_MOTION) {
            INPUT_state().mouseX = record->x;
            INPUT_state().mouseY = record->y;
            INPUT_state().mouseDx = record->dx;
            INPUT_state().mouseDy = record->dy;
        }
        if (code == INPUT_RIGHT_DOWN || code == INPUT_LEFT_DOWN || code == INPUT_MOTION) {
            record->x = INPUT_state().mouseX;
            record->y = INPUT_state().mouseY;
        }
    }
    sendMouse(record, code);
}

void MOUSE_releaseButtons() {
    MouseDevice& m = mouse();
    INPUT_MOUSE_EVENT record{};
    record.x = m.cursorX;
    record.y = m.cursorY;
    for (int button = 0; button < 4; ++button) {
        const bool held = m.buttons[button] != 0 || m.releaseLater[button] != 0;
        m.buttons[button] = m.startButtons[button] = m.releaseLater[button] = 0;
        if (held && kUpCodes[button] >= 0) sendMouse(&record, kUpCodes[button]);
    }
}

// --- Device -------------------------------------------------------------------------------------

int MOUSE_isOpen() {
    return mouse().input != nullptr;
}

void MOUSE_setPointerFree(int on) {
    PLATFORM_setPointerFree(on);
}

void MOUSE_setExclusive(int exclusive) {
    mouse().exclusive = exclusive;
}

void MOUSE_setFrameMode(int clear) {
    KEYBOARD_close();
    mouse().frameMode = clear ? 2 : 1;
    if (KEYBOARD_isEnabled()) KEYBOARD_openLazy();
}

void MOUSE_openLazy() {
    if (!INPUT_isMouseEnabled()) return;
    MouseDevice& m = mouse();
    m.frameMode = 2;
    m.exclusive = INPUT_getMouseExclusiveSetting();
    if (m.input || m.opener) return;
    m.opener = MSG_addHandler("SYSMSG_FRAMESYNC", MOUSE_open, MSG_HANDLER_NO_ARGS);
}

uint32_t MOUSE_open(MSG_MESSAGE*, const MSG_ARGS&, void*) {
    HWND window = WINDOW_getHandle();
    MouseDevice& m = mouse();
    if (!window || m.input) return 0;
    if (!MOUSE_createInterface()) return 0;
    IDirectInputDevice8A* first = nullptr;
    bool ok = SUCCEEDED(m.input->CreateDevice(GUID_SysMouse, &first, nullptr));
    if (ok) {
        ok = SUCCEEDED(first->QueryInterface(IID_IDirectInputDevice8A, reinterpret_cast<void**>(&m.device)));
        first->Release();
    }
    auto dword = [](DWORD value) {
        DIPROPDWORD p{};
        p.diph = DIPROPHEADER{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE};
        p.dwData = value;
        return p;
    };
    const DIPROPDWORD axisMode = dword(DIPROPAXISMODE_ABS);
    const DIPROPDWORD bufferSize = dword(MOUSE_BUFFER_RECORDS);
    DIDEVICEINSTANCEA info{};
    info.dwSize = sizeof(info);
    const DWORD level =
        m.exclusive > 0 ? (DISCL_EXCLUSIVE | DISCL_FOREGROUND) : (DISCL_NONEXCLUSIVE | DISCL_FOREGROUND);
    ok = ok && (m.device->Unacquire(), SUCCEEDED(m.device->SetProperty(DIPROP_AXISMODE, &axisMode.diph))) &&
         SUCCEEDED(m.device->SetProperty(DIPROP_BUFFERSIZE, &bufferSize.diph)) &&
         (m.device->Unacquire(), SUCCEEDED(m.device->SetDataFormat(&c_dfDIMouse))) &&
         (m.device->Unacquire(), SUCCEEDED(m.device->SetCooperativeLevel(window, level))) &&
         SUCCEEDED(m.device->GetDeviceInfo(&info));
    if (!ok) {
        // Tried again next frame, from scratch.
        release(m);
        return 0;
    }
    m.takeCursor = 1;
    if (m.opener) {
        MSG_removeHandlerRef(m.opener);
        m.opener = nullptr;
    }
    return 0;
}

int MOUSE_createInterface() {
    MouseDevice& m = mouse();
    if (m.input) return 1;
    return SUCCEEDED(DirectInput8Create(WINDOW_getInstance(), DIRECTINPUT_VERSION, IID_IDirectInput8A,
                                        reinterpret_cast<void**>(&m.input), nullptr));
}

void MOUSE_close() {
    if (!INPUT_isMouseEnabled()) return;
    release(mouse());
}

void MOUSE_shutdown() {
    MouseDevice& m = mouse();
    release(m);
    if (m.opener) MSG_removeHandlerRef(m.opener);
    m = MouseDevice{};
}

int MOUSE_acquire() {
    MouseDevice& m = mouse();
    if (!m.device) return 0;
    m.lastResult = m.device->Acquire();
    return m.lastResult == DIERR_NOTINITIALIZED || m.lastResult == DIERR_INVALIDPARAM ||
                   m.lastResult == DIERR_OTHERAPPHASPRIO
               ? 0
               : 1;
}

int MOUSE_read() {
    MouseDevice& m = mouse();
    m.count = 0;
    if (!m.device) return 0;
    HRESULT result = m.device->Poll();
    if (INPUT_isLostOrNotAcquired(result)) MOUSE_acquireRead();
    result = readBuffer();
    if (INPUT_isLostOrNotAcquired(result)) result = MOUSE_acquireRead();
    m.lastResult = result;
    return SUCCEEDED(result) ? 1 : 0;
}

int MOUSE_isButtonDown(int button) {
    if (!INPUT_isMouseEnabled() || button < 0 || button > 3) return 0;
    return mouse().buttons[button] ? 1 : 0;
}

int MOUSE_findButtonPress(int* button) {
    if (!MOUSE_read()) return 0;
    const MouseDevice& m = mouse();
    for (DWORD i = 0; i < m.count; ++i) {
        const DWORD offset = m.buffer[i].dwOfs;
        if (offset >= DIMOFS_BUTTON0 && offset <= DIMOFS_BUTTON2 && (m.buffer[i].dwData & 0x80)) {
            if (button) *button = static_cast<int>(offset - DIMOFS_BUTTON0);
            return 1;
        }
    }
    return 0;
}

void MOUSE_getFrameSums(int32_t* dx, int32_t* dy, int32_t* wheel) {
    if (dx) *dx = mouse().sumDx;
    if (dy) *dy = mouse().sumDy;
    if (wheel) *wheel = mouse().sumWheel;
}

namespace {

// A pointer the host placed (a desktop pointer over a window) is where the user points: the
// position takes it, not only the relative motion summed since the device opened.
void followSystemCursor(MouseDevice& m, const RECT& client) {
    POINT system;
    if (!GetCursorPos(&system)) return;
    ScreenToClient(WINDOW_getHandle(), &system);
    const bool moved = m.systemSeen && (system.x != m.system.x || system.y != m.system.y);
    m.system = system;
    m.systemSeen = true;
    if (!moved) return;
    m.cursorX = std::clamp<int32_t>(system.x, client.left, client.right);
    m.cursorY = std::clamp<int32_t>(system.y, client.top, client.bottom);
    INPUT_state().mouseX = m.cursorX;
    INPUT_state().mouseY = m.cursorY;
}

}  // namespace

void MOUSE_poll() {
    if (!INPUT_isMouseEnabled()) return;
    MouseDevice& m = mouse();
    if (m.frameMode == 2) MOUSE_setDelta(0, 0);
    if (!MOUSE_read()) return;
    RECT client{0, 0, 0, 0};
    GetClientRect(WINDOW_getHandle(), &client);
    POINT cursor;
    if (m.takeCursor && GetCursorPos(&cursor)) {
        // The cursor is kept in client coordinates, like the rectangle it stays in.
        ScreenToClient(WINDOW_getHandle(), &cursor);
        m.cursorX = cursor.x;
        m.cursorY = cursor.y;
        m.system = cursor;
        m.systemSeen = true;
        m.takeCursor = 0;
        return;
    }
    INPUT_MOUSE_EVENT record{};
    record.x = m.cursorX;
    record.y = m.cursorY;
    sendLateReleases(&record);
    m.previousWheel = m.wheelTotal;
    std::copy(std::begin(m.buttons), std::end(m.buttons), std::begin(m.startButtons));
    m.previousX = m.cursorX;
    m.previousY = m.cursorY;
    m.sumDx = m.sumDy = m.sumWheel = 0;
    for (DWORD i = 0; i < m.count; ++i) {
        const DIDEVICEOBJECTDATA& data = m.buffer[i];
        const LONG value = static_cast<LONG>(data.dwData);
        record.dx = record.dy = record.wheel = 0;
        switch (data.dwOfs) {
            case DIMOFS_BUTTON0: buttonRecord(0, data.dwData, &record, INPUT_LEFT_DOWN, true); break;
            case DIMOFS_BUTTON1: buttonRecord(1, data.dwData, &record, INPUT_RIGHT_DOWN, true); break;
            case DIMOFS_BUTTON2: buttonRecord(2, data.dwData, &record, INPUT_MIDDLE_DOWN, false); break;
            case DIMOFS_BUTTON3: buttonRecord(3, data.dwData, &record, -1, false); break;
            case DIMOFS_X:
            case DIMOFS_Y: {
                const bool x = data.dwOfs == DIMOFS_X;
                if (x) {
                    m.sumDx = PLATFORM_addSaturated(m.sumDx, value);
                    m.cursorX = std::clamp<int32_t>(PLATFORM_addSaturated(m.cursorX, value), client.left, client.right);
                } else {
                    m.sumDy = PLATFORM_addSaturated(m.sumDy, value);
                    m.cursorY = std::clamp<int32_t>(PLATFORM_addSaturated(m.cursorY, value), client.top, client.bottom);
                }
                INPUT_state().mouseX = m.cursorX;
                INPUT_state().mouseY = m.cursorY;
                MOUSE_setDelta(x ? value : 0, x ? 0 : value);
                record.x = m.cursorX;
                record.y = m.cursorY;
                record.dx = x ? value : 0;
                record.dy = x ? 0 : value;
                sendMouse(&record, INPUT_MOTION);
                break;
            }
            case DIMOFS_Z:
                m.sumWheel = PLATFORM_addSaturated(m.sumWheel, value);
                m.wheelTotal = PLATFORM_addSaturated(m.wheelTotal, value);
                record.wheel = value;
                record.x = m.cursorX;
                record.y = m.cursorY;
                MOUSE_setDelta(0, 0);
                sendMouse(&record, INPUT_MOTION);
                break;
            default: break;
        }
    }
    followSystemCursor(m, client);
}
