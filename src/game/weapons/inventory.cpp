/*
 * Keeps what a character carries: weapon instances in fixed slots, a selected and a remembered
 * slot for each of two hands, the drawn hand models, and one prop. The armoury makes and destroys
 * the instances, while this class decides which slot holds which. Selecting a weapon runs in a
 * fixed order: Leave remembers the old slot and drops its model, then the current slot changes,
 * then DrawHandModel makes the new model. Fire and UpdateModels work through the selected slot and
 * pass the hand's model on to the instance. A hand with nothing selected has the slot -1, which
 * the lookups turn into null.
 */
#include "game/weapons/inventory.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/text/name_hash.h"
#include "game/entities/entity_flags.h"
#include "game/furniture/furniture.h"
#include "game/furniture/furniture_model.h"
#include "game/weapons/armoury.h"
#include "game/weapons/weapon.h"
#include "game/weapons/world_weapon.h"

namespace {

// One query shared by every inventory. While it is null, models still get their owner but are not
// moved to a bone.
INVENTORY_BONE_QUERY g_inventoryBoneQuery = nullptr;

bool inventoryHandOk(int32_t hand) {
    return hand == 0 || hand == 1;
}

// Takes the pointer by reference so that the holder forgets the model in the same step. The flag
// test keeps a model already on its way out from being asked to delete itself twice.
void inventoryDropModel(FURNITURE*& model) {
    if (model == nullptr) return;
    if ((model->flags & (ENTITY_FLAG_DELETE_REQUESTED | ENTITY_FLAG_DELETE_ARMED)) == 0) model->RequestDelete();
    model = nullptr;
}

void inventoryPlaceAtBone(FURNITURE* model, ENTITY* owner, int32_t bone) {
    if (model == nullptr) return;
    // A drawn model belongs to the one who holds it (a player's gun reloads shell by shell).
    if (model->owner != owner) FURNITURE::SetOwner(model, owner, 0);
    // The owner is set before this return, so ownership does not depend on a bone being found. A
    // failed query below leaves the model where it was.
    if (g_inventoryBoneQuery == nullptr) return;
    MATRIX world;
    if (!g_inventoryBoneQuery(owner, bone, &world)) return;
    FURNITURE::PlaceAtOwnerBone(model, world, VEC3{0.0f, 0.0f, 0.0f}, VEC3{0.0f, 0.0f, 0.0f});
}

}  // namespace

void INVENTORY_setBoneQuery(INVENTORY_BONE_QUERY query) {
    g_inventoryBoneQuery = query;
}

INVENTORY_BONE_QUERY INVENTORY_getBoneQuery() {
    return g_inventoryBoneQuery;
}

INVENTORY::INVENTORY()
    : weapons{}, current{-1, -1}, previous{-1, -1}, handModels{nullptr, nullptr}, prop(nullptr), flags(0) {}

INVENTORY::~INVENTORY() {
    Clear();
}

// --- Queries -----------------------------------------------------------------------------------

WeaponInstance* INVENTORY::InHand(int32_t hand) const {
    // The hand is checked before it indexes current, and the slot before it indexes weapons, so a
    // bad hand number and the slot -1 both end as null.
    if (!inventoryHandOk(hand)) return nullptr;
    const int32_t slot = current[hand];
    return (slot >= 0 && slot < INVENTORY_SLOTS) ? weapons[slot] : nullptr;
}

int32_t INVENTORY::GetWeaponClass(int32_t hand) const {
    const GunInstance* gun = WEAPON::AsGun(InHand(hand));
    return gun != nullptr ? gun->Gun()->weaponClass : WEAPON_CLASS_OTHER;
}

int32_t INVENTORY::GetKind(int32_t hand) const {
    const WeaponInstance* weapon = InHand(hand);
    return (weapon != nullptr && weapon->type != nullptr) ? weapon->type->kind : INVENTORY_NONE;
}

int32_t INVENTORY::GetHandMode(int32_t hand) const {
    const WeaponInstance* weapon = InHand(hand);
    return (weapon != nullptr && weapon->type != nullptr) ? weapon->type->handMode : INVENTORY_NONE;
}

int32_t INVENTORY::GetClipRounds(int32_t hand) const {
    const GunInstance* gun = WEAPON::AsGun(InHand(hand));
    return gun != nullptr ? gun->clip : 0;
}

