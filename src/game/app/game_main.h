// The game function WinMain runs once the window exists: it opens the
// rendering engine, loads the global game data, runs the outer loop (a level
// or the front end, until the player quits) and inside it the per-frame loop,
// and on the way out releases everything it made.
#pragma once

#include <cstdint>

#include "game/core/game_state.h"

void GAME_main();

// Start-up steps of GAME_main.
void GAME_initEngine();
void GAME_initGlobals();
// 1 when it started a level (the front end is then skipped), else 0.
int GAME_checkLevelRequest();
// One pass of the per-frame loop.
void GAME_runFrame();
// The settle loop after a dead player asked to restart.
void GAME_settle();
void GAME_setPaused(int32_t value);
// The level's pages go with the level as it unloads: a pause still on ends with them (game time,
// the paused voices and the pause page's music run again), or nothing would ever end it.
void GAME_endPauseWithLevel();
// One black quad over the virtual screen (after the settle loop and a level load).
void GAME_drawBlackScreen();
// The level-start fade: with the engine open, the black cover (screen-effect slot 3) clears
// over a second from now, and one opaque black quad covers this frame.
void GAME_levelStartFade();
// Shutdown steps of GAME_main.
void GAME_shutdownGlobals();
void GAME_releaseEngine();

// Ends the game after this many game frames (0: no limit). A headless run, which
// nobody can quit by hand, sets one.
void GAME_setFrameLimit(uint32_t frames);
// A headless run fills only the frames a picture reads: a shot, a recorded frame, and its last
// few, which screenshot= keeps (and every frame from the moment it is asked to quit). With
// this set it fills every frame, as a window shows them: a run timed for its frame rate.
void GAME_setDrawEveryFrame(bool every);
// Every frame takes this many seconds of game time whatever the clock says (0: the clock's
// time), the loading and settle frames between a death and the level come back as well as
// the game's own. A headless run, whose frames take no time to show, sets 1/30 s, so that
// the same input gives the same run on any machine.
void GAME_setFixedFrameStep(float seconds);
// Called at the end of every game frame with the frame's time (the pause does not stop it):
// the run keeps its sound clock and its command-line actions in step with the game. Null: none.
void GAME_setFrameHook(void (*hook)(float dt));
// Counts a frame shown outside the main loop (a loading frame). 1 when the run must stop:
// the program was asked to quit (the window closed), or a run with a frame limit has shown
// a hundred loading frames for each frame of its limit (a load that never ends).
int GAME_noteOutsideFrame();

// Settle steps of 0.1 s before the loop gives up on a player that never gets
// ready (30 s of game time).
constexpr int GAME_SETTLE_STEP_LIMIT = 300;
