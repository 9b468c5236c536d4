// The application-info record: what WinMain was given, the window and its
// state, the window-message hooks other components install through
// "WIN_REGMESS_HANDLER", and the window message the pump took last (whose
// parameter word, after the quit message, is the process exit code).
#pragma once

#include "base/messages/message.h"
#include "platform/win_types.h"

#include <cstdint>

constexpr int SYS_WINDOW_HOOK_COUNT = 16;

// A hook sees every window message before the window procedure handles it;
// its result is ignored.
using SYS_WINDOW_HOOK = LRESULT (*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The last message the window pump took, as the platform's message record
// holds it.
struct SYS_WINDOW_MESSAGE {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    LONG x;
    LONG y;
};

struct SYS_STICKY_KEYS {
    uint32_t size;
    uint32_t flags;
};

struct SYS_APPINFO {
    HWND window;
    HINSTANCE instance;
    HINSTANCE previousInstance;
    LPSTR commandLine;
    int showCommand;
    HANDLE instanceMapping;  // the single-instance check's mapping
    SYS_STICKY_KEYS stickyKeys;
    uint32_t active;   // 1 after start-up, then following window activation
    uint32_t running;  // 1 from just before the window is shown until shutdown
    int32_t mouseX;    // last mouse position in client coordinates
    int32_t mouseY;
    uint32_t mouseValid;
    uint32_t spare;
    uint32_t hookCount;
    SYS_WINDOW_HOOK hooks[SYS_WINDOW_HOOK_COUNT];
    SYS_WINDOW_MESSAGE lastMessage;
    int exitCode;  // the quit message's code; 0 until one is taken
};

// The numbers the window system gave "UWM_GET_APP_INFO", "UWM_CONNECT" and
// "UWM_DISCONNECT".
struct SYS_WINDOW_MESSAGE_IDS {
    UINT getAppInfo;
    UINT connect;
    UINT disconnect;
};

SYS_APPINFO* SYS_getAppInfo();
// Zero-fills the record.
void SYS_clearAppInfoRecord();

HWND SYS_getWindow();
void SYS_setWindow(HWND window);

SYS_WINDOW_MESSAGE_IDS* SYS_getWindowMessageIds();

// Appends a window-message hook while fewer than 16 are installed: 1, or 0
// (ignored) when the table is full or the hook is null.
int SYS_addWindowHook(SYS_WINDOW_HOOK hook);

// The handler of "WIN_REGMESS_HANDLER": its word is the hook to append.
// Answers 0.
uint32_t SYS_windowHookHandler(MSG_MESSAGE* message, const MSG_ARGS& args, void* context);

// The process exit code: the code of the quit message the pump took (0 when
// none came), whatever message was pumped after it.
int SYS_getExitCode();
