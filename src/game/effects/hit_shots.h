// Bullets: every gun shot is a short-lived record that flies along a straight line at a finite
// speed. The world's static geometry is asked once when the shot starts; the entities of the
// cells the bullet passes are tested along the stretch it covers each frame. Where it stops it
// leaves the surface's effect, mark and sound, and may ricochet, pass through or glance off.
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"
#include "game/audio/game_sounds.h"
#include "game/core/bullet_type.h"
#include "game/effects/decals.h"
#include "game/effects/tracers.h"

class CELL_ENTITY;
class ENTITY;
struct CELL;
struct COLLISMATERIAL;

constexpr int32_t HITFX_SHOT_POOL = 100;
constexpr float HITFX_LONGEST_RANGE = 200.0f;
// A frame's stretch is followed through at most this many cells; beyond them it hits nothing.
constexpr int32_t HITFX_MOST_CELLS = 16;
// Cells beside the stretch, behind portals it only grazes, whose entities are tested too.
constexpr int32_t HITFX_EXTRA_CELLS = 4;

// Shot flags.
constexpr uint32_t HITFX_FLAG_STREAK = 0x1;
constexpr uint32_t HITFX_FLAG_NO_EFFECTS = 0x2;
constexpr uint32_t HITFX_FLAG_NO_FLASH = 0x4;
constexpr uint32_t HITFX_FLAG_AT_POINT = 0x8;  // the target is a point, not a direction
constexpr uint32_t HITFX_FLAG_CARTRIDGE = 0x10;
// The bullet leaves from the targeting code's first aim point (TARGET_aimPoints), aimed at the
// target as a point, and its cartridge flies out at the second: a manned gun's shot.
constexpr uint32_t HITFX_FLAG_AIM_POINTS = 0x40;
// Two flag bytes the shot keeps for its flash and sound (a sniper's, a silenced gun's).
constexpr uint32_t HITFX_FLAG_BYTE_1 = 0x80;
constexpr uint32_t HITFX_FLAG_BYTE_2 = 0x100;

// What every follow-up shot plays where it starts, from "GLOBAL_EFFECTS".
inline constexpr const char* HITFX_RICOCHET_SOUND = GAME_soundName(GAME_SOUND_RICOCHET1);

// Follow-up kinds of a surface.
constexpr uint32_t HITFX_FOLLOW_NONE = 0;
constexpr uint32_t HITFX_FOLLOW_RICOCHET = 1;
constexpr uint32_t HITFX_FOLLOW_PENETRATE = 2;
constexpr uint32_t HITFX_FOLLOW_DEFLECT = 3;

struct HITFX_HIT {
    VEC3 point;
    VEC3 normal;
    DECAL_LIST* decalOwner;  // the list that takes a mark; none: no mark
    CELL_ENTITY* entity;     // none for the world
    COLLISMATERIAL* material;
    float distanceSquared;
    uint32_t spare;
    uint32_t noSplat;
};

// What the firing weapon gives a shot: its muzzle and ejection points in the world, its bullet
// type (none for a gun that names none), the gun's own damage value, and the effects its muzzle
// flash starts (none for a weapon without them). A shot aimed through the view's crosshair names
// where its line starts on the view's line (`lineFrom`): it meets what the crosshair covers, and
// its trail is still drawn from the muzzle.
struct HITFX_GUN {
    VEC3 muzzle;
    VEC3 ejection;
    const BulletType* bullet;
    float damage;
    HITFX_FLASH flash{};
    const VEC3* lineFrom = nullptr;
};

struct HITFX_SHOT {
    HITFX_SHOT* next;
    HITFX_SHOT* previous;
    int32_t side;
    CELL* cell;
    ENTITY* shooter;
    // What the hit entity's reaction reads (damage, fall-off, multipliers, blast) and whether the
    // shot may ricochet; none for a gun that names no bullet type.
    const BulletType* bullet;
    VEC3 start;
    VEC3 head;
    VEC3 direction;
    // How far behind the muzzle the hit test starts: the trails are drawn from the muzzle, as a
    // trail from behind it could start behind a close view's eye, at the picture's edge.
    float lead;
    // A shot whose line is the view's through the crosshair draws its trail from here, the
    // muzzle, to wherever the bullet is (`trailApart` set); the hit test keeps the view's line.
    VEC3 trailFrom;
    uint8_t trailApart;
    float speed;
    float travelled;
    float minimum;
    float stopDistance;
    VEC3 worldNormal;
    COLLISMATERIAL* worldMaterial;
    float worldDistance;
    float range;
    float rangeSquared;
    uint8_t followUp;
    uint8_t impactStored;
    uint32_t hitOnEntity;
    uint32_t followKind;
    uint32_t followChance;
    CELL_ENTITY* ignored;
    HITFX_HIT stored;
    uint32_t flags;
    float damage;  // the gun's damage value: what a shot without a bullet type deals
};

void HITFX_initPools(int32_t shotCount);
void HITFX_freePools();
// Null when nothing is fired: no shooter cell, no free record, or no direction.
HITFX_SHOT* HITFX_fireShot(const HITFX_GUN* gun, CELL_ENTITY* shooter, const VEC3& target, float speed, float range,
                           uint32_t flags);
// Advances every flying bullet and starts the follow-ups of those that ended.
void HITFX_update(float dt);
int32_t HITFX_activeShots();
HITFX_SHOT* HITFX_firstActive();
float HITFX_timeSinceLastShot();
// The shot being applied to the entity it hit (null outside that call).
const HITFX_SHOT* HITFX_shotBeingApplied();

// The nearest entity the stretch [from, to] of the shot's line hits, cell by cell through the
// portals (the shot's cell moves on with it); false when none.
bool HITFX_searchHit(HITFX_SHOT* shot, float from, float to, HITFX_HIT* hit);
// The nearest entity hit of the shot's cell (the doors of its portals, then its entities) and of
// the extra cells over the stretch; false, with no entity in the record, when none.
bool HITFX_testCells(HITFX_SHOT* shot, float from, float to, HITFX_HIT* hit, CELL* const* extra, int32_t extraCount);

// The shooter's side: bullets never hit their own side.
int32_t HITFX_sideCode(const ENTITY* entity);
// The effects, mark and sound of a hit.
void HITFX_impact(CELL_ENTITY* entity, COLLISMATERIAL* material, int noEffects, HITFX_HIT* hit);
// Whether a surface of that stop chance stops this bullet.
bool HITFX_stops(int32_t stopChance);

// Whether a shot that ended on a surface of that follow-up kind may go on: a ricochet or a
// deflection needs a bullet type that ricochets, or no bullet type at all; a penetration always may.
bool HITFX_followUpAllowed(const BulletType* bullet, uint32_t followKind);
// The bullet type a shot's hit is reckoned with: its own, or for a shot without one a stand-in
// that deals the gun's damage at every distance with no body-part weighting.
BulletType HITFX_effectiveBullet(const HITFX_SHOT& shot);

// Impacts so far (tests and the run log read them).
int32_t HITFX_impactCount();
