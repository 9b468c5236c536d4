// The program's window: the class "BaseLibClass", the window centred on the
// screen, the window procedure that turns window events into named messages and
// keyboard events into input-manager calls, the per-frame message pump, the
// window-message hooks ("WIN_REGMESS_HANDLER") and small window helpers.
//
// "UWM_GET_APP_INFO", "UWM_CONNECT" and "UWM_DISCONNECT" are registered and
// answered with their numbers; no outside tool can reach the window here, so
// they do nothing else. The single-instance check and the sticky-keys change
// run against the platform layer, which keeps no such host setting.
#pragma once

#include <cstdint>

#include "base/message.h"
#include "platform/window/window_types.h"

constexpr int WINDOW_MAX_HOOKS = 16;
constexpr DWORD WINDOW_STYLE = 0xCE0000;            // caption, system menu, sizing frame, minimise box
constexpr DWORD WINDOW_MAXIMIZED_STYLE = 0xCF0000;  // the same with a maximise box
constexpr const char* WINDOW_CLASS_NAME = "BaseLibClass";
constexpr const char* WINDOW_TITLE = "Vantrel";

// Sees every window message before the window procedure handles it.
using WINDOW_HOOK = void (*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The window fields of the application record.
struct WINDOW_APPSTATE {
    HWND window;
    HINSTANCE instance;
    WNDCLASSEXA windowClass;
    HANDLE singleInstanceMapping;
    STICKYKEYS stickyKeys;
    int32_t active;
    int32_t running;
    int32_t lastMouseX;
    int32_t lastMouseY;
    int32_t lastMouseValid;
    int32_t hookCount;
    WINDOW_HOOK hooks[WINDOW_MAX_HOOKS];
    MSG message;  // the last message the pump took; after WM_QUIT its wParam is the exit code
    UINT appInfoMessage;
    UINT connectMessage;
    UINT disconnectMessage;
    int32_t cursorHidden;
    const char* iconName;
};

WINDOW_APPSTATE* WINDOW_getAppState();
// Zero-fills the record and keeps the instance (WinMain's first step).
void WINDOW_resetAppState(HINSTANCE instance);

ATOM WINDOW_registerClass(HINSTANCE instance);
HWND WINDOW_create(HINSTANCE instance);
// 1 when the window exists, else registers the class, creates it and keeps it.
int WINDOW_ensure();
LRESULT WINDOW_procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// "SYSMSG_FRAMESYNC" handler.
uint32_t WINDOW_pumpMessages(MSG_MESSAGE* message, const MSG_ARGS& args, void* context);

// Registers "UWM_GET_APP_INFO", "UWM_CONNECT" and "UWM_DISCONNECT" and keeps their numbers.
void WINDOW_registerToolMessages();
// Registers "WIN_REGMESS_HANDLER" and adds its handler.
void WINDOW_registerHookMessage();
uint32_t WINDOW_hookHandler(MSG_MESSAGE* message, const MSG_ARGS& args, void* context);

// --- Helpers --------------------------------------------------------------------------------------

HINSTANCE WINDOW_getInstance();
HWND WINDOW_getHandle();
void WINDOW_setHandle(HWND window);
// The icon the window class names (LoadIconA); none by default.
void WINDOW_setIconName(const char* name);
// Puts the cursor at a client point, the y raised by the caption height.
void WINDOW_setCursorPosition(int x, int y);
void WINDOW_hideCursor();
// Shows the cursor again when it was hidden.
void WINDOW_restoreCursor();
uint32_t WINDOW_getMilliseconds();
// 1 for the first instance of the program (always, here).
int WINDOW_checkSingleInstance();
void WINDOW_saveStickyKeys();
int WINDOW_isScreenSaverActive();

// The primary language of the user locale as a language code: English 0,
// French 1, German 2, Italian 3, Spanish 4, Japanese 7, Korean 8, others 12.
int SYS_getUserLanguage();
