// Checkpoints: the player's health, armour, slow-motion meter and first four weapons recorded when
// he enters a checkpoint section, and given back to the fresh player after a death.
#include "game/player/player_checkpoint.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <new>

#include "base/system/debug.h"
#include "game/cells/section.h"
#include "game/core/call_trace.h"
#include "game/core/constants.h"
#include "game/core/game_state.h"
#include "game/furniture/furniture.h"
#include "game/player/player.h"
#include "game/player/player_steps.h"
#include "game/weapons/armoury.h"
#include "game/weapons/inventory.h"
#include "game/weapons/weapon.h"

namespace {

// The record is an array of 32-bit words, so a float is kept there as its bit pattern and comes
// back exactly. 1.0f is stored as 0x3F800000; a plain numeric conversion would read that back as
// 1065353216.
float recordFloat(const uint32_t* record, int32_t word) {
    return std::bit_cast<float>(record[word]);
}

void setRecordFloat(uint32_t* record, int32_t word, float value) {
    record[word] = std::bit_cast<uint32_t>(value);
}

// One entry of the record back into the inventory's slot; unknown types are skipped.
void restoreWeapon(INVENTORY* inventory, int32_t slot, const uint32_t* entry) {
    const uint32_t typeId = entry[PLAYER_CHECKPOINT_TYPE];
    const WeaponType* type = ARMOURY::FindType(typeId);
    if (type == nullptr) return;
    // A weapon already carried is refilled where it is; `slot` counts only when the weapon has to
    // be added.
    WeaponInstance* instance = inventory->GetWeapon(typeId);
    if (instance == nullptr) {
        inventory->AddWeapon(slot, typeId, 0, 0, nullptr);
        instance = inventory->GetWeapon(typeId);
        // The add is judged by this second lookup, so a weapon the inventory did not take is
        // passed over.
        if (instance == nullptr) return;
    }
    if (GunInstance* gun = WEAPON::AsGun(instance)) {
        gun->clip = 0;
        gun->reserve = 0;
        // A zero word leaves the instance's own value alone. The pair has to be set before the
        // clip room is worked out, since a dual gun has room for two clips.
        if (entry[PLAYER_CHECKPOINT_DUAL] != 0) gun->dual = gun->pairCarried = entry[PLAYER_CHECKPOINT_DUAL];
        if (entry[PLAYER_CHECKPOINT_FLAG] != 0) gun->word = entry[PLAYER_CHECKPOINT_FLAG];
        // A record from a profile file may claim more than the gun holds. What the game itself
        // fills stays: endless ammunition (a cutscene's) tops the reserve up to the whole
        // capacity beside a loaded clip, and a restart there gives back every round carried.
        const int32_t clipRoom = gun->ClipSize() * (gun->dual != 0 ? 2 : 1);
        // With a clip size of 15 a dual gun has room for 30, so a recorded 40 comes back as 30.
        // The signed cast makes a word of 0xFFFFFFFF read as -1, which ends as 0 and not as a full
        // clip.
        gun->clip = std::clamp(static_cast<int32_t>(entry[PLAYER_CHECKPOINT_ROUNDS]), 0, clipRoom);
        gun->reserve = std::clamp(static_cast<int32_t>(entry[PLAYER_CHECKPOINT_RESERVE]), 0, gun->Capacity());
    } else if (type->kind == WEAPON_KIND_THROWABLE) {
        static_cast<ThrowableInstance*>(instance)->count = static_cast<int32_t>(entry[PLAYER_CHECKPOINT_ROUNDS]);
    }
}

// Returns 1 once the record has been applied, 0 if nothing was touched. The saved fields are only
// read, so the same record can serve again after the next death. Weapons are added or refilled but
// not taken away, so a clean result needs an emptied inventory, as ResetInventory provides.
int applyTo(PLAYER* player, uint32_t* record) {
    PLAYER_noteStep("PLAYER::ApplyCheckpoint");
    if (player == nullptr || record == nullptr ||
        record[PLAYER_CHECKPOINT_CURRENT_SECTION] == PLAYER_CHECKPOINT_EMPTY) {
        return 0;
    }
    // He goes back to the section where the save was made, not to the current one, which may be a
    // later section without a checkpoint. If the section is not found he stays where he is.
    if (const SECTION* section = SECTION::Find(static_cast<int32_t>(record[PLAYER_CHECKPOINT_SECTION]))) {
        PLAYER::SetPosition(section->startPosition.x, section->startPosition.y, section->startPosition.z,
                            section->startAngle);
    }
    const float full = CONSTANTS.healthInitial;
    // Health comes back between half and full: with a full value of 100, a recorded 20 becomes 50
    // and 130 becomes 100. Armour below has an upper limit only.
    player->health = std::fmin(std::fmax(recordFloat(record, PLAYER_CHECKPOINT_HEALTH), full * 0.5f), full);
    player->armour = std::fmin(recordFloat(record, PLAYER_CHECKPOINT_ARMOUR), CONSTANTS.armourInitial);
    SLOWMOTION_setMeter(recordFloat(record, PLAYER_CHECKPOINT_METER));

    INVENTORY* inventory = player->inventory;
    if (inventory != nullptr) {
        for (int32_t slot = 0; slot < PLAYER_CHECKPOINT_SLOTS; ++slot) {
            // Entry 2 starts at word 6 + 2 * 6 = 18; the fourth ends at word 29, just before the
            // current weapon's words.
            const uint32_t* entry = record + PLAYER_CHECKPOINT_WEAPONS + slot * PLAYER_CHECKPOINT_ENTRY_WORDS;
            if (entry[PLAYER_CHECKPOINT_PRESENT] != 0) restoreWeapon(inventory, slot, entry);
        }
    }
    record[PLAYER_CHECKPOINT_RESTORE_MARK] = 0;
    if (inventory != nullptr && record[PLAYER_CHECKPOINT_HAS_CURRENT] != 0) {
        // The selection goes by type, so it has to follow the loop that puts the weapons back.
        // What hand 1 then holds is read afresh, as it may be nothing.
        inventory->Select(1, record[PLAYER_CHECKPOINT_CURRENT_TYPE]);
        WeaponInstance* held = inventory->InHand(1);
        if (held != nullptr && record[PLAYER_CHECKPOINT_CURRENT_FLAG] != 0) {
            held->word = record[PLAYER_CHECKPOINT_CURRENT_FLAG];
        }
        PLAYER_noteStep("weapon selection");
        // The recorded weapon comes back drawn, as it was held: a player placed by a saved game
        // has no "weapon_start" of the set-up to draw it.
        player->holstered = 0;
        PLAYER::ReArm(player);
        if (FURNITURE* hand = inventory->handModels[1]) FURNITURE::SetOwner(hand, player, 1);
        PLAYER::ChoosePoseSet(player, 0);
    }
    return 1;
}

}  // namespace

