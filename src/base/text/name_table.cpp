/*
 * Keeps entries in a power-of-two array of slots, walked one by one from hash AND mask until the
 * keys or an empty slot turn up. Insert, find and remove share that walk and leave their outcome
 * in the table's status, which tells a caller whether a null result means full, duplicate or
 * absent. Removed entries stay behind as deleted markers until an insert reuses them or a rebuild
 * drops them. A successful rebuild moves the entries to a new allocation, so table and slot
 * pointers taken earlier no longer hold.
 */
#include "base/text/name_table.h"

#include "base/memory/table_memory.h"
#include "base/text/name_hash.h"

#include <cstring>

namespace {

// The header is followed by its slots in the same allocation.
constexpr size_t kSlotOffset =
    (sizeof(NAMETABLE) + alignof(NAMETABLE_SLOT) - 1) / alignof(NAMETABLE_SLOT) * alignof(NAMETABLE_SLOT);

// Slot counts stay at or below this so that masks and counts fit their words.
constexpr uint32_t kMaxSlots = 0x40000000u;

uint32_t slotCount(const NAMETABLE* table) {
    // A zeroed header has mask 0, which would count as one slot; the null check makes it none, so
    // probe does not touch the slots of a destroyed static table.
    return table->slots != nullptr ? table->mask + 1 : 0;
}

int compareNoCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        const auto x = static_cast<unsigned char>(PLATFORM_toLowerAscii(*a));
        const auto y = static_cast<unsigned char>(PLATFORM_toLowerAscii(*b));
        if (x != y || x == 0) {
            return x - y;
        }
    }
}

bool keysMatch(const NAMETABLE* table, const NAMETABLE_SLOT& slot, const char* key, const char* secondKey) {
    if (NAMETABLE_compareKeys(table, slot.key, key) != 0) {
        return false;
    }
    // A null second key matches only another null one, so ("a", null) and ("a", "b") are separate
    // entries.
    if (slot.secondKey == nullptr || secondKey == nullptr) {
        return slot.secondKey == secondKey;
    }
    return NAMETABLE_compareKeys(table, slot.secondKey, secondKey) == 0;
}

struct Probe {
    NAMETABLE_SLOT* match = nullptr;
    NAMETABLE_SLOT* firstDeleted = nullptr;
    NAMETABLE_SLOT* empty = nullptr;  // where the probe ended; null when it went all the way round
};

// Walks from hash AND mask to the first empty slot. Finds match by keys, and by the
// stored hash too when matchHash is set.
Probe probe(NAMETABLE* table, uint32_t hash, const char* key, const char* secondKey, bool matchHash) {
    // With matchHash, keys are compared only when the full hash agrees. NAMETABLE_find asks for
    // that, while insert and remove accept the keys under whatever stored hash they meet on the
    // walk.
    Probe result;
    const uint32_t slots = slotCount(table);
    for (uint32_t i = 0; i < slots; ++i) {
        // The mask wraps the walk round: with mask 7, hash 14 visits slots 6, 7, 0 and so on.
        NAMETABLE_SLOT& slot = table->slots[(hash + i) & table->mask];
        if (slot.key == nullptr) {
            result.empty = &slot;
            return result;
        }
        // A deleted slot must not end the walk, since entries may lie beyond it. Its marker key is
        // no readable address, so it is tested before keysMatch.
        if (slot.key == NAMETABLE_DELETED_KEY) {
            if (result.firstDeleted == nullptr) {
                result.firstDeleted = &slot;
            }
        } else if ((!matchHash || slot.hash == hash) && keysMatch(table, slot, key, secondKey)) {
            result.match = &slot;
            return result;
        }
    }
    return result;
}

}  // namespace

NAMETABLE* NAMETABLE_create(uint32_t expected, uint32_t flags) {
    const uint32_t n = expected < 2 ? 2 : expected;
    const float scaled = static_cast<float>(n) * 1.1f;
    if (scaled >= static_cast<float>(kMaxSlots)) {
        return nullptr;
    }
    // For 100 expected entries this is 110 + 1 = 111, which gives 128 slots.
    const uint32_t minimum = static_cast<uint32_t>(scaled) + 1;
    uint32_t slots = 2;
    while (slots < minimum) {
        slots <<= 1;
    }
    auto* table = static_cast<NAMETABLE*>(TABLE_allocZeroed(kSlotOffset + size_t{slots} * sizeof(NAMETABLE_SLOT)));
    if (table == nullptr) {
        return nullptr;
    }
    table->slots = reinterpret_cast<NAMETABLE_SLOT*>(reinterpret_cast<char*>(table) + kSlotOffset);
    table->mask = slots - 1;
    table->owned = 1;
    table->flags = flags;
    return table;
}

