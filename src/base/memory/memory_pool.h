// Memory pools and blocks.
//
// All memory of the program comes from named pools laid over large areas: the
// unnamed main heap, obtained from the system on first use, and named pools that
// components lay over blocks of another pool (nested pools) or over memory of
// their own. A pool keeps every block in one chain in address order and its free
// blocks in a second list sorted by address; allocation takes the first free block
// that fits (lowest address first, or highest first on request; in a best-fit pool
// the smallest that fits), splits off the rest and aligns the user data; freeing
// merges the block with free neighbours. Search trees over the free blocks find the
// block in logarithmic time.
//
// The two pointer-sized words right before every user pointer hold the block
// header's address and the tag "OWNR"; that is how a free finds its block.
//
// Each thread allocates by default from its current pool, which it can push and
// pop (8 deep). The thread registry answers which record belongs to the calling
// thread (MEM_setThreadPoolsLocator); until it does, or for a thread it does not
// know, every thread shares the main record.
//
// One recursive lock guards the pool list, every pool and the small-block lists.
#pragma once

#include "base/memory/block_list.h"

#include <cstddef>
#include <cstdint>

constexpr uint32_t MEM_TAG_OWNR = 0x524E574Fu;  // "OWNR"
constexpr uint32_t MEM_TAG_POOL = 0x4C4F4F50u;  // "POOL"
constexpr uint32_t MEM_TAG_PEND = 0x444E4550u;  // "PEND"

// Allocation flags. The alignment for code c is 2^(c+1) bytes (1: 4 ... 15: 65536);
// code 0 takes the pool's.
constexpr uint32_t MEM_ALIGN_MASK = 0xF;
constexpr uint32_t MEM_ZERO = 0x10000;           // zero-fill the data
constexpr uint32_t MEM_HIGHEST_FIRST = 0x20000;  // take the highest fitting free block

// Pool flags (bits 0-3 are the pool's alignment code; 0 becomes 3 at creation).
constexpr uint32_t MEMPOOL_FILL = 0x20000;      // fill new blocks with the byte 0x2A
constexpr uint32_t MEMPOOL_BEST_FIT = 0x40000;  // take the smallest fitting free block
constexpr uint32_t MEMPOOL_FALLBACK = 0x80000;  // a full pool serves from the main heap
constexpr uint32_t MEMPOOL_CREATOR = 0x400000;  // passed through from the creator
constexpr uint32_t MEMPOOL_NESTED = 0x800000;   // set by creation: the pool lies in a block of another

// Used-block flag word bit: the block carries a nested pool.
constexpr uint32_t MEM_BLOCK_CARRIES_POOL = 4;

constexpr size_t MEM_POOL_NAME_SIZE = 32;
constexpr int MEM_THREAD_POOL_DEPTH = 8;

// The main heap the program runs on unless the start-up code asks for another.
constexpr size_t MEM_MAIN_HEAP_SIZE = 0x5800000;
constexpr uint32_t MEM_MAIN_HEAP_FLAGS = 0x400000;

// At the start of every block. A free block keeps its free-list links in the two
// union words; a used block keeps its allocation flags and requested size there.
struct MEM_BLOCK_HEADER {
    MEM_BLOCK_HEADER* prev;  // address order
    MEM_BLOCK_HEADER* next;
    union {
        MEM_BLOCK_HEADER* prevFree;
        uintptr_t allocFlags;
    };
    union {
        MEM_BLOCK_HEADER* nextFree;
        uintptr_t requested;
    };
    size_t size;          // from this header to the next block
    uint32_t dataOffset;  // from this header to the user data
    uint32_t state;       // free or used (guards against freeing twice)
    MEM_BLOCK_HEADER* back;
    uintptr_t tag;  // MEM_TAG_OWNR
};

constexpr size_t MEM_BLOCK_HEADER_SIZE = sizeof(MEM_BLOCK_HEADER);

