// The message queue of the program's windows. Input messages, posted messages
// and WM_QUIT wait in one queue in the order they arrived (any thread may post);
// size, activation, focus and close messages are sent to the window procedure
// while the host's events are collected, as the window system sends them.
// Every read of the queue first collects the host's pending events.
#pragma once

#include "platform/window/window_types.h"

// Takes (PM_REMOVE) or looks at the oldest message for the window (null: any
// window; the quit message has no window) within the message range (0, 0: all).
BOOL PeekMessageA(MSG* message, HWND window, UINT first, UINT last, UINT remove);
// Posts WM_CHAR (WM_SYSCHAR) for a key-down message of a key that types a
// character (United Kingdom layout, Shift and Caps Lock, Ctrl with a letter).
// TRUE for every key-down and key-up message.
BOOL TranslateMessage(const MSG* message);
LRESULT DispatchMessageA(const MSG* message);
// FALSE for a window that does not exist; a null window posts a thread message.
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Calls the window procedure at once; 0 for a window that does not exist.
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Queues WM_QUIT with the exit code as its wParam, behind what is queued.
void PostQuitMessage(int exitCode);
// The same number for the same name (without case), from WM_REGISTERED_FIRST up;
// 0 for a null or empty name.
UINT RegisterWindowMessageA(LPCSTR name);
// High word: the QS_ kinds of the queued messages; low word: the kinds queued
// since the last call. Both masked by the flags.
DWORD GetQueueStatus(UINT flags);
