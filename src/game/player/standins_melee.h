// STAND-INS for what the player's blows, doors, mounted gun and WUMO interaction call of modules
// that are being built beside them. Each does the least its caller needs, notes its call through
// PLAYER_noteStep, and goes when its module lands; the comment names the real entry point:
//   STANDIN_playerToggleCrouch     -> PLAYER::ToggleCrouch (flips the crouched flag)
//   STANDIN_playerResetStance      -> PLAYER::ResetStance
//   STANDIN_playerRequestPose      -> the pose request of the weapon state machine
//   STANDIN_playerChooseDrawSet    -> the weapon state machine's draw-set choice
//   STANDIN_playerRearm            -> the weapon state machine's re-arm
//   STANDIN_playerCanUseWeapon     -> PLAYER_canUseWeapon (a gun in hand 1 with rounds in its clip)
//   STANDIN_playerMountedSteps     -> the throw, fall, look, aim and combat steps the mounted
//                                     update runs (noted by name)
//   STANDIN_charMeleeHit           -> CHAR_meleeHit (damages the stand-in character)
//   STANDIN_charFlags2             -> the character's second flag word (bit 0x80: on guard)
//   STANDIN_charStateInRange2To5   -> CHAR::IsStateInRange2To5
//   STANDIN_wumoOffer              -> the corpse code's target offer
//   STANDIN_hitEffectLevel         -> the hit effects' level
//   STANDIN_wumoView               -> the "WUMO" camera and UI page, the current camera's modes
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"

class PLAYER;
class CELL_ENTITY;

void STANDIN_playerToggleCrouch(PLAYER* player);
void STANDIN_playerResetStance(PLAYER* player);
void STANDIN_playerRequestPose(PLAYER* player, int32_t pose, float blend);
void STANDIN_playerChooseDrawSet(PLAYER* player);
void STANDIN_playerRearm(PLAYER* player);
int STANDIN_playerCanUseWeapon(PLAYER* player);
void STANDIN_playerMountedSteps(PLAYER* player, const char* step);

// What a blow hands the character: its damage too, which the stand-in takes off its health.
void STANDIN_charMeleeHit(CELL_ENTITY* target, const VEC3& from, float heading, float impulse, int32_t knife,
                          int32_t stealth, float damage);
uint32_t STANDIN_charFlags2(const CELL_ENTITY* character);
void STANDIN_setCharFlags2(const CELL_ENTITY* character, uint32_t flags);
int STANDIN_charStateInRange2To5(const CELL_ENTITY* character);
void STANDIN_setCharStateInRange2To5(const CELL_ENTITY* character, int on);
void STANDIN_meleeReset();

// The one target offer of a game: filled and cleared by the corpse code.
struct WUMO_OFFER {
    int32_t offered;
    float cooldown;
    int32_t active;
    int32_t inReach;
    VEC3 pointA;
    VEC3 pointB;
    char bank[32];
    char sample[32];
    int32_t hit;
};
WUMO_OFFER* STANDIN_wumoOffer();
float STANDIN_hitEffectLevel();
void STANDIN_setHitEffectLevel(float level);
void STANDIN_wumoView(const char* what);
