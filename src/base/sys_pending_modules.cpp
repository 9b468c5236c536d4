// Headless stand-ins for the modules named in sys_pending_modules.h. Each does
// the least that lets start-up, the frame loop and shutdown run: nothing, or
// success. Delete each one when its module lands.
#include "base/sys_pending_modules.h"

// --- Input manager --------------------------------------------------------------------
void INPUT_reset() {}
void INPUT_init() {}
void INPUT_close() {}
void INPUT_setCursorPosition(int, int) {}

// --- Application window -----------------------------------------------------------------
namespace {
char g_headlessWindow;
UINT g_nextWindowMessage = 0xC000;
} // namespace

int SYS_getUserLanguage() {
    return 12;
}

WORD WINDOW_registerClass(HINSTANCE) {
    return 1;
}

HWND WINDOW_create(HINSTANCE) {
    return reinterpret_cast<HWND>(&g_headlessWindow);
}

uint32_t WINDOW_pumpMessages(MSG_MESSAGE*, const MSG_ARGS&, void*) {
    return 0;
}

// --- The platform's window layer ------------------------------------------------------------
UINT RegisterWindowMessageA(LPCSTR) {
    return g_nextWindowMessage++;
}

int ShowCursor(BOOL show) {
    return show ? 0 : -1;
}

BOOL ShowWindow(HWND, int) {
    return FALSE;
}

BOOL UpdateWindow(HWND) {
    return TRUE;
}

BOOL SetCursorPos(int, int) {
    return TRUE;
}

int GetSystemMetrics(int) {
    return 0;
}

BOOL DestroyWindow(HWND) {
    return TRUE;
}
