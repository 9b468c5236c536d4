// The windowed back end over SDL2: one SDL window per window record, the
// keyboard by scan code, the mouse (relative mode while a mouse device holds it
// exclusively), game controllers with hot-plug and rumble, frames shown through
// an SDL renderer, and message boxes.
//
// Game controllers use SDL's common controller layout, reported as a gamepad
// with these DirectInput buttons: 0 Y, 1 B, 2 A, 3 X, 4 left trigger, 5 right
// trigger (down past a quarter of its travel), 6 left shoulder, 7 right
// shoulder, 8 Back, 9 Start, 10 left stick, 11 right stick, 12-15 the d-pad up,
// right, down, left. Axes: X, Y the left stick, Z, Rz the right stick, the
// sliders the triggers; the hat stays centred.
#include "platform/window/backend_ops.h"

#ifdef VANTREL_HAVE_SDL2

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/backend.h"
#include "platform/dinput/dinput_keys.h"
#include "platform/kernel/quiet_thread.h"
#include "platform/window/window.h"
#include "platform/window/window_host.h"

#if __has_include("platform/kernel/message_box.h")
#include "platform/kernel/message_box.h"
#define VANTREL_SDL_MESSAGE_BOX 1
#endif

namespace {

struct SdlWindow {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int textureWidth = 0;
    int textureHeight = 0;
    bool fullScreen = false;
    // When the window was first shown, and whether a picture has reached it since: how long a
    // player looks at a black window at start is said once, in the run's log.
    Uint64 shownAt = 0;
    bool pictured = false;
    // Whether the full-screen window was seen to cover its display since it last moved or
    // changed size, and whether it was said that it did not (said once).
    bool coverChecked = false;
    bool coverSaid = false;
};

struct SdlPad {
    SDL_GameController* controller;
    SDL_JoystickID id;
    int slot;
};

struct RumbleRefresh {
    float strength = 0.0f;
    bool endless = false;
    Uint32 refreshAt = 0;
};

struct SdlState {
    bool padsStarted = false;
    std::vector<SdlPad> pads;
    RumbleRefresh rumble[PLATFORM_MAX_PADS];
};

SdlState& sdl() {
    static SdlState s;
    return s;
}

constexpr Uint32 kRumbleSpanMs = 10000;
constexpr Sint16 kTriggerPressed = 8192;

int keyIndexOf(SDL_Scancode code) {
    switch (code) {
        case SDL_SCANCODE_A: return DIK_A;
        case SDL_SCANCODE_B: return DIK_B;
        case SDL_SCANCODE_C: return DIK_C;
        case SDL_SCANCODE_D: return DIK_D;
        case SDL_SCANCODE_E: return DIK_E;
        case SDL_SCANCODE_F: return DIK_F;
        case SDL_SCANCODE_G: return DIK_G;
        case SDL_SCANCODE_H: return DIK_H;
        case SDL_SCANCODE_I: return DIK_I;
        case SDL_SCANCODE_J: return DIK_J;
        case SDL_SCANCODE_K: return DIK_K;
        case SDL_SCANCODE_L: return DIK_L;
        case SDL_SCANCODE_M: return DIK_M;
        case SDL_SCANCODE_N: return DIK_N;
        case SDL_SCANCODE_O: return DIK_O;
        case SDL_SCANCODE_P: return DIK_P;
        case SDL_SCANCODE_Q: return DIK_Q;
        case SDL_SCANCODE_R: return DIK_R;
        case SDL_SCANCODE_S: return DIK_S;
        case SDL_SCANCODE_T: return DIK_T;
        case SDL_SCANCODE_U: return DIK_U;
        case SDL_SCANCODE_V: return DIK_V;
        case SDL_SCANCODE_W: return DIK_W;
        case SDL_SCANCODE_X: return DIK_X;
        case SDL_SCANCODE_Y: return DIK_Y;
        case SDL_SCANCODE_Z: return DIK_Z;
        case SDL_SCANCODE_1: return DIK_1;
        case SDL_SCANCODE_2: return DIK_2;
        case SDL_SCANCODE_3: return DIK_3;
        case SDL_SCANCODE_4: return DIK_4;
        case SDL_SCANCODE_5: return DIK_5;
        case SDL_SCANCODE_6: return DIK_6;
        case SDL_SCANCODE_7: return DIK_7;
        case SDL_SCANCODE_8: return DIK_8;
        case SDL_SCANCODE_9: return DIK_9;
        case SDL_SCANCODE_0: return DIK_0;
        case SDL_SCANCODE_RETURN: return DIK_RETURN;
        case SDL_SCANCODE_ESCAPE: return DIK_ESCAPE;
        case SDL_SCANCODE_BACKSPACE: return DIK_BACK;
        case SDL_SCANCODE_TAB: return DIK_TAB;
        case SDL_SCANCODE_SPACE: return DIK_SPACE;
        case SDL_SCANCODE_MINUS: return DIK_MINUS;
        case SDL_SCANCODE_EQUALS: return DIK_EQUALS;
        case SDL_SCANCODE_LEFTBRACKET: return DIK_LBRACKET;
        case SDL_SCANCODE_RIGHTBRACKET: return DIK_RBRACKET;
        // Both name the key beside Enter (the United Kingdom "#" key).
        case SDL_SCANCODE_BACKSLASH: return DIK_BACKSLASH;
        case SDL_SCANCODE_NONUSHASH: return DIK_BACKSLASH;
        case SDL_SCANCODE_SEMICOLON: return DIK_SEMICOLON;
        case SDL_SCANCODE_APOSTROPHE: return DIK_APOSTROPHE;
        case SDL_SCANCODE_GRAVE: return DIK_GRAVE;
        case SDL_SCANCODE_COMMA: return DIK_COMMA;
        case SDL_SCANCODE_PERIOD: return DIK_PERIOD;
        case SDL_SCANCODE_SLASH: return DIK_SLASH;
        case SDL_SCANCODE_CAPSLOCK: return DIK_CAPITAL;
        case SDL_SCANCODE_F1: return DIK_F1;
        case SDL_SCANCODE_F2: return DIK_F2;
        case SDL_SCANCODE_F3: return DIK_F3;
        case SDL_SCANCODE_F4: return DIK_F4;
        case SDL_SCANCODE_F5: return DIK_F5;
        case SDL_SCANCODE_F6: return DIK_F6;
        case SDL_SCANCODE_F7: return DIK_F7;
        case SDL_SCANCODE_F8: return DIK_F8;
        case SDL_SCANCODE_F9: return DIK_F9;
        case SDL_SCANCODE_F10: return DIK_F10;
        case SDL_SCANCODE_F11: return DIK_F11;
        case SDL_SCANCODE_F12: return DIK_F12;
        case SDL_SCANCODE_PRINTSCREEN: return DIK_SYSRQ;
        case SDL_SCANCODE_SCROLLLOCK: return DIK_SCROLL;
        case SDL_SCANCODE_PAUSE: return DIK_PAUSE;
        case SDL_SCANCODE_INSERT: return DIK_INSERT;
        case SDL_SCANCODE_HOME: return DIK_HOME;
        case SDL_SCANCODE_PAGEUP: return DIK_PRIOR;
        case SDL_SCANCODE_DELETE: return DIK_DELETE;
        case SDL_SCANCODE_END: return DIK_END;
        case SDL_SCANCODE_PAGEDOWN: return DIK_NEXT;
        case SDL_SCANCODE_RIGHT: return DIK_RIGHT;
        case SDL_SCANCODE_LEFT: return DIK_LEFT;
        case SDL_SCANCODE_DOWN: return DIK_DOWN;
        case SDL_SCANCODE_UP: return DIK_UP;
        case SDL_SCANCODE_NUMLOCKCLEAR: return DIK_NUMLOCK;
        case SDL_SCANCODE_KP_DIVIDE: return DIK_DIVIDE;
        case SDL_SCANCODE_KP_MULTIPLY: return DIK_MULTIPLY;
        case SDL_SCANCODE_KP_MINUS: return DIK_SUBTRACT;
        case SDL_SCANCODE_KP_PLUS: return DIK_ADD;
        case SDL_SCANCODE_KP_ENTER: return DIK_NUMPADENTER;
        case SDL_SCANCODE_KP_1: return DIK_NUMPAD1;
        case SDL_SCANCODE_KP_2: return DIK_NUMPAD2;
        case SDL_SCANCODE_KP_3: return DIK_NUMPAD3;
        case SDL_SCANCODE_KP_4: return DIK_NUMPAD4;
        case SDL_SCANCODE_KP_5: return DIK_NUMPAD5;
        case SDL_SCANCODE_KP_6: return DIK_NUMPAD6;
        case SDL_SCANCODE_KP_7: return DIK_NUMPAD7;
        case SDL_SCANCODE_KP_8: return DIK_NUMPAD8;
        case SDL_SCANCODE_KP_9: return DIK_NUMPAD9;
        case SDL_SCANCODE_KP_0: return DIK_NUMPAD0;
        case SDL_SCANCODE_KP_PERIOD: return DIK_DECIMAL;
        case SDL_SCANCODE_NONUSBACKSLASH: return DIK_OEM_102;
        case SDL_SCANCODE_APPLICATION: return DIK_APPS;
        case SDL_SCANCODE_LCTRL: return DIK_LCONTROL;
        case SDL_SCANCODE_LSHIFT: return DIK_LSHIFT;
        case SDL_SCANCODE_LALT: return DIK_LMENU;
        case SDL_SCANCODE_LGUI: return DIK_LWIN;
        case SDL_SCANCODE_RCTRL: return DIK_RCONTROL;
        case SDL_SCANCODE_RSHIFT: return DIK_RSHIFT;
        case SDL_SCANCODE_RALT: return DIK_RMENU;
        case SDL_SCANCODE_RGUI: return DIK_RWIN;
        default: return 0;
    }
}

int padButtonOf(Uint8 button) {
    switch (button) {
        case SDL_CONTROLLER_BUTTON_Y: return 0;
        case SDL_CONTROLLER_BUTTON_B: return 1;
        case SDL_CONTROLLER_BUTTON_A: return 2;
        case SDL_CONTROLLER_BUTTON_X: return 3;
        case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: return 6;
        case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: return 7;
        case SDL_CONTROLLER_BUTTON_BACK: return 8;
        case SDL_CONTROLLER_BUTTON_START: return 9;
        case SDL_CONTROLLER_BUTTON_LEFTSTICK: return 10;
        case SDL_CONTROLLER_BUTTON_RIGHTSTICK: return 11;
        case SDL_CONTROLLER_BUTTON_DPAD_UP: return 12;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return 13;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return 14;
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return 15;
        default: return -1;
    }
}

SdlWindow* nativeOf(HWND__* w) {
    return static_cast<SdlWindow*>(w->native);
}

HWND windowOfId(Uint32 id) {
    SDL_Window* window = SDL_GetWindowFromID(id);
    return window ? static_cast<HWND>(SDL_GetWindowData(window, "vantrel")) : nullptr;
}

SdlPad* padOfId(SDL_JoystickID id) {
    for (SdlPad& p : sdl().pads) {
        if (p.id == id) return &p;
    }
    return nullptr;
}

void addController(int deviceIndex) {
    SDL_GameController* controller = SDL_GameControllerOpen(deviceIndex);
    if (!controller) return;
    SDL_Joystick* joystick = SDL_GameControllerGetJoystick(controller);
    const SDL_JoystickID id = SDL_JoystickInstanceID(joystick);
    if (padOfId(id)) {
        SDL_GameControllerClose(controller);  // opened twice: SDL counts references
        return;
    }
    const char* name = SDL_GameControllerName(controller);
    PLATFORM_PadDescription d = PLATFORM_standardPadDescription(name ? name : "Game controller");
    const SDL_JoystickGUID guid = SDL_JoystickGetGUID(joystick);
    static_assert(sizeof(guid.data) == sizeof(GUID));
    std::memcpy(&d.product.Data1, guid.data, 4);
    std::memcpy(&d.product.Data2, guid.data + 4, 2);
    std::memcpy(&d.product.Data3, guid.data + 6, 2);
    std::memcpy(d.product.Data4, guid.data + 8, 8);
    d.forceFeedback = SDL_GameControllerHasRumble(controller) ? 1 : 0;
    const int slot = PLATFORM_hostPadAttach(&d);
    if (slot < 0) {
        SDL_GameControllerClose(controller);
        return;
    }
    sdl().pads.push_back(SdlPad{controller, id, slot});
}

void removeController(SDL_JoystickID id) {
    auto& pads = sdl().pads;
    for (auto it = pads.begin(); it != pads.end(); ++it) {
        if (it->id != id) continue;
        PLATFORM_hostPadDetach(it->slot);
        sdl().rumble[it->slot] = RumbleRefresh{};
        SDL_GameControllerClose(it->controller);
        pads.erase(it);
        return;
    }
}

void controllerAxis(SDL_JoystickID id, Uint8 axis, Sint16 value) {
    SdlPad* pad = padOfId(id);
    if (!pad) return;
    const LONG stick = static_cast<LONG>(value) + 32768;
    const LONG trigger = std::max<LONG>(0, value) * 2;
    switch (axis) {
        case SDL_CONTROLLER_AXIS_LEFTX: PLATFORM_hostPadAxis(pad->slot, PLATFORM_PAD_X, stick); break;
        case SDL_CONTROLLER_AXIS_LEFTY: PLATFORM_hostPadAxis(pad->slot, PLATFORM_PAD_Y, stick); break;
        case SDL_CONTROLLER_AXIS_RIGHTX: PLATFORM_hostPadAxis(pad->slot, PLATFORM_PAD_Z, stick); break;
        case SDL_CONTROLLER_AXIS_RIGHTY: PLATFORM_hostPadAxis(pad->slot, PLATFORM_PAD_RZ, stick); break;
        case SDL_CONTROLLER_AXIS_TRIGGERLEFT:
            PLATFORM_hostPadAxis(pad->slot, PLATFORM_PAD_SLIDER0, trigger);
            PLATFORM_hostPadButton(pad->slot, 4, value >= kTriggerPressed);
            break;
        case SDL_CONTROLLER_AXIS_TRIGGERRIGHT:
            PLATFORM_hostPadAxis(pad->slot, PLATFORM_PAD_SLIDER1, trigger);
            PLATFORM_hostPadButton(pad->slot, 5, value >= kTriggerPressed);
            break;
        default: break;
    }
}

int mouseButtonOf(Uint8 button) {
    switch (button) {
        case SDL_BUTTON_LEFT: return 0;
        case SDL_BUTTON_RIGHT: return 1;
        case SDL_BUTTON_MIDDLE: return 2;
        case SDL_BUTTON_X1: return 3;
        case SDL_BUTTON_X2: return 4;
        default: return -1;
    }
}

void windowEvent(const SDL_WindowEvent& e) {
    HWND window = windowOfId(e.windowID);
    if (!window) return;
    SDL_Window* sdlWindow = SDL_GetWindowFromID(e.windowID);
    // A full-screen window takes the desktop's size for its frames' sake; its record keeps the
    // device's mode, so these are no resizes or moves of the user's.
    HWND__* record = WINDOW_record(window);
    const bool fullScreen = record && record->native && nativeOf(record)->fullScreen;
    if (fullScreen && (e.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.event == SDL_WINDOWEVENT_MOVED ||
                       e.event == SDL_WINDOWEVENT_MAXIMIZED || e.event == SDL_WINDOWEVENT_RESTORED)) {
        // What the window manager granted is looked at again with the next picture.
        nativeOf(record)->coverChecked = false;
        return;
    }
    switch (e.event) {
        case SDL_WINDOWEVENT_SIZE_CHANGED: {
            const bool maximized = (SDL_GetWindowFlags(sdlWindow) & SDL_WINDOW_MAXIMIZED) != 0;
            PLATFORM_hostResize(window, e.data1, e.data2, static_cast<int>(maximized ? SIZE_MAXIMIZED : SIZE_RESTORED));
            break;
        }
        case SDL_WINDOWEVENT_MINIMIZED: PLATFORM_hostResize(window, 0, 0, static_cast<int>(SIZE_MINIMIZED)); break;
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_RESTORED: {
            int w = 0, h = 0;
            SDL_GetWindowSize(sdlWindow, &w, &h);
            PLATFORM_hostResize(
                window, w, h, static_cast<int>(e.event == SDL_WINDOWEVENT_MAXIMIZED ? SIZE_MAXIMIZED : SIZE_RESTORED));
            break;
        }
        case SDL_WINDOWEVENT_MOVED: PLATFORM_hostMove(window, e.data1, e.data2); break;
        case SDL_WINDOWEVENT_FOCUS_GAINED: PLATFORM_hostFocus(window, 1); break;
        case SDL_WINDOWEVENT_FOCUS_LOST: PLATFORM_hostFocus(window, 0); break;
        case SDL_WINDOWEVENT_CLOSE: PLATFORM_hostCloseRequest(window); break;
        default: break;
    }
}

void handle(const SDL_Event& e) {
    switch (e.type) {
        case SDL_WINDOWEVENT: windowEvent(e.window); break;
        case SDL_QUIT: {
            HWND window = WNDHOST_focusWindow();
            PLATFORM_hostCloseRequest(window ? window : WINDOW_firstWindow());
            break;
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            if (int key = keyIndexOf(e.key.keysym.scancode)) PLATFORM_hostKey(key, e.type == SDL_KEYDOWN);
            break;
        case SDL_MOUSEMOTION:
            if (SDL_GetRelativeMouseMode()) {
                PLATFORM_hostMouseMotion(e.motion.xrel, e.motion.yrel, nullptr);
            } else if (HWND window = windowOfId(e.motion.windowID)) {
                // SDL gives the point in the window's client area; the screen point is the one
                // our window record's client rectangle gives back, so that ScreenToClient finds
                // the same client point (SDL's window position counts no frame or caption).
                POINT cursor{e.motion.x, e.motion.y};
                ClientToScreen(window, &cursor);
                PLATFORM_hostMouseMotion(e.motion.xrel, e.motion.yrel, &cursor);
            }
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (int button = mouseButtonOf(e.button.button); button >= 0)
                PLATFORM_hostMouseButton(button, e.type == SDL_MOUSEBUTTONDOWN);
            break;
        case SDL_MOUSEWHEEL: {
            const int notches = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
            PLATFORM_hostMouseWheel(notches * WHEEL_DELTA);
            break;
        }
        case SDL_CONTROLLERDEVICEADDED: addController(e.cdevice.which); break;
        case SDL_CONTROLLERDEVICEREMOVED: removeController(e.cdevice.which); break;
        case SDL_CONTROLLERAXISMOTION: controllerAxis(e.caxis.which, e.caxis.axis, e.caxis.value); break;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
            if (SdlPad* pad = padOfId(e.cbutton.which)) {
                if (int button = padButtonOf(e.cbutton.button); button >= 0)
                    PLATFORM_hostPadButton(pad->slot, button, e.type == SDL_CONTROLLERBUTTONDOWN);
            }
            break;
        default: break;
    }
}

#ifdef VANTREL_SDL_MESSAGE_BOX
int showMessageBox(HWND, LPCSTR text, LPCSTR caption, UINT type) {
    struct Choice {
        int id;
        const char* label;
    };
    static const Choice ok[] = {{IDOK, "OK"}};
    static const Choice okCancel[] = {{IDOK, "OK"}, {IDCANCEL, "Cancel"}};
    static const Choice abortRetryIgnore[] = {{IDABORT, "Abort"}, {IDRETRY, "Retry"}, {IDIGNORE, "Ignore"}};
    static const Choice yesNoCancel[] = {{IDYES, "Yes"}, {IDNO, "No"}, {IDCANCEL, "Cancel"}};
    static const Choice yesNo[] = {{IDYES, "Yes"}, {IDNO, "No"}};
    static const Choice retryCancel[] = {{IDRETRY, "Retry"}, {IDCANCEL, "Cancel"}};
    const Choice* choices = ok;
    int count = 1;
    switch (type & 0xF) {
        case MB_OKCANCEL:
            choices = okCancel;
            count = 2;
            break;
        case MB_ABORTRETRYIGNORE:
            choices = abortRetryIgnore;
            count = 3;
            break;
        case MB_YESNOCANCEL:
            choices = yesNoCancel;
            count = 3;
            break;
        case MB_YESNO:
            choices = yesNo;
            count = 2;
            break;
        case MB_RETRYCANCEL:
            choices = retryCancel;
            count = 2;
            break;
        default: break;
    }
    SDL_MessageBoxButtonData buttons[3];
    for (int i = 0; i < count; ++i) buttons[i] = SDL_MessageBoxButtonData{0, choices[i].id, choices[i].label};
    Uint32 flags = SDL_MESSAGEBOX_INFORMATION;
    if ((type & 0xF0) == MB_ICONERROR)
        flags = SDL_MESSAGEBOX_ERROR;
    else if ((type & 0xF0) == MB_ICONWARNING)
        flags = SDL_MESSAGEBOX_WARNING;
    const SDL_MessageBoxData box{flags,   nullptr, caption ? caption : "Error", text ? text : "", count,
                                 buttons, nullptr};
    int chosen = -1;
    if (SDL_ShowMessageBox(&box, &chosen) != 0 || chosen < 0) {
        // No box on this display: report it as a headless box would.
        std::fprintf(stderr, "%s: %s\n", caption ? caption : "Error", text ? text : "");
        return PLATFORM_defaultMessageBoxAnswer(type);
    }
    return chosen;
}
#endif

// --- Operations ---------------------------------------------------------------------------------

// SDL's drivers that draw nowhere. SDL falls back to one of them when the display named cannot
// be opened (a server gone, or refusing connections for a moment): a window there is a window
// nobody sees, in a run that says nothing of it.
bool drawsNowhere(const char* driver) {
    for (const char* name : {"offscreen", "dummy", "evdev"}) {
        if (driver && std::strcmp(driver, name) == 0) return true;
    }
    return false;
}

int start() {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "platform: SDL2 video: %s\n", SDL_GetError());
        return 0;
    }
    // A driver the user names on purpose (SDL_VIDEODRIVER) is theirs to choose.
    const char* named = std::getenv("SDL_VIDEODRIVER");
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!(named && *named) && drawsNowhere(driver)) {
        const char* x = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        std::fprintf(stderr,
                     "platform: SDL2 video: the display cannot be opened (DISPLAY=%s WAYLAND_DISPLAY=%s); SDL "
                     "offers only its %s driver, which shows nothing\n",
                     x ? x : "", wayland ? wayland : "", driver);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return 0;
    }
    // Asked for the software renderer (SDL_RENDER_DRIVER=software, where the GL driver is broken,
    // missing or not to be trusted), SDL still draws the software renderer's window surface
    // through an accelerated renderer of its own unless told not to: the GL driver would load
    // and start its threads all the same. A setting the user made stays theirs.
    const char* renderer = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
    if (renderer != nullptr && SDL_strcasecmp(renderer, "software") == 0 &&
        SDL_GetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION) == nullptr)
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    sdl().padsStarted = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
    // Characters come from the key messages (TranslateMessage), not from SDL's text input.
    SDL_StopTextInput();
