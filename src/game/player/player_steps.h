// The step recorder: the player notes the steps it runs (and the calls it makes into other
// modules) by name, and a test that installs an observer reads their order.
#pragma once

using PLAYER_STEP_OBSERVER = void (*)(const char* step);
// Null stops recording.
void PLAYER_setStepObserver(PLAYER_STEP_OBSERVER observer);
void PLAYER_noteStep(const char* step);
