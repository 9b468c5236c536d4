// Window classes and windows: registration, creation and destruction, showing,
// geometry, metrics and the default window procedure.
//
// A window here is a record with a window procedure; the back end (see
// platform/backend.h) mirrors it on the host (a real window with SDL2, nothing
// when headless) and reports what the user does to it. Metrics are those of a
// classic desktop: caption 19 pixels, sizing frame 4, fixed frame 3, border 1.
#pragma once

#include "platform/window/window_types.h"

ATOM RegisterClassA(const WNDCLASSA* windowClass);
// 0 for a null record, a wrong size, a missing procedure or name, or a name
// already registered (class names compare without case).
ATOM RegisterClassExA(const WNDCLASSEXA* windowClass);
BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance);

// Sends WM_GETMINMAXINFO, WM_NCCREATE and WM_CREATE (a WM_CREATE answer of -1
// destroys the window again and gives null), then WM_SIZE and WM_MOVE. Only
// top-level windows: the parent and menu are ignored. CW_USEDEFAULT places and
// sizes the window as the host likes.
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style, int x, int y, int width, int height,
                     HWND parent, HMENU menu, HINSTANCE instance, LPVOID parameter);
// Deactivates the window when it is active (WM_ACTIVATE, WM_KILLFOCUS), then
// sends WM_DESTROY and WM_NCDESTROY; its queued messages are dropped.
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);

// Returns whether the window was visible before. Showing a window activates it
// unless the command says not to (WM_ACTIVATE, WM_SETFOCUS); a change of size
// sends WM_SIZE with SIZE_RESTORED, SIZE_MINIMIZED or SIZE_MAXIMIZED. The
// maximised size comes from WM_GETMINMAXINFO, as the window procedure left it.
BOOL ShowWindow(HWND window, int command);
// Sends WM_PAINT when the window was shown or resized since the last paint.
BOOL UpdateWindow(HWND window);
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);

// What a Direct3D device in full-screen mode does to its window: the host shows
// it over the whole screen at the desktop's own mode, each frame scaled to fit
// with its shape kept (black bars where the shapes differ), and back in its place
// as a window when the device is windowed again. The window record keeps its own
// rectangle (the device's mode), and the host's screen-size changes of a
// full-screen window are not reported as the user's resizes. Headless, only the
// state is kept.
void PLATFORM_setWindowFullScreen(HWND window, int fullScreen);
int PLATFORM_isWindowFullScreen(HWND window);

BOOL SetWindowTextA(HWND window, LPCSTR text);
int GetWindowTextA(HWND window, LPSTR text, int size);

BOOL GetClientRect(HWND window, RECT* rect);
BOOL GetWindowRect(HWND window, RECT* rect);
BOOL ClientToScreen(HWND window, POINT* point);
BOOL ScreenToClient(HWND window, POINT* point);
BOOL AdjustWindowRect(RECT* rect, DWORD style, BOOL menu);
BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD exStyle);

HWND GetActiveWindow();
HWND GetForegroundWindow();
HWND GetFocus();

int GetSystemMetrics(int index);
// SPI_GETWORKAREA (RECT), SPI_GETSCREENSAVEACTIVE (BOOL, always FALSE here),
// SPI_GETSTICKYKEYS and SPI_SETSTICKYKEYS (STICKYKEYS with cbSize 8; the setting
// is kept but has no effect on the host). FALSE for other actions.
BOOL SystemParametersInfoA(UINT action, UINT parameter, LPVOID data, UINT winIni);

// Default handling: WM_NCCREATE TRUE; WM_CLOSE destroys the window;
// WM_SYSCOMMAND minimises, maximises, restores or closes (SC_CLOSE sends
// WM_CLOSE); Alt+F4 as WM_SYSKEYDOWN becomes SC_CLOSE; WM_SETTEXT and WM_GETTEXT
// set and read the title; everything else answers 0.
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Icons and cursors are tokens (the back end shows its own); named resources do
// not exist, so LoadIconA with a name gives null.
HICON LoadIconA(HINSTANCE instance, LPCSTR name);
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name);
HGDIOBJ GetStockObject(int object);
// Dropped files are never delivered here; the call only records the choice.
void DragAcceptFiles(HWND window, BOOL accept);