#ifdef VANTREL_SDL_MESSAGE_BOX
    PLATFORM_setMessageBoxHandler(showMessageBox);
#endif
    return 1;
}

void stop() {
#ifdef VANTREL_SDL_MESSAGE_BOX
    PLATFORM_setMessageBoxHandler(nullptr);
#endif
    for (SdlPad& p : sdl().pads) SDL_GameControllerClose(p.controller);
    sdl() = SdlState{};
    // Other parts of the program may hold other SDL subsystems (sound).
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_VIDEO);
}

void refreshRumble() {
    const Uint32 now = SDL_GetTicks();
    for (const SdlPad& p : sdl().pads) {
        RumbleRefresh& r = sdl().rumble[p.slot];
        if (!r.endless || static_cast<Sint32>(now - r.refreshAt) < 0) continue;
        const Uint16 level = static_cast<Uint16>(r.strength * 65535.0f);
        SDL_GameControllerRumble(p.controller, level, level, kRumbleSpanMs);
        r.refreshAt = now + kRumbleSpanMs / 2;
    }
}

void poll() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) handle(e);
    refreshRumble();
}

void screen(RECT* screenRect, RECT* workArea) {
    SDL_Rect bounds, usable;
    if (SDL_GetDisplayBounds(0, &bounds) != 0) bounds = SDL_Rect{0, 0, 1920, 1080};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = bounds;
    *screenRect = RECT{bounds.x, bounds.y, bounds.x + bounds.w, bounds.y + bounds.h};
    *workArea = RECT{usable.x, usable.y, usable.x + usable.w, usable.y + usable.h};
}

