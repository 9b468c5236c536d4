// The shot pool, firing, the per-frame flight with its entity search, impacts and follow-ups.
#include "game/effects/hit_shots.h"

#include <algorithm>

#include "base/maths/random.h"
#include "base/memory/memory_pool.h"
#include "base/system/debug.h"
#include "collide/primitive.h"
#include "collide/vec3_ops.h"
#include "collide/world_line_tests.h"
#include "game/audio/game_audio.h"
#include "game/cells/cell.h"
#include "game/cells/cell_entity.h"
#include "game/cells/portal.h"
#include "game/collision/world_query.h"
#include "game/common/target.h"
#include "game/core/call_trace.h"
#include "game/core/player_hooks.h"
#include "game/effects/decal_mesh.h"
#include "game/effects/hit_effects.h"
#include "game/effects/particles.h"
#include "game/effects/tracers.h"
#include "game/entities/cell_entity_type.h"
#include "game/entities/entity_flags.h"
#include "game/furniture/furniture.h"
#include "game/furniture/furniture_type.h"
#include "physics/collision_material.h"

#include <cmath>

namespace {

// The shot whose hit an entity is taking, for the entities that read more of it than the impulse.
const HITFX_SHOT* g_shotBeingApplied = nullptr;

}  // namespace

// Also null during a hit on player 1, which goes through PLAYER_hooks().onShotHit and not through
// ApplyHit.
const HITFX_SHOT* HITFX_shotBeingApplied() {
    return g_shotBeingApplied;
}