// A small-block list of a pool: requests of smallest..largest bytes are served as
// items of `largest` bytes from a block list, bypassing the free list.
struct MEM_SMALL_LIST {
    const char* name;
    uint32_t smallest;
    uint32_t largest;
    uint32_t firstCount;
    uint32_t growth;
    BLOCKLIST* list;  // filled in by MEM_createPoolLists
    uintptr_t spare[2];
};

// The small-block lists the game gives its busiest pools: requests of up to 128 bytes in four
// item sizes. Fills `out` with MEM_DEFAULT_SMALL_LISTS descriptors, for MEM_createPoolLists (so
// the array must live as long as the pool).
constexpr uint32_t MEM_DEFAULT_SMALL_LISTS = 4;
void MEM_fillDefaultSmallLists(MEM_SMALL_LIST* out);

// Request sizes below this find their small-block list in one look-up (MEM_POOL::smallListBySize).
constexpr size_t MEM_SMALL_LIST_SIZES = 256;

// Laid at the start of the memory it manages.
struct MEM_POOL {
    uint32_t tag;  // MEM_TAG_POOL
    MEM_POOL* next;
    size_t size;  // managed area, this record included
    uint32_t flags;
    char name[MEM_POOL_NAME_SIZE];  // zero-padded, not terminated at full length
    MEM_BLOCK_HEADER* firstBlock;
    MEM_BLOCK_HEADER* freeHead;  // lowest free block
    MEM_BLOCK_HEADER* freeTail;  // highest free block
    // The free blocks' search trees (memory_pool.cpp): their roots, by address and, in a best-fit
    // pool, by size; the nodes, in address space the pool reserves apart from its area; how many
    // nodes were ever handed out, and the first one given back.
    uint32_t freeTree;
    uint32_t sizeTree;
    void* freeNodes;
    size_t freeNodeReserve;  // bytes
    uint32_t freeNodeCount;
    uint32_t freeNodeSpare;
    void* base;
    BLOCKLIST_GROUP smallListGroup;  // every block of the small-block lists
    // Which small-block list blocks lie in each 256-byte stretch of the area, so that a free finds
    // an item's block in one look-up (memory_pool.cpp); reserved apart from the area when the
    // first such block is made in it. Null while there is none, or when the system gave no
    // address space for it (smallMapFailed: the group's search serves instead).
    void* smallMap;
    size_t smallMapReserve;  // bytes
    uint32_t smallMapFailed;
    size_t allocations;
    size_t requested;     // bytes asked for, in use
    size_t blockBytes;    // used block sizes, headers and padding included
    intptr_t freeBlocks;  // the first free block is not counted
    size_t freeBytes;
    size_t nestedRequested;
    size_t nestedBlockBytes;
    size_t peakRequested;
    size_t peakBlockBytes;
    MEM_SMALL_LIST* smallLists;
    uint32_t smallListCount;
    // For each request size below MEM_SMALL_LIST_SIZES, 1 + the index of the descriptor that serves
    // it, or 0 when none does (the free list serves it). Larger sizes ask the descriptors in turn.
    uint8_t smallListBySize[MEM_SMALL_LIST_SIZES];
    uint32_t endTag;  // MEM_TAG_PEND
};

struct MEM_POOL_STATS {
    size_t size;
    size_t freeBytes;
    size_t requested;
    size_t blockBytes;
    size_t nestedRequested;
    size_t nestedBlockBytes;
    size_t allocations;
    intptr_t freeBlocks;
    size_t peakRequested;
    size_t peakBlockBytes;
};

struct MEM_POOL_SUMMARY {
    size_t size;
    size_t freeBytes;
    size_t requested;
    size_t blockBytes;
    uint32_t pools;
    size_t allocations;
    intptr_t freeBlocks;
};

// One per thread (inside its thread record) plus the main record for threads the
// registry does not know.
struct MEM_THREAD_POOLS {
    MEM_POOL* current;
    intptr_t owner;  // -1 after initialisation
    int32_t depth;
    int32_t spare;
    MEM_POOL* stack[MEM_THREAD_POOL_DEPTH];
};

