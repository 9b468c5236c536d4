#include "game/weapons/projectile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/maths/random.h"
#include "base/sound/library.h"
#include "collide/vec3_ops.h"
#include "dynamics/body.h"
#include "game/audio/game_audio.h"
#include "game/camera/camera.h"
#include "game/cells/cell.h"
#include "game/cells/cell_entity.h"
#include "game/cells/portal.h"
#include "game/characters/character.h"
#include "game/characters/corpse.h"
#include "game/collision/shape_query.h"
#include "game/collision/world_query.h"
#include "game/core/call_trace.h"
#include "game/core/hud_calls.h"
#include "game/core/person.h"
#include "game/effects/decal_mesh.h"
#include "game/effects/particles.h"
#include "game/entities/entity_flags.h"
#include "game/furniture/furniture.h"
#include "game/furniture/furniture_model.h"
#include "game/player/player.h"
#include "game/ragdoll/ragdoll.h"
#include "game/screen/flash.h"
#include "game/simulation/sim_step.h"
#include "game/weapons/armoury.h"
#include "physics/collision_material.h"
#include "physics/rigid_body.h"

namespace {

constexpr uint32_t kProjectileGoingAway = ENTITY_FLAG_DELETE_REQUESTED | ENTITY_FLAG_DELETE_ARMED;
constexpr float kContactRadius = 0.2f;
constexpr float kExplodeContactRadius = 0.25f;
constexpr float kSelfHit = 100000.0f;
constexpr float kScorchSize = 5.0f;
constexpr uint32_t kScorchCategory = 3;
constexpr float kPlayerBlastFactor = 5.0f;
constexpr float kRumbleLength = 1.5f;
// How far off a surface a thrown object crossed is put back (about its radius), and how much of
// its speed into the surface it keeps, turned back.
constexpr float kSurfaceGap = 0.05f;
constexpr float kBounce = 0.3f;

VEC3 projectilePosition(CELL_ENTITY* entity) {
    VEC3 p{};
    entity->GetPosition(&p);
    return p;
}

bool projectileTouchesPlayer(CELL_ENTITY* hit) {
    return hit != nullptr && hit->type == CELL_ENTITY_PLAYER;
}

// The contact sound of the surface under the object, when that surface has one.
void projectilePlayContact(FURNITURE* object, PROJECTILE::FLIGHT* flight) {
    const VEC3 at = projectilePosition(object);
    const int32_t surface = PROJECTILE_probeSurface(at, object->cell, nullptr);
    const GAMESOUND* sound = WEAPONTYPE_surfaceSound(flight->type, surface);
    if (sound == nullptr) return;
    flight->contactSound = *sound;
    const float position[3] = {at.x, at.y, at.z};
    AUDIO::PlayHandleStoreVoice(&flight->contactSound, position);
    GAME_noteCall("PROJECTILE contact sound");
}

void projectileExplode(FURNITURE* object, PROJECTILE::FLIGHT* flight) {
    GAME_noteCall("PROJECTILE explode");
    const VEC3 at = projectilePosition(object);
    GAME_noteCallf("PROJECTILE explodes at %.1f %.1f %.1f", static_cast<double>(at.x), static_cast<double>(at.y),
                   static_cast<double>(at.z));
    if (DECALMESH* mesh = DECALMESH_alloc()) DECAL_splatGround(mesh, object, kScorchCategory, kScorchSize);
    object->Hit(kSelfHit, FURNITURE_HIT_BULLET);
    // A piece of furniture that explodes when it breaks takes a fresh flight from that hit: the
    // old record is gone, and the new one explodes by its own fuse.
    if (PROJECTILE::FlightOf(object) != flight) return;
    PROJECTILE_surfaceEffect(object, flight);
    if (object->cell != nullptr && (object->cell->flags & CELL_FLAG_VISIBLE) != 0) FURNITURE::CanActivateGroup(object);
    flight->state = PROJECTILE::FLIGHT_EXPLODING;
    flight->shellInner = 0.0f;
    flight->shellOuter = PROJECTILE_FIRST_SHELL;
    flight->phase = 0;
    flight->playerReached = 0;
    const WeaponTypeThrowable* type = flight->type;
    if (type->lightTime != 0.0f && object->cell != nullptr) {
        CELL::AddDynamicLight(at, VEC3{type->lightColour[0], type->lightColour[1], type->lightColour[2]}, object->cell,
                              type->lightTime, type->lightIntensity);
    }
    if (type->shake[0] != 0.0f) {
        if (PLAYER* player = GAME_getPlayer1(); player != nullptr && player->rumble[1].state == 0) {
            player->rumble[1] = PLAYER_RUMBLE{1, std::clamp(type->shake[0], 0.0f, 1.0f), 0.0f, kRumbleLength, 0.0f};
        }
        if (CAMERA* camera = CAMERA::Current()) CAMERA::StartShake(camera, type->shake[1], 1.0f);
        FLASH_start(FLASH_nextSlot(), 0.25f, 0.1f, 0.0f, 1.0f);
    }
    // Without its body flag the object is never stepped again, so it could never come to rest:
    // one still moving leaves the count of moving bodies now (or the world would never be still).
    FURNITURE::Deactivate(object);
    object->flags &= ~ENTITY_FLAG_HAS_BODY;
}

// Puts the object back on the near side of a surface its path met at the point, bounced off it.
void projectileBounceOff(FURNITURE* object, const VEC3& from, const VEC3& to) {
    VEC3 point{}, normal{};
    WORLD_getQueryHit(&WORLD_query, &point, &normal, nullptr);
    if (cv::dot(normal, cv::sub(to, from)) > 0.0f) normal = cv::scale(normal, -1.0f);
    PHYS_setPosition(object->body, cv::add(point, cv::scale(normal, kSurfaceGap)));
    const VEC3 velocity = object->body->velocity;
    const float into = cv::dot(velocity, normal);
    if (into < 0.0f) PHYS_setVelocity(object->body, cv::sub(velocity, cv::scale(normal, (1.0f + kBounce) * into)));
    GAME_noteCall("PROJECTILE bounces off the level");
}

// A point's component by axis (0 x, 1 y).
float projectileAxis(const VEC3& v, int axis) {
    return axis == 0 ? v.x : v.y;
}
void projectileSetAxis(VEC3* v, int axis, float value) {
    (axis == 0 ? v->x : v->y) = value;
}

// Whether the point crossing a room's side wall at `at` passes through one of the room's
// doorways; the room beyond it, or null.
CELL* projectileDoorwayAt(CELL* room, const VEC3& at) {
    for (int32_t i = 0; i < room->portalCount; ++i) {
        const PORTAL* portal = CELL_portal(room, i);
        if (portal == nullptr) continue;
        const VEC3 grow{kSurfaceGap, kSurfaceGap, kSurfaceGap};
        if (CELL_boxContains(cv::sub(portal->volume.min, grow), cv::add(portal->volume.max, grow), at))
            return CELL_otherCell(portal, room);
    }
    return nullptr;
}

// The rooms stand open to the sky behind walls 4 m high, yet to a thrown object each room is
// closed however high it flies: over a wall it would leave the level, or come down in a room
// whose section is not loaded, lost unseen and unheard. The way from `from` (over its room) to
// `to` leaving the room's ground plan other than through a doorway puts it back on the near
// side of the wall's plane where the way meets it, bounced off it as off the wall below. Through
// a doorway, `enter` makes the room beyond its room.
void projectileKeepInRoom(FURNITURE* object, PROJECTILE::FLIGHT* flight, const VEC3& from, const VEC3& to, bool enter) {
    CELL* room = flight->room;
    if (room == nullptr) return;
    const VEC3& lo = room->volume.min;
    const VEC3& hi = room->volume.max;
    // The first of the planes the way crosses (a corner's two are met one after the other).
    int wall = -1;
    float first = 2.0f, plane = 0.0f;
    for (int axis = 0; axis < 2; ++axis) {
        const float a = projectileAxis(to, axis);
        const float side = std::clamp(a, projectileAxis(lo, axis), projectileAxis(hi, axis));
        const float travel = a - projectileAxis(from, axis);
        if (side == a || std::fabs(travel) < 1e-6f) continue;
        const float t = std::clamp((side - projectileAxis(from, axis)) / travel, 0.0f, 1.0f);
        if (t < first) {
            first = t;
            wall = axis;
            plane = side;
        }
    }
    if (wall < 0) return;
    VEC3 crossing = cv::add(from, cv::scale(cv::sub(to, from), first));
    if (CELL* beyond = projectileDoorwayAt(room, crossing)) {
        if (enter) flight->room = beyond;
        return;
    }
    const float inward = plane == projectileAxis(lo, wall) ? 1.0f : -1.0f;
    projectileSetAxis(&crossing, wall, plane + inward * kSurfaceGap);
    VEC3 velocity = object->body->velocity;
    if (projectileAxis(velocity, wall) * inward < 0.0f)
        projectileSetAxis(&velocity, wall, -kBounce * projectileAxis(velocity, wall));
    PHYS_setPosition(object->body, crossing);
    PHYS_setVelocity(object->body, velocity);
    GAME_noteCall("PROJECTILE bounces off the room's bound");
}

// A thrown object is small and fast: between two of the world's steps it can pass a wall, or be
// pressed through the floor by a body it meets, and then falls out of the level unseen and
// unheard. The way it came since the last frame is tested against the level's own surfaces; one
// crossed puts it back on the near side, bounced off the surface. One faster than the world's
// steps can stop also has the way it goes in this frame tested: found only after the steps, it
// would be drawn for a frame beyond the wall it then comes back through.
void projectileKeepInLevel(FURNITURE* object, PROJECTILE::FLIGHT* flight, float dt) {
    if (object->body == nullptr) return;
    // The body's own place: the drawn one is still last frame's until the object is redrawn.
    VEC3 at = object->body->position;
    const VEC3 stepped = at;
    if (flight->tracked != 0 && flight->lastCell != nullptr &&
        WORLD_queryContactsLine(&WORLD_query, 0xFFFFu, 1, flight->lastPosition, at, flight->lastCell, 0, 0.0f)) {
        projectileBounceOff(object, flight->lastPosition, at);
        at = object->body->position;
    }
    CELL* cell = object->cell != nullptr ? object->cell : CELL::FindCellAtPoint(at);
    // A world step longer than the reach within which the object touches a surface can carry it
    // past a thin wall untouched; slower ones the world's own contacts stop and bounce as they
    // should.
    const VEC3 velocity = object->body->velocity;
    if (cell != nullptr && cv::length(velocity) * SIM_FIXED_STEP > kContactRadius) {
        const VEC3 ahead = cv::add(at, cv::scale(velocity, dt));
        if (WORLD_queryContactsLine(&WORLD_query, 0xFFFFu, 1, at, ahead, cell, 0, 0.0f)) {
            projectileBounceOff(object, at, ahead);
            at = object->body->position;
        }
    }
    if (flight->tracked == 0 || flight->room == nullptr) flight->room = CELL::FindCellAtPoint(at);
    if (flight->tracked != 0) {
        projectileKeepInRoom(object, flight, flight->lastPosition, at, true);
        at = object->body->position;
    }
    // The way ahead is the world's own to stop where a wall stands in it: the bound is for where
    // none does, over the walls' tops.
    const VEC3 ahead = cv::add(at, cv::scale(object->body->velocity, dt));
    if (cell == nullptr || !WORLD_queryContactsLine(&WORLD_query, 0xFFFFu, 1, at, ahead, cell, 0, 0.0f)) {
        projectileKeepInRoom(object, flight, at, ahead, false);
        at = object->body->position;
    }
    flight->tracked = 1;
    flight->lastPosition = at;
    flight->lastCell = cell;
    // Put back, it is drawn where it now is: the model follows the body only at the world's next
    // step, and for a frame it was drawn beyond the wall it had been taken back from.
    const VEC3 moved = cv::sub(at, stepped);
    if (moved.x == 0.0f && moved.y == 0.0f && moved.z == 0.0f) return;
    if (MATRIX* world = FURNITURE_renderMatrix(object)) {
        MATRIX placed = *world;
        placed.m[3][0] += moved.x;
        placed.m[3][1] += moved.y;
        placed.m[3][2] += moved.z;
        FURNITURE_setRenderMatrix(object, placed);
    } else {
        object->bodyPosition = cv::add(object->bodyPosition, moved);
    }
}

void projectileArmed(FURNITURE* object, PROJECTILE::FLIGHT* flight, float dt) {
    projectileKeepInLevel(object, flight, dt);
    {
        // Its flight frame by frame, where it is drawn: where a thrown object went is read from
        // the call log.
        const VEC3 at = projectilePosition(object);
        GAME_noteCallf("PROJECTILE at %.2f %.2f %.2f", static_cast<double>(at.x), static_cast<double>(at.y),
                       static_cast<double>(at.z));
    }
    flight->fuse -= dt;
    if (flight->fuse < 0.0f) {
        projectileExplode(object, flight);
        return;
    }
    const bool onContact = flight->type->explodeOnContact != 0;
    CELL_ENTITY* hit = object;
    const VEC3 at = projectilePosition(object);
    const bool touching = WORLD_querySphere(at, onContact ? kExplodeContactRadius : kContactRadius, object->cell,
                                            0xFFFFu, 0xFFFFu, 1, 1, &hit, 0);
    if (!onContact) {
        if (!touching) {
            flight->contactLatch = 0;
        } else if (!projectileTouchesPlayer(hit) && flight->contactLatch == 0) {
            projectilePlayContact(object, flight);
            flight->contactLatch = 1;
        }
        return;
    }
    if (touching && !projectileTouchesPlayer(hit)) {
        flight->fuse = 0.0f;
        projectilePlayContact(object, flight);
        if (flight->attached != nullptr) flight->attached->flags |= ENTITY_FLAG_DELETE_REQUESTED;
    }
}

void projectileExploding(FURNITURE* object, PROJECTILE::FLIGHT* flight) {
    if (flight->ownType != 0) {
        FURNITURE::SetHidden(object, 1);
        object->flags |= PROJECTILE_FLAG_SPENT;
    }
    if (flight->shellInner >= flight->limit) {
        ++flight->phase;
        if (flight->phase > 1) {
            flight->state = PROJECTILE::FLIGHT_FINISHED;
            return;
        }
        flight->shellInner = 0.0f;
        flight->shellOuter = PROJECTILE_SECOND_SHELL;
        flight->limit += flight->extraRadius;
    }
    CELL* home = object->cell;
    if (home != nullptr) {
        PROJECTILE_blastCell(object, home, flight);
        for (int32_t i = 0; i < home->portalCount; ++i) {
            const PORTAL* portal = CELL_portal(home, i);
            if (portal == nullptr) continue;
            CELL* other = portal->firstCell == home ? portal->secondCell : portal->firstCell;
            if (other != nullptr && other != home) PROJECTILE_blastCell(object, other, flight);
        }
    }
    const float step = flight->phase == 0 ? PROJECTILE_FIRST_SHELL : PROJECTILE_SECOND_SHELL;
    flight->shellInner += step;
    flight->shellOuter += step;
}

void projectileStopVoice(GAMESOUND* sound) {
    if (sound->voice >= 0 && SOUND_isPlaying(sound->voice)) SOUND_stop(sound->voice, 0);
    sound->voice = -1;
}

void projectileFinished(FURNITURE* object, PROJECTILE::FLIGHT* flight, float dt) {
    flight->lifeTimer -= dt;
    if (flight->lifeTimer >= 0.0f) return;
    projectileStopVoice(&flight->explosionSound);
    projectileStopVoice(&flight->contactSound);
    if (flight->type->deletesFurniture != 0) {
        object->flags |= ENTITY_FLAG_DELETE_REQUESTED;
    } else {
        PROJECTILE::Detach(object);
    }
}

bool projectileCharacterAlive(CELL_ENTITY* entity) {
    const auto* character = dynamic_cast<const CHARACTER*>(entity);
    return character != nullptr && character->health > 0.0f;
}

}  // namespace

