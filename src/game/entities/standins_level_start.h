// STAND-INS, to be replaced when their owners land: each function stands for
// the named call of another part of the game and does nothing of its own.
//   STANDIN_spawnPlayer       -> PLAYER::Spawn
#pragma once

#include <cstdint>

void STANDIN_spawnPlayer();