// What the main heap is made of; applies only before the main heap exists.
struct MEM_HEAP_SETTINGS {
    size_t mainHeapSize;
    uint32_t mainHeapFlags;
    MEM_SMALL_LIST* smallLists;  // small-block lists of the main heap (may be null)
    uint32_t smallListCount;
    size_t extraSize;  // optional area taken from the allocator hook first
};

// Returns fresh zero-filled memory of the given size, or null.
using MEM_ALLOCATOR_HOOK = void* (*)(size_t bytes);

// Answers the calling thread's pool record, or null for a thread it does not know.
using MEM_THREAD_POOLS_LOCATOR = MEM_THREAD_POOLS* (*)();

// --- Registry -----------------------------------------------------------------

// Creates the main heap when it does not exist; every allocation entry point runs
// it first, so it is safe before any start-up code and from any thread. Ends the
// program when the system gives no memory. Returns 1.
int MEM_init();

// Defined beside the global operator new and delete (memory_new.cpp). Those replace the C++
// library's own, so nothing names them and a linker would leave their object file in the
// static library; MEM_init calls this so that whatever links the memory layer links them too.
void MEM_linkNewOperators();

// 1 once the main heap exists.
int MEM_isInitialised();

// Forgets every pool (their memory stays with its owners; the nodes of their free-block
// trees go back to the system). The next allocation creates a fresh main heap.
void MEM_close();
// Counts MEM_close calls: every pool goes with it. A module that keeps a pool (or blocks of one)
// across calls notes the count it made it under and makes it anew once the count has moved on.
uint32_t MEM_registryGeneration();

// Replaces what the main heap is made of; 0 (and nothing changes) once it exists.
int MEM_setHeapSettings(const MEM_HEAP_SETTINGS* settings);
MEM_HEAP_SETTINGS MEM_getHeapSettings();

// The optional extra area taken before the main heap, or null.
void* MEM_getExtraArea();

void MEM_setAllocatorHook(MEM_ALLOCATOR_HOOK hook);

// Clears registry flag bit 22 when given non-zero, sets it when given 0; 1 when
// the bit was clear before.
int MEM_setOption(int value);
uint32_t MEM_getRegistryFlags();

// --- Pools --------------------------------------------------------------------

// Lays a pool over [base, base + size) (at most 32 GB). A base inside a block of another pool
// must be that block's user data (a nested pool; size must fit the block). A null
// name is accepted only while no pool exists. Null when refused, or when the system gives
// no address space for the nodes of the pool's free-block trees, which lie apart from its
// area (a fifth of its size is reserved; pages are used only as nodes are) until the pool
// is destroyed or the memory layer closed.
MEM_POOL* MEM_createPool(const char* name, void* base, size_t size, uint32_t flags);

// Frees every block of the named pool and forgets it: 1 done (or no memory layer),
// 0 when no pool has the name, the pool is the main heap, or a nested pool's block
// is no longer intact.
int MEM_destroyPool(const char* name);

// Frees every block of the named pool; 1, or 0 when no pool has the name.
int MEM_resetPool(const char* name);

// Gives the named pool small-block lists (the descriptors must live as long as
// the pool); 1, or 0 when no pool has the name or a list cannot be made.
int MEM_createPoolLists(uint32_t count, MEM_SMALL_LIST* descriptors, const char* name);

// The pool of that name (compared over the 32-byte field; null finds the main heap).
MEM_POOL* MEM_findPool(const char* name);
MEM_POOL* MEM_getMainHeap();

// The pool whose area holds p (base < p < base + size), newest first; no lock.
MEM_POOL* MEM_findPoolByAddress(const void* p);
// The same under the lock, answering the pool's name field (null when none).
const char* MEM_getPoolNameByAddress(const void* p);

// --- Blocks -------------------------------------------------------------------

// A block of size bytes from pool with the flags above, or null. The owner word is
// accepted for the callers that pass one and is not recorded.
void* MEM_allocMemory(MEM_POOL* pool, size_t size, uint32_t flags, uintptr_t owner = 0);

