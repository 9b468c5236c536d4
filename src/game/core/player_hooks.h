// What the physical world and its effects reach of player1. The player stands above them (it
// moves through the cells in a motion body of the collision code and counts the shots that hit
// furniture), so they cannot name it: the player fills this record when it registers. Until
// then the record answers as a level without a player: no player1, and calls that go nowhere.
#pragma once

#include "base/maths/math_types.h"
#include "game/core/bullet_type.h"

class ENTITY;
struct MOTIONBODY;

struct PLAYER_HOOKS {
    // GAME_getPlayer1: null while there is no player.
    ENTITY* (*player1)();
    // Player1's motion body and health (player1 exists when these are called).
    MOTIONBODY* (*body)(ENTITY* player);
    float (*health)(const ENTITY* player);
    // PLAYER::OnDamage: the source or null, a strength the player does not use, the damage.
    void (*onDamage)(ENTITY* source, float strength, float damage);
    // PLAYER::NoteNearMiss: another's shot ended at the point.
    void (*noteNearMiss)(const VEC3& point);
    // One more shot that hit furniture; one more that ended without hitting an entity.
    void (*noteFurnitureShot)();
    void (*noteMissedShot)();
    // PLAYER::OnHit for a bullet that found player1's body (its HitTest answered last): the
    // shot's start, the hit point, the flight direction, the bullet type the hit is reckoned
    // with, and how far the shot flew of its range.
    void (*onShotHit)(ENTITY* player, const VEC3& origin, const VEC3& point, const VEC3& direction,
                      const BulletType& bullet, float travelled, float range);
};

void PLAYER_setHooks(const PLAYER_HOOKS& hooks);
const PLAYER_HOOKS& PLAYER_hooks();

// Whether the entity is player1 (never while no player registered).
bool PLAYER_isPlayer1(const ENTITY* entity);
