// Stand-ins for the player's calls into modules not built yet; see the header.
#include "game/player/standins_player.h"

#include "game/player/player.h"

void STANDIN_playerCutsceneState(PLAYER*, float) {
    PLAYER_noteStep("PLAYER::CutsceneState");
}

// --- locomotion's stand-ins ---

void STANDIN_playerPlayPoseAnimation(PLAYER*, int32_t, float) {
    PLAYER_noteStep("pose animation");
}
