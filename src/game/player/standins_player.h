// STAND-INS for what the player calls of modules that are not built yet. Each does the least its
// caller needs (nothing, or a recorded call) and goes when its module lands; the comment names
// the real entry point:
//   STANDIN_playerCutsceneState     -> the cutscene's player control
//   STANDIN_playerPlayPoseAnimation -> the upper-body play of a pose set's locomotion animation
//
// Every call goes through the step recorder that tests install to read the order of the steps.
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"
#include "game/player/player_steps.h"

class PLAYER;
struct TARGET;

void STANDIN_playerCutsceneState(PLAYER* player, float dt);

// --- locomotion's stand-ins ---
void STANDIN_playerPlayPoseAnimation(PLAYER* player, int32_t entry, float blend);
