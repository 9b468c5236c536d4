// Screen effects: five timed full-screen overlays on the 640 x 480 virtual screen, each an
// alpha ramp, queued as immediate-mode quads in the "UI+HUD" context so they land over the
// world: 0 the cinema letterbox bars, 1 a white flash, 2 a black fade, 3 the black cover used
// around loading and restarts, 4 a fade of the HUD's transparency (no drawing).
//
// The game wires it up by registering the loading-screen flag and the HUD alpha handler, then
// calling SCREENFX_update once a frame after the immediate-mode flip and clearing the cover
// latch after each simulation step.
//
// Main thread only.
#pragma once

#include <cstdint>

constexpr int SCREENFX_LETTERBOX = 0;
constexpr int SCREENFX_WHITE = 1;
constexpr int SCREENFX_BLACK = 2;
constexpr int SCREENFX_COVER = 3;
constexpr int SCREENFX_HUD = 4;
constexpr int SCREENFX_SLOT_COUNT = 5;

constexpr uint32_t SCREENFX_ACTIVE = 1u << 0;
constexpr uint32_t SCREENFX_RAMP_UP = 1u << 1;    // alpha rises from 0 to 1
constexpr uint32_t SCREENFX_RAMP_DOWN = 1u << 2;  // alpha falls from 1 to 0

// Draw-order key of the overlay quads: with the full-screen layers drawn last.
constexpr int32_t SCREENFX_DRAW_KEY = 0x7FFFFFFE;
// The level's overlays (letterbox, white and black) while the game is paused: over the view and
// its screen quads (the crosshair's key is 0), under every page (the pages' keys start at 199),
// so that the pause page and the pages it opens read over whatever the level shows. The cover
// stays over everything: it hides the pages too while a level comes and goes.
constexpr int32_t SCREENFX_PAUSED_DRAW_KEY = 1;

struct SCREENFX_Slot {
    uint32_t frameDelay;  // frames to wait before the timer runs
    float duration;       // seconds
    float remaining;      // seconds
    uint32_t flags;
};

// A duration at or below this (2^-23) is no duration: the slot is at full alpha at once.
constexpr float SCREENFX_EPSILON = 1.1920929e-7f;

// Starts a ramp (SCREENFX_RAMP_UP or SCREENFX_RAMP_DOWN) and draws nothing this frame; a caller
// that wants the first frame covered draws the slot itself. Slot 3 only while the loading screen
// is up.
void SCREENFX_startRamp(int slot, uint32_t delayFrames, float duration, uint32_t ramp);
// Starts a ramp up (the overlay appears). Slot 4 applies its alpha at once. Slot 3 only while
// the loading screen is up.
void SCREENFX_fadeOut(int slot, uint32_t delayFrames, float duration);
// Starts a ramp down (the overlay goes away) and draws the slot at once. Slot 3 only while the
// loading screen is up.
void SCREENFX_fadeIn(int slot, uint32_t delayFrames, float duration);
// Sets a slot's record as it is, with no refusal: the loading process and the front end set the
// black cover this way around a level start (slot 3 with ramp down 1.0 s: the level-start fade).
void SCREENFX_set(int slot, uint32_t delayFrames, float duration, float remaining, uint32_t flags);
// Advances every active slot by one frame of dt seconds and draws the ones still active.
void SCREENFX_update(float dt);
// The frame loops' call of SCREENFX_update (the game's, the loading screen's and the blocking
// movie's): noted in the call trace, and skipped while the engine is closed, since the slots
// draw through immediate mode.
void SCREENFX_frame(float dt);
// Draws one slot at its alpha; 1 when it set up the overlay render state, else stateSet.
int SCREENFX_draw(int slot, int stateSet);
// While the loading screen is up, ends every slot.
void SCREENFX_stopAll();
int SCREENFX_isActive(int slot);
float SCREENFX_getAlpha(int slot);
const SCREENFX_Slot* SCREENFX_getSlot(int slot);

// --- What the game supplies ------------------------------------------------------------------
// Answers whether the loading screen is up; without one it never is.
using SCREENFX_LoadingScreenQuery = int (*)();
void SCREENFX_setLoadingScreenQuery(SCREENFX_LoadingScreenQuery query);
// Sets the HUD's transparency (the HUD object and player "player1"); without one slot 4 only
// keeps its timer.
using SCREENFX_HudAlphaHandler = void (*)(float alpha);
void SCREENFX_setHudAlphaHandler(SCREENFX_HudAlphaHandler handler);

// Ends the overlays a level's player, scripts and cutscenes start (the letterbox, the white flash
// and the black fade), whatever the loading-screen flag: the level they belong to is going. The
// cover and the HUD's slot belong to the loading that follows.
void SCREENFX_endLevelOverlays();
// Clears the slots, the latch and both hooks (tests and restarts).
void SCREENFX_reset();
