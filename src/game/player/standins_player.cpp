// Stand-ins for the player's calls into modules not built yet; see the header.
#include "game/player/standins_player.h"

#include "game/player/player.h"
#include "game/weapons/armoury.h"

namespace {

PLAYER_STEP_OBSERVER g_playerStepObserver = nullptr;
float g_standinCameraWater = 0.0f;
int g_standinSavedState = 0;
float g_standinSlowMotionMeter = 0.0f;
int g_standinEffectToken = 0;

}  // namespace

void PLAYER_setStepObserver(PLAYER_STEP_OBSERVER observer) {
    g_playerStepObserver = observer;
}

void PLAYER_noteStep(const char* step) {
    if (g_playerStepObserver != nullptr) g_playerStepObserver(step);
}

void STANDIN_playerCutsceneState(PLAYER*, float) {
    PLAYER_noteStep("PLAYER::CutsceneState");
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

// A non-null token for the effect made.
void* STANDIN_playerWaterEffect(PLAYER*, const char* file, const VEC3&) {
    PLAYER_noteStep(file);
    return &g_standinEffectToken;
}

void STANDIN_playerDeleteEffect(void*) {
    PLAYER_noteStep("delete effect");
}

void STANDIN_cameraOffsets(float, const VEC3&) {}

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
