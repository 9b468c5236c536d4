// STAND-INS, to be replaced when their owners land: each stands for the named call of
// another part of the game, records what it was given and does nothing else.
//   STANDIN_weaponsParticle          -> the particle systems' find-or-load of a system file
//                                       with a pool of instances (visual effects)
//   STANDIN_weaponsSetGlobalLoading  -> the global-data loading flag the particle loader reads
//   STANDIN_hitfxFireShot            -> HITFX_fireShot (visual effects: the shot, its tracer,
//                                       hits and decals)
//   STANDIN_npcPostStimulus          -> NPC_postStimulus (the NPC brains)
//   STANDIN_projectileFlight         -> the thrown objects' per-frame flight
#pragma once

#include <cstdint>
#include <vector>

#include "base/maths/math_types.h"

struct PE_SYSTEM;
class FURNITURE;

// Always null: no system is loaded. The calls are recorded.
PE_SYSTEM* STANDIN_weaponsParticle(const char* name, int32_t pool);
void STANDIN_weaponsSetGlobalLoading(int on);

struct STANDIN_PARTICLE_CALL {
    char name[64];
    int32_t pool;
    int global;
};
struct STANDIN_SHOT {
    VEC3 from;
    VEC3 target;
    float damage;
    float spread;
    uint32_t flags;
};
struct STANDIN_STIMULUS {
    VEC3 position;
    int32_t level;
    int32_t group;
};

// Records the shot; answers 1.
int32_t STANDIN_hitfxFireShot(const VEC3& from, const VEC3& target, float damage, float spread, uint32_t flags);
void STANDIN_npcPostStimulus(const VEC3& position, int32_t level, int32_t group);
// The flight update installed on thrown objects: counts its calls.
void STANDIN_projectileFlight(FURNITURE* object, float dt);

struct STANDIN_WEAPONS_LOG {
    std::vector<STANDIN_PARTICLE_CALL> particles;
    std::vector<STANDIN_SHOT> shots;
    std::vector<STANDIN_STIMULUS> stimuli;
    int32_t flightUpdates = 0;
};
STANDIN_WEAPONS_LOG* STANDIN_weaponsLog();
void STANDIN_weaponsReset();
