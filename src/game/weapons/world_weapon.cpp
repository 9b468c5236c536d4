/*
 * Ties loose furniture objects to weapon types through a type id and a round count stored on the
 * object. Dropped weapons get both from WORLDWEAPON_set, while placed ones have id 0 until
 * WORLDWEAPON_type first matches their model and stores a fresh load.
 */
#include "game/weapons/world_weapon.h"

#include <algorithm>

#include "game/furniture/furniture.h"
#include "game/weapons/armoury.h"
#include "game/weapons/weapon.h"

int32_t WORLDWEAPON_freshRounds(const WeaponType* type) {
    if (type == nullptr) return 0;
    switch (type->kind) {
        case WEAPON_KIND_GUN: {
            // Three spare clips of 30 give 120 rounds.
            const auto* gun = static_cast<const WeaponTypeGun*>(type);
            // Its spare clips and the one loaded.
            return gun->clipCount * gun->clipSize + gun->clipSize;
        }
        // A default of 0 still yields one, so the object is worth taking.
        case WEAPON_KIND_THROWABLE: return std::max(1, static_cast<const WeaponTypeThrowable*>(type)->defaultAmmo);
        default: return 0;
    }
}

int32_t WORLDWEAPON_roundsOf(const WeaponInstance* weapon) {
    if (weapon == nullptr) return 0;
    if (const auto* gun = dynamic_cast<const GunInstance*>(weapon); gun != nullptr) return gun->clip + gun->reserve;
    if (const auto* thrown = dynamic_cast<const ThrowableInstance*>(weapon); thrown != nullptr) return thrown->count;
    return 0;
}

void WORLDWEAPON_set(FURNITURE* object, const WeaponType* type, int32_t rounds) {
    if (object == nullptr) return;
    // Without a type the id returns to 0, and WORLDWEAPON_type then goes by the model again.
    object->weaponTypeId = type != nullptr ? type->id : 0;
    object->weaponRounds = type != nullptr ? rounds : 0;
}

const WeaponType* WORLDWEAPON_type(ENTITY* entity, int32_t* rounds) {
    *rounds = 0;
    auto* object = dynamic_cast<FURNITURE*>(entity);
    if (object == nullptr || object->owner != nullptr || PROJECTILE::FlightOf(object) != nullptr) return nullptr;
    if (object->weaponTypeId == 0) {
        // Placed by the level: the weapon type whose model it shows, fresh.
        if (object->model == nullptr) return nullptr;
        const WeaponType* found = nullptr;
        for (const WeaponType* type = ARMOURY::FirstType(); type != nullptr && found == nullptr; type = type->next) {
            // When several types share a model, the first in the armoury's list wins.
            if (type->model == object->model) found = type;
        }
        if (found == nullptr) return nullptr;
        // Storing the result means later calls skip the search and keep the stored rounds, even
        // when they have dropped to 0.
        WORLDWEAPON_set(object, found, WORLDWEAPON_freshRounds(found));
    }
    const WeaponType* type = ARMOURY::FindType(object->weaponTypeId);
    if (type != nullptr) *rounds = object->weaponRounds;
    return type;
}
