// The program's window: the class "BaseLibClass", the window centred on the
// screen, the window procedure that turns window events into named messages and
// keyboard events into input-manager calls, the per-frame message pump and
// small window helpers. The window's state lives in the application record
// (base/system/app_info.h): handle, active and running flags, last mouse position,
// hooks, the last pumped message and the numbers of the registered messages.
//
// "UWM_GET_APP_INFO", "UWM_CONNECT" and "UWM_DISCONNECT" are answered with their
// numbers; no outside tool can reach the window here, so they do nothing else.
// The single-instance check and the sticky-keys change run against the platform
// layer, which keeps no such host setting.
#pragma once

#include <cstdint>

#include "base/messages/message.h"
#include "platform/window/window_types.h"
#include "vantrel_version.h"

constexpr DWORD WINDOW_STYLE = 0xCE0000;            // caption, system menu, sizing frame, minimise box
constexpr DWORD WINDOW_MAXIMIZED_STYLE = 0xCF0000;  // the same with a maximise box
constexpr const char* WINDOW_CLASS_NAME = "BaseLibClass";
// The title names the version, so a screenshot or a bug report shows which build ran.
constexpr const char* WINDOW_TITLE = "Vantrel " VANTREL_VERSION;

ATOM WINDOW_registerClass(HINSTANCE instance);
// Centred, with the requested client size of the video mode (in a window, cut to
// the work area; a cut size becomes the requested and current size).
HWND WINDOW_create(HINSTANCE instance);
// 1 when the window exists, else registers the class, creates it and keeps it.
int WINDOW_ensure();
LRESULT WINDOW_procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// "SYSMSG_FRAMESYNC" handler: starts the platform's frame, then takes, translates
// and dispatches the queued messages until the queue is empty or WM_QUIT comes.
uint32_t WINDOW_pumpMessages(MSG_MESSAGE* message, const MSG_ARGS& args, void* context);

// --- Helpers --------------------------------------------------------------------------------------

// The kept instance, or the program's module handle when none is kept.
HINSTANCE WINDOW_getInstance();
HWND WINDOW_getHandle();
// The icon the window class names (LoadIconA); none by default.
void WINDOW_setIconName(const char* name);
// The class description last handed to the window system.
const WNDCLASSEXA* WINDOW_getClassDescription();
// Puts the cursor at a client point, the y raised by the caption height.
void WINDOW_setCursorPosition(int x, int y);
// Hides the cursor and keeps that it is hidden; the restore shows it again only then.
void WINDOW_hideCursor();
void WINDOW_restoreCursor();
// 1 for the first instance of the program (always, here).
int WINDOW_checkSingleInstance();
void WINDOW_saveStickyKeys();
int WINDOW_isScreenSaverActive();
// Asks the renderer's video-mode callback for the mode it runs and keeps its answer as the video
// mode when it gives one (non-zero); returns that answer (0 with no renderer).
int WINDOW_queryVideoMode();
// The video mode from a size alone (SYS_setVideoModeSize) or from all its values
// (SYS_setVideoMode); neither tells the renderer.
void WINDOW_setVideoModeSize(int width, int height);
void WINDOW_setVideoModeValues(uintptr_t lead0, uintptr_t lead1, int width, int height, int format, uint32_t modeFlags);

// The primary language of the user locale as a language code: English 0,
// French 1, German 2, Italian 3, Spanish 4, Japanese 7, Korean 8, others 12.
int SYS_getUserLanguage();