int INVENTORY::IsReloading(int32_t hand) const {
    const GunInstance* gun = WEAPON::AsGun(InHand(hand));
    return gun != nullptr && gun->IsReloading() ? 1 : 0;
}

int INVENTORY::IsReadyToFire(int32_t hand) const {
    const GunInstance* gun = WEAPON::AsGun(InHand(hand));
    return gun != nullptr && gun->cooldown <= 0.0f ? 1 : 0;
}

// The answer is 1 unless a gun with a sight mode other than 0 is in the hand, so finding no gun
// also counts as single shot.
int INVENTORY::IsSingleShotSight(int32_t hand) const {
    const GunInstance* gun = WEAPON::AsGun(InHand(hand));
    return gun != nullptr && gun->Gun()->sightMode != 0 ? 0 : 1;
}

// The position is the translation row of the model's render matrix. When 0 is returned, out has
// not been written.
int INVENTORY::GetHandModelPosition(int32_t hand, VEC3* out) const {
    if (!inventoryHandOk(hand)) return 0;
    FURNITURE* model = handModels[hand];
    if (model == nullptr || model->renderInstance == nullptr) return 0;
    const MATRIX* world = FURNITURE_renderMatrix(model);
    *out = VEC3{world->m[3][0], world->m[3][1], world->m[3][2]};
    return 1;
}

WeaponInstance* INVENTORY::GetSlot(int32_t slot) const {
    return (slot >= 0 && slot < INVENTORY_SLOTS) ? weapons[slot] : nullptr;
}

// Returns the first match. AddWeapon tops up a type already carried instead of filling a second
// slot, so an id names one slot at most.
int32_t INVENTORY::FindSlot(uint32_t weaponId) const {
    for (int32_t slot = 0; slot < INVENTORY_SLOTS; ++slot) {
        if (weapons[slot] != nullptr && weapons[slot]->type != nullptr && weapons[slot]->type->id == weaponId) {
            return slot;
        }
    }
    return -1;
}

int32_t INVENTORY::FindSlotByName(const char* name) const {
    return FindSlot(NAMEHASH_fromString(name));
}

// A weapon not carried gives slot -1, which GetSlot turns into null.
WeaponInstance* INVENTORY::GetWeapon(uint32_t weaponId) const {
    return GetSlot(FindSlot(weaponId));
}

WeaponInstance* INVENTORY::GetWeaponByName(const char* name) const {
    return GetWeapon(NAMEHASH_fromString(name));
}

int INVENTORY::HasMelee() const {
    for (const WeaponInstance* weapon : weapons) {
        if (weapon != nullptr && weapon->type != nullptr && weapon->type->kind == WEAPON_KIND_MELEE) return 1;
    }
    return 0;
}

// Looks for a gun first and then for a melee weapon; it makes no test for throwables.
int INVENTORY::HasUsableWeapon() const {
    for (const WeaponInstance* weapon : weapons) {
        if (WEAPON::AsGun(weapon) != nullptr) return 1;
    }
    return HasMelee();
}

// --- Changes -----------------------------------------------------------------------------------

