#include "lm/resources/lm_material_cache.h"

#include "base/memory/hash_table.h"
#include "base/memory/lock_record.h"
#include "base/memory/memory_pool.h"
#include "base/system/startup.h"
#include "base/text/name_hash.h"
#include "lm/core/lm_locks.h"
#include "lm/resources/lm_material.h"

#include <vector>

namespace {

HASHTABLE* g_table = nullptr;
LM_MATERIAL* g_unnamed = nullptr;
// Taken again once a shut-down has freed the lock list (an engine left open past one).
LOCK_HELD g_lock;

void enter() {
    if (g_lock.current()) LOCK_enter(g_lock.record);
}

void leave() {
    if (g_lock.current()) LOCK_leave(g_lock.record);
}

void destroy(LM_MATERIAL* material) {
    if (!(material->flags & LM_MATFLAG_UNCACHED)) LMCACHE_remove(material);
    LMMAT_release(material);
    LM_freeResourceOf(material, LM_KIND_MATERIAL);
}

// Destroys the materials of one list, reading each one's successor before touching it.
void purgeList(LM_MATERIAL* first, int all) {
    for (LM_MATERIAL* material = first; material;) {
        LM_MATERIAL* next = material->chainNext;
        if (all || material->references == 0) destroy(material);
        material = next;
    }
}

}  // namespace

void LMCACHE_create() {
    SYS_init();
    g_table = static_cast<HASHTABLE*>(MEM_allocThreadPool(sizeof(HASHTABLE)));
    if (g_table && !HASHTABLE_init(g_table, LMCACHE_SLOTS)) {
        MEM_freeMemory(g_table);
        g_table = nullptr;
    }
    g_unnamed = nullptr;
    g_lock = LOCK_HELD{};
    g_lock.take();
}

void LMCACHE_destroy() {
    LMMAT_purge(1);
    if (g_table) {
        HASHTABLE_destroy(g_table);
        MEM_freeMemory(g_table);
        g_table = nullptr;
    }
    enter();
    leave();
    g_lock.release();
    g_unnamed = nullptr;
}

int LMCACHE_add(LM_MATERIAL* material, uint32_t hash, uint32_t owner) {
    if (!g_table) return 0;
    enter();
    auto* first = static_cast<LM_MATERIAL*>(HASHTABLE_find(g_table, hash));
    if (!first) {
        HASHTABLE_insert(g_table, hash, material);
    } else {
        LM_MATERIAL* last = first;
        for (LM_MATERIAL* cached = first; cached; cached = cached->chainNext) {
            if (LMMAT_equal(cached, material)) {
                cached->ownerKey = owner;
                material->flags |= LM_MATFLAG_UNCACHED;
                leave();
                return 0;
            }
            last = cached;
        }
        last->chainNext = material;
    }
    material->nameHash = hash;
    material->ownerKey = owner;
    material->chainNext = nullptr;
    material->references = 0;
    leave();
    return 1;
}

LM_MATERIAL* LMCACHE_addUnnamed(LM_MATERIAL* material) {
    material->chainNext = g_unnamed;
    g_unnamed = material;
    return material;
}

LM_MATERIAL* LMCACHE_find(uint32_t hash, uint32_t owner) {
    if (!g_table) return nullptr;
    enter();
    for (auto* material = static_cast<LM_MATERIAL*>(HASHTABLE_find(g_table, hash)); material;
         material = material->chainNext) {
        if (material->ownerKey == owner) {
            ++material->references;
            leave();
            return material;
        }
    }
    leave();
    return nullptr;
}

LM_MATERIAL* LMMAT_find(const char* name, const char* owner) {
    return LMCACHE_find(name ? STRING_hashNoCase(0, name) : 0, owner ? STRING_hashNoCase(0, owner) : 0);
}

void LMCACHE_remove(LM_MATERIAL* material) {
    enter();
    const bool named = material->nameHash != 0;
    LM_MATERIAL* first = nullptr;
    if (named) {
        first = g_table ? static_cast<LM_MATERIAL*>(HASHTABLE_find(g_table, material->nameHash)) : nullptr;
    } else {
        first = g_unnamed;
    }
    if (first == material) {
        if (!named) {
            g_unnamed = material->chainNext;
        } else {
            HASHTABLE_remove(g_table, material->nameHash);
            if (material->chainNext) HASHTABLE_insert(g_table, material->nameHash, material->chainNext);
        }
    } else {
        for (LM_MATERIAL* before = first; before; before = before->chainNext) {
            if (before->chainNext == material) {
                before->chainNext = material->chainNext;
                break;
            }
        }
    }
    leave();
}

void LMMAT_releaseRef(LM_MATERIAL* material) {
    enter();
    if (material->references != 0) {
        --material->references;
        if (material->references > 0 || material->nameHash != 0) {
            leave();
            return;
        }
    }
    leave();
    // Destroyed outside the cache lock: releasing its textures takes the engine's locks, which
    // come before the cache's. Nothing finds it meanwhile: it has no name in the table and no
    // reference left.
    destroy(material);
}

void LMMAT_discard(LM_MATERIAL* material) {
    if (!(material->flags & LM_MATFLAG_UNCACHED)) LMCACHE_remove(material);
    LMMAT_release(material);
}

void LMMAT_purge(int all) {
    if (!g_table) return;
    // Destroying a material releases its textures, which takes the engine's locks (LM_lock):
    // they come first, the cache lock last, the order every other path keeps (a database
    // loaded under the engine's locks adds its materials under the cache lock).
    LM_lock();
    enter();
    if (all) {
        LM_MATERIAL* first = g_unnamed;
        purgeList(first, 1);
    }
    // Destroying the first material of a chain re-inserts its successor, which may move it to
    // another slot or grow the table; the chain heads are therefore taken before any is touched.
    std::vector<LM_MATERIAL*> heads;
    HASHTABLE_ITER iterator;
    HASHTABLE_iterBegin(&iterator, g_table);
    while (void* value = HASHTABLE_iterNext(&iterator)) heads.push_back(static_cast<LM_MATERIAL*>(value));
    for (LM_MATERIAL* head : heads) purgeList(head, all);
    leave();
    LM_unlock();
}

void LMCACHE_enterLock() {
    enter();
}

void LMCACHE_leaveLock() {
    leave();
}

HASHTABLE* LMCACHE_getTable() {
    return g_table;
}

LM_MATERIAL* LMCACHE_getUnnamed() {
    return g_unnamed;
}
