// The game update: advances the whole game world by one frame, calling every
// game system in a fixed order, each inside its profiler slot. It owns the game
// time, slow motion and the capture time step, and turns the player's state
// and the pause action into restart, pause and reload requests.
#pragma once

#include <cstdint>

#include "game/core/game_state.h"

// The game's step while a frame sequence is captured.
constexpr float GAME_CAPTURE_STEP = 1.0f / 30.0f;

// The pause action of the controls.
constexpr int GAME_PAUSE_ACTION = 11;

void GAME_update(GAMEINST* instance, float dt);
// The reduced update of the settle loop: no profiling, no level update, fog,
// projectors, watcher, speech, targeting, audio or player checks; no slow motion.
void GAME_settleStep(float dt);
// Keeps a pause press read in a frame the game cannot take it (the settle loop's frames) until
// the player can pause.
void GAME_keepPausePress();

// The time steps the last update handed out: unscaled (targeting, audio,
// sound entities), world (A) and particles (B).
struct GAME_STEP_TIMES {
    float unscaled;
    float world;
    float particles;
};
GAME_STEP_TIMES GAME_getStepTimes();
