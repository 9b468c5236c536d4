// The pickup step: health, armour, ammunition and game boxes lying near the player, and the
// weapons it takes from the world.
#include <algorithm>
#include <cmath>

#include "game/app/constants.h"
#include "game/cells/cell.h"
#include "game/collision/world_query.h"
#include "game/furniture/pickup.h"
#include "game/objectives/objective.h"
#include "game/player/player.h"
#include "game/player/player_effects.h"
#include "game/player/standins_player.h"
#include "game/weapons/armoury.h"
#include "game/weapons/inventory.h"
#include "game/weapons/weapon.h"

namespace {

constexpr float kPickupHeight = 1.25f;
constexpr float kPickupStart2 = 2.25f;
constexpr float kEyeRaise = 0.15f;

// The player's pickup kinds of a box record's kind.
int32_t pickupKindOf(const Pickup* pickup) {
    if (pickup->pickupType == nullptr) return 0;
    switch (pickup->pickupType->kind) {
        case BOX_KIND_HEALTH: return 4;
        case BOX_KIND_ARMOUR: return 5;
        case BOX_KIND_AMMO: return 6;
        case BOX_KIND_GAME: return 7;
        default: return 0;
    }
}

// Whether an item near the player qualifies: at once within the near limit, within the far
// limit when a line from the body to it is clear of the world.
bool pickupInReach(PLAYER* player, const VEC3& at, const VEC3& item, float d2, float nearLimit, float farLimit) {
    if (d2 < nearLimit) return true;
    if (d2 >= farLimit) return false;
    // The body's bones stand in the middle of the body while no bone query answers for the player.
    const VEC3 from{at.x, at.y, at.z + 1.0f + kEyeRaise};
    return !WORLD_queryAnyLine(&WORLD_query, 0, 1, from, item, player->cell, 0, 0.0f);
}

}  // namespace

void PLAYER::CollectPickups(PLAYER* player) {
    if (player == nullptr || player->cell == nullptr) return;
    const VEC3 at = player->ModelPosition();
    Pickup* best = nullptr;
    float bestD2 = kPickupStart2;
    for (ENTITY* e = player->cell->entities.first; e != nullptr; e = CELL_ENTITY::Next(e)) {
        auto* pickup = dynamic_cast<Pickup*>(e);
        if (pickup == nullptr || (pickup->flags & (ENTITY_FLAG_DELETE_REQUESTED | ENTITY_FLAG_DELETE_ARMED)) != 0 ||
            (pickup->flags & (PICKUP_FLAG_TAKEN | ENTITY_FLAG_HIDDEN_FURNITURE)) != 0 || pickupKindOf(pickup) == 0) {
            continue;
        }
        VEC3 item{};
        pickup->GetPosition(&item);
        const float above = item.z - at.z;
        if (std::fabs(above) > kPickupHeight) continue;
        const float d2 = (item.x - at.x) * (item.x - at.x) + (item.y - at.y) * (item.y - at.y);
        if (!(d2 < bestD2)) continue;
        const float t = std::clamp(above, 0.0f, 1.0f);
        if (!pickupInReach(player, at, item, d2, (1.0f + 0.75f * t) * 0.45f, (1.0f + 0.5f * t) * 0.9f)) continue;
        best = pickup;
        bestD2 = d2;
    }
    if (best == nullptr) {
        player->lastPickupKind = 0;
        return;
    }
    const BoxType* box = best->pickupType;
    const int32_t kind = pickupKindOf(best);
    uint32_t event = 0;
    switch (kind) {
        case 4:
            if (!AddHealth(player, static_cast<float>(box->amount))) return;
            event = 2;
            break;
        case 5:
            if (!AddArmour(player, static_cast<float>(box->amount))) return;
            event = 8;
            break;
        case 6:
            if (player->inventory == nullptr || !player->inventory->GiveAmmo(box->weaponId, box->amount)) return;
            event = 4;
            break;
        default:
            // Game boxes of the slow-motion kind wait for the slow motion; the others go at once.
            if (box->amount != 1) return;
            event = 0x40;
            break;
    }
    player->lastPickupKind = kind;
    player->pickedUp = 1;
    player->nearItem = 1;
    player->nearEntity = best;
    PLAYER_playSound(player, "PICKUP");
    FURNITURE_interact(best);
    OBJECTIVE_raiseEvent(event);
}

void PLAYER::TakeWorldWeapon(PLAYER* player, ENTITY* entity) {
    int32_t rounds = 0;
    const WeaponType* type = STANDIN_worldWeaponType(entity, &rounds);
    if (player == nullptr || type == nullptr || player->inventory == nullptr) return;
    INVENTORY* inventory = player->inventory;
    player->nearItem = 1;
    player->nearEntity = entity;
    // Guns of the last class stand on a pivot: the use action mans them.
    const auto* gun = type->kind == WEAPON_KIND_GUN ? static_cast<const WeaponTypeGun*>(type) : nullptr;
    if (gun != nullptr && gun->weaponClass == PLAYER_MOUNTED_GUN_CLASS) {
        if (player->stateWord == PLAYER_STATE_COVER || player->useLatch == 0) return;
        PLAYER::MountGun(player, dynamic_cast<FURNITURE*>(entity));
        return;
    }
    if (type->kind != WEAPON_KIND_THROWABLE) return;
    auto* held = dynamic_cast<ThrowableInstance*>(inventory->GetSlot(PLAYER_THROWABLE_SLOT));
    if (held == nullptr) {
        inventory->AddWeapon(PLAYER_THROWABLE_SLOT, type->id, rounds, 0, nullptr);
    } else if (held->type == type) {
        if (held->count > PLAYER_THROWABLES_MOST - 1) return;
        held->count = std::min(held->count + rounds, PLAYER_THROWABLES_MOST);
    } else {
        if (player->useLatch == 0) return;
        inventory->DropWeapon(PLAYER_THROWABLE_SLOT, 0, player);
        inventory->AddWeapon(PLAYER_THROWABLE_SLOT, type->id, rounds, 0, nullptr);
    }
    PLAYER_playSound(player, "RELOAD");
    entity->flags |= ENTITY_FLAG_DELETE_REQUESTED;
}