namespace {

constexpr float kShotEpsilon = 1.1920929e-07f;
// Compared with squared distances, so it stands for about 316 units, which is beyond the 200 that
// a shot's range is capped at.
constexpr float kShotNoHitDistance = 100000.0f;
// A decal this near (squared) an impact is spread over both instead of adding another.
constexpr float kShotDecalMerge = 0.0225f;
// Measured from the hit character on to the wall: hit at 12 with the wall at 18 leaves 6, and the
// wall is marked; with the wall at 23 it is 11, and it is not.
constexpr float kShotSplatterReach = 10.0f;
constexpr int32_t kShotSidePlayer = 0;
constexpr int32_t kShotSideOther = 7;

// One block of records threaded into two lists. The free list uses only `next`; the active list
// uses `next` and `previous`, so that a shot can leave from its middle. A record is in one list at
// a time.
struct ShotPool {
    HITFX_SHOT* records = nullptr;
    int32_t size = 0;
    HITFX_SHOT* freeHead = nullptr;
    HITFX_SHOT* activeHead = nullptr;
    int32_t active = 0;
    float sinceLastShot = 0.0f;
    int32_t impacts = 0;
};

ShotPool g_shots;

// Moves a record from the free list to the head of the active list, cleared of what its last shot
// left. The free head must step on before the clearing, which wipes `next`. Null when every record
// is flying.
HITFX_SHOT* shotTake() {
    HITFX_SHOT* shot = g_shots.freeHead;
    if (shot == nullptr) return nullptr;
    g_shots.freeHead = shot->next;
    *shot = HITFX_SHOT{};
    shot->next = g_shots.activeHead;
    if (g_shots.activeHead != nullptr) g_shots.activeHead->previous = shot;
    g_shots.activeHead = shot;
    ++g_shots.active;
    return shot;
}

// Unlinks the shot and puts it on the free list. This overwrites `next`, so a loop over the active
// list has to read the following shot before calling it. The record's other fields stay until
// shotTake clears them.
void shotGiveBack(HITFX_SHOT* shot) {
    if (shot->previous != nullptr) {
        shot->previous->next = shot->next;
    } else {
        g_shots.activeHead = shot->next;
    }
    if (shot->next != nullptr) shot->next->previous = shot->previous;
    shot->previous = nullptr;
    shot->next = g_shots.freeHead;
    g_shots.freeHead = shot;
    --g_shots.active;
}

bool shotDeleting(const ENTITY* entity) {
    return (entity->flags & (ENTITY_FLAG_DELETE_REQUESTED | ENTITY_FLAG_DELETE_ARMED)) != 0;
}

// The cast yields null both for furniture without an owner and for an owner that is no cell
// entity, so either counts as not held.
bool shotHeldByPerson(const CELL_ENTITY* furniture) {
    const auto* holder = dynamic_cast<const CELL_ENTITY*>(furniture->owner);
    return holder != nullptr && CELL_ENTITY_isPerson(holder->type);
}

// Starts a taken record: side, start point, cell, direction, range and the world's answer.
void shotStart(HITFX_SHOT* shot, int32_t side, const VEC3& from, const VEC3& direction, CELL* cell, ENTITY* shooter,
               const BulletType* bullet, CELL_ENTITY* ignored, float speed, float range, uint32_t flags,
               const VEC3* trailFrom = nullptr, bool onViewLine = false) {
    shot->side = side;
    g_shots.sinceLastShot = 0.0001f;
    shot->flags = flags;
    // The player's bullets leave from just behind the muzzle, so that a wall touching the gun
    // is still hit. One on the view's line starts level with his gun: a metre back it stood
    // behind the view's eye, in the wall behind him when the view stands close to it.
    shot->lead = side == kShotSidePlayer && !onViewLine ? 1.0f : 0.0f;
    // All of the shot's distances are measured from this point and not from the muzzle: with a
    // lead of 1, a wall 5 ahead of the muzzle has a distance of 6.
    const VEC3 start = cv::madd(from, direction, -shot->lead);
    shot->cell = cell;
    shot->shooter = shooter;
    shot->bullet = bullet;
    shot->ignored = ignored;
    shot->start = shot->head = start;
    // The step back, or a line that begins at the view, can put the start in a neighbouring cell.
    // Only cells one portal away are tried; when none contains the start, the given cell stands.
    if (cell != nullptr && !CELL_boxContains(cell->volume.min, cell->volume.max, start)) {
        for (int32_t i = 0; i < cell->portalCount; ++i) {
            CELL* other = CELL_otherCell(CELL_portal(cell, i), cell);
            if (other != nullptr && CELL_boxContains(other->volume.min, other->volume.max, start)) {
                shot->cell = other;
                break;
            }
        }
    }
    shot->direction = direction;
    // A shot that leaves from behind where the player sees it leave (a manned gun's, from its
    // pivot behind the gunner's eye) has its trail drawn from that point, not in from the
    // picture's edge.
    // One on the view's line keeps its trail at the muzzle, off the line it is tested along.
    if (trailFrom != nullptr && onViewLine) {
        shot->trailFrom = *trailFrom;
        shot->trailApart = 1;
    } else if (trailFrom != nullptr) {
        // The trail point is measured along the shot from its start, and the larger lead wins.
        // With a start 1 behind the firing point and a trail point 0.5 ahead of it, the lead
        // becomes 1.5.
        shot->lead = std::max(shot->lead, cv::dot(cv::sub(*trailFrom, start), direction));
    }
    shot->speed = speed;
    shot->range = range < HITFX_LONGEST_RANGE ? range : HITFX_LONGEST_RANGE;
    // Without a wall in the way these stay at the range, so a shot that runs out of range ends by
    // the same test as one that meets a wall.
    shot->stopDistance = shot->worldDistance = shot->range;
    shot->rangeSquared = shot->range * shot->range;
    const VEC3 end = cv::madd(start, direction, shot->range);
    // The static world is asked over the full range here and not again during the flight. The
    // answer lies in the shared WORLD_query, so it is copied out at once, before another query can
    // replace it.
    if (shot->cell != nullptr && WORLD_queryContactsLine(&WORLD_query, 0, 1, start, end, shot->cell, 0, 0.0f)) {
        shot->stopDistance = shot->worldDistance = std::sqrt(WORLD_query.bestDistSq);
        shot->worldNormal = WORLD_query.hitNormal;
        shot->worldMaterial = WORLD_query.hitMaterial;
    }
    // Comes last because the tracer is handed the whole record, with its start, lead, trail point
    // and stop distance already settled.
    HITFX_startTracer(shot);
}

// The material a piece of furniture or a car shows bullets.
COLLISMATERIAL* shotFurnitureMaterial(FURNITURE* furniture) {
    const FURNITURE_TYPE* type = furniture->type;
    return type != nullptr && type->material != nullptr ? type->material : WORLD_defaultMaterial();
}

// Keeps the hit when it is nearer than the best so far.
bool shotKeepHit(HITFX_SHOT* shot, CELL_ENTITY* target, COLLISMATERIAL* material, float distance, const VEC3& normal,
                 HITFX_HIT* hit) {
    const float distanceSquared = distance * distance;
    // On equal distances the earlier candidate stays. This comparison is what lets doors, the
    // cell's entities and the extra cells be tested in a fixed order and still give the nearest
    // hit.
    if (distanceSquared >= hit->distanceSquared) return false;
    const int32_t side = HITFX_sideCode(target);
    hit->point = cv::madd(shot->start, shot->direction, distance);
    hit->normal = normal;
    hit->entity = target;
    hit->material = material;
    hit->distanceSquared = distanceSquared;
    // Cleared here so that a mark is made only if shotAdvance names the list afterwards, once the
    // entity has reacted to the hit.
    hit->decalOwner = nullptr;
    // Set when a shot from side 0, 1 or 2 hits side 0 or 2. Side 1 hitting side 2 sets it, and
    // shotAdvance then leaves the wall behind unmarked; side 3 hitting side 2 does not.
    hit->noSplat = (side == 0 || side == 2) && (shot->side >= 0 && shot->side <= 2) ? 1u : 0u;
    return true;
}

// Furniture answers with the point and normal of its shapes; the distance is along the shot.
bool shotTestFurniture(HITFX_SHOT* shot, FURNITURE* furniture, const CLinePrimitive& line, HITFX_HIT* hit) {
    COLLISMATERIAL* material = shotFurnitureMaterial(furniture);
    // The stop chance is settled before the shape test, so furniture with a chance of 1 to 99
    // draws a random number whenever it is tested, whether or not the line touches it. Without a
    // material it stops the bullet.
    if (!HITFX_stops(material != nullptr ? material->collidePercent : 100)) return false;
    VEC3 point = {};
    VEC3 normal = cv::neg(shot->direction);
    if (!furniture->HitTestRay(line, &point, &normal)) return false;
    // The line may begin partway along the flight, so the distance is taken from the shot's own
    // start; otherwise hits from different stretches could not be compared.
    return shotKeepHit(shot, furniture, material, cv::dot(cv::sub(point, shot->start), shot->direction), normal, hit);
}

// Offers the cell's entities to shotKeepHit. Furniture, cars and pickups answer with a point and
// normal of their own; the rest answer with a fraction of the stretch. `from` and `to` must be the
// distances that `line` was built from, or that fraction turns into a wrong distance.
void shotTestCell(HITFX_SHOT* shot, const CELL* cell, float from, float to, const CLinePrimitive& line,
                  HITFX_HIT* hit) {
    const VEC3 origin = line.position;
    const VEC3 stretch = line.vector;
    for (ENTITY* e = cell->entities.first; e != nullptr; e = e->cellNext) {
        auto* target = static_cast<CELL_ENTITY*>(e);
        if (target == shot->ignored || target->type == CELL_ENTITY_FURNITURE_SECOND || shotDeleting(e)) continue;
        // Only persons are spared for being on the shooter's side; furniture, cars and pickups are
        // tested whoever fired.
        if (CELL_ENTITY_isPerson(target->type) && HITFX_sideCode(e) == shot->side) continue;
        // What a person holds (a gun, a prop in the hand) is part of its holder for bullets: the
        // shooter's own lies across the shot's first stretch, which starts behind the muzzle, and
        // the target's hangs at the hip, just where the guards aim, where it took their shots
        // instead of the body behind it.
        if (CELL_ENTITY_isFurniture(target->type) && shotHeldByPerson(target)) continue;
        if (target->type == CELL_ENTITY_FURNITURE || target->type == CELL_ENTITY_CAR) {
            shotTestFurniture(shot, static_cast<FURNITURE*>(target), line, hit);
        } else if (target->type == CELL_ENTITY_PICKUP) {
            auto* pickup = static_cast<FURNITURE*>(target);
            VEC3 point = {};
            VEC3 normal = cv::neg(shot->direction);
            // Unlike furniture, a pickup makes no roll on its material's stop chance: when the
            // line meets it, it is a candidate.
            if (!pickup->HitTestRay(line, &point, &normal)) continue;
            shotKeepHit(shot, target, shotFurnitureMaterial(pickup),
                        cv::dot(cv::sub(point, shot->start), shot->direction), normal, hit);
        } else {
            float fraction = 1.0f;
            if (!target->HitTest(&origin, &stretch, &fraction)) continue;
            // The fraction covers this stretch only: from 10 to 14, a fraction of 0.25 is a
            // distance of 11. No material is given, so HITFX_impact leaves no surface effect, mark
            // or sound for such a hit.
            shotKeepHit(shot, target, nullptr, from + fraction * (to - from), cv::neg(shot->direction), hit);
        }
    }
}

// Ends a shot at its stop point: the surface's effects, and what a follow-up needs.
void shotStopAtWorld(HITFX_SHOT* shot) {
    PLAYER_hooks().noteMissedShot();
    shot->travelled = shot->stopDistance;
    if (shot->cell != nullptr && shot->stopDistance <= shot->worldDistance) {
        HITFX_HIT hit = {};
        hit.point = cv::madd(shot->start, shot->direction, shot->stopDistance);
        if (shot->side != kShotSidePlayer) PLAYER_hooks().noteNearMiss(hit.point);
        hit.normal = shot->worldNormal;
        // By now this is the cell HITFX_searchHit last walked into, so the mark goes to the list
        // of the cell where the bullet ended and not to the shooter's.
        hit.decalOwner = &shot->cell->decals;
        hit.material = shot->worldMaterial;
        // The flag silences the particle and the sound; the mark on the surface is still made.
        HITFX_impact(nullptr, shot->worldMaterial, (shot->flags & HITFX_FLAG_NO_EFFECTS) != 0, &hit);
        if (!shot->impactStored) {
            shot->impactStored = 1;
            shot->hitOnEntity = 0;
            shot->followKind =
                shot->worldMaterial != nullptr ? static_cast<uint32_t>(shot->worldMaterial->ricochetReact) : 0;
            shot->followChance =
                shot->worldMaterial != nullptr ? static_cast<uint32_t>(shot->worldMaterial->ricochetChance) : 0;
            shot->stored = hit;
        }
    }
}

// One frame of flight; true when the shot ended.
bool shotAdvance(HITFX_SHOT* shot, float dt) {
    const float step = shot->speed * dt;
    // Picks up where the last frame's stretch ended, or at `minimum` when that lies further on, so
    // the stretches join without a gap.
    const float previous = shot->travelled > shot->minimum ? shot->travelled : shot->minimum;
    shot->travelled += step;
    // Keeps the search from reaching past the wall. At speed 300 and 30 frames a second a step is
    // 10, so with a stop at 25 the frames cover 0 to 10, 10 to 20 and 20 to 25, and the third ends
    // the shot.
    if (shot->travelled > shot->stopDistance) shot->travelled = shot->stopDistance;
    shot->head = cv::madd(shot->start, shot->direction, shot->travelled);
    if (shot->cell != nullptr && previous < shot->travelled) {
        HITFX_HIT hit = {};
        const bool found = HITFX_searchHit(shot, previous, shot->travelled, &hit);
        // An answer beyond the stop distance lies behind the wall and is dropped; the shot then
        // carries on to the wall check below.
        if (found && std::sqrt(hit.distanceSquared) <= shot->stopDistance) {
            // Pulled back from the end of the stretch to the hit, because the blood reach and the
            // distance given to the player's hook are both read from it.
            shot->travelled = std::sqrt(hit.distanceSquared);
            CELL_ENTITY* entity = hit.entity;
            // A wall close behind a hit character takes its blood.
            if (entity->type == CELL_ENTITY_CHARACTER && hit.noSplat == 0 &&
                shot->worldDistance - shot->travelled < kShotSplatterReach && shot->cell != nullptr) {
                const VEC3 wall = cv::madd(shot->start, shot->direction, shot->worldDistance);
                // The cell the mark is seen from: a wall between two cells is in both boxes.
                CELL* wallCell = CELL::FindCellContaining(cv::madd(wall, shot->worldNormal, 0.1f));
                DECALMESH_placeRandom(DECALMESH_alloc(), wallCell != nullptr ? wallCell : shot->cell,
                                      DECAL_CATEGORY_SPATTER, wall, shot->worldNormal, 1.0f);
            }
            entity->frameStamp = ENTITY_getFrameNumber();
            if (entity->type == CELL_ENTITY_FURNITURE && shot->side != kShotSidePlayer) {
                PLAYER_hooks().noteNearMiss(hit.point);
            }
            // Only plain furniture stores its impact. A hit on a character, car or pickup leaves
            // impactStored at 0, and shotSpawnFollowUp then does nothing.
            if (entity->type == CELL_ENTITY_FURNITURE && !shot->impactStored) {
                shot->impactStored = 1;
                shot->hitOnEntity = 1;
                shot->followKind = hit.material != nullptr ? static_cast<uint32_t>(hit.material->ricochetReact) : 0;
                shot->followChance = hit.material != nullptr ? static_cast<uint32_t>(hit.material->ricochetChance) : 0;
                shot->stored = hit;
                shot->stored.entity = entity;
            }
            if (PLAYER_isPlayer1(entity)) {
                const BulletType bullet = HITFX_effectiveBullet(*shot);
                PLAYER_hooks().onShotHit(entity, shot->start, hit.point, shot->direction, bullet, shot->travelled,
                                         shot->range);
            } else {
                const VEC3 impulse = cv::scale(shot->direction, 1.0f);
                // The impulse is just the unit direction and says nothing of damage. An entity
                // that needs more reads this record through HITFX_shotBeingApplied, so it must be
                // set before ApplyHit and cleared straight after, as the record is soon reused.
                g_shotBeingApplied = shot;
                entity->ApplyHit(&hit.point, &impulse);
                g_shotBeingApplied = nullptr;
            }
            // Tested after ApplyHit, which may have asked for the furniture's deletion; a piece on
            // its way out takes no mark.
            if (entity->type == CELL_ENTITY_FURNITURE && !shotDeleting(entity)) {
                hit.decalOwner = &static_cast<FURNITURE*>(entity)->decals;
            }
            HITFX_impact(entity, hit.material, 0, &hit);
            return true;
        }
    }
    if (shot->travelled < shot->stopDistance) return false;
    shotStopAtWorld(shot);
    return true;
}

// Starts the shot that goes on from a stored impact. It must run before shotGiveBack, since it
// reads the ended record, and that record is still taken: with the pool full there is no
// follow-up.
void shotSpawnFollowUp(HITFX_SHOT* shot) {
    // A follow-up does not start another, so one fired bullet gives two flights at most.
    if (shot->followUp || !shot->impactStored || shot->followKind == HITFX_FOLLOW_NONE) return;
    // Drawn before the bullet type is asked, so the random sequence moves on equally for bullets
    // that may ricochet and those that may not.
    const uint32_t roll = RAND_next() % 100u;
    if (!HITFX_followUpAllowed(shot->bullet, shot->followKind)) return;
    if (roll > shot->followChance) return;
    VEC3 direction = shot->direction;
    float speed = shot->speed;
    float range = shot->range;
    const VEC3 n = shot->stored.normal;
    if (shot->followKind == HITFX_FOLLOW_RICOCHET) {
        speed *= 0.5f;
        range *= 0.75f;
        // Furniture mirrors the path: (0.6, 0, -0.8) on a normal of (0, 0, 1) leaves as (0.6, 0,
        // 0.8). The world adds the normal instead, giving (0.6, 0, 0.2), a flatter path. A head-on
        // shot at the world sums to zero and is dropped by the length check below.
        direction = shot->hitOnEntity ? cv::madd(direction, n, -2.0f * cv::dot(direction, n)) : cv::add(direction, n);
    } else if (shot->followKind == HITFX_FOLLOW_DEFLECT) {
        VEC3 flat = {direction.x, direction.y, 0.0f};
        const float length = cv::length(flat);
        if (length > 0.0f) flat = cv::scale(flat, 1.0f / length);
        // A quarter turn in the x-y plane with no z left: (1, 0, 0) becomes (0, 1, 0). A shot
        // straight along z flattens to zero and ends at the length check.
        direction = VEC3{-flat.y, flat.x, 0.0f};
    }
    const float length = cv::length(direction);
    if (length <= kShotEpsilon) return;
    direction = cv::scale(direction, 1.0f / length);
    const VEC3 from = cv::madd(shot->stored.point, n, 0.1f);
    CELL* cell = CELL::FindCellContaining(from);
    if (cell == nullptr) return;
    // Taken only after the checks that can give up, so none of those returns has a record to hand
    // back.
    HITFX_SHOT* follow = shotTake();
    if (follow == nullptr) return;
    follow->followUp = 1;
    follow->damage = shot->damage;
    // The entity just hit is passed as the ignored one, so the new shot cannot hit it again. The
    // side is kept, so the shooter's own people are still spared, though no shooter is named.
    shotStart(follow, shot->side, from, direction, cell, nullptr, shot->bullet, shot->stored.entity, speed, range,
              HITFX_FLAG_STREAK | HITFX_FLAG_NO_FLASH);
    follow->followUp = 1;
    GAME_noteCall("HITFX_spawnFollowUp");
    // Every follow-up sings off the surface, whatever its kind (a bank without it plays nothing).
    if (AUDIO::IsPlaying()) AUDIO::PlayEffectAt("GLOBAL_EFFECTS", HITFX_RICOCHET_SOUND, &from.x);
}

}  // namespace

