/*
 * Runs pools of entities whose records come from a block list. Each manager ties its entities into
 * a circular list around a sentinel, which gives the creation order, and into a hash table by name
 * id, where namesakes hang in a chain behind the first. The managers themselves form a global list
 * that lookups by manager name or across managers walk. A manager must go through Create before
 * anything else, and Destroy deletes the entities while the list, the table and the blocks they
 * depend on still exist.
 */
#include "game/entities/entity_manager.h"

#include <cstring>

#include "base/memory/block_list.h"
#include "base/memory/lock_record.h"
#include "base/memory/memory_pool.h"
#include "base/system/debug.h"
#include "base/text/name_hash.h"

namespace {

ENTITY_MANAGER* g_firstManager = nullptr;
int32_t g_liveRecords = 0;

// Records hold objects with virtual tables: whole 16-byte units, aligned to 16.
constexpr uint32_t ENTITY_RECORD_ALIGNMENT_CODE = 3;
constexpr uint32_t ENTITY_RECORD_LIST_FLAGS = BLOCKLIST_RECORDED_OPTION | ENTITY_RECORD_ALIGNMENT_CODE;

// Rounds up to the next multiple of 16: 100 becomes 112, and 112 stays 112.
uint32_t roundRecordSize(uint32_t size) {
    return (size + 15u) & ~15u;
}

// The smallest power of two that is at least three times the hint: a hint of 10 wants 30 and gets
// 32, and a hint of 0 gets 1. The product is formed in 64 bits so that a large hint cannot wrap,
// and the doubling stops at 0x80000000, the highest power of two the result can hold.
uint32_t nameTableSlots(uint32_t hint) {
    uint32_t slots = 1;
    const uint64_t wanted = uint64_t{hint} * 3;
    while (slots < wanted && slots < 0x80000000u) slots <<= 1;
    return slots;
}

}  // namespace

int32_t ENTITY_MANAGER_liveRecords() {
    return g_liveRecords;
}

ENTITY_MANAGER* ENTITY_MANAGER_first() {
    return g_firstManager;
}

void ENTITY_MANAGER_recordTooSmall(const ENTITY_MANAGER* manager, size_t needed) {
    DEBUG_ABORT("ENTITY_MANAGER:CreateEntity -> '%s' records hold %u bytes, the entity needs %zu\n", manager->name,
                manager->recordSize, needed);
}

ENTITY_MANAGER* ENTITY_MANAGER::Create(ENTITY_MANAGER* manager, const char* name, uint32_t recordSize,
                                       uint32_t nameTableHint, uint32_t itemsPerBlock) {
    std::memset(static_cast<void*>(manager), 0, sizeof *manager);
    const char* text = name != nullptr ? name : "";
    // Copies at most 31 characters; the memset above has already supplied the terminator.
    std::strncpy(manager->name, text, ENTITY_MANAGER_NAME_SIZE - 1);
    // Hashed from the whole text, not from the stored copy, so Find still matches a manager whose
    // name was cut short.
    manager->nameId = STRING_hashNoCase(0, text);
    manager->recordSize = roundRecordSize(recordSize);
    const uint32_t perBlock = itemsPerBlock > 0 ? itemsPerBlock : 1;
    // Marks in separate words: a record is zeroed and filled whole by its entity.
    manager->blocks =
        BLOCKLIST_create(nullptr, perBlock, manager->recordSize, 0, perBlock, ENTITY_RECORD_LIST_FLAGS, manager->name);
    HASHTABLE_init(&manager->names, nameTableSlots(nameTableHint));
    manager->sentinel = static_cast<ENTITY_LINK*>(MEM_allocThreadPoolFlagged(sizeof(ENTITY_LINK)));
    if (manager->sentinel == nullptr) DEBUG_ABORT("ENTITY_MANAGER:Create -> Cannot allocate '%s'\n", manager->name);
    // An empty list is a sentinel that points at itself both ways, so Append and Unlink never meet
    // a null neighbour.
    manager->sentinel->next = manager->sentinel;
    manager->sentinel->previous = manager->sentinel;
    manager->live = 1;
    manager->next = g_firstManager;
    g_firstManager = manager;
    return manager;
}