int INVENTORY::AddWeapon(int32_t slot, uint32_t weaponId, int32_t clips, int32_t rounds, FURNITURE* object) {
    // A type already carried only gains clips: slot, rounds and object are ignored, and the result
    // is that of AddClips.
    if (WeaponInstance* held = GetWeapon(weaponId); held != nullptr) return WEAPON::AddClips(held, clips);
    if (slot == -1) {
        // Slot -1 asks for the first empty slot. With none free it stays -1 and the range check
        // below refuses the weapon.
        for (int32_t s = 0; s < INVENTORY_SLOTS && slot == -1; ++s) {
            if (weapons[s] == nullptr) slot = s;
        }
    }
    if (slot < 0 || slot >= INVENTORY_SLOTS) return 0;
    WeaponType* type = ARMOURY::FindType(weaponId);
    if (type == nullptr) return 0;
    if (object != nullptr) {
        // The shared type takes the picked-up object's look: every later throw of the type shows it.
        type->model = object->model;
        std::snprintf(type->modelName, sizeof type->modelName, "%s", "Throwable");
    }
    // Clips given without loose rounds: one of them is loaded. A gun keeps its spare clips as
    // reserve rounds; a throwable counts what it carries.
    // Counts below zero carry nothing, and the reserve is counted wide and held to what an
    // int32_t holds: a huge count in a set-up file must not wrap round to a negative one.
    clips = std::max(clips, 0);
    int32_t first = rounds;
    int32_t second = clips;
    if (type->kind == WEAPON_KIND_GUN) {
        // For a gun with 10 rounds a clip, 3 clips and 0 rounds give first = -1 (a full clip) and
        // 2 * 10 = 20 in reserve. With 4 rounds given, all 3 clips stay spare: first = 4 and
        // second = 30.
        if (rounds == 0 && clips != 0) {
            --clips;
            first = -1;
        }
        // A million clips of 10000 rounds come to 10000000000, which only the 64-bit product can
        // hold; with 5 loose rounds the reserve is then cut to INT32_MAX - 5.
        const int64_t reserve = static_cast<int64_t>(clips) * static_cast<const WeaponTypeGun*>(type)->clipSize;
        second = static_cast<int32_t>(std::min<int64_t>(reserve, INT32_MAX - std::max(first, 0)));
    } else if (type->kind == WEAPON_KIND_THROWABLE && rounds == 0) {
        first = clips;
    }
    // The new instance is made before the old one is destroyed, so a failed creation leaves the
    // slot's weapon in place.
    WeaponInstance* made = ARMOURY::CreateWeapon(weaponId, first, second);
    if (made == nullptr) return 0;
    if (weapons[slot] != nullptr) ARMOURY::DestroyWeapon(weapons[slot]);
    weapons[slot] = made;
    return 1;
}

// Empties the slot only. The hands' selection and models are not touched, so a caller removing a
// weapon in hand has to see to those first, as DropWeapon does.
void INVENTORY::RemoveWeapon(uint32_t weaponId) {
    const int32_t slot = FindSlot(weaponId);
    if (slot < 0) return;
    ARMOURY::DestroyWeapon(weapons[slot]);
    weapons[slot] = nullptr;
}

// Returns the inventory to the state the constructor gives it, infinite ammunition switched off
// included, so it can be filled again afterwards.
void INVENTORY::Clear() {
    for (WeaponInstance*& weapon : weapons) {
        ARMOURY::DestroyWeapon(weapon);
        weapon = nullptr;
    }
    for (FURNITURE*& model : handModels) inventoryDropModel(model);
    inventoryDropModel(prop);
    current[0] = current[1] = -1;
    previous[0] = previous[1] = -1;
    flags = 0;
}

// Switching on fills every carried gun's reserve, but refills a clip only when it is empty or
// being reloaded; a part-used clip keeps its count. Switching off takes no rounds back. Fire reads
// the flag anew for each shot.
void INVENTORY::SetInfiniteAmmo(int on) {
    if (!on) {
        flags &= ~INVENTORY_FLAG_INFINITE_AMMO;
        return;
    }
    flags |= INVENTORY_FLAG_INFINITE_AMMO;
    for (WeaponInstance* weapon : weapons) {
        GunInstance* gun = WEAPON::AsGun(weapon);
        if (gun == nullptr) continue;
        gun->reserve = gun->Capacity();
        if (gun->IsReloading() || gun->clip == 0) gun->clip = gun->ClipSize();
    }
}

int INVENTORY::GiveAmmo(uint32_t weaponId, int32_t clips) {
    int took = 0;
    for (WeaponInstance* weapon : weapons) {
        if (WEAPON::AsGun(weapon) == nullptr || weapon->type->id != weaponId) continue;
        if (WEAPON::AddClips(weapon, clips)) took = 1;
    }
    return took;
}

void INVENTORY::SetReloadTimer(int32_t hand, float value) {
    if (GunInstance* gun = WEAPON::AsGun(InHand(hand)); gun != nullptr) gun->SetReloadTimer(value);
}

void INVENTORY::ClearReloadTimer(int32_t hand) {
    if (GunInstance* gun = WEAPON::AsGun(InHand(hand)); gun != nullptr) gun->reloadTimer = 0.0f;
}