// Frees the old pool first, so it can be called again to change the size. Records still held from
// before are then invalid. A count below 1 leaves an empty pool, from which nothing can be fired.
void HITFX_initPools(int32_t shotCount) {
    HITFX_freePools();
    if (shotCount < 1) return;
    g_shots.records = static_cast<HITFX_SHOT*>(
        MEM_allocMemory(MEM_getThreadDefaultPool(), sizeof(HITFX_SHOT) * static_cast<size_t>(shotCount), MEM_ZERO));
    if (g_shots.records == nullptr) DEBUG_ABORT("HITFX > out of memory (%d shots)\n", shotCount);
    g_shots.size = shotCount;
    // Filled from the back so that the free list begins at record 0 and hands the records out in
    // memory order.
    for (int32_t i = shotCount - 1; i >= 0; --i) {
        g_shots.records[i].next = g_shots.freeHead;
        g_shots.freeHead = &g_shots.records[i];
    }
    g_shots.sinceLastShot = 0.0f;
    HITFX_initTracers(shotCount);
}

void HITFX_freePools() {
    // The impact count is carried over the reset, so it keeps running from one pool to the next.
    const int32_t impacts = g_shots.impacts;
    MEM_freeMemory(g_shots.records);
    HITFX_freeTracers();
    g_shots = ShotPool{};
    g_shots.impacts = impacts;
}

