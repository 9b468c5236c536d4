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

MATRIX* STANDIN_playerPoseBank(PLAYER*) {
    return nullptr;
}

namespace {
STANDIN_COVER_MARKER g_standinCoverMarker = {{}, {}, 0.0f, -1};
}  // namespace

void STANDIN_decalPlace(const VEC3& at, const VEC3& normal, float size) {
    g_standinCoverMarker.at = at;
    g_standinCoverMarker.normal = normal;
    g_standinCoverMarker.size = size;
}

void STANDIN_decalDrawQuad(int, int, int, int alpha) {
    g_standinCoverMarker.alpha = alpha;
}

STANDIN_COVER_MARKER* STANDIN_coverMarker() {
    return &g_standinCoverMarker;
}