bool NAMETABLE_initStatic(NAMETABLE* table, NAMETABLE_SLOT* slots, uint32_t slotCount, uint32_t flags) {
    if (table == nullptr || slots == nullptr || slotCount < 2 || slotCount > kMaxSlots ||
        (slotCount & (slotCount - 1)) != 0) {
        return false;
    }
    std::memset(slots, 0, size_t{slotCount} * sizeof(NAMETABLE_SLOT));
    *table = NAMETABLE{};
    table->mask = slotCount - 1;
    table->slots = slots;
    table->flags = flags;
    return true;
}

void NAMETABLE_destroy(NAMETABLE* table) {
    if (table == nullptr) {
        return;
    }
    if (table->owned != 0) {
        TABLE_free(table);
        return;
    }
    if (table->slots != nullptr) {
        std::memset(table->slots, 0, size_t{slotCount(table)} * sizeof(NAMETABLE_SLOT));
    }
    *table = NAMETABLE{};
}

NAMETABLE* NAMETABLE_rebuild(NAMETABLE* table, uint32_t expected) {
    uint32_t size = expected > table->count ? expected : table->count;
    // A size can prove too tight: 930 live entries first get 1024 slots, where NAMETABLE_insert
    // refuses once 922 are stored, so the next round asks for 1860 and gets 2048.
    for (;;) {
        NAMETABLE* rebuilt = NAMETABLE_create(size, table->flags);
        if (rebuilt == nullptr) {
            return nullptr;
        }
        // Entries keep the hash they were stored with, so an entry stays where its
        // owner will look for it whichever way the owner made that hash.
        bool complete = true;
        for (uint32_t i = 0, slots = slotCount(table); i < slots && complete; ++i) {
            const NAMETABLE_SLOT& slot = table->slots[i];
            if (NAMETABLE_isLive(slot) &&
                NAMETABLE_insert(rebuilt, slot.hash, slot.key, slot.secondKey, slot.value) == nullptr) {
                complete = rebuilt->status != NAMETABLE_FULL;
            }
        }
        if (complete) {
            // The old table goes only after the new one is complete, so a null return leaves it
            // usable. An unowned table is just zeroed here, and its replacement is an owned one.
            NAMETABLE_destroy(table);
            return rebuilt;
        }
        // The requested size was too small for the live entries: try a larger one.
        NAMETABLE_destroy(rebuilt);
        if (size >= kMaxSlots / 2) {
            return nullptr;
        }
        size *= 2;
    }
}

uint32_t NAMETABLE_growthSize(const NAMETABLE* table, uint32_t increment) {
    // With mask 7 and increment 8 this is 6 + 2 + 8 = 16, for which NAMETABLE_create takes 32
    // slots.
    return static_cast<uint32_t>(static_cast<float>(table->mask) * 0.9f) + 2 + increment;
}

NAMETABLE_SLOT* NAMETABLE_insert(NAMETABLE* table, uint32_t hash, const char* key, const char* secondKey, void* value) {
    if (key == nullptr || key == NAMETABLE_DELETED_KEY) {
        // Not reported as full, so NAMETABLE_insertGrowing does not rebuild for a key that can
        // never be stored.
        table->status = NAMETABLE_DUPLICATE;
        return nullptr;
    }
    // With 16 slots the limit is 14.5, so a fifteenth entry goes in and a sixteenth is refused.
    // Deleted slots do not count towards it.
    if (table->slots == nullptr || static_cast<float>(table->count) > static_cast<float>(table->mask) * 0.9f + 1.0f) {
        table->status = NAMETABLE_FULL;
        return nullptr;
    }
    // Look on past deleted slots for the keys before reusing one, so that the keys
    // cannot end up stored twice.
    const Probe found = probe(table, hash, key, secondKey, false);
    if (found.match != nullptr) {
        table->status = NAMETABLE_DUPLICATE;
        return nullptr;
    }
    NAMETABLE_SLOT* slot = found.firstDeleted != nullptr ? found.firstDeleted : found.empty;
    if (slot == nullptr) {
        table->status = NAMETABLE_FULL;
        return nullptr;
    }
    // Reusing a marker takes it out of the deleted count, which NAMETABLE_removeSlot weighs when
    // it asks for a rebuild.
    if (slot == found.firstDeleted) {
        --table->deleted;
    }
    *slot = NAMETABLE_SLOT{key, secondKey, value, hash};
    ++table->count;
    table->status = NAMETABLE_DONE;
    return slot;
}

