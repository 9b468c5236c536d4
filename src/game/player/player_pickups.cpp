// The pickup step: health, armour, ammunition and game boxes lying near the player, and the
// weapons it takes from the world.
#include <algorithm>
#include <cmath>
#include <iterator>

#include "game/audio/game_sounds.h"
#include "game/cells/cell.h"
#include "game/characters/char_bones.h"
#include "game/collision/world_query.h"
#include "game/core/call_trace.h"
#include "game/core/constants.h"
#include "game/core/objective_events.h"
#include "game/furniture/pickup.h"
#include "game/player/player.h"
#include "game/player/player_effects.h"
#include "game/player/slow_motion.h"
#include "game/weapons/armoury.h"
#include "game/weapons/inventory.h"
#include "game/weapons/weapon.h"
#include "game/weapons/world_weapon.h"

namespace {

constexpr float kPickupHeight = 1.25f;
constexpr float kPickupStart2 = 2.25f;
constexpr float kBoneRaise = 0.15f;
// The body bones the line to an item starts from, one after another on successive tests.
constexpr int32_t kBoxBones[] = {4, 11, 15, 2, 10};
constexpr int32_t kWeaponBones[] = {4, 15, 2, 10};
// The slots a carried gun or blade may take.
constexpr int32_t kCarriedSlots = 3;
// Game box sub-kinds.
constexpr int32_t kGameBoxSlowMotion = 0;
constexpr int32_t kGameBoxAtOnce = 1;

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

bool isGone(const ENTITY* e) {
    return (e->flags & (ENTITY_FLAG_DELETE_REQUESTED | ENTITY_FLAG_DELETE_ARMED)) != 0;
}

// Where the next line test starts: the next bone of the list, raised a little.
VEC3 nextBonePoint(PLAYER* player, int32_t list, const int32_t* bones, int32_t count) {
    int32_t& turn = player->pickupBoneTurn[list];
    VEC3 at{};
    ANIM_getBoneWorldPos(&player->anim, bones[turn % count], &at);
    turn = (turn + 1) % count;
    at.z += kBoneRaise;
    return at;
}

// The nearest item of the player's cell that passes the test: within the height band, strictly
// nearer than the best so far (the first of the list wins a tie), and within the near limit at
// once or within the far limit with a clear line from a body bone (or at once when direct says
// so). nearGrowth and farGrowth are how much the limits grow for an item a unit above the player.
struct NEAREST {
    ENTITY* entity = nullptr;
    float d2 = kPickupStart2;
};

template <typename Accept, typename Direct>
NEAREST nearestItem(PLAYER* player, int32_t list, const int32_t* bones, int32_t boneCount, float nearGrowth,
                    float farGrowth, Accept accept, Direct direct) {
    NEAREST best;
    const VEC3 at = player->ModelPosition();
    for (ENTITY* e = player->cell->entities.first; e != nullptr; e = CELL_ENTITY::Next(e)) {
        if (isGone(e) || !accept(e)) continue;
        VEC3 item{};
        e->GetPosition(&item);
        const float above = item.z - at.z;
        if (std::fabs(above) > kPickupHeight) continue;
        const float d2 = (item.x - at.x) * (item.x - at.x) + (item.y - at.y) * (item.y - at.y);
        if (!(d2 < best.d2)) continue;
        const float t = std::clamp(above, 0.0f, 1.0f);
        bool reached = direct(e) || d2 < (1.0f + nearGrowth * t) * 0.45f;
        if (!reached && d2 < (1.0f + farGrowth * t) * 0.9f) {
            const VEC3 from = nextBonePoint(player, list, bones, boneCount);
            reached = !WORLD_queryAnyLine(&WORLD_query, 0, 1, from, item, player->cell, 0, 0.0f);
        }
        if (!reached) continue;
        best.entity = e;
        best.d2 = d2;
    }
    return best;
}

void restartFlash(float* timer) {
    if (*timer <= 0.0f) *timer = 1.0f;
}

// The box step.
void collectBox(PLAYER* player) {
    const NEAREST found = nearestItem(
        player, 0, kBoxBones, static_cast<int32_t>(std::size(kBoxBones)), 0.75f, 0.5f,
        [](ENTITY* e) {
            auto* pickup = dynamic_cast<Pickup*>(e);
            return pickup != nullptr && (pickup->flags & (PICKUP_FLAG_TAKEN | ENTITY_FLAG_HIDDEN_FURNITURE)) == 0 &&
                   pickupKindOf(pickup) != 0;
        },
        [](ENTITY*) { return false; });
    auto* best = static_cast<Pickup*>(found.entity);
    if (best == nullptr) {
        player->lastPickupKind = 0;
        return;
    }
    const BoxType* box = best->pickupType;
    const int32_t kind = pickupKindOf(best);
    uint32_t event = 0;
    bool handAmmo = false;
    switch (kind) {
        case 4:
            if (!PLAYER::AddHealth(player, static_cast<float>(box->amount))) return;
            event = 2;
            break;
        case 5:
            if (!PLAYER::AddArmour(player, static_cast<float>(box->amount))) return;
            event = 8;
            break;
        case 6: {
            INVENTORY* inventory = player->inventory;
            if (inventory == nullptr || !inventory->GiveAmmo(box->weaponId, box->amount)) return;
            const WeaponInstance* held = inventory->InHand(1);
            handAmmo = held != nullptr && held->type != nullptr && held->type->id == box->weaponId;
            event = 4;
            break;
        }
        default:
            if (box->amount == kGameBoxAtOnce) {
                event = 0x40;
                break;
            }
            if (box->amount != kGameBoxSlowMotion) return;
            // Slow motion waits for the player to ask for it (the box latch) and for no other run.
            player->lastPickupKind = kind;
            player->nearEntity = best;
            if (player->boxLatch == 0) return;
            player->boxLatch = 0;
            if (SLOWMOTION::IsRunning(&player->slowMotion) || player->slowMotion.requested != 0) return;
            SLOWMOTION::Start(&player->slowMotion, box->Time());
            if (player->crouched != 0) PLAYER::ToggleCrouch(player);
            break;
    }
    player->lastPickupKind = kind;
    player->pickedUp = 1;
    player->nearItem = 1;
    player->nearEntity = best;
    // Each box sounds as its armoury record says (its "Sample", the reload click unless given).
    PLAYER_playSoundRef(player, &box->sample);
    GAME_noteCallf("PLAYER takes %s", best->name);
    FURNITURE_interact(best);
    if (event != 0) OBJECTIVE_raiseEvent(event);
    if (handAmmo) {
        restartFlash(&player->hudFlashTimers[0]);
        if (PLAYER::CanReload(player)) player->reloadRequest = 1;
    }
}

// Takes the weapon into the inventory: the rounds it carries, then it is gone from the world.
void takeInto(PLAYER* player, ENTITY* entity, int32_t slot, const WeaponType* type, int32_t rounds) {
    INVENTORY* inventory = player->inventory;
    inventory->AddWeapon(slot, type->id, 0, rounds, nullptr);
    GAME_noteCallf("PLAYER takes %s, %d rounds", entity->name, rounds);
    player->pickedUp = 1;
    PLAYER_playSound(player, GAME_soundName(GAME_SOUND_RELOAD));
    entity->flags |= ENTITY_FLAG_DELETE_REQUESTED;
    player->useLatch = 0;
}

// Selects the slot's weapon into hand 1 and arms it.
void selectTaken(PLAYER* player, int32_t slot) {
    player->inventory->SelectSlot(1, slot);
    player->holstered = 0;
    PLAYER::ReArm(player);
    restartFlash(&player->hudFlashTimers[0]);
}

// A gun or a blade the player does not carry yet: a free slot of the first three takes it;
// without one, the use latch swaps it for the hand-1 weapon (or slot 0's).
void takeNewCarried(PLAYER* player, ENTITY* entity, const WeaponType* type, int32_t rounds) {
    INVENTORY* inventory = player->inventory;
    for (int32_t slot = 0; slot < kCarriedSlots; ++slot) {
        if (inventory->GetSlot(slot) != nullptr) continue;
        const bool unarmed = inventory->HasUsableWeapon() == 0;
        takeInto(player, entity, slot, type, rounds);
        if (unarmed) selectTaken(player, slot);
        return;
    }
    if (player->holstered != 0) return;
    player->swapNeeded = 1;
    player->takeOffer = 1;
    if (player->useLatch == 0) return;
    const int32_t slot =
        inventory->current[1] >= 0 && inventory->current[1] < kCarriedSlots ? inventory->current[1] : 0;
    if (inventory->current[1] == slot) {
        PLAYER::DropWeapons(player, 1);
    } else {
        inventory->DropWeapon(slot, 1, player);
    }
    takeInto(player, entity, slot, type, rounds);
    selectTaken(player, slot);
}

// A gun the player carries already: a pair when the type takes a second one and it is single
// (a pair put away is still a pair), else its rounds, as many as fit.
void refillCarriedGun(PLAYER* player, ENTITY* entity, WeaponInstance* held, int32_t rounds) {
    auto* object = dynamic_cast<FURNITURE*>(entity);
    if (held->type->holdBoth != 0 && held->dual == 0 && held->pairCarried == 0) {
        held->dual = 1;
        held->pairCarried = 1;
        player->pickedUp = 1;
        PLAYER_playSound(player, GAME_soundName(GAME_SOUND_RELOAD));
        entity->flags |= ENTITY_FLAG_DELETE_REQUESTED;
        player->useLatch = 0;
        if (player->inventory->InHand(1) == held) PLAYER::ReArm(player);
        return;
    }
    // Standing on a weapon whose rounds did not all fit, he takes from it once: topping up from it
    // after every shot played the pickup chime with each one. Walking off and back takes again.
    if (player->toppedUpFrom == entity) return;
    GunInstance* gun = WEAPON::AsGun(held);
    const int32_t fitted = gun != nullptr ? gun->AddRounds(rounds) : 0;
    player->roundsTaken = fitted;
    if (fitted <= 0) {
        player->swapRefused = 1;
        return;
    }
    GAME_noteCallf("PLAYER takes %d rounds from %s", fitted, entity->name);
    PLAYER_playSound(player, GAME_soundName(GAME_SOUND_RELOAD));
    if (player->inventory->InHand(1) == held) restartFlash(&player->hudFlashTimers[0]);
    // What did not fit stays with the weapon on the ground.
    if (object != nullptr && rounds > fitted) {
        object->weaponRounds = rounds - fitted;
        player->toppedUpFrom = entity;
        return;
    }
    entity->flags |= ENTITY_FLAG_DELETE_REQUESTED;
}

void takeThrowable(PLAYER* player, ENTITY* entity, const WeaponType* type, int32_t rounds) {
    INVENTORY* inventory = player->inventory;
    auto* held = dynamic_cast<ThrowableInstance*>(inventory->GetSlot(PLAYER_THROWABLE_SLOT));
    if (held == nullptr) {
        if (auto* elsewhere = dynamic_cast<ThrowableInstance*>(inventory->GetWeapon(type->id)); elsewhere != nullptr) {
            elsewhere->count = std::min(elsewhere->count + rounds, PLAYER_THROWABLES_MOST);
        } else {
            inventory->AddWeapon(PLAYER_THROWABLE_SLOT, type->id, rounds, 0, nullptr);
        }
    } else if (held->type == type) {
        if (held->count > PLAYER_THROWABLES_MOST - 1) return;
        held->count = std::min(held->count + rounds, PLAYER_THROWABLES_MOST);
        restartFlash(&player->hudFlashTimers[1]);
    } else {
        player->takeOffer = 1;
        if (player->useLatch == 0) return;
        inventory->DropWeapon(PLAYER_THROWABLE_SLOT, 0, player);
        inventory->AddWeapon(PLAYER_THROWABLE_SLOT, type->id, rounds, 0, nullptr);
        player->useLatch = 0;
    }
    PLAYER_playSound(player, GAME_soundName(GAME_SOUND_RELOAD));
    entity->flags |= ENTITY_FLAG_DELETE_REQUESTED;
}

bool isMountedGun(const WeaponType* type) {
    return type->kind == WEAPON_KIND_GUN &&
           static_cast<const WeaponTypeGun*>(type)->weaponClass == PLAYER_MOUNTED_GUN_CLASS;
}

// The gun classes the player carries from the world: pistols, sub-machine guns, shotguns and
// sniper rifles.
bool isTakenGunClass(int32_t weaponClass) {
    return weaponClass == 0 || weaponClass == 2 || weaponClass == 4 || weaponClass == 5;
}

}  // namespace

