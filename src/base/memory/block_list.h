// Block lists: fixed-size items handed out from a chain of blocks.
//
// Every registry of the base library and the small-block lists of memory pools
// are block lists. A list starts with one block, in storage the caller gives (a
// static area, see BLOCKLIST_storageSize) or taken from the calling thread's
// current pool, and grows by blocks of `growth` items when full; a grown block
// that empties goes back to its pool. Items never move.
//
// An item is marked used either in its own first 32-bit word (ANDed with the used
// mask; the list writes that whole word: the mask on allocation, 0 on free) or,
// when the list is created with used mask 0, in a separate word per item.
//
// Lists created with BLOCKLIST_SHARED carry their own lock and may be used from
// several threads; every operation holds the lock for its whole duration,
// including the callbacks of BLOCKLIST_find. Other lists belong to one thread.
//
// In a shared list the word holding an item's mark is an atomic word: the list
// reads and writes it only atomically, and so must the item's owner, who may
// change the word's other bits without the list's lock while another thread
// walks the list (a thread record's flags). Marks in the items of a shared list
// therefore need an item size that is a multiple of 4.
#pragma once

#include <cstddef>
#include <cstdint>

struct LOCK_RECORD;
struct MEM_POOL;

// Creation flags: bits 0-3 an alignment code c (items aligned to 2^(c+1) bytes
// when c >= 1), two options, and sharing between threads.
constexpr uint32_t BLOCKLIST_ALIGN_MASK = 0xF;
// The used mask of lists whose records keep a flags word first, with its top
// bit free for the list's mark.
constexpr uint32_t BLOCKLIST_USED_TOP_BIT = 0x80000000u;
constexpr uint32_t BLOCKLIST_RECORDED_OPTION = 16;  // kept in the header flags; nothing acts on it
constexpr uint32_t BLOCKLIST_KEEP_GROWN = 32;       // emptied grown blocks are kept
constexpr uint32_t BLOCKLIST_SHARED = 64;

// Header flags (the first block's header is the list; grown blocks carry a copy).
constexpr uint32_t BLOCKLIST_FLAG_SEPARATE_MARKS = 1;
constexpr uint32_t BLOCKLIST_FLAG_GROWN = 2;
constexpr uint32_t BLOCKLIST_FLAG_OWNED = 4;  // storage taken from a pool by the list
constexpr uint32_t BLOCKLIST_FLAG_SHARED = 8;

// Where one block of a list lies, [block, end): the list's address index reads no block to
// learn whether a pointer is the list's.
struct BLOCKLIST_SPAN {
    const struct BLOCKLIST* block;
    const unsigned char* end;
};

// Chains of this many blocks get an address index.
constexpr uint32_t BLOCKLIST_NEARBY_SPANS = 8;

// Roomy blocks a list keeps at hand outside its tree (BLOCKLIST::aside).
constexpr uint32_t BLOCKLIST_ASIDE = 4;

struct BLOCKLIST {
    BLOCKLIST* next;      // next block, null for the last
    size_t totalBytes;    // this block: header, used words, padding and items
    uint32_t firstCount;  // items in the first block
    uint32_t itemSize;    // bytes, raised to the alignment
    uint32_t growth;      // items per grown block; 0 makes the list fixed
    uint32_t usedMask;
    LOCK_RECORD* lock;  // shared lists only
    const char* name;
    const char* poolName;  // name field of the pool grown blocks come from
    uint32_t usedOffset;   // separate used words, from the block start (0: marks in items)
    uint32_t itemOffset;   // first item, from the block start
    uint32_t usedCount;    // used items of this block
    int32_t hint;          // slot freed last in this block, -1 for none
    uint32_t flags;        // BLOCKLIST_FLAG_*, options in bits 4-5, alignment code in bits 6-9
    // With separate marks every slot below this one is used, so the search for the first free
    // slot starts here.
    uint32_t scanFrom;
    uint32_t ordinal;  // rises along the chain
    // Kept in the first block only. `open` is the first block in chain order with a free slot (null
    // when every block is full); `index` holds the blocks sorted by address (null when it could
    // not be made, and in a list of a group, whose tree serves instead), so that a free finds its
    // block in logarithmic time.
    BLOCKLIST* open;
    struct BLOCKLIST_SPAN* index;
    uint32_t indexCount;
    uint32_t indexCapacity;
    // Kept in the first block only: while the chain is shorter than the length that gets an
    // index, where its blocks lie (nearbyCount of them, in no order; 0 once the chain is longer),
    // so that a free reads no other block's header.
    BLOCKLIST_SPAN nearby[BLOCKLIST_NEARBY_SPANS];
    uint32_t nearbyCount;
    uint32_t asideCount;  // entries of `aside` in use
    uint32_t nearbySpare[2];
    // In every block of a list in a group (BLOCKLIST_joinGroup): this block's children in the
    // group's address tree and where the block ends, side by side so that a search reads one
    // cache line a block; the root word of the tree; the list's first block.
    BLOCKLIST* groupLeft;
    BLOCKLIST* groupRight;
    const unsigned char* groupEnd;
    struct BLOCKLIST_GROUP* group;
    BLOCKLIST* first;
    // The blocks with a free slot form a tree in chain order (its root kept in the first block),
    // so that an allocation finds the first of them without walking past full blocks.
    BLOCKLIST* roomy;
    BLOCKLIST* roomyLeft;
    BLOCKLIST* roomyRight;
    // Kept in the first block only: roomy blocks that come after `open` and before every block of
    // the tree, the last entry first in chain order (BLOCKLIST_ASIDE at most).
    BLOCKLIST* aside[BLOCKLIST_ASIDE];
};