void PROJECTILE_update(FURNITURE* object, float dt) {
    PROJECTILE::FLIGHT* flight = PROJECTILE::FlightOf(object);
    if (flight == nullptr || flight->type == nullptr) return;
    // The world holds its breath while the player is out of the game: no fuse burns down.
    if (!PLAYER::IsAlive() || PLAYER::IsDead()) return;
    switch (flight->state) {
        case PROJECTILE::FLIGHT_ARMED: projectileArmed(object, flight, dt); break;
        case PROJECTILE::FLIGHT_EXPLODING: projectileExploding(object, flight); break;
        default: projectileFinished(object, flight, dt); break;
    }
}

int32_t PROJECTILE_probeSurface(const VEC3& at, CELL* cell, float* waterHeight) {
    if (cell == nullptr) return PROJECTILE_SURFACE_SOLID;
    const VEC3 start{at.x, at.y, at.z + 10.0f};
    const VEC3 end{at.x, at.y, at.z - 100.0f};
    if (!WORLD_queryContactsLine(&WORLD_query, 0xFFFFu, 1, start, end, cell, 0, 0.0f)) return PROJECTILE_SURFACE_SOLID;
    const COLLISMATERIAL* material = WORLD_query.hitMaterial;
    if (material == nullptr) return PROJECTILE_SURFACE_SOLID;
    if (material->type == COLLISMATERIAL_TYPE_SOFT) return PROJECTILE_SURFACE_MUD;
    if (material->type == COLLISMATERIAL_TYPE_LIQUID) {
        if (waterHeight != nullptr) *waterHeight = WORLD_query.hitPoint.z;
        return PROJECTILE_SURFACE_WATER;
    }
    return PROJECTILE_SURFACE_SOLID;
}