int openWindow(HWND__* w) {
    const RECT client = WINDOW_clientOnScreen(w);
    Uint32 flags = SDL_WINDOW_HIDDEN;
    if (w->style & WS_THICKFRAME) flags |= SDL_WINDOW_RESIZABLE;
    if (!(w->style & WS_CAPTION)) flags |= SDL_WINDOW_BORDERLESS;
    SDL_Window* window =
        SDL_CreateWindow(w->title.c_str(), client.left, client.top, std::max<int>(1, client.right - client.left),
                         std::max<int>(1, client.bottom - client.top), flags);
    if (!window) {
        std::fprintf(stderr, "platform: SDL2 window: %s\n", SDL_GetError());
        return 0;
    }
    SDL_SetWindowData(window, "vantrel", w);
    auto* native = new SdlWindow;
    native->window = window;
    w->native = native;
    return 1;
}

void closeWindow(HWND__* w) {
    SdlWindow* native = nativeOf(w);
    if (!native) return;
    if (native->texture) SDL_DestroyTexture(native->texture);
    if (native->renderer) SDL_DestroyRenderer(native->renderer);
    SDL_SetWindowData(native->window, "vantrel", nullptr);
    SDL_DestroyWindow(native->window);
    delete native;
    w->native = nullptr;
}