// Bytes of caller storage that a list of `count` items of `itemSize` bytes needs.
constexpr size_t BLOCKLIST_storageSize(uint32_t count, uint32_t itemSize) {
    return sizeof(BLOCKLIST) + size_t{count} * itemSize;
}

// Makes a list; returns its header (the storage when given) or null when memory is
// short or the arguments cannot make a list (no items, items under 4 bytes with
// marks in the items, caller storage with used mask 0, a shared list with marks
// in items whose size is not a multiple of 4). Caller storage must hold
// BLOCKLIST_storageSize(firstCount, itemSize) bytes, aligned for pointers. A null
// name becomes "BLOCKLIST_MEM".
BLOCKLIST* BLOCKLIST_create(void* storage, uint32_t firstCount, uint32_t itemSize, uint32_t usedMask, uint32_t growth,
                            uint32_t flags, const char* name);

// The same without caller storage, taking the first block (and later the grown
// ones) from the given pool instead of the calling thread's current pool.
BLOCKLIST* BLOCKLIST_createInPool(MEM_POOL* pool, uint32_t firstCount, uint32_t itemSize, uint32_t usedMask,
                                  uint32_t growth, uint32_t flags, const char* name);

// One free item, or null when the list is full and fixed or memory is short.
void* BLOCLIST_alloc(BLOCKLIST* list);

// Returns an item; pointers that are not an item of the list, and items already
// free, are ignored.
void BLOCKLIST_free(BLOCKLIST* list, void* item);
// The same, answering 1 when p lies inside one of the list's blocks (freed or ignored) and 0
// when the list does not hold it.
int BLOCKLIST_release(BLOCKLIST* list, void* item);

using BLOCKLIST_CALLBACK = int (*)(BLOCKLIST* list, void* item, void* argument);

// Calls callback(list, item, argument) for every used item in block and slot
// order; returns the first item it answers non-zero for, else null.
void* BLOCKLIST_find(BLOCKLIST* list, BLOCKLIST_CALLBACK callback, void* argument);

// The i-th used item in block order, null when i is negative or past the end.
void* BLOCKLIST_getAt(BLOCKLIST* list, int i);

// The i-th slot, used or not, null when out of range.
void* BLOCKLIST_getSlot(BLOCKLIST* list, int i);

// 1 when p lies inside one of the list's blocks, [block start, block end).
int BLOCKLIST_contains(BLOCKLIST* list, const void* p);

// Items of one block: the growth count for a grown block, the first count otherwise.
uint32_t BLOCKLIST_getCapacity(const BLOCKLIST* block);

// Used items over all blocks.
uint32_t BLOCKLIST_countUsed(BLOCKLIST* list);

// Number of blocks in the chain.
uint32_t BLOCKLIST_countBlocks(BLOCKLIST* list);

// Groups: lists that one owner uses under one lock of its own (a memory pool's small-block lists
// under the registry lock) may keep all their blocks in one record, so that a pointer's list is
// found in logarithmic time over all the group's blocks, where asking each list in turn would cost
// a search per list. A list joins once, right after it is made; the blocks it grows later join as
// they are made and leave as they go back to their pool. Not for shared lists.
//
// The record keeps the blocks in a table sorted by address, in storage taken from the pool of the
// first list that joined (the table grows by doubling and goes back when the group empties), and
// in an address tree in the blocks' own headers, which finds them while the pool has no room for
// the table. Zero-initialise a record before the first join.
struct BLOCKLIST_GROUP {
    BLOCKLIST* tree;      // root of the address tree, null while empty
    uintptr_t* table;     // `capacity` block starts sorted by address, then their ends; or null
    uint32_t count;       // blocks in the group
    uint32_t capacity;    // of the table
    MEM_POOL* tablePool;  // where the table's storage comes from
};

void BLOCKLIST_joinGroup(BLOCKLIST* list, BLOCKLIST_GROUP* group);

// The list (its first block) of the group holding p, or null.
BLOCKLIST* BLOCKLIST_findInGroup(const BLOCKLIST_GROUP* group, const void* p);

// BLOCKLIST_release for whichever list of the group holds the item: 1 when one holds it (freed,
// or ignored as not a live item), 0 when none does.
int BLOCKLIST_releaseInGroup(BLOCKLIST_GROUP* group, void* item);

// BLOCKLIST_release of an item in a block of a list in a group, the block already found (as the
// memory pools find it from the item's address): the same checks of the item.
void BLOCKLIST_releaseInBlock(BLOCKLIST* block, void* item);

// Frees every block the list took from a pool and returns its lock; blocks in
// caller storage are kept with their next link cleared.
void BLOCKLIST_destroy(BLOCKLIST* list);