NAMETABLE_SLOT* NAMETABLE_insertGrowing(NAMETABLE** table, uint32_t hash, const char* key, const char* secondKey,
                                        void* value, uint32_t increment) {
    NAMETABLE_SLOT* slot = NAMETABLE_insert(*table, hash, key, secondKey, value);
    if (slot != nullptr || (*table)->status != NAMETABLE_FULL) {
        return slot;
    }
    NAMETABLE* rebuilt = NAMETABLE_rebuild(*table, NAMETABLE_growthSize(*table, increment));
    // *table still points at the old table, its status still NAMETABLE_FULL.
    if (rebuilt == nullptr) {
        return nullptr;
    }
    *table = rebuilt;
    return NAMETABLE_insert(rebuilt, hash, key, secondKey, value);
}

// A lookup writes status too, so readers need the owner's lock as much as writers do.
NAMETABLE_SLOT* NAMETABLE_find(NAMETABLE* table, uint32_t hash, const char* key, const char* secondKey) {
    if (key == nullptr || key == NAMETABLE_DELETED_KEY) {
        table->status = NAMETABLE_NOT_FOUND;
        return nullptr;
    }
    const Probe found = probe(table, hash, key, secondKey, true);
    if (found.match != nullptr) {
        table->status = NAMETABLE_DONE;
    } else {
        table->status = (found.empty == nullptr && table->slots != nullptr) ? NAMETABLE_REBUILD : NAMETABLE_NOT_FOUND;
    }
    return found.match;
}

uint32_t NAMETABLE_remove(NAMETABLE* table, uint32_t hash, const char* key, const char* secondKey) {
    const Probe found =
        (key == nullptr || key == NAMETABLE_DELETED_KEY) ? Probe{} : probe(table, hash, key, secondKey, false);
    if (found.match == nullptr) {
        table->status = NAMETABLE_NOT_FOUND;
        return table->status;
    }
    return NAMETABLE_removeSlot(table, found.match);
}

// The slot is marked deleted and not empty, as an empty slot would cut off entries stored further
// along the same walk. The value pointer is dropped, not freed.
uint32_t NAMETABLE_removeSlot(NAMETABLE* table, NAMETABLE_SLOT* slot) {
    if (slot == nullptr || !NAMETABLE_isLive(*slot)) {
        table->status = NAMETABLE_NOT_FOUND;
        return table->status;
    }
    *slot = NAMETABLE_SLOT{NAMETABLE_DELETED_KEY, nullptr, nullptr, 0};
    ++table->deleted;
    --table->count;
    // In a table of 16 slots with 10 entries and no deleted slots, five removals give
    // NAMETABLE_DONE; the sixth leaves 15 - 4 = 11 unused against 2 x 6 = 12 and asks for a
    // rebuild. The entry is gone either way.
    const int64_t unused = int64_t{table->mask} - table->count;
    table->status = unused < 2 * int64_t{table->deleted} ? NAMETABLE_REBUILD : NAMETABLE_DONE;
    return table->status;
}

int NAMETABLE_compareKeys(const NAMETABLE* table, const char* a, const char* b) {
    return (table->flags & NAMETABLE_NO_CASE) != 0 ? compareNoCase(a, b) : std::strcmp(a, b);
}

// The folded hash covers 254 characters of a key, but NAMETABLE_compareKeys reads it whole, so
// longer keys that share a hash still stay apart.
uint32_t NAMETABLE_hashKeys(const NAMETABLE* table, const char* key, const char* secondKey) {
    const uint32_t flags = (table->flags & NAMETABLE_NO_CASE) != 0 ? NAMEHASH_NO_CASE : 0;
    uint32_t hash = NAMETABLE_hashString(key, key != nullptr ? static_cast<uint32_t>(std::strlen(key)) : 0, 0, flags);
    if (secondKey != nullptr) {
        hash = NAMETABLE_hashString(secondKey, static_cast<uint32_t>(std::strlen(secondKey)), hash, flags);
    }
    return hash;
}

NAMETABLE_SLOT* NAMETABLE_insertKeys(NAMETABLE* table, const char* key, const char* secondKey, void* value) {
    return NAMETABLE_insert(table, NAMETABLE_hashKeys(table, key, secondKey), key, secondKey, value);
}

NAMETABLE_SLOT* NAMETABLE_findKeys(NAMETABLE* table, const char* key, const char* secondKey) {
    // The hash has to be made just as NAMETABLE_insertKeys made it, since NAMETABLE_find also
    // compares the stored one.
    return NAMETABLE_find(table, NAMETABLE_hashKeys(table, key, secondKey), key, secondKey);
}

uint32_t NAMETABLE_removeKeys(NAMETABLE* table, const char* key, const char* secondKey) {
    return NAMETABLE_remove(table, NAMETABLE_hashKeys(table, key, secondKey), key, secondKey);
}