// The line starts at one of three places: the aim points when asked for and published, else the
// gun's `lineFrom`, else the muzzle. The first two treat the target as a point whatever the flags
// say. The returned record belongs to the pool and is reused once HITFX_update ends the shot.
HITFX_SHOT* HITFX_fireShot(const HITFX_GUN* gun, CELL_ENTITY* shooter, const VEC3& target, float speed, float range,
                           uint32_t flags) {
    if (gun == nullptr || shooter == nullptr || shooter->cell == nullptr) return nullptr;
    VEC3 from = gun->muzzle;
    VEC3 ejection = gun->ejection;
    VEC3 direction = (flags & HITFX_FLAG_AT_POINT) != 0 ? cv::sub(target, gun->muzzle) : target;
    CELL_ENTITY* ignored = nullptr;
    const TARGET_AIM_POINTS& aim = TARGET_aimPoints();
    // With no aim points published the flag has no effect, and the shot is fired like an ordinary
    // one.
    const bool fromAimPoints = (flags & HITFX_FLAG_AIM_POINTS) != 0 && aim.published;
    if (fromAimPoints) {
        from = aim.first;
        // The case leaves the breech, at the pivot. At the muzzle, half a metre ahead of the
        // gunner's eye, each case hung under the crosshair as a hand-sized kite over what he hit.
        ejection = aim.first;
        direction = cv::sub(target, from);
        // The bullet starts behind the pivot, inside the gun's own model: the gun it leaves is
        // not what it hits.
        ignored = aim.gun;
    }
    const bool onViewLine = !fromAimPoints && gun->lineFrom != nullptr;
    if (onViewLine) {
        from = *gun->lineFrom;
        direction = cv::sub(target, from);
    }
    const float length = cv::length(direction);
    // A target on top of the start point gives no direction. Leaving here avoids a division by
    // zero, before a record is taken.
    if (length <= kShotEpsilon) return nullptr;
    direction = cv::scale(direction, 1.0f / length);
    HITFX_SHOT* shot = shotTake();
    if (shot == nullptr) return nullptr;
    shotStart(shot, HITFX_sideCode(shooter), from, direction, shooter->cell, shooter, gun->bullet, ignored, speed,
              range, flags,
              fromAimPoints ? &aim.second
              : onViewLine  ? &gun->muzzle
                            : nullptr,
              onViewLine);
    shot->damage = gun->damage;
    // The flash's light stays at the gun, wherever the shot's line starts.
    HITFX_muzzleFlash(onViewLine ? gun->muzzle : shot->start, gun->muzzle, direction, shot->cell, flags, &gun->flash);
    if ((flags & HITFX_FLAG_CARTRIDGE) != 0) PARTICLESYS::CreateAt(HITFX_cartridge(), ejection);
    return shot;
}