// The request is a copy, so the two fields filled in here do not reach the caller's own, and
// whatever the caller put in them is overwritten.
int32_t INVENTORY::Fire(int32_t hand, FIRE_REQUEST request) {
    WeaponInstance* weapon = InHand(hand);
    if (weapon == nullptr) return 0;
    request.infiniteAmmo = (flags & INVENTORY_FLAG_INFINITE_AMMO) ? 1 : 0;
    request.handModel = handModels[hand];
    return weapon->Fire(request);
}

// Each hand model is placed before its weapon is updated, so the update works with this frame's
// position. The weapon is updated even when the hand has no model, and then receives null.
void INVENTORY::UpdateModels(float dt, ENTITY* owner) {
    for (int32_t hand = 0; hand < 2; ++hand) {
        inventoryPlaceAtBone(handModels[hand], owner, hand == 0 ? INVENTORY_BONE_HAND0 : INVENTORY_BONE_HAND1);
        if (WeaponInstance* weapon = InHand(hand); weapon != nullptr) weapon->Update(handModels[hand], dt, owner);
    }
    inventoryPlaceAtBone(prop, owner, INVENTORY_BONE_PROP);
}

// --- The prop ----------------------------------------------------------------------------------

void INVENTORY::AttachProp(const char* modelPath, ENTITY* owner) {
    // A prop already held stays; it must be dropped or deleted before another can be attached.
    if (prop != nullptr || modelPath == nullptr) return;
    const char* name = modelPath;
    // Keeps what follows the last slash of either kind, so "props/bar\cup" asks for the model
    // "cup".
    for (const char* c = modelPath; *c != '\0'; ++c) {
        if (*c == '\\' || *c == '/') name = c + 1;
    }
    FURNITURE* made = ARMOURY::CreateWeaponModel(name, nullptr, VEC3{1.0f, 1.0f, 1.0f}, 0);
    if (made == nullptr) return;
    FURNITURE::SetOwner(made, owner, 0);
    prop = made;
    flags |= INVENTORY_FLAG_PROP;
}

// The prop is launched and then forgotten, not deleted: it lives on as an object of its own,
// whereas DeleteProp asks for its removal.
void INVENTORY::DropProp(float vx, float vy) {
    if (prop == nullptr) return;
    FURNITURE::Launch(prop, VEC3{vx, vy, 3.2f}, VEC3{8.0f, 4.3f, 2.0f});
    prop = nullptr;
    flags &= ~INVENTORY_FLAG_PROP;
}

void INVENTORY::DeleteProp() {
    inventoryDropModel(prop);
    flags &= ~INVENTORY_FLAG_PROP;
}

// Drops a newly made model, not the one in the hand. The id and the rounds are read while the
// instance still exists, since RemoveWeapon destroys it at the end. If no model can be made, the
// weapon is removed all the same and null is returned.
FURNITURE* INVENTORY::DropWeapon(int32_t slot, int32_t hand, ENTITY* owner) {
    WeaponInstance* weapon = GetSlot(slot);
    if (weapon == nullptr || weapon->type == nullptr) return nullptr;
    const uint32_t id = weapon->type->id;
    FURNITURE* object = weapon->type->CreateModel(nullptr, 0);
    if (object != nullptr) {
        // It carries what the weapon held, for whoever picks it up.
        WORLDWEAPON_set(object, weapon->type, WORLDWEAPON_roundsOf(weapon));
        FURNITURE::SetOwner(object, owner, 0);
        inventoryPlaceAtBone(object, owner, hand == 1 ? INVENTORY_BONE_HAND1 : INVENTORY_BONE_HAND0);
        FURNITURE::Launch(object, VEC3{0.0f, 0.0f, 0.0f}, VEC3{2.0f, 3.0f, 1.0f});
    }
    // Both hands are checked because both can have the same slot selected.
    for (int32_t h = 0; h < 2; ++h) {
        if (current[h] == slot) {
            inventoryDropModel(handModels[h]);
            current[h] = -1;
        }
    }
    RemoveWeapon(id);
    return object;
}

// --- Selection ---------------------------------------------------------------------------------

void INVENTORY::Leave(int32_t hand) {
    // Has to run before current changes, because it reads the outgoing weapon through it. An empty
    // hand leaves the remembered slot as it was, and current itself is left for the caller to set.
    if (!inventoryHandOk(hand)) return;
    const WeaponInstance* weapon = InHand(hand);
    if (weapon != nullptr && weapon->valid) previous[hand] = current[hand];
    inventoryDropModel(handModels[hand]);
}

