// Entry points of modules that start-up, the frame loop and shutdown call but
// that are not in the tree yet. Each has the smallest headless stand-in in
// sys_pending_modules.cpp; when its module lands, its stand-in and its line
// here go, and the callers include the module's own header instead.
#pragma once

#include "base/message.h"
#include "platform/win_types.h"

#include <cstdint>

// --- Input manager --------------------------------------------------------------------
void INPUT_reset();
void INPUT_init();
void INPUT_close();
void INPUT_setCursorPosition(int x, int y);

// --- Application window -----------------------------------------------------------------
int SYS_getUserLanguage();  // the user locale's language as a territory code (12: unknown)
WORD WINDOW_registerClass(HINSTANCE instance);
HWND WINDOW_create(HINSTANCE instance);
// The "SYSMSG_FRAMESYNC" handler that pumps the window messages.
uint32_t WINDOW_pumpMessages(MSG_MESSAGE* message, const MSG_ARGS& args, void* context);

// --- The platform's window layer ------------------------------------------------------------
constexpr int SM_CYCAPTION = 4;
UINT RegisterWindowMessageA(LPCSTR name);
int ShowCursor(BOOL show);
BOOL ShowWindow(HWND window, int command);
BOOL UpdateWindow(HWND window);
BOOL SetCursorPos(int x, int y);
int GetSystemMetrics(int index);
BOOL DestroyWindow(HWND window);