// Moves, draws and retires the active shots in one pass. New shots go in at the list's head,
// behind this walk, so a follow-up started here makes its first flight in the next update.
void HITFX_update(float dt) {
    g_shots.sinceLastShot += dt;
    if (g_shots.activeHead != nullptr) HITFX_beginStreaks();
    HITFX_SHOT* shot = g_shots.activeHead;
    while (shot != nullptr) {
        // Read before the shot can be given back, which turns its `next` into a free-list link.
        HITFX_SHOT* next = shot->next;
        const bool ended = shotAdvance(shot, dt);
        // Drawn after the move and before the record is released, so a shot's last stretch is
        // drawn in the frame it ends.
        HITFX_drawStreak(shot);
        if (ended) {
            shotSpawnFollowUp(shot);
            shotGiveBack(shot);
        }
        shot = next;
    }
    // Runs with no bullet in the air too, as trails are kept apart from the shot records.
    HITFX_updateTrails(dt);
}

int32_t HITFX_activeShots() {
    return g_shots.active;
}

HITFX_SHOT* HITFX_firstActive() {
    return g_shots.activeHead;
}

float HITFX_timeSinceLastShot() {
    return g_shots.sinceLastShot;
}

// Turns an entity into the number that shots compare. Characters map by subKind: 0 to 1, 2 to 3,
// up to 5 to 6, and the rest, 1 among them, to 2. The entity must be a CELL_ENTITY, because the
// cast does not check. shotKeepHit relies on these very numbers.
int32_t HITFX_sideCode(const ENTITY* entity) {
    if (entity == nullptr) return kShotSideOther;
    const auto* inCell = static_cast<const CELL_ENTITY*>(entity);
    if (inCell->type == CELL_ENTITY_PLAYER) return kShotSidePlayer;
    if (inCell->type != CELL_ENTITY_CHARACTER) return kShotSideOther;
    switch (inCell->subKind) {
        case 0: return 1;
        case 2: return 3;
        case 3: return 4;
        case 4: return 5;
        case 5: return 6;
        default: return 2;
    }
}

