/*
 * Keeps data blocks in reference-counted entries that are found by a hash of their resolved name.
 * Each table pairs a block list, which stores the entries, with a hash table, which maps a key to
 * the one entry holding that name. Loading first looks for a shared entry and reads the file only
 * on a miss; each reference gained is given back through a release, and the last one frees an
 * unpinned entry. Live tables are also chained in a list with its own lock, and one global table
 * is built on demand and destroyed at exit.
 */
#include "base/files/data_table.h"

#include "base/files/environment.h"
#include "base/files/file.h"
#include "base/memory/block_list.h"
#include "base/memory/hash_table.h"
#include "base/memory/memory_pool.h"
#include "base/text/name_hash.h"

#include <cstdlib>
#include <mutex>

namespace {

struct TableList {
    std::mutex lock;  // the list of all tables
    // Newest table first; the tail is the oldest, and both are null when the list is empty.
    DATABASE* head = nullptr;
    DATABASE* tail = nullptr;
};

// Built on the first call, so a table created during static initialisation finds the list ready.
TableList& tables() {
    static TableList s;
    return s;
}

void link(DATABASE* table) {
    TableList& s = tables();
    std::lock_guard<std::mutex> guard(s.lock);
    table->next = s.head;
    s.head = table;
    if (s.tail == nullptr) s.tail = table;
}

// Unlinking C from A, B, C stops with previous at B, so B's next becomes null and the tail moves
// to B. A table that is not in the list leaves head and tail alone.
void unlink(DATABASE* table) {
    TableList& s = tables();
    std::lock_guard<std::mutex> guard(s.lock);
    DATABASE* previous = nullptr;
    for (DATABASE* t = s.head; t != nullptr; previous = t, t = t->next) {
        if (t != table) continue;
        (previous != nullptr ? previous->next : s.head) = t->next;
        if (s.tail == t) s.tail = previous;
        break;
    }
    table->next = nullptr;
}

void freeEntry(DATABASE_ENTRY* entry) {
    // Kept in a local because the entry's own pointer is cleared before its block list is needed.
    DATABASE* table = entry->table;
    if ((entry->flags & DATABASE_OWNED) != 0 && entry->data != nullptr) MEM_freeMemory(entry->data);
    entry->data = nullptr;
    // Only the entry the name maps to gives the name up.
    if ((entry->flags & DATABASE_ANONYMOUS) == 0 && HASHTABLE_find(table->hash, entry->key) == entry) {
        HASHTABLE_remove(table->hash, entry->key);
    }
    entry->table = nullptr;  // a second release of a freed entry does nothing
    BLOCKLIST_free(table->entries, entry);
}

// Frees the data of one entry; the list itself goes as a whole afterwards.
int freeOwnedData(BLOCKLIST*, void* item, void*) {
    auto* entry = static_cast<DATABASE_ENTRY*>(item);
    if ((entry->flags & DATABASE_OWNED) != 0 && entry->data != nullptr) MEM_freeMemory(entry->data);
    entry->data = nullptr;
    entry->table = nullptr;
    return 0;
}

DATABASE g_global = {};
bool g_globalMade = false;
std::mutex g_globalLock;

void destroyGlobal() {
    std::lock_guard<std::mutex> guard(g_globalLock);
    if (g_globalMade) DATABASE_destroy(&g_global);
    g_globalMade = false;
}

}  // namespace

// The key is written only on success.
bool DATABASE_keyOf(const char* name, uint32_t* key) {
    char resolved[FILE_PATH_SIZE];
    if (name == nullptr || ENV_resolvePath(name, resolved) == nullptr) return false;
    *key = STRING_hashNoCase(0, resolved);
    return true;
}

// Overwrites the record without freeing what it held, so a live table must be destroyed first.
// Each failure undoes the earlier steps and leaves both pointers null, which the other calls check
// for.
int DATABASE_create(uint32_t entriesPerBlock, DATABASE* table, const char* name, uint32_t slots) {
    if (table == nullptr) return 0;
    *table = DATABASE{};
    table->hash = static_cast<HASHTABLE*>(MEM_alloc(sizeof(HASHTABLE), 0));
    if (table->hash == nullptr) return 0;
    if (!HASHTABLE_init(table->hash, slots)) {
        MEM_freeMemory(table->hash);
        table->hash = nullptr;
        return 0;
    }
    // Entries start with a data pointer, so their used marks are kept apart (mask 0).
    table->entries = BLOCKLIST_create(nullptr, entriesPerBlock, sizeof(DATABASE_ENTRY), 0, entriesPerBlock, 0, name);
    if (table->entries == nullptr) {
        HASHTABLE_destroy(table->hash);
        MEM_freeMemory(table->hash);
        table->hash = nullptr;
        return 0;
    }
    link(table);
    return 1;
}