// The window's renderer, made on first use. An accelerated renderer makes SDL create the window
// again (as an OpenGL one) where SDL last placed it: it is made before the window is placed.
bool ensureRenderer(SdlWindow* native) {
    if (native->renderer) return true;
    native->renderer = SDL_CreateRenderer(native->window, -1, 0);
    if (!native->renderer) native->renderer = SDL_CreateRenderer(native->window, -1, SDL_RENDERER_SOFTWARE);
    return native->renderer != nullptr;
}

void showNative(SdlWindow* native) {
    if (SDL_GetWindowFlags(native->window) & SDL_WINDOW_SHOWN) return;
    SDL_ShowWindow(native->window);
    if (native->shownAt == 0) native->shownAt = SDL_GetPerformanceCounter();
}

void windowChanged(HWND__* w) {
    SdlWindow* native = nativeOf(w);
    if (!native) return;
    SDL_Window* window = native->window;
    if (std::strcmp(SDL_GetWindowTitle(window), w->title.c_str()) != 0) SDL_SetWindowTitle(window, w->title.c_str());
    if (w->state == WINDOW_HIDDEN) {
        SDL_HideWindow(window);
        return;
    }
    if (w->state == WINDOW_MINIMIZED) {
        SDL_MinimizeWindow(window);
        return;
    }
    if (w->fullScreen != native->fullScreen) {
        if (w->fullScreen) {
            // Asked first as a window over the whole display: a display without a window
            // manager never answers the full-screen request, and SDL then takes the window for
            // the display's size while it stays where it was. A window not yet shown would be
            // placed again as it is mapped.
            ensureRenderer(native);
            showNative(native);
            SDL_Rect bounds;
            if (SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(window)), &bounds) == 0) {
                SDL_SetWindowPosition(window, bounds.x, bounds.y);
                SDL_SetWindowSize(window, bounds.w, bounds.h);
            }
        } else if (native->renderer) {
            // Leaving full screen, the window goes back to its own size, showing what the screen
            // held there (a corner of the last picture, cut off) until a frame is drawn at that
            // size, and a device let go draws none: the screen is made black first.
            SDL_SetRenderDrawColor(native->renderer, 0, 0, 0, 255);
            SDL_RenderClear(native->renderer);
            SDL_RenderPresent(native->renderer);
        }
        // On the desktop's own mode: the frames are scaled (present keeps their shape), so the
        // screen's mode never changes under the player's other windows.
        if (SDL_SetWindowFullscreen(window, w->fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0)
            std::fprintf(stderr, "platform: SDL2 full screen: %s\n", SDL_GetError());
        native->fullScreen = w->fullScreen;
        native->coverChecked = false;
    }
    if (native->fullScreen) {
        showNative(native);
        return;
    }
    // The window procedure decides the size of a maximised window, so it is placed, not maximised.
    const RECT client = WINDOW_clientOnScreen(w);
    int x, y, cw, ch;
    SDL_GetWindowPosition(window, &x, &y);
    SDL_GetWindowSize(window, &cw, &ch);
    if (cw != client.right - client.left || ch != client.bottom - client.top)
        SDL_SetWindowSize(window, client.right - client.left, client.bottom - client.top);
    if (x != client.left || y != client.top) SDL_SetWindowPosition(window, client.left, client.top);
    showNative(native);
}

