/*
 * Maps 32-bit keys to non-null pointers in one zeroed array whose size is a power of two. Insert
 * and store share one probing routine, which first grows the table when its used count has reached
 * the limit; growing moves the live entries into a fresh array by calling insert again. Deleted
 * slots stay as markers so that probes run past them, until a put reuses them or a later removal
 * or resize clears them. Slot indices and iterators hold only until the slots are re-created.
 */
#include "base/memory/hash_table.h"

#include "base/memory/table_memory.h"

namespace {

constexpr uint32_t kNoSlotsUsed = 0xFFFFFFFFu;
// Slot counts stay at or below this so that masks, counts and indices fit their words.
constexpr uint32_t kMaxSlots = 0x40000000u;

bool isLive(const HASHTABLE_SLOT& slot) {
    return slot.value != 0 && slot.value != HASHTABLE_DELETED;
}

// A mask of 0 means one slot or none, so the slots pointer has to tell the two apart.
uint32_t slotCount(const HASHTABLE* table) {
    return table->slots != nullptr ? table->mask + 1 : 0;
}

void setNoSlots(HASHTABLE* table) {
    table->mask = 0;
    table->used = kNoSlotsUsed;
    table->limit = 0;
    table->slots = nullptr;
}

// Empty slots for n (n > 0): the smallest power of two of at least n, or null.
HASHTABLE_SLOT* allocateSlots(uint32_t n, uint32_t* mask) {
    if (n > kMaxSlots) {
        return nullptr;
    }
    // Copying the top bit of n - 1 into every lower bit gives the mask: n = 100 gives 99, then
    // 127, so 128 slots; n = 64 gives 63 and stays at 64 slots.
    uint32_t m = n - 1;
    m |= m >> 1;
    m |= m >> 2;
    m |= m >> 4;
    m |= m >> 8;
    m |= m >> 16;
    *mask = m;
    return static_cast<HASHTABLE_SLOT*>(TABLE_allocZeroed((size_t{m} + 1) * sizeof(HASHTABLE_SLOT)));
}

void adoptSlots(HASHTABLE* table, HASHTABLE_SLOT* slots, uint32_t mask) {
    table->mask = mask;
    table->used = 0;
    // Rounded down: 128 slots give 127 x 90 / 100 = 114, while 2 slots give 0, so a 2-slot table
    // grows at its next put.
    table->limit = mask * 90 / 100;
    table->slots = slots;
}

int put(HASHTABLE* table, uint32_t key, void* value, bool replace) {
    const auto word = reinterpret_cast<uintptr_t>(value);
    if (word == 0 || word == HASHTABLE_DELETED) {
        return 0;
    }
    // A failed growth is not fatal: the old slots are kept and the probe below uses what room is
    // left. The slot count is read only after this, since growing changes mask and slots.
    if (table->used >= table->limit) {
        HASHTABLE_grow(table);
    }
    // Look on past deleted slots for the key before reusing one, so that a key is
    // never stored twice.
    HASHTABLE_SLOT* firstDeleted = nullptr;
    for (uint32_t i = 0, slots = slotCount(table); i < slots; ++i) {
        HASHTABLE_SLOT& slot = table->slots[(key + i) & table->mask];
        if (slot.value == 0) {
            HASHTABLE_SLOT* target = firstDeleted != nullptr ? firstDeleted : &slot;
            // A reused deleted slot is already counted in used; only a formerly empty one adds to
            // it.
            if (target == &slot) {
                ++table->used;
            }
            *target = HASHTABLE_SLOT{key, word};
            return 1;
        }
        if (slot.value == HASHTABLE_DELETED) {
            if (firstDeleted == nullptr) {
                firstDeleted = &slot;
            }
        } else if (slot.key == key) {
            if (!replace) {
                return 0;
            }
            slot.value = word;
            return 1;
        }
    }
    // No empty slot at all (only when growing failed): a deleted one still serves.
    if (firstDeleted != nullptr) {
        *firstDeleted = HASHTABLE_SLOT{key, word};
        return 1;
    }
    return 0;
}

}  // namespace

bool HASHTABLE_init(HASHTABLE* table, uint32_t n) {
    // Clear frees the slots pointer, which is garbage in uninitialised memory, so it is set to
    // null first.
    table->slots = nullptr;
    return HASHTABLE_clear(table, n);
}

bool HASHTABLE_clear(HASHTABLE* table, uint32_t n) {
    TABLE_free(table->slots);
    setNoSlots(table);
    if (n == 0) {
        return true;
    }
    uint32_t mask = 0;
    HASHTABLE_SLOT* slots = allocateSlots(n, &mask);
    if (slots == nullptr) {
        return false;
    }
    adoptSlots(table, slots, mask);
    return true;
}

void HASHTABLE_destroy(HASHTABLE* table) {
    HASHTABLE_clear(table, 0);
}

