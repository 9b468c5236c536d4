// STAND-INS for what the player calls of modules that are not built yet. Each does the least its
// caller needs (nothing, or a recorded call) and goes when its module lands; the comment names
// the real entry point:
//   STANDIN_targetInit              -> TARGET::Init
//   STANDIN_playerCoverStep         -> the cover overlay step of the player update
//   STANDIN_playerLeaveCover        -> PLAYER::LeaveCover
//   STANDIN_playerEnterCover        -> PLAYER::EnterCover
//   STANDIN_playerSectionCheckpoint -> PLAYER::UpdateSectionCheckpoint
//   STANDIN_playerWeaponView        -> PLAYER::UpdateWeaponView
//   STANDIN_playerAccuracy          -> the accuracy spread and sway step of the weapon state machine
//   STANDIN_playerLocomotionRefresh -> the pose sets' locomotion refresh
//   STANDIN_playerNormalState       -> the normal-state action dispatch (locomotion, combat, aim)
//   STANDIN_playerCutsceneState     -> the cutscene's player control
//   STANDIN_playerCoverState        -> the cover state machine
//   STANDIN_playerUpdateWater       -> PLAYER::UpdateWater
//   STANDIN_playerAimBend           -> PLAYER::UpdateAimTilt and PLAYER::TwistArm
//   STANDIN_playerLocomotionStep    -> the locomotion and animation steps the dead and scripted
//                                      states run
//   STANDIN_playerSpawnResets       -> the stance, aim and movement resets of a level start
//   STANDIN_playerResetAim          -> PLAYER::ResetAim
//   STANDIN_playerPutWeaponsAway    -> putting the weapons away at death
//   STANDIN_playerApplyCheckpoint   -> PLAYER::ApplyCheckpoint
//   STANDIN_playerResetInventory    -> PLAYER::ResetInventory
//   STANDIN_slowMotionEnd / Reset   -> SLOWMOTION::End / SLOWMOTION::Reset
//   STANDIN_playerRagdollStart      -> RAGDOLL_start with the player's ragdoll
//   STANDIN_playerScreenEffect      -> a screen effect record (start, two lengths, kind)
//   STANDIN_playerHitFlash          -> the next screen-flash slot
//   STANDIN_playerBlood             -> a blood effect
//   STANDIN_playerSound             -> a sound of "GLOBAL_EFFECTS" played at the player
//   STANDIN_playerRetortPage        -> loading "places/global/retort.slf" as screen 15 of the
//                                      current pip (0: no pip system)
//   STANDIN_pipsCurrentPageId       -> the id of the current pip's current page
//   STANDIN_cameraWaterHeight       -> the current camera's water height
//   STANDIN_cameraEyeHeight         -> the current camera's eye height
//   STANDIN_cameraPlayerMode        -> putting the current camera back into player mode
//   STANDIN_profileHasSavedState    -> PROFILE_hasSavedState
//   STANDIN_cameraBehindPlayer      -> turning the current camera to the player's heading and
//                                      snapping it behind the player at a level start
//   STANDIN_worldWeaponType         -> the weapon type and rounds of a weapon lying in the world
//                                      (none until world weapons keep them; tests name some)
//
// Every call goes through one recorder that tests install to read the order of the steps.
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"

class PLAYER;
struct TARGET;

using PLAYER_STEP_OBSERVER = void (*)(const char* step);
// Null stops recording.
void PLAYER_setStepObserver(PLAYER_STEP_OBSERVER observer);
void PLAYER_noteStep(const char* step);

void STANDIN_targetInit(TARGET* target);
void STANDIN_playerCoverStep(PLAYER* player);
void STANDIN_playerLeaveCover(PLAYER* player, int32_t how);
void STANDIN_playerEnterCover(PLAYER* player);
void STANDIN_playerSectionCheckpoint(PLAYER* player, float dt);
void STANDIN_playerWeaponView(PLAYER* player);
void STANDIN_playerAccuracy(PLAYER* player, float dt);
void STANDIN_playerLocomotionRefresh(PLAYER* player);
void STANDIN_playerNormalState(PLAYER* player, float dt);
void STANDIN_playerCutsceneState(PLAYER* player, float dt);
void STANDIN_playerCoverState(PLAYER* player, float dt);
void STANDIN_playerUpdateWater(PLAYER* player);
void STANDIN_playerAimBend(PLAYER* player);
void STANDIN_playerLocomotionStep(PLAYER* player, float dt);
void STANDIN_playerSpawnResets(PLAYER* player);
void STANDIN_playerResetAim(PLAYER* player);
void STANDIN_playerPutWeaponsAway(PLAYER* player);
void STANDIN_playerApplyCheckpoint(PLAYER* player);
void STANDIN_playerResetInventory(PLAYER* player);
void STANDIN_slowMotionEnd(PLAYER* player);
void STANDIN_slowMotionReset(PLAYER* player);
void STANDIN_playerRagdollStart(PLAYER* player, int32_t animation, const VEC3& velocity);
void STANDIN_playerScreenEffect(float start, float first, float second, int32_t kind);
void STANDIN_playerHitFlash(float strength);
void STANDIN_playerBlood(const VEC3& at);
void STANDIN_playerSound(PLAYER* player, const char* name);
uint32_t STANDIN_playerRetortPage();
uint32_t STANDIN_pipsCurrentPageId();
void STANDIN_cameraWaterHeight(float height);
float STANDIN_cameraWaterHeightNow();
void STANDIN_cameraEyeHeight(float height);
void STANDIN_cameraPlayerMode();
int STANDIN_profileHasSavedState();
void STANDIN_setProfileHasSavedState(int on);
void STANDIN_cameraBehindPlayer(float heading);
class ENTITY;
class WeaponType;
const WeaponType* STANDIN_worldWeaponType(const ENTITY* entity, int32_t* rounds);
void STANDIN_setWorldWeapon(const ENTITY* entity, uint32_t typeId, int32_t rounds);