void PLAYER::CollectPickups(PLAYER* player) {
    if (player == nullptr || player->cell == nullptr) return;
    collectBox(player);

    player->nearItem = 0;
    player->nearEntity = nullptr;
    player->takeOffer = 0;
    player->swapNeeded = 0;
    player->swapRefused = 0;
    const NEAREST weapon = nearestItem(
        player, 1, kWeaponBones, static_cast<int32_t>(std::size(kWeaponBones)), 0.0f, 1.0f,
        [](ENTITY* e) {
            int32_t rounds = 0;
            return WORLDWEAPON_type(e, &rounds) != nullptr;
        },
        [](ENTITY* e) {
            // A gun on its stand is reached without a line: the stand would block it.
            int32_t rounds = 0;
            const WeaponType* type = WORLDWEAPON_type(e, &rounds);
            return type != nullptr && isMountedGun(type);
        });
    if (weapon.entity != player->toppedUpFrom) player->toppedUpFrom = nullptr;
    if (weapon.entity == nullptr) {
        // A use press with nothing near is spent.
        player->useLatch = 0;
        return;
    }
    TakeWorldWeapon(player, weapon.entity);
    OBJECTIVE_raiseEvent(0x10);
}

void PLAYER::TakeWorldWeapon(PLAYER* player, ENTITY* entity) {
    int32_t rounds = 0;
    const WeaponType* type = WORLDWEAPON_type(entity, &rounds);
    if (player == nullptr || type == nullptr || player->inventory == nullptr) return;
    INVENTORY* inventory = player->inventory;
    player->nearItem = 1;
    player->nearEntity = entity;
    WeaponInstance* held = inventory->GetWeapon(type->id);
    switch (type->kind) {
        case WEAPON_KIND_GUN: {
            const int32_t weaponClass = static_cast<const WeaponTypeGun*>(type)->weaponClass;
            if (weaponClass == PLAYER_MOUNTED_GUN_CLASS) {
                // A gun on its stand is manned, not carried: the use action mans it.
                if (player->stateWord == PLAYER_STATE_COVER) return;
                player->takeOffer = 1;
                if (player->useLatch == 0) return;
                player->useLatch = 0;
                PLAYER::MountGun(player, dynamic_cast<FURNITURE*>(entity));
                return;
            }
            if (!isTakenGunClass(weaponClass)) return;
            if (held == nullptr) {
                takeNewCarried(player, entity, type, rounds);
            } else {
                refillCarriedGun(player, entity, held, rounds);
            }
            return;
        }
        case WEAPON_KIND_MELEE:
            if (held == nullptr) takeNewCarried(player, entity, type, rounds);
            return;
        case WEAPON_KIND_THROWABLE: takeThrowable(player, entity, type, rounds); return;
        default: return;
    }
}