// A block from the pool's free list, the small-block lists skipped (the lists' own bookkeeping);
// no fallback to the main heap.
void* MEM_allocBlock(MEM_POOL* pool, size_t size, uint32_t flags);

// From the calling thread's current pool.
void* MEM_alloc(size_t size, uint32_t flags);
void* MEM_allocThreadPool(size_t size);         // flags 0
void* MEM_allocThreadPoolFlagged(size_t size);  // zero-filled
// From the named pool; null when no pool has the name.
void* MEM_allocNamed(const char* name, size_t size, uint32_t flags);

// Frees a block of any pool. Null, pointers outside every pool and blocks that
// are not live (freed twice) are ignored, the last with a debug line.
void MEM_freeMemory(void* p);
// The same, with the small-block lists skipped when skipSmallLists is set.
// Answers 1 when a pool holds p (whether or not it was a live block), else 0.
int MEM_freeBlock(void* p, int skipSmallLists);

// Called by the block lists as a block of a pool's small-block lists joins its group (present 1)
// or leaves it (0), so that the pool whose area holds the block knows where it lies.
void MEM_noteListBlock(const BLOCKLIST* block, int present);

// The header of the block holding p, or null (also for small-list items unless
// skipped).
MEM_BLOCK_HEADER* MEM_findBlockHeader(const void* p, int skipSmallLists);
void* MEM_getBlockData(const MEM_BLOCK_HEADER* header);
// Requested size of the block at p (a small-list item: the list's item size); 0
// when p is no block.
size_t MEM_getBlockSize(const void* p);
// Zero-fills the requested size of the block at p; returns p (null when no block).
void* MEM_clearBlock(void* p);

// --- Thread pools -------------------------------------------------------------

void MEM_setThreadPoolsLocator(MEM_THREAD_POOLS_LOCATOR locator);
// The calling thread's record (the main record when the registry does not know it).
MEM_THREAD_POOLS* MEM_getThreadPools();
// The calling thread's current pool (the main heap when none is set).
MEM_POOL* MEM_getThreadDefaultPool();
const char* MEM_getThreadPoolName();

// Makes the named pool current; 1, or 0 when no pool has the name.
int MEM_setThreadPool(const char* name);
// Pushes the current pool and makes the named one current (a name no pool has
// leaves the newest pool current); 0 with a full stack, changing nothing.
int MEM_pushThreadPool(const char* name);
// 0 when the stack is empty, else restores the pool pushed last and returns 1.
int MEM_popThreadPool();
// Zeroes the record; current = the main heap, owner -1.
void MEM_initThreadPoolRecord(MEM_THREAD_POOLS* record);

// --- Queries ------------------------------------------------------------------

size_t MEM_getLargestFreeBlock(MEM_POOL* pool);
MEM_BLOCK_HEADER* MEM_getBlockAt(MEM_POOL* pool, uint32_t n);  // n-th in address order
uint32_t MEM_countBlocks(MEM_POOL* pool);
void* MEM_getPoolBase(const MEM_POOL* pool);
size_t MEM_getPoolSize(const MEM_POOL* pool);
uint32_t MEM_countFreeListBlocks(MEM_POOL* pool);

// 1 and the record filled, or 0 when no pool has the name.
int MEM_getPoolStats(const char* name, MEM_POOL_STATS* out);
// All pools together; nested pools are counted once, as blocks of their outer pool.
void MEM_sumPoolStats(MEM_POOL_SUMMARY* out);
// Blocks allocated from any pool since the program started (frees do not count).
size_t MEM_getAllocationsMade();

// --- Page protection ----------------------------------------------------------

constexpr int MEM_PROTECT_READONLY = 1;
constexpr int MEM_PROTECT_READWRITE = 2;

// Sets the protection of the whole pages after the page holding address that lie
// within [address, address + length): read-only (1) or read-write (2); other
// modes do nothing. Returns 1 when pages were changed.
int MEM_protectPages(void* address, size_t length, int mode);
