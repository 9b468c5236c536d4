// The program's window: class, creation, window procedure, pump and hooks.
#include "base/input/window.h"

#include <cstring>

#include "base/input/events.h"
#include "base/input/keyboard_device.h"
#include "base/input/manager.h"
#include "base/input/mouse.h"
#include "base/input/pad.h"
#include "base/system/app_info.h"
#include "base/system/clock.h"
#include "base/system/debug.h"
#include "base/system/renderer.h"
#include "base/system/settings.h"
#include "platform/backend.h"
#include "platform/kernel/module.h"
#include "platform/window/cursor.h"
#include "platform/window/message_queue.h"
#include "platform/window/window.h"

namespace {

// Creates the program's window and turns its Windows messages into the program's own input and
// system messages. WINDOW_ensure registers the class and creates the window; WINDOW_pumpMessages
// then empties the queue, and each dispatched message passes the hooks and the switch in
// WINDOW_procedure. The window handle, focus state, last mouse position and exit code are shared
// through the SYS_APPINFO record. Keyboard messages and most mouse messages are ignored while the
// input mode assigns that device to direct reading, so one action is not reported twice.
struct WindowModule {
    WNDCLASSEXA windowClass;
    const char* iconName;
    bool cursorHidden;
};

WindowModule g_window;

SYS_APPINFO& appInfo() {
    return *SYS_getAppInfo();
}

int32_t keyFlag(WPARAM wParam, WPARAM bit) {
    return (wParam & bit) ? 1 : 0;
}

// A mouse event from a button or move message: modifier keys and the point in lParam.
INPUT_MOUSE_EVENT mouseEvent(WPARAM wParam, LPARAM lParam) {
    INPUT_MOUSE_EVENT e{};
    e.shift = keyFlag(wParam, MK_SHIFT);
    e.control = keyFlag(wParam, MK_CONTROL);
    // The macro keeps the sign, which matters for points left of or above the client area: a low
    // word of 0xFFFF is -1, not 65535.
    e.x = GET_X_LPARAM(lParam);
    e.y = GET_Y_LPARAM(lParam);
    return e;
}

// Motion against the last position; 1 when there was one to compare with.
// The last position becomes (x, y) either way.
int trackMotion(INPUT_MOUSE_EVENT* e) {
    // The first event only sets the reference point and leaves dx and dy untouched. After that,
    // going from (100, 50) to (104, 47) gives dx 4 and dy -3.
    const int had = appInfo().mouseValid;
    if (had) {
        e->dx = e->x - appInfo().mouseX;
        e->dy = e->y - appInfo().mouseY;
    }
    appInfo().mouseValid = 1;
    appInfo().mouseX = e->x;
    appInfo().mouseY = e->y;
    return had;
}

bool keyboardThroughDevice() {
    return (INPUT_getMode() & INPUT_MODE_KEYBOARD) != 0;
}
bool mouseThroughDevice() {
    return (INPUT_getMode() & INPUT_MODE_MOUSE) != 0;
}
bool fullScreen() {
    return (SYS_getVideoModeRecord()->modeFlags & SYS_VIDEO_FULL_SCREEN) != 0;
}
int requestedWidth() {
    return SYS_getVideoModeRecord()->requestedWidth;
}
int requestedHeight() {
    return SYS_getVideoModeRecord()->requestedHeight;
}

void buttonDown(WPARAM wParam, int code) {
    if (mouseThroughDevice()) return;
    INPUT_MOUSE_EVENT e{};
    e.shift = keyFlag(wParam, MK_SHIFT);
    e.control = keyFlag(wParam, MK_CONTROL);
    MOUSE_send(&e, code);  // at the input manager's cursor position
}

void buttonUp(int code, bool always) {
    // The middle button passes always, because its down message is sent in every input mode and
    // needs its matching release.
    if (!always && mouseThroughDevice()) return;
    ReleaseCapture();
    MSG_send("MOUSE_INPUT", code, nullptr);
}

}  // namespace

HINSTANCE WINDOW_getInstance() {
    // Falls back to the handle of the running executable when none was stored.
    return appInfo().instance ? appInfo().instance : GetModuleHandleA(nullptr);
}
HWND WINDOW_getHandle() {
    return appInfo().window;
}
void WINDOW_setIconName(const char* name) {
    // Only the pointer is kept, and WINDOW_registerClass reads it, so set the name before
    // registering and keep the string alive until then.
    g_window.iconName = name;
}
const WNDCLASSEXA* WINDOW_getClassDescription() {
    return &g_window.windowClass;
}

