// The inventory every character carries, player or NPC: five weapon slots, the slot each of
// the two hands holds and held before, the model drawn in each hand, a carried prop, and
// flags. Weapons are chosen by weapon id (the name id of the armoury section), by slot or by
// cycling; firing and updating go to the instance in the hand.
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"

class WeaponInstance;
class FURNITURE;
class ENTITY;
struct FIRE_REQUEST;

constexpr int32_t INVENTORY_SLOTS = 5;
constexpr uint32_t INVENTORY_FLAG_INFINITE_AMMO = 0x1;
constexpr uint32_t INVENTORY_FLAG_PROP = 0x2;
// The answer of a kind or hand-mode query on an empty hand.
constexpr int32_t INVENTORY_NONE = 0x7FFFFFFF;
// The owner's bones that hold the hand models and the prop.
constexpr int32_t INVENTORY_BONE_HAND0 = 6;
constexpr int32_t INVENTORY_BONE_HAND1 = 14;
constexpr int32_t INVENTORY_BONE_PROP = 1;

// The world matrix of one of the owner's bones; 0 when the owner has no such bone. The
// characters install it.
using INVENTORY_BONE_QUERY = int (*)(ENTITY* owner, int32_t bone, MATRIX* out);
void INVENTORY_setBoneQuery(INVENTORY_BONE_QUERY query);
INVENTORY_BONE_QUERY INVENTORY_getBoneQuery();

struct INVENTORY {
    WeaponInstance* weapons[INVENTORY_SLOTS];
    int32_t current[2];
    int32_t previous[2];
    FURNITURE* handModels[2];
    FURNITURE* prop;
    uint32_t flags;

    INVENTORY();
    ~INVENTORY();
    INVENTORY(const INVENTORY&) = delete;
    INVENTORY& operator=(const INVENTORY&) = delete;

    // --- Queries on a hand ---
    WeaponInstance* InHand(int32_t hand) const;
    int32_t GetWeaponClass(int32_t hand) const;
    int32_t GetKind(int32_t hand) const;
    int32_t GetHandMode(int32_t hand) const;
    int32_t GetClipRounds(int32_t hand) const;
    int IsReloading(int32_t hand) const;
    int IsReadyToFire(int32_t hand) const;
    int IsSingleShotSight(int32_t hand) const;
    // 1 with the hand model's position when it has one.
    int GetHandModelPosition(int32_t hand, VEC3* out) const;

    // --- Other queries ---
    static int32_t SlotCount() { return INVENTORY_SLOTS; }
    WeaponInstance* GetSlot(int32_t slot) const;
    int32_t FindSlot(uint32_t weaponId) const;
    int32_t FindSlotByName(const char* name) const;
    WeaponInstance* GetWeapon(uint32_t weaponId) const;
    WeaponInstance* GetWeaponByName(const char* name) const;
    int HasMelee() const;
    int HasUsableWeapon() const;

    // --- Changes ---
    // Already held: the clips go to it. Else into the slot (or the first empty one with -1);
    // a picked-up object gives its model to the type. 1 when a weapon was added or topped up.
    int AddWeapon(int32_t slot, uint32_t weaponId, int32_t clips, int32_t rounds, FURNITURE* object);
    void RemoveWeapon(uint32_t weaponId);
    void Clear();
    void SetInfiniteAmmo(int on);
    int GiveAmmo(uint32_t weaponId, int32_t clips);
    void SetReloadTimer(int32_t hand, float value);
    void ClearReloadTimer(int32_t hand);
    int32_t Fire(int32_t hand, FIRE_REQUEST request);
    void UpdateModels(float dt, ENTITY* owner);

    // --- The prop ---
    // Only without a prop: the model named by the path's file name, held by the owner.
    void AttachProp(const char* modelPath, ENTITY* owner);
    void DropProp(float vx, float vy);
    void DeleteProp();

    // Throws the weapon of the slot out of the hand as a free object carrying its rounds, then
    // removes it. The object (null when none could be made).
    FURNITURE* DropWeapon(int32_t slot, int32_t hand, ENTITY* owner);

    // --- Selection ---
    void Select(int32_t hand, uint32_t weaponId);
    int SelectSlot(int32_t hand, int32_t slot);
    int SelectNext(int32_t hand);
    int SelectPrevious(int32_t hand);
    int SelectBestGun(int32_t hand);
    void Holster(int32_t hand);
    // Leaves the hand's weapon without changing its current slot.
    void Leave(int32_t hand);
    void Toggle(int32_t hand);
    // The hand model is handed to the caller, not destroyed.
    FURNITURE* DetachHandModel(int32_t hand);

private:
    void DrawHandModel(int32_t hand);
};