DATABASE* DATABASE_getGlobal() {
    std::lock_guard<std::mutex> guard(g_globalLock);
    if (!g_globalMade) {
        // A failure leaves g_globalMade false, so the next call tries again.
        if (!DATABASE_create(128, &g_global, "DATABASE", 128)) return nullptr;
        g_globalMade = true;
        static bool registered = false;
        // The list in tables() was constructed during the create above; exit work runs in reverse
        // order, so destroyGlobal still finds it alive.
        if (!registered) std::atexit(destroyGlobal);
        registered = true;
    }
    return &g_global;
}

void DATABASE_destroy(DATABASE* table) {
    if (table == nullptr || table->entries == nullptr) return;
    unlink(table);
    // The data goes first, because the pointers to it live in the entries that the next call
    // frees.
    BLOCKLIST_find(table->entries, freeOwnedData, nullptr);
    BLOCKLIST_destroy(table->entries);
    table->entries = nullptr;
    HASHTABLE_destroy(table->hash);
    MEM_freeMemory(table->hash);
    table->hash = nullptr;
}

// On null the data still belongs to the caller. With DATABASE_OWNED it is freed by MEM_freeMemory,
// so it must come from the matching allocator.
DATABASE_ENTRY* DATABASE_add(DATABASE* table, const char* name, void* data, uint32_t size, uint32_t flags) {
    uint32_t key = 0;
    if (table == nullptr || table->entries == nullptr || !DATABASE_keyOf(name, &key)) return nullptr;
    auto* entry = static_cast<DATABASE_ENTRY*>(BLOCLIST_alloc(table->entries));
    if (entry == nullptr) return nullptr;
    *entry = DATABASE_ENTRY{data, size, 1, flags, table, key};
    // A key that is taken already (or a table out of memory) leaves the new entry anonymous, so
    // that releasing it can never take the name from the entry that holds it.
    if ((flags & DATABASE_ANONYMOUS) == 0 && !HASHTABLE_insert(table->hash, key, entry)) {
        entry->flags |= DATABASE_ANONYMOUS;
    }
    return entry;
}

// The result may be freed by the next release, as no reference is held for the caller.
DATABASE_ENTRY* DATABASE_peek(DATABASE* table, const char* name) {
    uint32_t key = 0;
    if (table == nullptr || table->hash == nullptr || !DATABASE_keyOf(name, &key)) return nullptr;
    return static_cast<DATABASE_ENTRY*>(HASHTABLE_find(table->hash, key));
}

DATABASE_ENTRY* DATABASE_find(DATABASE* table, const char* name, uint32_t* size) {
    DATABASE_ENTRY* entry = DATABASE_peek(table, name);
    if (entry == nullptr) return nullptr;
    ++entry->references;
    if (size != nullptr) *size = entry->size;
    return entry;
}

DATABASE_ENTRY* DATABASE_load(uint32_t* size, DATABASE* table, const char* name, uint32_t flags, uint32_t poolFlags,
                              uint32_t extra) {
    // A hit keeps the existing entry as it is: the flags, poolFlags and extra passed here have no
    // effect on it.
    if ((flags & DATABASE_ANONYMOUS) == 0) {
        if (DATABASE_ENTRY* entry = DATABASE_find(table, name, size)) return entry;
    }
    if (table == nullptr || table->entries == nullptr) return nullptr;
    size_t length = 0;
    void* data = FILE_load(name, poolFlags, &length, extra);
    if (data == nullptr) return nullptr;
    DATABASE_ENTRY* entry = DATABASE_add(table, name, data, static_cast<uint32_t>(length), flags | DATABASE_OWNED);
    if (entry == nullptr) {
        // No entry took the data over, so it is freed here.
        MEM_freeMemory(data);
        return nullptr;
    }
    if (size != nullptr) *size = static_cast<uint32_t>(length);
    return entry;
}

int DATABASE_release(DATABASE_ENTRY* entry) {
    if (entry == nullptr || entry->table == nullptr) return 0;
    // A pinned entry can rest at 0 references; the test keeps a further release from wrapping the
    // count.
    if (entry->references > 0) --entry->references;
    if (entry->references != 0 || (entry->flags & DATABASE_PINNED) != 0) return 0;
    freeEntry(entry);
    return 1;
}

// A pinned entry with 1 reference loses its pin, drops to 0 and is freed. With 3 it drops to 2 and
// stays pinned.
int DATABASE_unpinRelease(DATABASE_ENTRY* entry) {
    if (entry == nullptr) return 0;
    if (entry->references < 2) {
        entry->flags &= ~DATABASE_PINNED;
        DATABASE_release(entry);
        return 1;
    }
    --entry->references;
    return 0;
}
