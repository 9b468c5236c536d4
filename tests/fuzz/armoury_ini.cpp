// Fuzzes the armoury.ini reader over arbitrary text. Every record must come out with
// terminated names, counts within their tables and kinds the armoury knows, and making and
// firing an instance of every weapon type must stay inside its records.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "game/weapons/armoury.h"
#include "game/weapons/inventory.h"
#include "game/weapons/weapon.h"

namespace {

void checkType(WeaponType* type) {
    if (std::memchr(type->name, 0, sizeof type->name) == nullptr) __builtin_trap();
    if (std::memchr(type->modelName, 0, sizeof type->modelName) == nullptr) __builtin_trap();
    if (type->kind < WEAPON_KIND_GUN || type->kind > WEAPON_KIND_THROWABLE) __builtin_trap();
    if (type->handMode < WEAPON_HAND_SINGLE || type->handMode > WEAPON_HAND_BOTH_FIXED) __builtin_trap();
    if (auto* gun = dynamic_cast<WeaponTypeGun*>(type); gun != nullptr) {
        if (gun->fireSoundCount < 0 || gun->fireSoundCount > WEAPON_MAX_FIRE_SOUNDS) __builtin_trap();
        if (gun->weaponClass < 0 || gun->weaponClass > WEAPON_CLASS_OTHER) __builtin_trap();
        if (gun->sightMode < 0 || gun->sightMode > 2) __builtin_trap();
        if (gun->timeBetweenShots < 0.0f) __builtin_trap();
    }
    if (auto* thrown = dynamic_cast<WeaponTypeThrowable*>(type); thrown != nullptr) {
        if (thrown->throwType < THROW_TYPE_THROWABLE || thrown->throwType > THROW_TYPE_OTHER) __builtin_trap();
        for (const THROW_SURFACE& surface : thrown->surfaces) {
            if (surface.soundCount < 0 || surface.soundCount > 2) __builtin_trap();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A block of exactly the input's size, so that any read past the text is caught.
    std::unique_ptr<char[]> text(new char[size > 0 ? size : 1]);
    if (size > 0) std::memcpy(text.get(), data, size);
    ARMOURY::Shutdown();
    ARMOURY::LoadText(text.get(), size);
    INVENTORY inventory;
    int32_t slot = 0;
    for (WeaponType* type = ARMOURY::FirstType(); type != nullptr; type = type->next) {
        checkType(type);
        inventory.AddWeapon(slot, type->id, 2, 0, nullptr);
        inventory.SelectSlot(0, slot);
        FIRE_REQUEST request;
        request.target = VEC3{1.0f, 2.0f, 3.0f};
        for (int shot = 0; shot < 3; ++shot) inventory.Fire(0, request);
        inventory.SetReloadTimer(0, -1.0f);
        inventory.UpdateModels(0.5f, nullptr);
        if (const GunInstance* gun = WEAPON::AsGun(inventory.InHand(0)); gun != nullptr) {
            if (gun->clip < 0 || gun->reserve < 0) __builtin_trap();
        }
        slot = (slot + 1) % INVENTORY_SLOTS;
    }
    inventory.Clear();
    ARMOURY::Shutdown();
    return 0;
}