void ENTITY_MANAGER::Destroy(ENTITY_MANAGER* manager) {
    if (manager->sentinel != nullptr) {
        ENTITY_LINK* link = manager->sentinel->next;
        while (link != manager->sentinel) {
            // Read before the delete, because the link lies inside the entity and goes away with
            // its record.
            ENTITY_LINK* next = link->next;
            link->owner->Delete(1);
            link = next;
        }
        MEM_freeMemory(manager->sentinel);
        manager->sentinel = nullptr;
    }
    HASHTABLE_destroy(&manager->names);
    if (manager->blocks != nullptr) {
        // Done while the block headers still exist, since turning sharing off walks them and then
        // deletes the lock they name.
        SetShared(manager, 0);
        BLOCKLIST_destroy(manager->blocks);
        manager->blocks = nullptr;
    }
    for (ENTITY_MANAGER** at = &g_firstManager; *at != nullptr; at = &(*at)->next) {
        if (*at == manager) {
            *at = manager->next;
            break;
        }
    }
    manager->next = nullptr;
    manager->live = 0;
}

void* ENTITY_MANAGER::CreateEntity(ENTITY_MANAGER* manager) {
    void* record = manager->blocks != nullptr ? BLOCLIST_alloc(manager->blocks) : nullptr;
    if (record == nullptr) {
        DEBUG_ABORT("ENTITY_MANAGER:CreateEntity -> Cannot allocate entity\n");
    }
    // Clears the full rounded record size, not just the part the entity's class will use.
    std::memset(record, 0, manager->recordSize);
    ++g_liveRecords;
    return record;
}

void ENTITY_MANAGER::GiveBack(ENTITY_MANAGER* manager, void* record) {
    BLOCKLIST_free(manager->blocks, record);
    --g_liveRecords;
}

ENTITY* ENTITY_MANAGER::FindById(const ENTITY_MANAGER* manager, uint32_t nameId) {
    // Id 0 stands for no name, so it finds nothing.
    if (nameId == 0) return nullptr;
    return static_cast<ENTITY*>(HASHTABLE_find(&manager->names, nameId));
}

ENTITY* ENTITY_MANAGER::FindByName(const ENTITY_MANAGER* manager, const char* name) {
    return FindById(manager, STRING_hashNoCase(0, name));
}

ENTITY* ENTITY_MANAGER::FindAny(uint32_t nameId) {
    for (ENTITY_MANAGER* manager = g_firstManager; manager != nullptr; manager = manager->next) {
        if (ENTITY* entity = FindById(manager, nameId)) return entity;
    }
    return nullptr;
}

ENTITY_MANAGER* ENTITY_MANAGER::Find(const char* name) {
    const uint32_t id = STRING_hashNoCase(0, name);
    for (ENTITY_MANAGER* manager = g_firstManager; manager != nullptr; manager = manager->next) {
        if (manager->nameId == id) return manager;
    }
    return nullptr;
}

void ENTITY_MANAGER::Update(ENTITY_MANAGER* manager, uint32_t frame, float dt) {
    ENTITY_LINK* link = manager->sentinel->next;
    while (link != manager->sentinel) {
        // Remembered first, because the update can free the entity and the link inside it.
        ENTITY_LINK* next = link->next;
        ENTITY_updateWithFrame(link->owner, frame, dt);
        link = next;
    }
}

