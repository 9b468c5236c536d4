// A bullet type: the "projectile" record of armoury.ini that a shot carries to what it hits.
// It lives down here because the bullets in flight (the effects floor) and the characters and
// the player they hit (the actors) all read it; the armoury that reads it stands above both.
#pragma once

#include <algorithm>
#include <cstdint>

struct BulletType {
    float mass = 0.0f;
    float blast = 0.0f;
    float damage = 0.0f;
    float damageMin = 0.0f;
    float headMultiply = 0.0f;
    float limbMultiply = 0.0f;
    float bodyMultiply = 0.0f;
    int32_t ricochet = 0;
    uint32_t id = 0;
    BulletType* next = nullptr;
};

// The share of its damage a bullet still carries after flying `travelled` of its `range`: full
// at the muzzle, falling to none at the end of the range. A bullet whose damage equals its
// damage_min does not weaken with distance and hits at full damage everywhere (a reading of it
// as "no damage at all" would make such a bullet harmless to characters while it still hurt the
// player). A range of 0 or less gives full damage too; past the range, none rather than a heal.
inline float BULLET_fallOff(const BulletType& bullet, float travelled, float range) {
    if (bullet.damage == bullet.damageMin || range <= 0.0f) return 1.0f;
    return std::max(0.0f, 1.0f - travelled / range);
}
