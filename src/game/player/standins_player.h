// STAND-INS for what the player calls of modules that are not built yet. Each does the least its
// caller needs (nothing, or a recorded call) and goes when its module lands; the comment names
// the real entry point:
//   STANDIN_playerCutsceneState     -> the cutscene's player control
//   STANDIN_playerRagdollStart      -> RAGDOLL_start with the player's ragdoll
//   STANDIN_playerIsHoldingSniper   -> PLAYER::IsHoldingSniper (no sniper until the weapon
//                                      state machine lands)
//   STANDIN_playerCanUseWeapon      -> PLAYER_canUseWeapon (no two-handed stance yet)
//   STANDIN_playerBoneWorld         -> a bone's world matrix of the player's skeleton (none yet)
//   STANDIN_playerPoseBank          -> the skeleton's current pose bank (none yet)
//   STANDIN_playerSlotAngle         -> the base slot's third per-animation value (0)
//   STANDIN_playerTurnOnSpot        -> the turn on the spot of the locomotion (recorded)
//   STANDIN_playerPoseRequest       -> the weapon pose request (request, pose animation, blend)
//   STANDIN_playerSetModelsVisible  -> the visibility of the player's and the hand weapon's models
//   STANDIN_decalPlace / STANDIN_decalDrawQuad -> DECAL_place and DECAL_drawQuad of the cover
//                                      marker (recorded: where, how big, the alpha drawn)
//   STANDIN_worldWeaponType         -> the weapon type and rounds of a weapon lying in the world
//                                      (none until world weapons keep them; tests name some)
//
// Locomotion's calls into the weapon, aim, cover, melee, WUMO and slow-motion modules, and into the
// effects and camera offsets:
//   STANDIN_playerPlayPoseAnimation  -> the upper-body play of a pose set's locomotion animation
//   STANDIN_playerUpdateNearMissCount -> PLAYER::UpdateNearMissCount (0: the calm gait)
//   STANDIN_playerCoverStandFactor   -> the cover stand factor (1.0)
//   STANDIN_playerIsArmsRaised       -> PLAYER::IsArmsRaised (no)
//   STANDIN_playerDispatchStep(name) -> the dispatch's steps of other modules, by name: PLAYER::Throw,
//                                      the weapon choice, PLAYER::LookStep, PLAYER::UpdateAimOffset,
//                                      PLAYER::EndLookIfAligned, the aim posture,
//                                      PLAYER::CombatInputStep, the melee input and update, the cover
//                                      availability test, the door step, PLAYER::UpdateAimView,
//                                      PLAYER::UpdateAimTarget, PLAYER::SetAimAngles,
//                                      NPC_postStimulus
//   STANDIN_slowMotionMeter / Set / Start -> the slow-motion meter, its full value and
//                                      SLOWMOTION::Start
//
// Every call goes through the step recorder that tests install to read the order of the steps.
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"
#include "game/player/player_steps.h"

class PLAYER;
struct TARGET;

void STANDIN_playerCutsceneState(PLAYER* player, float dt);
void STANDIN_playerRagdollStart(PLAYER* player, int32_t animation, const VEC3& velocity);
int STANDIN_playerIsHoldingSniper(const PLAYER* player);
int STANDIN_playerCanUseWeapon(const PLAYER* player);
int STANDIN_playerBoneWorld(PLAYER* player, int32_t bone, MATRIX* out);
MATRIX* STANDIN_playerPoseBank(PLAYER* player);
float STANDIN_playerSlotAngle(const PLAYER* player);
void STANDIN_playerTurnOnSpot(PLAYER* player, int32_t degrees);
void STANDIN_playerPoseRequest(PLAYER* player, int32_t request, int32_t animation, float blend);
void STANDIN_playerSetModelsVisible(PLAYER* player, int visible);
void STANDIN_decalPlace(const VEC3& at, const VEC3& normal, float size);
void STANDIN_decalDrawQuad(int red, int green, int blue, int alpha);
// The last marker placed and drawn (alpha -1: none drawn since the last reset).
struct STANDIN_COVER_MARKER {
    VEC3 at;
    VEC3 normal;
    float size;
    int alpha;
};
STANDIN_COVER_MARKER* STANDIN_coverMarker();
class ENTITY;
class WeaponType;
const WeaponType* STANDIN_worldWeaponType(const ENTITY* entity, int32_t* rounds);
void STANDIN_setWorldWeapon(const ENTITY* entity, uint32_t typeId, int32_t rounds);

// --- locomotion's stand-ins ---
void STANDIN_playerPlayPoseAnimation(PLAYER* player, int32_t entry, float blend);
float STANDIN_playerCoverStandFactor(PLAYER* player);
void STANDIN_playerDispatchStep(PLAYER* player, const char* name);
float STANDIN_slowMotionMeter();
float STANDIN_slowMotionFull();
float STANDIN_slowMotionDuration();
void STANDIN_setSlowMotionMeter(float value);