int32_t HASHTABLE_findSlot(const HASHTABLE* table, uint32_t key) {
    // Bounded by the slot count, so the search ends even when no empty slot is left. The mask
    // wraps the probe: key 7 with mask 7 tries 7, 0, 1 and so on.
    for (uint32_t i = 0, slots = slotCount(table); i < slots; ++i) {
        const uint32_t index = (key + i) & table->mask;
        const HASHTABLE_SLOT& slot = table->slots[index];
        if (slot.value == 0) {
            return -1;
        }
        if (slot.value != HASHTABLE_DELETED && slot.key == key) {
            return static_cast<int32_t>(index);
        }
    }
    return -1;
}

void* HASHTABLE_find(const HASHTABLE* table, uint32_t key) {
    const int32_t index = HASHTABLE_findSlot(table, key);
    return index < 0 ? nullptr : reinterpret_cast<void*>(table->slots[index].value);
}

int HASHTABLE_insert(HASHTABLE* table, uint32_t key, void* value) {
    return put(table, key, value, false);
}

int HASHTABLE_store(HASHTABLE* table, uint32_t key, void* value) {
    return put(table, key, value, true);
}

int HASHTABLE_remove(HASHTABLE* table, uint32_t key) {
    if (table->slots == nullptr) {
        return 1;
    }
    const int32_t index = HASHTABLE_findSlot(table, key);
    if (index < 0) {
        return 0;
    }
    const uint32_t mask = table->mask;
    HASHTABLE_SLOT& slot = table->slots[index];
    slot.key = 0;
    // A non-empty next slot may belong to a probe run that passes through here, and emptying this
    // one could hide its keys. The slot becomes a deleted marker instead and stays counted in
    // used.
    if (table->slots[(static_cast<uint32_t>(index) + 1) & mask].value != 0) {
        slot.value = HASHTABLE_DELETED;
        return 1;
    }
    // Nothing probes past an empty slot, so this slot and the deleted run just
    // before it can all become empty.
    slot.value = 0;
    --table->used;
    uint32_t at = static_cast<uint32_t>(index);
    // With slots 4 and 5 deleted, 6 being removed and 7 empty, slots 6, 5 and 4 all become empty
    // and used drops by 3.
    for (uint32_t steps = 1; steps < mask + 1; ++steps) {
        at = (at - 1) & mask;
        HASHTABLE_SLOT& before = table->slots[at];
        if (before.value != HASHTABLE_DELETED) {
            break;
        }
        before = HASHTABLE_SLOT{0, 0};
        --table->used;
    }
    return 1;
}

bool HASHTABLE_resize(HASHTABLE* table, uint32_t n) {
    if (table->slots == nullptr) {
        return HASHTABLE_clear(table, n);
    }
    HASHTABLE_SLOT* old = table->slots;
    const uint32_t oldCount = table->mask + 1;
    if (n == 0) {
        setNoSlots(table);
    } else {
        uint32_t mask = 0;
        // The new array is obtained before the table is touched, so a failure here leaves the old
        // entries in place.
        HASHTABLE_SLOT* slots = allocateSlots(n, &mask);
        if (slots == nullptr) {
            return false;
        }
        adoptSlots(table, slots, mask);
    }
    bool complete = true;
    // Deleted slots are not carried over, so used restarts from the live entries. When n is small
    // an insert may itself grow the table; that replaces only the new array, as the old one is
    // held here.
    for (uint32_t i = 0; i < oldCount; ++i) {
        if (isLive(old[i]) && HASHTABLE_insert(table, old[i].key, reinterpret_cast<void*>(old[i].value)) == 0) {
            complete = false;
        }
    }
    TABLE_free(old);
    return complete;
}

bool HASHTABLE_grow(HASHTABLE* table) {
    const uint32_t n = table->mask * 2 + 2;
    return HASHTABLE_resize(table, n != 0 ? n : 128);
}

void HASHTABLE_iterBegin(HASHTABLE_ITER* iterator, HASHTABLE* table) {
    iterator->table = table;
    iterator->slot = 0;
    iterator->remaining = 0;
    const uint32_t slots = slotCount(table);
    if (slots == 0 || table->used == 0) {
        return;
    }
    // When only deleted slots are left, no start is found and remaining stays 0, so the first
    // iterNext returns null.
    for (uint32_t i = 0; i < slots; ++i) {
        if (isLive(table->slots[i])) {
            iterator->slot = i;
            iterator->remaining = table->used;
            return;
        }
    }
}

void* HASHTABLE_iterNext(HASHTABLE_ITER* iterator) {
    if (iterator->remaining == 0) {
        return nullptr;
    }
    const HASHTABLE* table = iterator->table;
    void* value = reinterpret_cast<void*>(table->slots[iterator->slot].value);
    --iterator->remaining;
    // Used counts include deleted slots, so the walk also ends on coming back to slot 0.
    do {
        iterator->slot = (iterator->slot + 1) & table->mask;
    } while (iterator->slot != 0 && !isLive(table->slots[iterator->slot]));
    if (iterator->slot == 0) {
        iterator->remaining = 0;
    }
    return value;
}
