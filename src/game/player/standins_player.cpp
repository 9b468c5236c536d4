// Stand-ins for the player's calls into modules not built yet; see the header.
#include "game/player/standins_player.h"

#include "game/player/player.h"
#include "game/weapons/armoury.h"

namespace {

PLAYER_STEP_OBSERVER g_playerStepObserver = nullptr;
float g_standinCameraWater = 0.0f;
int g_standinSavedState = 0;
const ENTITY* g_standinWorldWeapon = nullptr;
uint32_t g_standinWorldWeaponType = 0;
int32_t g_standinWorldWeaponRounds = 0;

}  // namespace

void PLAYER_setStepObserver(PLAYER_STEP_OBSERVER observer) {
    g_playerStepObserver = observer;
}

void PLAYER_noteStep(const char* step) {
    if (g_playerStepObserver != nullptr) g_playerStepObserver(step);
}

void STANDIN_targetInit(TARGET* target) {
    *target = TARGET{};
    PLAYER_noteStep("TARGET::Init");
}

void STANDIN_playerCoverStep(PLAYER*) {
    PLAYER_noteStep("PLAYER::UpdateCoverOverlay");
}

void STANDIN_playerLeaveCover(PLAYER* player, int32_t) {
    player->coverFlags &= ~(PLAYER_COVER_BIT | PLAYER_COVER_SUBSTATE_MASK);
    PLAYER_noteStep("PLAYER::LeaveCover");
}

void STANDIN_playerEnterCover(PLAYER*) {
    PLAYER_noteStep("PLAYER::EnterCover");
}

void STANDIN_playerSectionCheckpoint(PLAYER*, float) {
    PLAYER_noteStep("PLAYER::UpdateSectionCheckpoint");
}

void STANDIN_playerWeaponView(PLAYER*) {
    PLAYER_noteStep("PLAYER::UpdateWeaponView");
}

void STANDIN_playerAccuracy(PLAYER*, float) {
    PLAYER_noteStep("PLAYER::UpdateAccuracy");
}

void STANDIN_playerLocomotionRefresh(PLAYER*) {
    PLAYER_noteStep("PLAYER::RefreshLocomotion");
}

// Without locomotion nothing moves the player: its model stays where it was placed (the root
// motion of the idle is not taken), and the dispatch's bookkeeping of the start position and
// the velocity is kept.
void STANDIN_playerNormalState(PLAYER* player, float dt) {
    const VEC3 at = player->ModelPosition();
    // The blows and doors run in their places of the dispatch: the melee input, the blow's hit
    // test where locomotion hands the frame over, the door step last.
    PLAYER::MeleeInput(player);
    if (player->meleeState != PLAYER_MELEE_NONE) PLAYER::UpdateMelee(player);
    player->anim.Update(nullptr);
    player->SetModelPosition(at);
    player->velocity = dt > 0.0f ? VEC3{(at.x - player->startPosition.x) / dt, (at.y - player->startPosition.y) / dt,
                                        (at.z - player->startPosition.z) / dt}
                                 : VEC3{};
    player->startPosition = at;
    PLAYER::DoorStep(player, dt);
    PLAYER_noteStep("PLAYER::NormalState");
}

void STANDIN_playerCutsceneState(PLAYER*, float) {
    PLAYER_noteStep("PLAYER::CutsceneState");
}

void STANDIN_playerCoverState(PLAYER*, float) {
    PLAYER_noteStep("PLAYER::CoverState");
}

void STANDIN_playerUpdateWater(PLAYER*) {
    PLAYER_noteStep("PLAYER::UpdateWater");
}

void STANDIN_playerAimBend(PLAYER*) {
    PLAYER_noteStep("PLAYER::UpdateAimBend");
}

void STANDIN_playerLocomotionStep(PLAYER* player, float) {
    const VEC3 at = player->ModelPosition();
    player->anim.Update(nullptr);
    player->SetModelPosition(at);
    PLAYER_noteStep("PLAYER::LocomotionStep");
}

void STANDIN_playerSpawnResets(PLAYER*) {
    PLAYER_noteStep("PLAYER::SpawnResets");
}

void STANDIN_playerResetAim(PLAYER*) {
    PLAYER_noteStep("PLAYER::ResetAim");
}

void STANDIN_playerPutWeaponsAway(PLAYER* player) {
    player->holstered = 1;
    PLAYER_noteStep("PLAYER::PutWeaponsAway");
}

void STANDIN_playerApplyCheckpoint(PLAYER*) {
    PLAYER_noteStep("PLAYER::ApplyCheckpoint");
}

void STANDIN_playerResetInventory(PLAYER*) {
    PLAYER_noteStep("PLAYER::ResetInventory");
}

void STANDIN_slowMotionEnd(PLAYER* player) {
    player->slowMotion.remaining = 0.0f;
    PLAYER_noteStep("SLOWMOTION::End");
}

void STANDIN_slowMotionReset(PLAYER* player) {
    player->slowMotion = SLOWMOTION{};
    PLAYER_noteStep("SLOWMOTION::Reset");
}

void STANDIN_playerRagdollStart(PLAYER*, int32_t animation, const VEC3&) {
    PLAYER_noteStep(animation == PLAYER_ANIM_DEATH_HIT ? "RAGDOLL_start 25" : "RAGDOLL_start 244");
}

void STANDIN_playerScreenEffect(float, float, float, int32_t) {
    PLAYER_noteStep("screen effect");
}

void STANDIN_playerHitFlash(float) {
    PLAYER_noteStep("hit flash");
}

void STANDIN_playerBlood(const VEC3&) {
    PLAYER_noteStep("blood");
}

void STANDIN_playerSound(PLAYER*, const char* name) {
    PLAYER_noteStep(name);
}

uint32_t STANDIN_playerRetortPage() {
    return 0;
}

uint32_t STANDIN_pipsCurrentPageId() {
    return 0;
}

void STANDIN_cameraWaterHeight(float height) {
    g_standinCameraWater = height;
}

float STANDIN_cameraWaterHeightNow() {
    return g_standinCameraWater;
}

void STANDIN_cameraEyeHeight(float) {}

void STANDIN_cameraPlayerMode() {
    PLAYER_noteStep("CAMERA player mode");
}

int STANDIN_profileHasSavedState() {
    return g_standinSavedState;
}

void STANDIN_setProfileHasSavedState(int on) {
    g_standinSavedState = on;
}

void STANDIN_cameraBehindPlayer(float) {
    PLAYER_noteStep("CAMERA behind player");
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