// Builds one line for the stretch and lets the candidates compete through shotKeepHit. It looks
// only in the shot's present cell and the given extras; moving from cell to cell is
// HITFX_searchHit's work.
bool HITFX_testCells(HITFX_SHOT* shot, float from, float to, HITFX_HIT* hit, CELL* const* extra, int32_t extraCount) {
    *hit = HITFX_HIT{};
    hit->distanceSquared = kShotNoHitDistance;
    CELL* cell = shot->cell;
    if (cell == nullptr) return false;
    CLinePrimitive line;
    COLSHAPE_initLine(&line, cv::madd(shot->start, shot->direction, from), cv::scale(shot->direction, to - from));
    // The doors standing in the cell's portals first.
    for (int32_t i = 0; i < cell->portalCount; ++i) {
        const PORTAL* portal = CELL_portal(cell, i);
        if (portal == nullptr) continue;
        for (int32_t d = 0; d < portal->doorCount; ++d) {
            if (portal->doors[d] != nullptr && !shotDeleting(portal->doors[d])) {
                shotTestFurniture(shot, portal->doors[d], line, hit);
            }
        }
    }
    shotTestCell(shot, cell, from, to, line, hit);
    for (int32_t i = 0; i < extraCount; ++i) {
        // A portal's other side may be the cell already tested, which is skipped so that its
        // furniture does not get a second stop roll.
        if (extra[i] != nullptr && extra[i] != cell) shotTestCell(shot, extra[i], from, to, line, hit);
    }
    return hit->entity != nullptr;
}

