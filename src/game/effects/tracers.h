// What a gun shot shows besides its hit: the streak of the flying bullet, the tracer trail that
// grows from the muzzle at the bullet's speed and fades with age, and the muzzle flash (a short
// point light on the models, a flickering light in the cell and the weapon's flash effects).
// Sizes, colours and times come from constants.ini.
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"

struct CELL;
struct PARTICLEDEF;
struct HITFX_SHOT;
struct LM_Texture;

// A shot flag: the weapon flashes with its alternative effects, the main one every second shot.
constexpr uint32_t HITFX_FLAG_ALTERNATE_FLASH = 0x20;

struct HITFX_TRACER {
    HITFX_TRACER* next;
    HITFX_TRACER* previous;
    VEC3 start;
    VEC3 direction;  // unit length
    float age;
    float fullLength;  // where the trail ends: the bullet's distance so far
    float length;      // drawn now
    float speed;
    const HITFX_SHOT* shot;  // the flying shot that sets the full length; null once it is over
};

// The streak and trail textures, held from the hit effects' start-up load (when the engine is
// open) to their unload; the level's tracer pools come and go without them.
void HITFX_takeTracerTextures();
void HITFX_releaseTracerTextures();
LM_Texture* HITFX_streakTexture();
LM_Texture* HITFX_trailTexture();

// Pools of one and a half times the shot count, from level load to unload.
void HITFX_initTracers(int32_t shotCount);
void HITFX_freeTracers();
// Null when every tracer is in use: that shot has no trail.
HITFX_TRACER* HITFX_allocTracer();
void HITFX_initTracer(HITFX_TRACER* tracer, const VEC3& start, const VEC3& direction, float speed);
void HITFX_freeTracer(HITFX_TRACER* tracer);
int32_t HITFX_activeTracers();
HITFX_TRACER* HITFX_firstTracer();
// Grows, ages and draws every trail; a trail faded out goes back to the pool.
void HITFX_updateTrails(float dt);

// The trail's half width and alpha at an age; finished (nothing drawn) below an alpha of 0.001.
struct HITFX_TRAIL_LOOK {
    float width;
    float alpha;
    bool finished;
};
HITFX_TRAIL_LOOK HITFX_trailLook(float age);

// The streak's six vertices for a bullet that has flown `travelled` along the line.
struct HITFX_STREAK_VERTEX {
    VEC3 position;
    float u, v, alpha;
};
void HITFX_streakVertices(const VEC3& start, const VEC3& direction, float travelled, HITFX_STREAK_VERTEX out[6]);
// A trail for a shot that starts (none when the pool is empty), kept in step with its flight.
void HITFX_startTracer(const HITFX_SHOT* shot);
// Every frame the bullet moves and at its end: its trail follows it, and a bullet with the
// streak flag draws its streak.
void HITFX_drawStreak(const HITFX_SHOT* shot);
// The streak's render states, once a frame before the shots advance.
void HITFX_beginStreaks();

// The weapon's flash effects (any may be null).
struct HITFX_FLASH {
    PARTICLEDEF* effect;
    PARTICLEDEF* alternatives[3];
};
// What a muzzle flash made.
constexpr uint32_t HITFX_FLASHED_LIGHT = 0x1;        // the model light
constexpr uint32_t HITFX_FLASHED_EFFECT = 0x2;       // the weapon's main flash effect
constexpr uint32_t HITFX_FLASHED_ALTERNATIVE = 0x4;  // one of its alternative effects
// The lights sit at the shot's start, the effects at the muzzle (the player's shots start a
// unit behind it).
uint32_t HITFX_muzzleFlash(const VEC3& start, const VEC3& muzzle, const VEC3& direction, CELL* cell, uint32_t flags,
                           const HITFX_FLASH* flash);
// The shared alternation bit of the alternative flashes.
uint32_t HITFX_flashAlternation();