void PROJECTILE_surfaceEffect(FURNITURE* object, PROJECTILE::FLIGHT* flight) {
    flight->inWater = 0;
    VEC3 at = projectilePosition(object);
    float waterHeight = at.z;
    const int32_t surface = PROJECTILE_probeSurface(at, object->cell, &waterHeight);
    if (surface == PROJECTILE_SURFACE_WATER) {
        flight->inWater = 1;
        at.z = waterHeight;
    }
    const THROW_SURFACE& entry = flight->type->surfaces[surface];
    if (entry.effect == nullptr) return;
    PARTICLEDEF* definition = entry.effect;
    PARTICLESYS::CreateAt(&definition, at);
    flight->explosionSound = entry.sounds[0].sound;
    if (AUDIO::IsPlaying() && flight->explosionSound.bank != nullptr) {
        const float position[3] = {at.x, at.y, at.z};
        AUDIO::PlayHandleStoreVoice(&flight->explosionSound, position);
    }
}

VEC3 PROJECTILE_blastCentre(FURNITURE* object) {
    VEC3 centre = projectilePosition(object);
    if (object->model != nullptr) centre = cv::add(centre, object->model->centreOffset);
    return centre;
}

bool PROJECTILE_hasLineOfSight(FURNITURE* object, const VEC3& target) {
    VEC3 from = PROJECTILE_blastCentre(object);
    from.z = std::max(from.z, target.z + 0.1f);
    CELL* cell = object->cell != nullptr ? object->cell : CELL::FindCellAtPoint(from);
    if (cell == nullptr) return true;
    // Walls, the level's surfaces and shut doors stop the blast; other objects do not.
    return !WORLD_queryAnyLine(&WORLD_query, 0xFFFFu, 1, from, target, cell, 0, 0.0f);
}