// This is the game instance's own record, not a copy: writes through the pointer change what the
// next restore gives back.
uint32_t* PLAYER_gameCheckpoint() {
    GAMEINST* instance = GAME_STATE.instance;
    return instance != nullptr ? instance->saveRecord : nullptr;
}

void PLAYER_applyPendingCheckpoint(PLAYER* player) {
    applyTo(player, PLAYER_gameCheckpoint());
}

void PLAYER_enterSectionWithoutCheckpoint(int32_t section) {
    uint32_t* record = PLAYER_gameCheckpoint();
    // Writing a section into an empty record would make applyTo take it for a filled one.
    if (record == nullptr || record[PLAYER_CHECKPOINT_CURRENT_SECTION] == PLAYER_CHECKPOINT_EMPTY) return;
    record[PLAYER_CHECKPOINT_CURRENT_SECTION] = static_cast<uint32_t>(section);
}

// Saves only in the call where the section changes to a known one that is section 1 or marked as a
// checkpoint. Staying there saves nothing more; leaving and coming back saves again.
void PLAYER::UpdateSectionCheckpoint(uint32_t* record, int32_t section, float dt) {
    PLAYER_noteStep("PLAYER::UpdateSectionCheckpoint");
    if (record == nullptr) return;
    if (static_cast<uint32_t>(section) != record[PLAYER_CHECKPOINT_CURRENT_SECTION] &&
        SECTION::Find(section) != nullptr) {
        const SECTION* entered = SECTION::Find(section);
        if (section == 1 || entered->checkpoint != 0) {
            // Set before the save, which reads this word to decide on the checkpoint note.
            record[PLAYER_CHECKPOINT_SECTION] = static_cast<uint32_t>(section);
            SaveCheckpoint(record);
        }
    }
    // Stored after the comparison above; any earlier and no change would be seen.
    record[PLAYER_CHECKPOINT_CURRENT_SECTION] = static_cast<uint32_t>(section);
    const float shown = recordFloat(record, PLAYER_CHECKPOINT_DISPLAY_TIME);
    if (shown > 0.0f) setRecordFloat(record, PLAYER_CHECKPOINT_DISPLAY_TIME, std::fmax(shown - dt, 0.0f));
}