void ENTITY_MANAGER::SetShared(ENTITY_MANAGER* manager, int on) {
    BLOCKLIST* list = manager->blocks;
    if (list == nullptr) return;
    const bool shared = (list->flags & BLOCKLIST_FLAG_SHARED) != 0;
    // Nothing to do when the list is already in the wanted state; a second "on" would otherwise
    // replace the lock in use with a new one.
    if ((on != 0) == shared) return;
    if (on != 0) {
        LOCK_RECORD* lock = LOCK_create();
        if (lock == nullptr) DEBUG_ABORT("ENTITY_MANAGER:SetShared -> No lock left for '%s'\n", manager->name);
        // Every block carries a copy of the header: all of them must agree on
        // the lock and on how marks are read.
        for (BLOCKLIST* block = list; block != nullptr; block = block->next) {
            block->lock = lock;
            block->flags |= BLOCKLIST_FLAG_SHARED;
        }
    } else {
        // Kept aside because the loop clears the pointer in every header, the first one included;
        // the lock itself goes only once no header names it.
        LOCK_RECORD* lock = list->lock;
        for (BLOCKLIST* block = list; block != nullptr; block = block->next) {
            block->lock = nullptr;
            block->flags &= ~BLOCKLIST_FLAG_SHARED;
        }
        LOCK_delete(lock);
    }
}

ENTITY* ENTITY_MANAGER::First(const ENTITY_MANAGER* manager) {
    return manager->sentinel->next->owner;
}

ENTITY* ENTITY_MANAGER::Next(const ENTITY_MANAGER* manager, const ENTITY* entity) {
    const ENTITY_LINK* next = entity->link.next;
    return next == manager->sentinel ? nullptr : next->owner;
}

int ENTITY_MANAGER::AddName(ENTITY_MANAGER* manager, ENTITY* entity) {
    entity->nameNext = nullptr;
    if (auto* first = static_cast<ENTITY*>(HASHTABLE_find(&manager->names, entity->nameId))) {
        // A second entity of the same name: the table keeps both, the first
        // one found by lookups.
        ENTITY* last = first;
        while (last->nameNext != nullptr) last = last->nameNext;
        // Added at the chain's end, so lookups keep returning the oldest living namesake. With A
        // and B chained under one id, adding C gives A, B, C. The cost grows with the number of
        // namesakes.
        last->nameNext = entity;
        return 1;
    }
    return HASHTABLE_insert(&manager->names, entity->nameId, entity);
}

// The entity's nameId must be the one it was added under. Of A, B, C under one id, removing A puts
// B in the table with C still behind it, while removing B links A straight to C. The table entry
// itself goes only with the last namesake.
void ENTITY_MANAGER::RemoveName(ENTITY_MANAGER* manager, ENTITY* entity) {
    auto* first = static_cast<ENTITY*>(HASHTABLE_find(&manager->names, entity->nameId));
    if (first == entity) {
        if (entity->nameNext != nullptr) {
            HASHTABLE_store(&manager->names, entity->nameId, entity->nameNext);
        } else {
            HASHTABLE_remove(&manager->names, entity->nameId);
        }
    } else {
        for (ENTITY* at = first; at != nullptr; at = at->nameNext) {
            if (at->nameNext == entity) {
                at->nameNext = entity->nameNext;
                break;
            }
        }
    }
    entity->nameNext = nullptr;
}

// Inserts just before the sentinel, which is the end of the circle, so walks from sentinel->next
// see entities in creation order.
void ENTITY_MANAGER::Append(ENTITY_MANAGER* manager, ENTITY* entity) {
    ENTITY_LINK* tail = manager->sentinel->previous;
    entity->link.owner = entity;
    entity->link.next = manager->sentinel;
    entity->link.previous = tail;
    tail->next = &entity->link;
    manager->sentinel->previous = &entity->link;
    ++manager->count;
}

void ENTITY_MANAGER::Unlink(ENTITY_MANAGER* manager, ENTITY* entity) {
    // A null next marks an entity that is in no list, so a repeated unlink neither changes count
    // nor follows null neighbours.
    if (entity->link.next == nullptr) return;
    --manager->count;
    entity->link.previous->next = entity->link.next;
    entity->link.next->previous = entity->link.previous;
    entity->link.next = nullptr;
    entity->link.previous = nullptr;
    entity->link.owner = nullptr;
}