void setCursorPos(int x, int y) {
    SDL_WarpMouseGlobal(x, y);
}

void showCursor(int visible) {
    SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

void setMouseRelative(int on) {
    SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE);
}

void rumble(int slot, float strength, DWORD durationMs) {
    if (slot < 0 || slot >= PLATFORM_MAX_PADS) return;
    RumbleRefresh& r = sdl().rumble[slot];
    r.strength = std::clamp(strength, 0.0f, 1.0f);
    r.endless = strength > 0.0f && durationMs == INFINITE;
    r.refreshAt = SDL_GetTicks() + kRumbleSpanMs / 2;
    for (const SdlPad& p : sdl().pads) {
        if (p.slot != slot) continue;
        const Uint16 level = static_cast<Uint16>(r.strength * 65535.0f);
        const Uint32 span = r.endless ? kRumbleSpanMs : std::min<DWORD>(durationMs, kRumbleSpanMs);
        SDL_GameControllerRumble(p.controller, level, level, span);
    }
}

// The engine shows black frames of its own while it starts; the first picture is the first frame
// with anything on it (a loading line, a page).
bool allBlack(const uint32_t* pixels, int width, int height, int pitchBytes) {
    for (int y = 0; y < height; ++y) {
        const uint32_t* row = pixels + static_cast<size_t>(y) * static_cast<size_t>(pitchBytes / 4);
        for (int x = 0; x < width; ++x) {
            if ((row[x] & 0x00FFFFFFu) != 0) return false;
        }
    }
    return true;
}