void PROJECTILE_blastCell(FURNITURE* object, CELL* cell, PROJECTILE::FLIGHT* flight) {
    if (cell == nullptr || (cell->flags & CELL_FLAG_VISIBLE) == 0) return;
    const VEC3 centre = PROJECTILE_blastCentre(object);
    const float inner = flight->shellInner * flight->shellInner;
    const float outer = flight->shellOuter * flight->shellOuter;
    const float extra = flight->extraRadius * flight->extraRadius;
    ENTITY* next = nullptr;
    for (ENTITY* e = cell->entities.first; e != nullptr; e = next) {
        next = CELL_ENTITY::Next(e);
        auto* entity = static_cast<CELL_ENTITY*>(e);
        if (entity == object || (entity->flags & kProjectileGoingAway) != 0) continue;
        const float d2 = cv::lengthSq(cv::sub(projectilePosition(entity), centre));
        switch (entity->type) {
            case CELL_ENTITY_FURNITURE: {
                auto* target = static_cast<FURNITURE*>(entity);
                if (!(inner < d2 && d2 < outer)) break;
                if (flight->phase == 0) {
                    if (target->cell == object->cell || PROJECTILE_hasLineOfSight(object, projectilePosition(target))) {
                        target->flags |= PROJECTILE_FLAG_BLASTED;
                        if (target->Hit(flight->damage, FURNITURE_HIT_CRUSH)) {
                            target->flags |= ENTITY_FLAG_DELETE_REQUESTED;
                        }
                        PROJECTILE_pushFurniture(object, target, flight);
                    } else {
                        target->flags &= ~PROJECTILE_FLAG_BLASTED;
                    }
                } else if ((target->flags & PROJECTILE_FLAG_BLASTED) != 0) {
                    if (target->Hit(flight->damage, FURNITURE_HIT_PROJECTILE)) {
                        target->flags |= ENTITY_FLAG_DELETE_REQUESTED;
                    }
                }
                break;
            }
            case CELL_ENTITY_CHARACTER: {
                if (flight->phase != 0 || !projectileCharacterAlive(entity)) break;
                const float reduced = std::max(0.0f, d2 - extra);
                if (inner <= reduced && reduced < outer) PROJECTILE_hurtCharacter(entity, reduced, flight);
                break;
            }
            case CELL_ENTITY_PLAYER: {
                const auto* player = static_cast<const PLAYER*>(entity);
                if (flight->phase != 0 || flight->type->harmsPlayer == 0 || !(player->health > 0.0f) ||
                    (player->playerFlags & PLAYER_FLAG_IMMORTAL) != 0) {
                    break;
                }
                // The front moves 0.8 a frame, so a player who steps towards the blast as it
                // passes (sliding into cover beside it) could cross from ahead of the front to
                // behind it between two frames and never stand inside it: he is hurt by the first
                // front that lies beyond him, once.
                if (flight->playerReached == 0 && d2 < outer) {
                    flight->playerReached = 1;
                    PROJECTILE_hurtPlayer(centre, d2, flight);
                }
                break;
            }
            case CELL_ENTITY_CORPSE:
                if (flight->phase == 1 && inner < d2 && d2 < outer) PROJECTILE_hitCorpse(entity, centre, d2, flight);
                break;
            default: break;
        }
    }
}

