// ENTITY_MANAGER: a named pool of entities of one kind. It hands out zeroed
// records of a fixed size from its block list, keeps its entities in creation
// order, finds them by name id and runs their per-frame update. Every manager
// sits in one global list, newest first, which lookups across managers walk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "base/memory/hash_table.h"
#include "game/entities/entity.h"

struct BLOCKLIST;

constexpr int ENTITY_MANAGER_NAME_SIZE = 32;

struct ENTITY_MANAGER {
    uint32_t nameId;
    BLOCKLIST* blocks;  // entity records
    ENTITY_MANAGER* next;
    HASHTABLE names;        // name id -> first entity of that id (others chained through nameNext)
    ENTITY_LINK* sentinel;  // circular list in creation order
    int32_t count;
    uint32_t live;
    uint32_t recordSize;
    char name[ENTITY_MANAGER_NAME_SIZE];

    // Fills caller storage, links it at the head of the global list and returns it.
    static ENTITY_MANAGER* Create(ENTITY_MANAGER* manager, const char* name, uint32_t recordSize,
                                  uint32_t nameTableHint, uint32_t itemsPerBlock);
    // Deletes every entity (whatever its flags), frees the tables and the block
    // list and unlinks the manager; the caller frees the storage.
    static void Destroy(ENTITY_MANAGER* manager);
    // One zeroed record of the manager's record size, counted live; the caller
    // constructs the entity in it (ENTITY_MANAGER_new does both). Ends the
    // program when no record can be had.
    static void* CreateEntity(ENTITY_MANAGER* manager);

    static ENTITY* FindById(const ENTITY_MANAGER* manager, uint32_t nameId);
    static ENTITY* FindByName(const ENTITY_MANAGER* manager, const char* name);
    // By name id across all managers, newest manager first.
    static ENTITY* FindAny(uint32_t nameId);
    // A manager by its name.
    static ENTITY_MANAGER* Find(const char* name);

    // The per-frame pass: the update rules of ENTITY_updateWithFrame for each
    // entity in creation order.
    static void Update(ENTITY_MANAGER* manager, uint32_t frame, float dt);
    // Gives the block list a lock of its own (on) or takes it away (off).
    static void SetShared(ENTITY_MANAGER* manager, int on);

    // The first entity in creation order and the one after an entity (null at the end).
    static ENTITY* First(const ENTITY_MANAGER* manager);
    static ENTITY* Next(const ENTITY_MANAGER* manager, const ENTITY* entity);

    // Bookkeeping of the base entity's constructor, destructor and delete.
    static int AddName(ENTITY_MANAGER* manager, ENTITY* entity);
    static void RemoveName(ENTITY_MANAGER* manager, ENTITY* entity);
    static void Append(ENTITY_MANAGER* manager, ENTITY* entity);
    static void Unlink(ENTITY_MANAGER* manager, ENTITY* entity);
    static void GiveBack(ENTITY_MANAGER* manager, void* record);
};

// The count of live entity records taken from all managers.
int32_t ENTITY_MANAGER_liveRecords();
// The head of the global manager list (newest first; managers chain through next).
ENTITY_MANAGER* ENTITY_MANAGER_first();

// Ends the program: a kind was registered with a record size below its class's.
[[noreturn]] void ENTITY_MANAGER_recordTooSmall(const ENTITY_MANAGER* manager, size_t needed);

// Takes a record of the manager and constructs T in it with (manager, arguments...).
template <typename T, typename... Arguments>
T* ENTITY_MANAGER_new(ENTITY_MANAGER* manager, Arguments&&... arguments) {
    static_assert(alignof(T) <= alignof(std::max_align_t));
    if (sizeof(T) > manager->recordSize) ENTITY_MANAGER_recordTooSmall(manager, sizeof(T));
    void* record = ENTITY_MANAGER::CreateEntity(manager);
    return new (record) T(manager, std::forward<Arguments>(arguments)...);
}