ATOM WINDOW_registerClass(HINSTANCE instance) {
    WNDCLASSEXA& c = g_window.windowClass;
    c = WNDCLASSEXA{};
    c.cbSize = sizeof(WNDCLASSEXA);
    // Repaints the whole window whenever its width or height changes.
    c.style = CS_HREDRAW | CS_VREDRAW;
    c.lpfnWndProc = WINDOW_procedure;
    c.cbClsExtra = 0;
    c.cbWndExtra = 4;
    c.hInstance = instance;
    c.hIcon = g_window.iconName ? LoadIconA(instance, g_window.iconName) : nullptr;
    c.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    c.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    c.lpszMenuName = nullptr;
    c.lpszClassName = WINDOW_CLASS_NAME;
    c.hIconSm = nullptr;
    return RegisterClassExA(&c);
}

HWND WINDOW_create(HINSTANCE instance) {
    // This is the client area wanted; the frame is added further down.
    RECT r{0, 0, requestedWidth(), requestedHeight()};
    if (!fullScreen()) {
        RECT work;
        SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
        // The work area already leaves out the taskbar; taking off the caption as well leaves room
        // for the title bar. With a bottom of 1040 and a caption of 23, a client height of 1080 is
        // cut to 1017.
        work.bottom -= GetSystemMetrics(SM_CYCAPTION);
        bool cut = false;
        if (r.right > work.right) {
            r.right = work.right;
            cut = true;
        }
        if (r.bottom > work.bottom) {
            r.bottom = work.bottom;
            cut = true;
        }
        if (cut) {
            // The settings asked for more than the desktop holds: say so, as a player who asked
            // for 7680 x 4320 would otherwise take the smaller window for a fault.
            DEBUG_printf("WINDOW > width=%d height=%d does not fit the desktop's %ld x %ld: the window is %ld x %ld\n",
                         requestedWidth(), requestedHeight(), static_cast<long>(work.right),
                         static_cast<long>(work.bottom), static_cast<long>(r.right), static_cast<long>(r.bottom));
            // The reduced size is written back, so the stored video mode agrees with the window
            // that is really created.
            SYS_VIDEOMODE_VALUES mode = SYS_getVideoMode();
            mode.width = r.right;
            mode.height = r.bottom;
            SYS_setVideoMode(&mode);
        }
    }
    // Grows the rectangle outwards by the frame, so left and top turn negative and the size must
    // be taken as a difference: with 8-pixel borders, 0..1280 becomes -8..1288, a width of 1296.
    AdjustWindowRect(&r, WINDOW_STYLE, FALSE);
    const int width = r.right - r.left;
    const int height = r.bottom - r.top;
    // Half of the space left over on the primary screen goes to each side, which centres the
    // window.
    return CreateWindowExA(0, WINDOW_CLASS_NAME, WINDOW_TITLE, WINDOW_STYLE,
                           (GetSystemMetrics(SM_CXSCREEN) - width) / 2, (GetSystemMetrics(SM_CYSCREEN) - height) / 2,
                           width, height, nullptr, nullptr, instance, nullptr);
}

int WINDOW_ensure() {
    // Makes repeated calls harmless: an existing window is kept and the class is not registered
    // again.
    if (appInfo().window) return 1;
    const HINSTANCE instance = WINDOW_getInstance();
    WINDOW_registerClass(instance);
    // The handle is stored only after creation returns, so messages sent during creation,
    // WM_CREATE among them, reach the procedure while appInfo().window is still null.
    appInfo().window = WINDOW_create(instance);
    return appInfo().window ? 1 : 0;
}

