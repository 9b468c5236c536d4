// A hook that sees every step the game main, the game update and the
// subsystem entry points take, by name and with the time step they were given:
// the order of the frame is the behaviour, and tests read it through this.
#pragma once

using GAME_CALL_OBSERVER = void (*)(const char* step, float dt);

// Null stops reporting.
void GAME_setCallObserver(GAME_CALL_OBSERVER observer);
void GAME_noteCall(const char* step, float dt = 0.0f);
// A step whose name is made from a format (naming the entity it concerns), with no time step;
// nothing is formatted while no observer listens.
void GAME_noteCallf(const char* format, ...) __attribute__((format(printf, 1, 2)));
