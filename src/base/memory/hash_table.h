// HASHTABLE: an open-addressing table from 32-bit keys (name ids) to record
// pointers, used by the engine and the game to find things by name id. The slot
// count is a power of two and slots are probed linearly from key AND mask.
//
// A slot's value doubles as its state: null is an empty slot and HASHTABLE_DELETED
// a deleted one, so neither can be stored. The table grows to twice its slots when
// its used slots (deleted ones included) reach 90 % of the mask; an empty table
// grows to 2 slots, then 4, 8 and so on. No lock: the owner holds one around it.
#pragma once

#include <cstdint>

struct HASHTABLE_SLOT {
    uint32_t key;
    uintptr_t value;  // 0: empty slot; HASHTABLE_DELETED: deleted slot
};

struct HASHTABLE {
    uint32_t mask;   // slot count - 1
    uint32_t used;   // live and deleted slots; 0xFFFFFFFF for a table without slots
    uint32_t limit;  // mask x 90 / 100: the used count that makes an insert grow the table
    HASHTABLE_SLOT* slots;
};

struct HASHTABLE_ITER {
    HASHTABLE* table;
    uint32_t slot;
    uint32_t remaining;
};

constexpr uintptr_t HASHTABLE_DELETED = ~uintptr_t{0};

// Makes a table over uninitialised memory: no slots yet, then HASHTABLE_clear(n).
bool HASHTABLE_init(HASHTABLE* table, uint32_t n);

// Frees the slots and makes the table empty: no slots for n = 0, else the smallest
// power of two of at least n slots. False when the slots could not be allocated
// (the table is then left without slots).
bool HASHTABLE_clear(HASHTABLE* table, uint32_t n);

// Frees the slots; the table is left without slots, ready for reuse.
void HASHTABLE_destroy(HASHTABLE* table);

// The value stored under key, or null.
void* HASHTABLE_find(const HASHTABLE* table, uint32_t key);

// The index of key's slot, or -1.
int32_t HASHTABLE_findSlot(const HASHTABLE* table, uint32_t key);

// Stores the pair: 1; 0 when key is present (its value is kept), when value is
// null or HASHTABLE_DELETED, or when memory is short.
int HASHTABLE_insert(HASHTABLE* table, uint32_t key, void* value);

// Stores the pair, replacing the value of a present key: 1; 0 when value cannot be
// stored or memory is short.
int HASHTABLE_store(HASHTABLE* table, uint32_t key, void* value);

// Removes key: 1 when removed (or the table has no slots), 0 when not found.
int HASHTABLE_remove(HASHTABLE* table, uint32_t key);

// Re-creates the slots for n (as HASHTABLE_clear) and re-inserts every entry in slot
// order (n = 0: no slots, then each insert grows the table). False when memory is
// short; the table is unchanged when the new slots could not be allocated.
bool HASHTABLE_resize(HASHTABLE* table, uint32_t n);

// Resizes to twice the slot count (2 slots for a table without slots).
bool HASHTABLE_grow(HASHTABLE* table);

// Iteration over the stored values in slot order:
//   HASHTABLE_iterBegin(&it, table); while (void* v = HASHTABLE_iterNext(&it)) { ... }
// The table must not change while it is iterated.
void HASHTABLE_iterBegin(HASHTABLE_ITER* iterator, HASHTABLE* table);
// The next value, or null when every value has been visited.
void* HASHTABLE_iterNext(HASHTABLE_ITER* iterator);
