// The base library's one-time start-up, the system messages and their handler,
// the shutdown, and the application's two entry points.
//
// The application plugs in with SYS_setAppHooks before WinMain runs: its init
// hook is the last step of SYS_init (mount archives, hand over display and
// region settings, define path macros), its main function runs the game and
// calls SYS_frameSync once per frame until it quits. Without a main function
// WinMain steps SYS_DEFAULT_FRAMES frames and returns 0. The engine or game
// also registers what WinMain closes after the main function returns (the
// movie player, then the archives the init hook mounted).
#pragma once

#include "base/messages/message.h"

#include <cstdint>

// The C library names the close system call SYS_close (a macro that <atomic>
// pulls in on Linux). Including its header here first and dropping the macro
// keeps the name free for the system-message handler below, whichever header a
// file includes next.
#include <sys/syscall.h>
#undef SYS_close

using SYS_APP_INIT = int (*)();
using SYS_GAME_MAIN = void (*)();
using SYS_MOVIE_CLOSE = int (*)();
using SYS_ARCHIVES_CLOSE = void (*)();

constexpr uint32_t SYS_DEFAULT_FRAMES = 60;

// System message ids (written into each message's id word).
constexpr uint32_t SYSMSG_ID_FRAMESYNC = 0;
constexpr uint32_t SYSMSG_ID_SHUTDOWN = 2;
constexpr uint32_t SYSMSG_ID_ASSERT = 3;
constexpr uint32_t SYSMSG_ID_VIDEO_INIT = 4;
constexpr uint32_t SYSMSG_ID_VIDEO_RESIZE = 5;
constexpr uint32_t SYSMSG_ID_VIDEO_HWNDCHANGED = 6;
constexpr uint32_t SYSMSG_ID_WIN_ACTIVATE = 8;

// Flags of the system messages: immediate and kept by MSG_unregisterAll.
constexpr uint32_t SYSMSG_FLAGS = 0x41;

// Null hooks leave the defaults: an init hook that does nothing (answers 0) and
// the default main function.
void SYS_setAppHooks(SYS_APP_INIT appInit, SYS_GAME_MAIN gameMain);
SYS_APP_INIT SYS_getAppInit();
SYS_GAME_MAIN SYS_getGameMain();

// What WinMain (and the window on WM_CLOSE) closes once the game has left:
// the movie player first, then the archives (the one mounted second first).
void SYS_setMediaCloseHooks(SYS_MOVIE_CLOSE movieClose, SYS_ARCHIVES_CLOSE archivesClose);
// Calls both hooks when set and forgets them, so a second call closes nothing again.
void SYS_closeMedia();

// Starts the base library once; later calls return at once. Returns what the
// init hook returns on the first call, 0 afterwards.
int SYS_init();
int SYS_isInitialised();

// Registers "SYSMSG" and its children, adds SYS_close to the shutdown and video
// messages and starts the clock. Called by SYS_init.
void SYSMSG_init();

// The handler of the system messages, by the message's id word: frame sync sets
// the quit word; shutdown closes the base library once the send has returned;
// video resize and window change apply a video mode. Answers 0.
uint32_t SYS_close(MSG_MESSAGE* message, const MSG_ARGS& args, void* context);

// Sends "SYSMSG_SHUTDOWN" and, once every handler has run, closes the base
// library: environment, input, renderer record, video mode, region, file layer,
// events, timer, settings, messages, debug, memory registry, lock records.
void SYS_sendShutdown();

// The main function WinMain runs when the application registered none: steps
// SYS_DEFAULT_FRAMES frames (or until the quit word is set), then sets it.
void SYS_defaultGameMain();

// Reports each module entry point start-up and shutdown call, by name, before
// the call (for tests; null stops reporting).
using SYS_STEP_OBSERVER = void (*)(const char* step);
void SYS_setStepObserver(SYS_STEP_OBSERVER observer);
