// Named data tables: blocks of data (usually whole files) kept under the name
// id of their resolved file name, with reference counts, so that every user of
// a file shares one copy and the copy goes with its last user. Names that
// resolve to the same path (letter case, slash direction, macros) share an
// entry. The global table "DATABASE" exists from its first use until exit;
// the engine and the game make their own.
//
// The entries of a table have no lock: a table is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

struct BLOCKLIST;
struct HASHTABLE;
struct DATABASE;

// Entry flags.
constexpr uint32_t DATABASE_OWNED = 0x80000000u;  // the table frees the data with the entry
constexpr uint32_t DATABASE_PINNED = 0x10000;     // not released when the count reaches 0
constexpr uint32_t DATABASE_ANONYMOUS = 0x20000;  // kept out of the name lookup

struct DATABASE_ENTRY {
    void* data;
    uint32_t size;
    uint32_t references;
    uint32_t flags;
    DATABASE* table;
    uint32_t key;  // name id of the resolved name
};

struct DATABASE {
    HASHTABLE* hash;
    BLOCKLIST* entries;
    DATABASE* next;  // the list of all tables
};

// Sets up a table record: a hash table of the given slots and an entry list of
// entriesPerBlock entries a block under the name. 1, or 0 when memory is short.
int DATABASE_create(uint32_t entriesPerBlock, DATABASE* table, const char* name, uint32_t slots);
// The global table "DATABASE" (128 entries a block, 128 slots), made on first use.
DATABASE* DATABASE_getGlobal();
// Releases every entry, frees the lists and unlinks the table.
void DATABASE_destroy(DATABASE* table);

// An entry with one reference over data (not copied) under name's key; null
// when the name cannot be resolved or memory is short. A name whose key is
// taken already gives an anonymous entry (the first keeps the name).
DATABASE_ENTRY* DATABASE_add(DATABASE* table, const char* name, void* data, uint32_t size, uint32_t flags);
// The entry of a name with one more reference (its size stored), or null.
DATABASE_ENTRY* DATABASE_find(DATABASE* table, const char* name, uint32_t* size);
// The same without a reference or a size.
DATABASE_ENTRY* DATABASE_peek(DATABASE* table, const char* name);
// The entry of a name (DATABASE_find) unless flags has DATABASE_ANONYMOUS;
// else, or when absent, loads the whole file (pool flag word and extra zero
// bytes as FILE_load) into a new owned entry. Null when it cannot be loaded.
DATABASE_ENTRY* DATABASE_load(uint32_t* size, DATABASE* table, const char* name, uint32_t flags, uint32_t poolFlags,
                              uint32_t extra);
// Drops one reference (never below 0); at 0 an entry that is not pinned is
// freed (its data too when owned). 1 when the entry was freed.
int DATABASE_release(DATABASE_ENTRY* entry);
// With fewer than 2 references: unpins and releases (1); else drops one reference (0).
int DATABASE_unpinRelease(DATABASE_ENTRY* entry);

// The key a name is stored under: the name id of its resolved form; false when
// the name cannot be resolved.
bool DATABASE_keyOf(const char* name, uint32_t* key);