// Overwrites the hand's pointer without dropping an earlier model, so Leave must come first.
void INVENTORY::DrawHandModel(int32_t hand) {
    const WeaponInstance* weapon = InHand(hand);
    if (weapon == nullptr || weapon->type == nullptr) return;
    handModels[hand] = weapon->type->CreateModel(nullptr, 0);
}

// Choosing the slot already in hand keeps its model, where SelectSlot would make a new one. A
// weapon not carried gives slot -1 and so empties the hand.
void INVENTORY::Select(int32_t hand, uint32_t weaponId) {
    if (!inventoryHandOk(hand)) return;
    const int32_t slot = FindSlot(weaponId);
    if (slot == current[hand]) return;
    Leave(hand);
    current[hand] = slot;
    if (slot >= 0) DrawHandModel(hand);
}

int INVENTORY::SelectSlot(int32_t hand, int32_t slot) {
    if (!inventoryHandOk(hand) || GetSlot(slot) == nullptr) return 0;
    Leave(hand);
    current[hand] = slot;
    DrawHandModel(hand);
    return 1;
}

// Tries the next three slots; an empty hand counts from -1 and so tries 0, 1 and 2. When nothing
// is found the hand is left unchanged.
int INVENTORY::SelectNext(int32_t hand) {
    if (!inventoryHandOk(hand)) return 0;
    // Forwards never wraps: the last slots are the special weapons.
    for (int32_t step = 1; step <= 3; ++step) {
        const int32_t slot = current[hand] + step;
        if (slot >= INVENTORY_SLOTS) return 0;
        if (weapons[slot] != nullptr) return SelectSlot(hand, slot);
    }
    return 0;
}

int INVENTORY::SelectPrevious(int32_t hand) {
    if (!inventoryHandOk(hand) || current[hand] < 0) return 0;
    for (int32_t step = 1; step <= 3; ++step) {
        // Adding INVENTORY_SLOTS before the remainder keeps the index from going negative: one
        // step back from slot 0 lands on the last slot.
        const int32_t slot = (current[hand] - step + INVENTORY_SLOTS) % INVENTORY_SLOTS;
        if (weapons[slot] != nullptr) return SelectSlot(hand, slot);
    }
    return 0;
}

// Compares clip plus reserve over slots 0 to 2. The strict comparison starting at 0 passes over
// guns without rounds and gives a tie to the lower slot: totals of 30, 30 and 5 select slot 0.
int INVENTORY::SelectBestGun(int32_t hand) {
    int32_t best = -1;
    int32_t bestRounds = 0;
    for (int32_t slot = 0; slot < 3; ++slot) {
        const GunInstance* gun = WEAPON::AsGun(weapons[slot]);
        if (gun == nullptr) continue;
        const int32_t rounds = gun->clip + gun->reserve;
        if (rounds > bestRounds) {
            best = slot;
            bestRounds = rounds;
        }
    }
    return best >= 0 ? SelectSlot(hand, best) : 0;
}

void INVENTORY::Holster(int32_t hand) {
    if (!inventoryHandOk(hand)) return;
    // Leave comes before the reset so that Toggle can later bring this slot back.
    Leave(hand);
    current[hand] = -1;
}

// Only draws: a hand with a selected slot is left alone. The remembered slot may have been emptied
// since, and then SelectNext searches from the first slot.
void INVENTORY::Toggle(int32_t hand) {
    if (!inventoryHandOk(hand) || current[hand] >= 0) return;
    if (previous[hand] >= 0 && GetSlot(previous[hand]) != nullptr) {
        SelectSlot(hand, previous[hand]);
    } else {
        SelectNext(hand);
    }
}

// Empties the hand as Holster does, but hands the model to the caller instead of deleting it. The
// inventory keeps no pointer to it, so the caller must see to it from then on.
FURNITURE* INVENTORY::DetachHandModel(int32_t hand) {
    if (!inventoryHandOk(hand)) return nullptr;
    const WeaponInstance* weapon = InHand(hand);
    if (weapon != nullptr && weapon->valid) previous[hand] = current[hand];
    FURNITURE* model = handModels[hand];
    handModels[hand] = nullptr;
    current[hand] = -1;
    return model;
}