// Whatever the window manager granted, the picture is drawn at the window's own size (the
// renderer follows its size events); a window that does not cover its display is said once.
void checkCover(SdlWindow* native) {
    native->coverChecked = true;
    SDL_Rect bounds;
    if (SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(native->window)), &bounds) != 0) return;
    int x = 0, y = 0, width = 0, height = 0;
    SDL_GetWindowPosition(native->window, &x, &y);
    SDL_GetWindowSize(native->window, &width, &height);
    if (native->coverSaid ||
        (x <= bounds.x && y <= bounds.y && x + width >= bounds.x + bounds.w && y + height >= bounds.y + bounds.h))
        return;
    native->coverSaid = true;
    std::fprintf(stderr,
                 "platform: full screen was not granted: the window is %d x %d at %d,%d on a %d x %d display; the "
                 "picture is scaled into it\n",
                 width, height, x, y, bounds.w, bounds.h);
}

void present(HWND__* w, const uint32_t* pixels, int width, int height, int pitchBytes) {
    SdlWindow* native = nativeOf(w);
    if (!native) return;
    if (!ensureRenderer(native)) return;
    if (!native->texture || native->textureWidth != width || native->textureHeight != height) {
        if (native->texture) SDL_DestroyTexture(native->texture);
        native->texture =
            SDL_CreateTexture(native->renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, width, height);
        native->textureWidth = width;
        native->textureHeight = height;
        if (!native->texture) return;
    }
    if (native->fullScreen && !native->coverChecked) checkCover(native);
    // The frame fills the window as far as its shape allows; the rest stays black. Placed by hand,
    // not by SDL's logical size, which would also move the mouse's points into the frame's
    // pixels: the window's mouse points stay the client's, as every back end gives them.
    int outputWidth = 0, outputHeight = 0;
    if (SDL_GetRendererOutputSize(native->renderer, &outputWidth, &outputHeight) != 0) return;
    const RECT at = PLATFORM_pictureInClient(width, height, outputWidth, outputHeight);
    const SDL_Rect target{at.left, at.top, at.right - at.left, at.bottom - at.top};
    SDL_UpdateTexture(native->texture, nullptr, pixels, pitchBytes);
    SDL_SetRenderDrawColor(native->renderer, 0, 0, 0, 255);
    SDL_RenderClear(native->renderer);
    SDL_RenderCopy(native->renderer, native->texture, nullptr, &target);
    SDL_RenderPresent(native->renderer);
    if (!native->pictured && native->shownAt != 0 && !allBlack(pixels, width, height, pitchBytes)) {
        native->pictured = true;
        const double ms = static_cast<double>(SDL_GetPerformanceCounter() - native->shownAt) * 1000.0 /
                          static_cast<double>(SDL_GetPerformanceFrequency());
        // A figure for the log, not a message for the player's terminal.
        const PlatformQuietThread quiet;
        std::fprintf(stderr, "platform: first picture %.0f ms after the window showed\n", ms);
        std::fflush(stderr);
    }
}

const PLATFORM_BackendOps kSdl = {
    "sdl",       start,         stop,         poll,       screen,           openWindow,
    closeWindow, windowChanged, setCursorPos, showCursor, setMouseRelative, rumble,
    present,
};

}  // namespace

const PLATFORM_BackendOps* PLATFORM_sdlBackend() {
    return &kSdl;
}

#else

const PLATFORM_BackendOps* PLATFORM_sdlBackend() {
    return nullptr;
}

#endif