// Records the first player's state but leaves both section words to the caller.
void PLAYER::SaveCheckpoint(uint32_t* record) {
    PLAYER* player = GAME_getPlayer1();
    if (player == nullptr || record == nullptr) return;
    setRecordFloat(record, PLAYER_CHECKPOINT_HEALTH, player->health);
    setRecordFloat(record, PLAYER_CHECKPOINT_ARMOUR, player->armour);
    setRecordFloat(record, PLAYER_CHECKPOINT_METER, SLOWMOTION_meter());
    const INVENTORY* inventory = player->inventory;
    for (int32_t slot = 0; slot < PLAYER_CHECKPOINT_SLOTS; ++slot) {
        uint32_t* entry = record + PLAYER_CHECKPOINT_WEAPONS + slot * PLAYER_CHECKPOINT_ENTRY_WORDS;
        // Cleared first, so a slot that is now empty does not keep the weapon of an earlier save.
        std::fill(entry, entry + PLAYER_CHECKPOINT_ENTRY_WORDS, 0u);
        const WeaponInstance* weapon = inventory != nullptr ? inventory->GetSlot(slot) : nullptr;
        if (weapon == nullptr || weapon->type == nullptr) continue;
        entry[PLAYER_CHECKPOINT_PRESENT] = 1;
        entry[PLAYER_CHECKPOINT_TYPE] = weapon->type->id;
        if (const GunInstance* gun = WEAPON::AsGun(weapon)) {
            entry[PLAYER_CHECKPOINT_RESERVE] = static_cast<uint32_t>(gun->reserve);
            entry[PLAYER_CHECKPOINT_ROUNDS] = static_cast<uint32_t>(gun->clip);
            entry[PLAYER_CHECKPOINT_DUAL] = gun->dual;
            entry[PLAYER_CHECKPOINT_FLAG] = gun->word;
        } else if (weapon->type->kind == WEAPON_KIND_THROWABLE) {
            entry[PLAYER_CHECKPOINT_ROUNDS] =
                static_cast<uint32_t>(static_cast<const ThrowableInstance*>(weapon)->count);
        }
    }
    const WeaponInstance* held = inventory != nullptr ? inventory->InHand(1) : nullptr;
    record[PLAYER_CHECKPOINT_HAS_CURRENT] = held != nullptr && held->type != nullptr ? 1 : 0;
    record[PLAYER_CHECKPOINT_CURRENT_TYPE] = held != nullptr && held->type != nullptr ? held->type->id : 0;
    // May be set for a held weapon without a type, but applyTo reads it only when HAS_CURRENT is
    // set.
    record[PLAYER_CHECKPOINT_CURRENT_FLAG] = held != nullptr ? held->word : 0;
    setRecordFloat(record, PLAYER_CHECKPOINT_DISPLAY_TIME, PLAYER_CHECKPOINT_DISPLAY_SECONDS);
    if (record[PLAYER_CHECKPOINT_SECTION] > 1) player->checkpointNote = 1;
}

int PLAYER::ApplyCheckpoint(uint32_t* record) {
    return applyTo(GAME_getPlayer1(), record);
}

void PLAYER::ResetInventory(PLAYER* player) {
    GAME_noteCall("PLAYER::ResetInventory");
    PLAYER_noteStep("PLAYER::ResetInventory");
    if (player == nullptr) return;
    if (player->inventory != nullptr) {
        player->inventory->Clear();
        delete player->inventory;
    }
    // The nothrow form returns null on failure, which lets the abort below report it; plain new
    // would throw instead.
    player->inventory = new (std::nothrow) INVENTORY();
    if (player->inventory == nullptr) DEBUG_ABORT("PLAYER > out of memory for the inventory\n");
    if (applyTo(player, PLAYER_gameCheckpoint()) != 0) {
        PLAYER_noteStep("weapon selection steps");
        // applyTo re-arms him only when the record names a held weapon; this call also covers a
        // record without one.
        ReArm(player);
    }
}
