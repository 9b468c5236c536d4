// NAMETABLE: an open-addressing table keyed by text (a key and an optional second
// key), used by the message system and the environment. Keys are stored as
// pointers, never copied: they must outlive their entries. The slot count is a
// power of two and slots are probed linearly. The table has no lock; its owner
// holds one around it.
//
// A full table refuses inserts (status NAMETABLE_FULL); its owner then rebuilds it
// larger and inserts again, which NAMETABLE_insertGrowing does in one call.
#pragma once

#include <cstdint>

struct NAMETABLE_SLOT {
    const char* key;        // null: empty slot; NAMETABLE_DELETED_KEY: deleted slot
    const char* secondKey;  // null when the entry has no second key
    void* value;
    uint32_t hash;
};

struct NAMETABLE {
    uint32_t count;    // live entries
    uint32_t deleted;  // deleted slots
    uint32_t mask;     // slot count - 1
    NAMETABLE_SLOT* slots;
    uint32_t owned;   // 1: header and slots are one allocation, freed on destroy
    uint32_t status;  // NAMETABLE_STATUS of the last operation
    uint32_t flags;   // NAMETABLE_NO_CASE
};

// Keys compare and hash without case (letters folded to lower case).
constexpr uint32_t NAMETABLE_NO_CASE = 1;

enum NAMETABLE_STATUS : uint32_t {
    NAMETABLE_DONE = 0,
    NAMETABLE_FULL = 1,  // insert refused: rebuild larger and insert again
    NAMETABLE_NOT_FOUND = 2,
    NAMETABLE_DUPLICATE = 3,  // insert refused: the keys are present (or the key is null)
    NAMETABLE_REBUILD = 4,    // many deleted slots, or a search went all the way round
};

inline const char* const NAMETABLE_DELETED_KEY = reinterpret_cast<const char*>(~uintptr_t{0});

inline bool NAMETABLE_isLive(const NAMETABLE_SLOT& slot) {
    return slot.key != nullptr && slot.key != NAMETABLE_DELETED_KEY;
}

// A table with room for about expected entries (power-of-two slots, at least 1.1 x
// expected + 1 and at least 4), or null when memory is short.
NAMETABLE* NAMETABLE_create(uint32_t expected, uint32_t flags);

// Makes an empty unowned table over caller-provided slots (static storage);
// slotCount must be a power of two of at least 2. Returns false otherwise.
bool NAMETABLE_initStatic(NAMETABLE* table, NAMETABLE_SLOT* slots, uint32_t slotCount, uint32_t flags);

// Frees an owned table; zero-fills the header and slots of an unowned one.
void NAMETABLE_destroy(NAMETABLE* table);

// A new table for expected entries (more when the live entries need it) with the
// same flags and every live entry; the old table is destroyed. Null when memory is
// short, and the old table is then left as it was.
NAMETABLE* NAMETABLE_rebuild(NAMETABLE* table, uint32_t expected);

// The expected size an owner rebuilds a full table with: floor(mask x 0.9) + 2 + increment.
uint32_t NAMETABLE_growthSize(const NAMETABLE* table, uint32_t increment);

// Stores value under the keys with the given hash. Returns the slot, or null with
// the status NAMETABLE_FULL or NAMETABLE_DUPLICATE.
NAMETABLE_SLOT* NAMETABLE_insert(NAMETABLE* table, uint32_t hash, const char* key, const char* secondKey, void* value);

// NAMETABLE_insert that rebuilds a full table (NAMETABLE_growthSize with increment)
// and inserts again; *table then points at the new table.
NAMETABLE_SLOT* NAMETABLE_insertGrowing(NAMETABLE** table, uint32_t hash, const char* key, const char* secondKey,
                                        void* value, uint32_t increment);

// The live slot with this hash and these keys, or null.
NAMETABLE_SLOT* NAMETABLE_find(NAMETABLE* table, uint32_t hash, const char* key, const char* secondKey);

// Removes the entry with these keys; returns the status (NAMETABLE_DONE,
// NAMETABLE_NOT_FOUND, or NAMETABLE_REBUILD when deleted slots crowd the table).
uint32_t NAMETABLE_remove(NAMETABLE* table, uint32_t hash, const char* key, const char* secondKey);

// Marks one live slot of the table deleted; returns the status as NAMETABLE_remove does.
uint32_t NAMETABLE_removeSlot(NAMETABLE* table, NAMETABLE_SLOT* slot);

// strcmp, or a case-blind compare for a NAMETABLE_NO_CASE table.
int NAMETABLE_compareKeys(const NAMETABLE* table, const char* a, const char* b);

// The hash the convenience forms use: the key's hash with initial value 0, then the
// second key's (when given) with the first as its initial value, both with the table's flags.
uint32_t NAMETABLE_hashKeys(const NAMETABLE* table, const char* key, const char* secondKey);

NAMETABLE_SLOT* NAMETABLE_insertKeys(NAMETABLE* table, const char* key, const char* secondKey, void* value);
NAMETABLE_SLOT* NAMETABLE_findKeys(NAMETABLE* table, const char* key, const char* secondKey);
uint32_t NAMETABLE_removeKeys(NAMETABLE* table, const char* key, const char* secondKey);
