// Stand-ins for the player's calls into modules not built yet; see the header.
#include "game/player/standins_player.h"

#include "game/player/player.h"
#include "game/weapons/armoury.h"

namespace {

const ENTITY* g_standinWorldWeapon = nullptr;
uint32_t g_standinWorldWeaponType = 0;
int32_t g_standinWorldWeaponRounds = 0;

}  // namespace

void STANDIN_playerCutsceneState(PLAYER*, float) {
    PLAYER_noteStep("PLAYER::CutsceneState");
}

const WeaponType* STANDIN_worldWeaponType(const ENTITY* entity, int32_t* rounds) {
    *rounds = 0;
    if (entity == nullptr || entity != g_standinWorldWeapon) return nullptr;
    *rounds = g_standinWorldWeaponRounds;
    return ARMOURY::FindType(g_standinWorldWeaponType);
}

void STANDIN_setWorldWeapon(const ENTITY* entity, uint32_t typeId, int32_t rounds) {
    g_standinWorldWeapon = entity;
    g_standinWorldWeaponType = typeId;
    g_standinWorldWeaponRounds = rounds;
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

int STANDIN_playerCanUseWeapon(const PLAYER*) {
    return 0;
}
