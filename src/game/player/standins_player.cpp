// Stand-ins for the player's calls into modules not built yet; see the header.
#include "game/player/standins_player.h"

#include "game/player/player.h"
#include "game/weapons/armoury.h"

namespace {

const ENTITY* g_standinWorldWeapon = nullptr;
uint32_t g_standinWorldWeaponType = 0;
int32_t g_standinWorldWeaponRounds = 0;
float g_standinSlowMotionMeter = 0.0f;

}  // namespace

void STANDIN_playerCutsceneState(PLAYER*, float) {
    PLAYER_noteStep("PLAYER::CutsceneState");
}

void STANDIN_playerRagdollStart(PLAYER*, int32_t animation, const VEC3&) {
    PLAYER_noteStep(animation == PLAYER_ANIM_DEATH_HIT ? "RAGDOLL_start 25" : "RAGDOLL_start 244");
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

float STANDIN_playerCoverStandFactor(PLAYER*) {
    return 1.0f;
}

void STANDIN_playerDispatchStep(PLAYER*, const char* name) {
    PLAYER_noteStep(name);
}

float STANDIN_slowMotionMeter() {
    return g_standinSlowMotionMeter;
}

float STANDIN_slowMotionFull() {
    return 100.0f;
}

float STANDIN_slowMotionDuration() {
    return 10.0f;
}

void STANDIN_setSlowMotionMeter(float value) {
    g_standinSlowMotionMeter = value;
}

int STANDIN_playerIsHoldingSniper(const PLAYER*) {
    return 0;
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

int STANDIN_playerBoneWorld(PLAYER*, int32_t, MATRIX*) {
    return 0;
}

MATRIX* STANDIN_playerPoseBank(PLAYER*) {
    return nullptr;
}

float STANDIN_playerSlotAngle(const PLAYER*) {
    return 0.0f;
}

void STANDIN_playerTurnOnSpot(PLAYER*, int32_t degrees) {
    PLAYER_noteStep(degrees == 180 ? "turn 180" : (degrees > 0 ? "turn right 90" : "turn left 90"));
}

void STANDIN_playerPoseRequest(PLAYER*, int32_t, int32_t, float) {
    PLAYER_noteStep("pose request");
}

void STANDIN_playerSetModelsVisible(PLAYER*, int visible) {
    PLAYER_noteStep(visible ? "models shown" : "models hidden");
}
