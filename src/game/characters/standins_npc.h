// STAND-INS for what the characters call of parts that are not built yet. Each keeps the least
// state the tests read back and goes when its owner lands:
//   STANDIN_makeLookHook / STANDIN_freeLookHook      -> the look hook of the head
//   STANDIN_hudSetMeter / STANDIN_hudShowMeter        -> HUD_setMeter, HUD_show, HUD_hideMeter
//   STANDIN_makeEffect / Stop / Delete               -> "PARTICLESYS" entities of fire and smoke
//   STANDIN_blood                                    -> the blood effect tables
//   STANDIN_bloodPool                                -> DECAL_splatGround
//   STANDIN_floorIsWater                             -> the water collision material under a point
//   STANDIN_playCharacterSound                       -> AUDIO::PlayEffectAt in "GLOBAL_EFFECTS"
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/maths/math_types.h"

class CHARACTER;
class ENTITY;
class PLAYER;
struct CELL;

void STANDIN_makeLookHook(CHARACTER* character);
void STANDIN_freeLookHook(CHARACTER* character);
void STANDIN_hudSetMeter(float percent);
void STANDIN_hudShowMeter(int show);

// A do-nothing effect entity that stands for a particle system; its end callback is not run.
ENTITY* STANDIN_makeEffect(const char* system, const VEC3& at);
void STANDIN_stopEffect(ENTITY* effect);
void STANDIN_deleteEffect(ENTITY* effect);
void STANDIN_blood(int32_t zone, int32_t index, const VEC3& at, const VEC3& normal);
void STANDIN_bloodPool(const VEC3& at);
int STANDIN_floorIsWater(const CELL* cell, const VEC3& at);
void STANDIN_setWaterFloor(int water);
// Plays and answers a voice (-1 none).
int32_t STANDIN_playCharacterSound(const char* sound, const float* position);

// What the stand-ins saw, for the tests.
struct STANDIN_NPC_LOG {
    int32_t effectsMade = 0;
    int32_t effectsLive = 0;
    int32_t effectsStopped = 0;
    int32_t blood = 0;
    int32_t bloodPools = 0;
    float meter = -1.0f;
    int32_t meterShown = 0;
    std::vector<std::string> sounds;
    std::vector<std::string> effects;
};
STANDIN_NPC_LOG* STANDIN_npcLog();
void STANDIN_npcReset();