void PROJECTILE_hurtCharacter(CELL_ENTITY* character, float distanceSquared, const PROJECTILE::FLIGHT* flight) {
    const float radius = flight->type->effectiveRadius;
    // A type without a blast radius has no blast to fall off over it.
    if (!(radius > 0.0f)) return;
    const float d2 = std::clamp(distanceSquared, 0.0f, radius * radius);
    const float f = (radius * radius - d2) / radius;
    if (!(f > 0.0f)) return;
    auto* person = dynamic_cast<CHARACTER*>(character);
    if (person == nullptr) return;
    if (f <= flight->fireRadius && flight->type->setOnFire != 0 && flight->inWater == 0) CHAR_setOnFire(person);
    GAME_noteCall("PROJECTILE hurt character");
    const bool wasDead = (person->characterFlags & CHARACTER_FLAG_DEAD) != 0;
    CHAR_damage(person, flight->damage * f);
    if (!wasDead && (person->characterFlags & CHARACTER_FLAG_DEAD) != 0) {
        char note[64];
        std::snprintf(note, sizeof note, "PROJECTILE kills %s", person->name);
        GAME_noteCall(note);
    }
}

void PROJECTILE_hurtPlayer(const VEC3& centre, float distanceSquared, const PROJECTILE::FLIGHT* flight) {
    PLAYER* player = GAME_getPlayer1();
    const float radius = flight->type->effectiveRadius;
    if (player == nullptr || !(radius > 0.0f)) return;
    const float reach = flight->playerRadius;
    const float d2 = std::clamp(distanceSquared, 0.0f, reach * reach);
    const float f = (reach * reach - d2) / radius;
    if (!(f > 0.0f)) return;
    HUD_flashDirection(cv::sub(player->ModelPosition(), centre));
    if ((player->playerFlags & PLAYER_FLAG_IMMORTAL) != 0) return;
    GAME_noteCall("PROJECTILE hurt player");
    PLAYER::ApplyDamage(flight->damage * f * kPlayerBlastFactor);
    if (player->health <= 0.0f && (player->bodyFlags & 1u) != 0) {
        player->bodyFlags &= ~1u;
        PLAYER::Die(1);
    }
}