LRESULT WINDOW_procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Hooks see every message first, but their results are ignored and they cannot stop the
    // handling below.
    for (uint32_t i = 0; i < appInfo().hookCount; ++i) appInfo().hooks[i](window, message, wParam, lParam);

    switch (message) {
        case WM_CREATE: DragAcceptFiles(window, FALSE); return 0;
        case WM_DESTROY:
            ClipCursor(nullptr);
            // Puts WM_QUIT in the queue, which is what ends the loop in WINDOW_pumpMessages.
            PostQuitMessage(0);
            return 0;
        case WM_SIZE:
            // A minimised or covered window has no useful size, and before the program runs nobody
            // needs to be told.
            if (wParam != SIZE_MINIMIZED && wParam != SIZE_MAXHIDE && appInfo().running) {
                // The low word is the client width and the high word the height: 0x02D00500 is
                // 1280 x 720.
                SYS_VIDEO_RESIZE size{
                    {0, 0}, LOWORD(static_cast<uintptr_t>(lParam)), HIWORD(static_cast<uintptr_t>(lParam))};
                MSG_send("SYSMSG_VIDEO_RESIZE", &size);
            }
            return 0;
        case WM_ACTIVATE:
            // The low word says how; the high word only whether the window is minimised.
            if (LOWORD(wParam) == WA_INACTIVE) {
                // Frees the cursor so that it is not kept confined while another program has the
                // focus.
                ClipCursor(nullptr);
                // No key up or button up reaches a window without the focus: what is held now
                // is let go, as the user's hands will have let it go by the time it returns.
                KEYBOARD_releaseAll();
                MOUSE_releaseButtons();
                // Cleared only after the keys and buttons are let go, and before the deactivation
                // message, so its receivers find the window already inactive.
                appInfo().active = 0;
                MSG_send("SYSMSG_WIN_ACTIVATE", 0);
            } else {
                appInfo().active = 1;
                MSG_send("SYSMSG_WIN_ACTIVATE", 1);
            }
            return 0;
        case WM_SETFOCUS:
            // Back to where the mouse last was (client y raised by the caption, as the cursor is placed).
            if (fullScreen()) MOUSE_setPosition(appInfo().mouseX, appInfo().mouseY);
            return 0;
        case WM_CLOSE:
            // The game leaves its loops and shuts down in order; nothing is freed under it here.
            SYS_setQuit(1);
            // Returning without DefWindowProcA is what keeps the window alive, since the default
            // handling would destroy it.
            return 0;
        case WM_GETMINMAXINFO: {
            RECT r{0, 0, requestedWidth(), requestedHeight()};
            // The limits are for the outer window, so the frame is added to the requested client
            // size.
            AdjustWindowRect(&r, WINDOW_MAXIMIZED_STYLE, FALSE);
            auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
            const POINT size{r.right - r.left, r.bottom - r.top};
            info->ptMaxSize = size;
            info->ptMaxTrackSize = size;
            // With the minimum equal to the maximum, the full-screen window cannot be resized at
            // all.
            if (fullScreen()) info->ptMinTrackSize = size;
            return 0;
        }
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_CHAR:
        case WM_SYSKEYDOWN:
        case WM_SYSKEYUP:
            // System keys end here as well, so the default handling never turns Alt+F4 or the Alt
            // key into a window command.
            if (!keyboardThroughDevice()) KEYBOARD_handleWindowMessage(message, wParam, lParam);
            return 0;
        // Swallowed so that the default handling does not act on it, for example by moving or
        // minimising the window or starting the screen saver.
        case WM_SYSCOMMAND: return 0;
        case WM_DEVICECHANGE:
            // Only leaves a request; PAD_pollAll deals with it before it next reads the pads.
            if (wParam == DBT_DEVNODES_CHANGED) PAD_requestRescan();
            return TRUE;
        case WM_MOUSEMOVE: {
            // Inactivity silences only the main window; another window that uses this procedure
            // still reports motion.
            if (mouseThroughDevice() || (!appInfo().active && window == appInfo().window)) return 0;
            INPUT_MOUSE_EVENT e = mouseEvent(wParam, lParam);
            // The first move after the position became invalid is not sent, as it has no motion to
            // report.
            if (trackMotion(&e)) MOUSE_send(&e, INPUT_MOTION);
            return 0;
        }
        case WM_LBUTTONDOWN: buttonDown(wParam, INPUT_LEFT_DOWN); return 0;
        case WM_LBUTTONUP: buttonUp(INPUT_LEFT_UP, false); return 0;
        case WM_RBUTTONDOWN: buttonDown(wParam, INPUT_RIGHT_DOWN); return 0;
        case WM_RBUTTONUP: buttonUp(INPUT_RIGHT_UP, false); return 0;
        case WM_MBUTTONDOWN: {
            INPUT_MOUSE_EVENT e = mouseEvent(wParam, lParam);
            // Sent with its own point and without a look at the input mode, unlike the left and
            // right buttons.
            MSG_send("MOUSE_INPUT", INPUT_MIDDLE_DOWN, &e);
            return 0;
        }
        case WM_MBUTTONUP: buttonUp(INPUT_MIDDLE_UP, true); return 0;
        case WM_MOUSEWHEEL: {
            if (!appInfo().active) return 0;
            // The wheel's point is on the screen; motion is measured in client coordinates.
            POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            // Without this the wheel would store a screen point as the last position, and the next
            // move would show a false jump.
            ScreenToClient(window, &p);
            INPUT_MOUSE_EVENT e{};
            e.x = p.x;
            e.y = p.y;
            // Signed, in multiples or fractions of 120, positive when the wheel turns away from
            // the user.
            e.wheel = GET_WHEEL_DELTA_WPARAM(wParam);
            if (trackMotion(&e)) MSG_send("MOUSE_INPUT", INPUT_WHEEL, &e);
            return 0;
        }
        default: break;
    }
    const SYS_WINDOW_MESSAGE_IDS* ids = SYS_getWindowMessageIds();
    // An id of 0 stands for no message, so the zero test keeps WM_NULL from matching one that is
    // unset. A match is answered with its own number.
    if (message != 0 && (message == ids->getAppInfo || message == ids->connect || message == ids->disconnect)) {
        return static_cast<LRESULT>(message);
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

uint32_t WINDOW_pumpMessages(MSG_MESSAGE*, const MSG_ARGS&, void*) {
    PLATFORM_beginFrame();
    constexpr UINT kinds =
        QS_KEY | QS_MOUSEMOVE | QS_MOUSEBUTTON | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_SENDMESSAGE | QS_HOTKEY;
    // The high word tells which kinds are in the queue now; the low word would show only those
    // that arrived since the last check.
    while (HIWORD(GetQueueStatus(kinds))) {
        MSG m;
        // Messages sent from other threads are handled inside PeekMessageA, which can then return
        // nothing; the loop simply asks the queue again.
        if (!PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) continue;
        // The last message taken is kept; WM_QUIT's wParam is the exit code.
        appInfo().lastMessage = SYS_WINDOW_MESSAGE{m.hwnd, m.message, m.wParam, m.lParam, m.time, m.pt.x, m.pt.y};
        if (m.message == WM_QUIT) {
            appInfo().exitCode = static_cast<int>(m.wParam);
            // Whatever is still queued behind WM_QUIT is left there.
            break;
        }
        // Produces the WM_CHAR messages from key presses, so it must come before the dispatch.
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
    return 0;
}

// --- Helpers ------------------------------------------------------------------------------------

void WINDOW_setCursorPosition(int x, int y) {
    // Lowers the point by the caption height: with a caption of 23, y 100 is placed at 123.
    SetCursorPos(x, y + GetSystemMetrics(SM_CYCAPTION));
}

void WINDOW_hideCursor() {
    // ShowCursor keeps a counter, so a second hide would need a second show. The flag holds it to
    // one step each way.
    if (g_window.cursorHidden) return;
    ShowCursor(FALSE);
    g_window.cursorHidden = true;
}

void WINDOW_restoreCursor() {
    if (!g_window.cursorHidden) return;
    ShowCursor(TRUE);
    g_window.cursorHidden = false;
}

int WINDOW_queryVideoMode() {
    SYS_VIDEOMODE_VALUES mode = SYS_getVideoMode();
    const int answer = SYS_callRenderer(SYS_RENDERER_VIDEO_MODE, &mode);
    // The renderer gets the address of a copy; the stored mode is replaced only if it answers with
    // something other than 0.
    if (answer != 0) SYS_setVideoMode(&mode);
    return answer;
}

void WINDOW_setVideoModeSize(int width, int height) {
    SYS_setVideoModeSize(width, height);
}

void WINDOW_setVideoModeValues(uintptr_t lead0, uintptr_t lead1, int width, int height, int format,
                               uint32_t modeFlags) {
    const SYS_VIDEOMODE_VALUES mode{{lead0, lead1}, width, height, format, modeFlags};
    SYS_setVideoMode(&mode);
}

int WINDOW_checkSingleInstance() {
    // An unnamed mapping is never shared, so no other instance can be seen through it.
    return 1;
}

void WINDOW_saveStickyKeys() {
    STICKYKEYS keys{sizeof(STICKYKEYS), 0};
    // If the query fails, neither the stored values nor the system setting is touched.
    if (!SystemParametersInfoA(SPI_GETSTICKYKEYS, sizeof(STICKYKEYS), &keys, 0)) return;
    // Keeps bit 6 and bits 9 to 15 and clears the rest, including bit 0, which turns Sticky Keys
    // on, and bit 2, which enables its hotkey.
    keys.dwFlags &= 0xFE40;
    appInfo().stickyKeys = SYS_STICKY_KEYS{keys.cbSize, keys.dwFlags};
    // The last argument of 0 applies the change without writing it to the user's profile.
    SystemParametersInfoA(SPI_SETSTICKYKEYS, sizeof(STICKYKEYS), &keys, 0);
}

int WINDOW_isScreenSaverActive() {
    // Stays FALSE if the query fails. The answer says whether the screen saver is enabled in the
    // settings, not whether it is running.
    BOOL active = FALSE;
    SystemParametersInfoA(SPI_GETSCREENSAVEACTIVE, 0, &active, 0);
    return active;
}