// Walks the stretch one cell at a time: finds the nearest portal the line crosses, tests this cell
// up to a little past it, then goes on from the crossing in the next cell. The move into
// shot->cell lasts, so the next frame begins where this one left off.
bool HITFX_searchHit(HITFX_SHOT* shot, float from, float to, HITFX_HIT* hit) {
    if (to - from < kShotEpsilon) return false;
    const PORTAL* cameThrough = nullptr;
    float start = from;
    for (int32_t walked = 0; walked < HITFX_MOST_CELLS; ++walked) {
        CELL* cell = shot->cell;
        if (cell == nullptr) return false;
        CLinePrimitive line;
        const VEC3 origin = cv::madd(shot->start, shot->direction, start);
        COLSHAPE_initLine(&line, origin, cv::scale(shot->direction, to - start));
        const PORTAL* crossed = nullptr;
        float crossedSquared = 0.0f;
        CELL* extra[HITFX_EXTRA_CELLS] = {};
        int32_t extraCount = 0;
        for (int32_t i = 0; i < cell->portalCount; ++i) {
            const PORTAL* portal = CELL_portal(cell, i);
            // The portal just entered by is left out, or the line, which starts on it, would turn
            // straight back.
            if (portal == nullptr || portal == cameThrough) continue;
            VEC3 point = {};
            // A portal is crossed whether or not its door is open. A closed door stops the bullet
            // only by being hit itself in HITFX_testCells.
            if (WORLD_lineBoxTest(line, portal->volume.min, portal->volume.max, &point)) {
                const float squared = cv::lengthSq(cv::sub(point, origin));
                // Leaving by the very point it came in is no crossing.
                if (walked > 0 && squared <= kShotEpsilon) continue;
                if (crossed == nullptr || squared < crossedSquared) {
                    crossed = portal;
                    crossedSquared = squared;
                }
            } else if (extraCount < HITFX_EXTRA_CELLS &&
                       WORLD_lineOverlapsBox(portal->volume.widenedMin, portal->volume.widenedMax, line) &&
                       (portal->doorCount == 0 || (portal->flags & PORTAL_FLAG_OPEN) != 0)) {
                // A bullet grazing a portal may still hit what stands just beyond it.
                extra[extraCount++] = CELL_otherCell(portal, cell);
            }
        }
        float end = to;
        const float crossing = start + std::sqrt(crossedSquared);
        // Tests one unit past the crossing, to catch an entity that stands across the portal but
        // is listed in this cell. For a stretch of 10 to 20 with the crossing at 14, this cell
        // covers 10 to 15 and the next starts at 14.
        if (crossed != nullptr && crossing + 1.0f < to) end = crossing + 1.0f;
        if (HITFX_testCells(shot, start, end, hit, extra, extraCount)) return true;
        if (crossed == nullptr) return false;
        CELL* next = CELL_otherCell(crossed, cell);
        if (next == nullptr) return false;
        shot->cell = next;
        cameThrough = crossed;
        start = crossing;
    }
    return false;
}