void PROJECTILE_hitCorpse(CELL_ENTITY* corpse, const VEC3& centre, float distanceSquared,
                          const PROJECTILE::FLIGHT* flight) {
    VEC3 direction = cv::sub(projectilePosition(corpse), centre);
    VEC3_normalize(&direction);
    auto* body = dynamic_cast<CORPSE*>(corpse);
    if (body != nullptr) CORPSE_resetPose(body);
    GAME_noteCall("PROJECTILE push corpse");
    if (RAGDOLL* ragdoll = PERSON_ragdoll(corpse)) RAGDOLL_push(ragdoll, direction, centre, 0.7f, 0.25f);
    if (distanceSquared <= flight->fireRadius * flight->fireRadius && flight->type->setOnFire != 0 &&
        flight->inWater == 0) {
        if (body != nullptr) CORPSE_setOnFire(body, nullptr);
    }
}

void PROJECTILE_pushFurniture(FURNITURE* object, FURNITURE* target, const PROJECTILE::FLIGHT* flight) {
    if (target->owner != nullptr || target->body == nullptr) return;
    if ((target->flags & ENTITY_FLAG_HAS_BODY) == 0 || (target->flags & ENTITY_FLAG_NOT_WOKEN_BY_TOUCH) != 0) return;
    const VEC3 from = PROJECTILE_blastCentre(object);
    const VEC3 at = PROJECTILE_blastCentre(target);
    VEC3 direction = cv::sub(at, from);
    VEC3_normalize(&direction);
    direction.z *= 0.35f + RAND_nextUnit() * 0.5f;
    direction.x += RAND_nextUnit() * 0.3f - 0.15f;
    direction.y += RAND_nextUnit() * 0.3f - 0.15f;
    VEC3_normalize(&direction);
    GAME_noteCall("PROJECTILE push furniture");
    FURNITURE::Activate(target, 1);
    PHYS_addForceAtPoint(target->body, at, cv::scale(direction, flight->type->damage));
}

const GAMESOUND* WEAPONTYPE_surfaceSound(const WeaponTypeThrowable* type, int32_t surface) {
    if (type == nullptr || surface < 0 || surface > PROJECTILE_SURFACE_WATER) return nullptr;
    const THROW_SURFACE& entry = type->surfaces[surface];
    if (entry.soundCount < 2 || SOUNDREF_isEmpty(&entry.sounds[1])) return nullptr;
    return &entry.sounds[1].sound;
}