bool HITFX_stops(int32_t stopChance) {
    if (stopChance <= 0) return false;
    if (stopChance >= 100) return true;
    // The roll is 0 to 99, so a chance of 35 stops the bullet on 0 to 34. Chances of 0 and below
    // or 100 and above are settled earlier without drawing a random number.
    return stopChance > static_cast<int32_t>(RAND_next() % 100u);
}

void HITFX_impact(CELL_ENTITY* entity, COLLISMATERIAL* material, int noEffects, HITFX_HIT* hit) {
    // Counted before the early return, so hits without a material are in the total as well.
    ++g_shots.impacts;
    GAME_noteCall("HITFX_impact");
    // Stands before the material check because a corpse is hit without a material and would
    // otherwise show no blood.
    if (entity != nullptr && entity->type == CELL_ENTITY_CORPSE && !noEffects) {
        PARTICLESYS::Create(HITFX_bodyBlood(0), hit->point, &hit->normal, nullptr);
    }
    if (material == nullptr) return;
    if (!noEffects && material->impactParticle != nullptr) {
        PARTICLEDEF* effect = material->impactParticle;
        if (PARTICLESYS::Create(&effect, hit->point, &hit->normal, nullptr) != nullptr) GAME_noteCall("impact effect");
    }
    if (hit->decalOwner != nullptr && material->impactDecal != nullptr && entity != nullptr &&
        entity->type == CELL_ENTITY_FURNITURE) {
        // Marks on furniture live in its model's space and move with it; without a model, none.
        auto* furniture = static_cast<FURNITURE*>(entity);
        if (furniture->renderInstance != nullptr) {
            const MATRIX* m = FURNITURE_renderMatrix(furniture);
            const VEC3 rows[3] = {{m->m[0][0], m->m[0][1], m->m[0][2]},
                                  {m->m[1][0], m->m[1][1], m->m[1][2]},
                                  {m->m[2][0], m->m[2][1], m->m[2][2]}};
            const VEC3 translation = {m->m[3][0], m->m[3][1], m->m[3][2]};
            // The translation is taken off the point only; the normal is a direction and is just
            // turned. It is brought back to unit length afterwards, since a scaled matrix would
            // change it.
            const VEC3 point = cv::toFrame(rows, cv::sub(hit->point, translation));
            VEC3 normal = cv::toFrame(rows, hit->normal);
            const float length = cv::length(normal);
            if (length > 0.0f) normal = cv::scale(normal, 1.0f / length);
            if (DECAL* decal = DECAL_alloc())
                DECAL_place(decal, hit->decalOwner, normal, point, material->impactDecal, 1.0f);
        }
    } else if (hit->decalOwner != nullptr && material->impactDecal != nullptr) {
        // Looks for a mark within 0.15 units, the root of the merge limit. Only this branch
        // merges; marks on furniture are added singly.
        DECAL* near = DECAL_findNearest(hit->decalOwner, hit->point, hit->normal, kShotDecalMerge);
        if (near != nullptr) {
            // Two holes this close read as one torn one.
            const VEC3 middle = cv::scale(cv::add(near->position, hit->point), 0.5f);
            // Grows the merged mark with the gap: 0.075 apart gives 1, 0.1 gives about 1.33 and
            // the limit of 0.15 gives 2. Closer pairs stay at 1, so a mark does not shrink.
            float scale = 13.333333f * cv::length(cv::sub(near->position, hit->point));
            scale = scale < 1.0f ? 1.0f : scale > 2.0f ? 2.0f : scale;
            DECAL_move(near, middle, scale, RAND_next() % 4u);
        } else if (DECAL* decal = DECAL_alloc()) {
            DECAL_place(decal, hit->decalOwner, hit->normal, hit->point, material->impactDecal, 1.0f);
            GAME_noteCall("impact decal");
        }
    }
    if (!noEffects && material->impactSoundCount > 0 && AUDIO::IsPlaying()) {
        // The count was checked above zero first, as a remainder by zero is undefined.
        const uint32_t variant = RAND_next() % static_cast<uint32_t>(material->impactSoundCount);
        AUDIO::PlayHandleAt(&material->impactSounds[variant], &hit->point.x);
    }
}

bool HITFX_followUpAllowed(const BulletType* bullet, uint32_t followKind) {
    if (followKind == HITFX_FOLLOW_NONE) return false;
    return bullet == nullptr || bullet->ricochet != 0 || followKind == HITFX_FOLLOW_PENETRATE;
}

BulletType HITFX_effectiveBullet(const HITFX_SHOT& shot) {
    if (shot.bullet != nullptr) return *shot.bullet;
    BulletType carried;
    carried.damage = carried.damageMin = shot.damage;
    carried.headMultiply = carried.limbMultiply = carried.bodyMultiply = 1.0f;
    return carried;
}

int32_t HITFX_impactCount() {
    return g_shots.impacts;
}
