// Memory pools: the registry, pool creation and destruction, and the block
// allocator with its address-ordered free list.
//
// Sections: registry and start-up; helpers on blocks; allocation; free; pools;
// thread pools; queries and statistics; page protection.

#include "base/memory/memory_pool.h"

#include "base/memory/address_hash.h"
#include "base/memory/block_list.h"
#include "base/memory/select.h"
#include "base/system/debug.h"
#include "platform/windows.h"

#include <sched.h>
#include <time.h>
#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

// Every block handed out since start, for benchmarks that count allocations per frame. Written
// under the registry lock only, so a load and a store count one (no second atomic exchange on
// every allocation); readers take it without the lock.
std::atomic<size_t> g_allocationsMade{0};

void countAllocation() {
    g_allocationsMade.store(g_allocationsMade.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

}  // namespace

size_t MEM_getAllocationsMade() {
    return g_allocationsMade.load(std::memory_order_relaxed);
}

namespace {

// ---------------------------------------------------------------------------
// Registry and start-up
// ---------------------------------------------------------------------------

constexpr size_t kHeader = sizeof(MEM_BLOCK_HEADER);
constexpr size_t kGrain = alignof(MEM_BLOCK_HEADER);  // every header address is a multiple of it
constexpr uint32_t kStateFree = 0x45455246u;          // "FREE"
constexpr uint32_t kStateUsed = 0x44455355u;          // "USED"
// Kept in a used block's flag word while a nested pool lies in it; far above the
// allocation flags so that no alignment code reads as it.
constexpr uintptr_t kCarriesPool = uintptr_t{1} << 40;

constexpr uint32_t kRegistryStarted = 0x100000;
constexpr uint32_t kRegistryReady = 0x200000;
constexpr uint32_t kRegistryOption = 0x400000;

static_assert(kHeader % 16 == 0, "block headers keep 16-byte alignment of the data after them");

thread_local char t_lockOwner;  // its address names the calling thread

// The registry lock. It is recursive: code holding it calls entry points that take it again (a
// pool reset makes the small-block lists afresh, whose blocks come through MEM_allocMemory). One
// word names the holding thread; the common case is a thread that finds it free: one atomic
// compare-exchange to enter and a plain release store to leave, no call. A leave that had to learn
// whether a thread sleeps on the lock would need a second atomic operation on every pair, so a
// waiter never sleeps on the word: it spins briefly, then yields, then naps for short spells (a
// pool's creation holds the lock while it clears the whole area).
class RegistryLock {
public:
    [[gnu::always_inline]] void enter() {
        const void* self = &t_lockOwner;
        const void* holder = nullptr;
        if (m_owner.compare_exchange_strong(holder, self, std::memory_order_acquire, std::memory_order_relaxed)) {
            m_depth = 1;
        } else if (holder == self) {
            ++m_depth;
        } else {
            waitForIt(self);
            m_depth = 1;
        }
    }

    [[gnu::always_inline]] void leave() {
        if (--m_depth == 0) {
            m_owner.store(nullptr, std::memory_order_release);
        }
    }

private:
    bool tryAfterSeeingItFree(const void* self) {
        const void* holder = nullptr;
        return m_owner.load(std::memory_order_relaxed) == nullptr &&
               m_owner.compare_exchange_strong(holder, self, std::memory_order_acquire, std::memory_order_relaxed);
    }

    [[gnu::noinline]] void waitForIt(const void* self) {
        for (int spin = 0; spin < 100; ++spin) {
            if (tryAfterSeeingItFree(self)) {
                return;
            }
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
        for (int round = 0; round < 200; ++round) {
            sched_yield();
            if (tryAfterSeeingItFree(self)) {
                return;
            }
        }
        const timespec nap{0, 50000};
        while (!tryAfterSeeingItFree(self)) {
            nanosleep(&nap, nullptr);
        }
    }

    std::atomic<const void*> m_owner{nullptr};
    uint32_t m_depth = 0;  // read and written by the holder only
};

struct Registry {
    RegistryLock lock;
    uint32_t flags;
    MEM_POOL* pools;  // newest first; the main heap is last
    MEM_POOL* mainHeap;
    MEM_ALLOCATOR_HOOK hook;
    void* extraArea;
    // Some pool other than the main heap has the fall-back flag and small-block lists, whose items
    // may then lie in the main heap (noteFallbackLists keeps it true).
    bool fallbackLists;
};

constinit Registry g_registry{};
MEM_THREAD_POOLS g_mainThreadPools;
MEM_HEAP_SETTINGS g_settings{MEM_MAIN_HEAP_SIZE, MEM_MAIN_HEAP_FLAGS, nullptr, 0, 0};
std::atomic<MEM_THREAD_POOLS_LOCATOR> g_locator{nullptr};

// 0 nothing, 1 being built, 2 ready.
std::atomic<int> g_state{0};
std::atomic<uint32_t> g_registryGeneration{0};
thread_local bool t_initialising = false;

void* commitPages(size_t bytes) {
    return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

// Address space of `bytes` that a pool keeps beside its area (its free-tree nodes, its small-block
// map), pages taken as they are first written; false when the system gives none.
bool reserveBeside(size_t bytes, void*& at, size_t& reserved) {
    void* area = commitPages(bytes);
    if (area == nullptr) {
        return false;
    }
    at = area;
    reserved = bytes;
    return true;
}

void releaseBeside(void*& at, size_t& reserved) {
    if (at != nullptr) {
        VirtualFree(at, 0, MEM_RELEASE);
    }
    at = nullptr;
    reserved = 0;
}

class Guard {
public:
    Guard() { g_registry.lock.enter(); }
    ~Guard() { g_registry.lock.leave(); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
};

// True once the main heap exists; builds it on first use.
bool ready() {
    return g_state.load(std::memory_order_acquire) == 2 || MEM_init() != 0;
}

// ---------------------------------------------------------------------------
// Helpers on blocks
// ---------------------------------------------------------------------------

constexpr uintptr_t roundUp(uintptr_t value, uintptr_t alignment) {
    return (value + alignment - 1) & ~(alignment - 1);
}

constexpr uintptr_t roundDown(uintptr_t value, uintptr_t alignment) {
    return value & ~(alignment - 1);
}

constexpr size_t alignmentOf(uint32_t code) {
    return size_t{1} << (code + 1);
}

uintptr_t addressOf(const void* p) {
    return reinterpret_cast<uintptr_t>(p);
}

uint32_t grainsOf(size_t bytes) {
    return static_cast<uint32_t>(bytes / kGrain);
}

MEM_BLOCK_HEADER* headerAt(uintptr_t address) {
    return reinterpret_cast<MEM_BLOCK_HEADER*>(address);
}

uintptr_t endOf(const MEM_BLOCK_HEADER* block) {
    return addressOf(block) + block->size;
}

uintptr_t* wordsBefore(const void* data) {
    return reinterpret_cast<uintptr_t*>(const_cast<void*>(data));
}

void packName(char out[MEM_POOL_NAME_SIZE], const char* name) {
    // Up to 32 characters, zero-padded; a full-length name has no terminator.
    std::memset(out, 0, MEM_POOL_NAME_SIZE);
    for (size_t i = 0; name != nullptr && i < MEM_POOL_NAME_SIZE && name[i] != '\0'; ++i) {
        out[i] = name[i];
    }
}

void markFree(MEM_BLOCK_HEADER* block) {
    block->dataOffset = static_cast<uint32_t>(kHeader);
    block->state = kStateFree;
    block->back = block;
    block->tag = MEM_TAG_OWNR;
}

bool headerInPool(const MEM_POOL* pool, const MEM_BLOCK_HEADER* header) {
    uintptr_t h = addressOf(header);
    return h % kGrain == 0 && h >= addressOf(pool->firstBlock) && h + kHeader <= addressOf(pool) + pool->size;
}

// The header of the live block whose user data is p, or null.
MEM_BLOCK_HEADER* liveHeader(const MEM_POOL* pool, const void* p) {
    if (addressOf(p) % kGrain != 0 || addressOf(p) < addressOf(pool->firstBlock) + kHeader) {
        return nullptr;
    }
    const uintptr_t* words = wordsBefore(p);
    if (words[-1] != MEM_TAG_OWNR) {
        return nullptr;
    }
    MEM_BLOCK_HEADER* header = headerAt(words[-2]);
    if (!headerInPool(pool, header) || header->state != kStateUsed ||
        addressOf(header) + header->dataOffset != addressOf(p)) {
        return nullptr;
    }
    return header;
}

MEM_POOL* findPoolByAddressLocked(const void* p) {
    uintptr_t a = addressOf(p);
    for (MEM_POOL* pool = g_registry.pools; pool != nullptr; pool = pool->next) {
        if (addressOf(pool) < a && a < addressOf(pool) + pool->size) {
            return pool;
        }
    }
    return nullptr;
}

MEM_POOL* findPoolLocked(const char* name) {
    char key[MEM_POOL_NAME_SIZE];
    packName(key, name);
    for (MEM_POOL* pool = g_registry.pools; pool != nullptr; pool = pool->next) {
        if (std::memcmp(pool->name, key, MEM_POOL_NAME_SIZE) == 0) {
            return pool;
        }
    }
    return nullptr;
}

// Asks ask(pool) of each pool whose small-block lists may hold p, a pointer into owner's area,
// until one answers true; true when one did. Besides owner's own lists, a list of a pool with the
// fall-back flag grows by blocks of the main heap while its pool is full: items there lie in the
// main heap's area and still belong to that list.
template <typename Ask>
bool askListPools(MEM_POOL* owner, Ask ask) {
    if (ask(owner)) {
        return true;
    }
    if (owner != g_registry.mainHeap || !g_registry.fallbackLists) {
        return false;
    }
    for (MEM_POOL* pool = g_registry.pools; pool != nullptr; pool = pool->next) {
        if (pool != owner && (pool->flags & MEMPOOL_FALLBACK) != 0 && pool->smallListGroup.count != 0 && ask(pool)) {
            return true;
        }
    }
    return false;
}

void noteFallbackLists() {
    g_registry.fallbackLists = false;
    for (MEM_POOL* pool = g_registry.pools; pool != nullptr; pool = pool->next) {
        if (pool != g_registry.mainHeap && (pool->flags & MEMPOOL_FALLBACK) != 0 && pool->smallListCount != 0) {
            g_registry.fallbackLists = true;
        }
    }
}

MEM_SMALL_LIST* smallListHolding(MEM_POOL* owner, const void* p) {
    MEM_SMALL_LIST* found = nullptr;
    askListPools(owner, [p, &found](MEM_POOL* pool) {
        BLOCKLIST* list = BLOCKLIST_findInGroup(&pool->smallListGroup, p);
        for (uint32_t i = 0; list != nullptr && i < pool->smallListCount; ++i) {
            if (pool->smallLists[i].list == list) {
                found = &pool->smallLists[i];
            }
        }
        return list != nullptr;
    });
    return found;
}

// ---------------------------------------------------------------------------
// Small-block map
// ---------------------------------------------------------------------------
//
// A free first asks whether a small-block list holds the pointer, and most frees are of such
// items. The map answers in one or two reads of neighbouring words: a pool's area is cut in
// stretches of 256 bytes, and for each stretch the map keeps the highest list block that overlaps
// it (in grains from the pool record; 0 none). A list block is larger than a stretch, so at most
// two overlap one: the kept one, and maybe one below it that overlaps the stretch's start, which
// is the one kept for the stretch before. The map covers every list block in the area, of
// whichever pool's lists (a list of a pool with the fall-back flag grows in the main heap), which
// is exactly what the group search answers for a pointer into that area. Entry 0 stands before
// the first stretch and stays 0.

constexpr unsigned kStretchShift = 8;
static_assert(sizeof(BLOCKLIST) >= (size_t{1} << kStretchShift), "no three list blocks overlap one stretch");

uint32_t* smallMapOf(const MEM_POOL* pool) {
    return static_cast<uint32_t*>(pool->smallMap);
}

// The map entry of the stretch holding an address of the pool's area.
size_t stretchOf(const MEM_POOL* pool, uintptr_t address) {
    return ((address - addressOf(pool)) >> kStretchShift) + 1;
}

const BLOCKLIST* listBlockAt(const MEM_POOL* pool, uint32_t grains) {
    return grains != 0 ? reinterpret_cast<const BLOCKLIST*>(addressOf(pool) + size_t{grains} * kGrain) : nullptr;
}

// False when the pool has no map and can get none: a map made after a list block was placed would
// not know that block, so after one failure the pool goes without until it is forgotten.
bool reserveSmallMap(MEM_POOL* pool) {
    if (pool->smallMap != nullptr) {
        return true;
    }
    if (pool->smallMapFailed != 0) {
        return false;
    }
    const size_t bytes = ((pool->size >> kStretchShift) + 2) * sizeof(uint32_t);
    if (!reserveBeside(bytes, pool->smallMap, pool->smallMapReserve)) {
        pool->smallMapFailed = 1;
        return false;
    }
    return true;
}

void releaseSmallMap(MEM_POOL* pool) {
    releaseBeside(pool->smallMap, pool->smallMapReserve);
    pool->smallMapFailed = 0;
}

void noteListBlockLocked(const BLOCKLIST* block, bool present) {
    MEM_POOL* pool = findPoolByAddressLocked(block);
    if (pool == nullptr || (present ? !reserveSmallMap(pool) : pool->smallMap == nullptr)) {
        return;
    }
    uint32_t* map = smallMapOf(pool);
    const uint32_t at = grainsOf(addressOf(block) - addressOf(pool));
    const size_t first = stretchOf(pool, addressOf(block));
    const size_t last = stretchOf(pool, addressOf(block->groupEnd) - 1);
    for (size_t i = first; i <= last; ++i) {
        if (present) {
            // Only the block's last stretch may hold a higher block, one that starts after it ends.
            map[i] = std::max(map[i], at);
        } else if (map[i] == at) {
            // What overlaps the stretch's start is kept, if anything: only in the first stretch can
            // that be another block, the one kept for the stretch before.
            const BLOCKLIST* below = listBlockAt(pool, map[i - 1]);
            const bool reaches = i == first && below != nullptr && stretchOf(pool, addressOf(below->groupEnd) - 1) >= i;
            map[i] = reaches ? map[i - 1] : 0;
        }
    }
}

// The list block of the pool's map that holds p, a pointer into the pool's area; null when none.
BLOCKLIST* smallBlockAt(const MEM_POOL* pool, const void* p) {
    const uintptr_t q = addressOf(p);
    const uint32_t* entry = smallMapOf(pool) + stretchOf(pool, q);
    const uint32_t at = grainsOf(q - addressOf(pool));
    // The stretch's highest block, or when p lies below it the one before it.
    const uint32_t grains = MEM_select(entry[0] <= at, entry[0], entry[-1]);
    const BLOCKLIST* block = listBlockAt(pool, grains);
    if (block == nullptr || q - addressOf(block) >= addressOf(block->groupEnd) - addressOf(block)) {
        return nullptr;
    }
    return const_cast<BLOCKLIST*>(block);
}

// ---------------------------------------------------------------------------
// Free-block trees
// ---------------------------------------------------------------------------
//
// Besides their address-ordered list, the free blocks of a pool form a treap ordered by address.
// A best-fit pool also keeps them in a second treap ordered by size, then address. In a first-fit
// pool the address tree's nodes carry the largest block size in their subtree, so that the lowest
// or highest free block of at least a size is found along one path. Every search and change is
// one path: logarithmic in the number of free blocks.
//
// The nodes do not live in the free blocks: a walk through blocks spread over megabytes would wait
// on a cache line (and often a page) at every level. They lie side by side in an array the pool
// reserves for them apart from its area (address space only; pages are used as nodes are), and a
// node holds everything a search reads: where its block lies, its size and its priority. A free
// block keeps only the number of its node, in the word after its header. Node numbers start at 1;
// 0 is none, and node 0 is an all-zero entry that reads as an empty subtree. Sizes and places are
// in header grains from the pool record, so a pool spans at most 2^32 grains. A block's priority
// is a hash of its address.

struct FreeNode {
    uint32_t left;  // address tree
    uint32_t right;
    uint32_t largest;   // first fit: the largest block size in this subtree, in grains
    uint32_t grains;    // this block's size, in grains
    uint32_t sizeLeft;  // best fit: the size tree
    uint32_t sizeRight;
    uint32_t at;  // the block, in grains from the pool record
    uint32_t priority;
};

// Every block is at least a header and the smallest placement of the smallest data; a free block
// holds its node number there.
constexpr size_t kSmallestBlock = kHeader + 2 * kGrain;
constexpr size_t kLargestPool = size_t{0xFFFFFFFFu} * kGrain;
// Remainders cut off a free block are larger than a header and the smallest placement, so they
// hold a node number; allocations are made at least that large (only requests of at most 8 bytes
// with alignment and data together grow, by 8 bytes).
static_assert(kHeader + kGrain + kGrain >= kSmallestBlock, "a remainder holds its node number");

// Free blocks never lie side by side and no block is smaller than kSmallestBlock, so a pool of
// `size` bytes has at most this many free blocks at once (with room for the unused number 0).
size_t nodesFor(size_t size) {
    return size / (2 * kSmallestBlock) + 4;
}

FreeNode* nodesOf(const MEM_POOL* pool) {
    return static_cast<FreeNode*>(pool->freeNodes);
}

FreeNode& node(const MEM_POOL* pool, uint32_t ref) {
    return nodesOf(pool)[ref];
}

uint32_t& nodeRefOf(MEM_BLOCK_HEADER* block) {
    return *reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(block) + kHeader);
}

MEM_BLOCK_HEADER* blockOf(const MEM_POOL* pool, uint32_t ref) {
    return ref != 0 ? headerAt(addressOf(pool) + size_t{node(pool, ref).at} * kGrain) : nullptr;
}

bool isBestFit(const MEM_POOL* pool) {
    return (pool->flags & MEMPOOL_BEST_FIT) != 0;
}

// Reserves the node array of a pool of `size` bytes; false when the system gives no address space.
bool reserveNodes(MEM_POOL* pool, size_t size) {
    return reserveBeside(nodesFor(size) * sizeof(FreeNode), pool->freeNodes, pool->freeNodeReserve);
}

void releaseNodes(MEM_POOL* pool) {
    releaseBeside(pool->freeNodes, pool->freeNodeReserve);
}

// A node for a block that becomes free; its links are the caller's.
uint32_t newNode(MEM_POOL* pool, MEM_BLOCK_HEADER* block) {
    uint32_t ref = pool->freeNodeSpare;
    if (ref != 0) {
        pool->freeNodeSpare = node(pool, ref).left;
    } else {
        ref = ++pool->freeNodeCount;
        if (size_t{ref} >= pool->freeNodeReserve / sizeof(FreeNode)) {
            DEBUG_ABORT("MEM: pool \"%.32s\" has more free blocks than it can have\n", pool->name);
        }
    }
    node(pool, ref) = FreeNode{0,
                               0,
                               grainsOf(block->size),
                               grainsOf(block->size),
                               0,
                               0,
                               grainsOf(addressOf(block) - addressOf(pool)),
                               MEM_hashAddress(block)};
    nodeRefOf(block) = ref;
    return ref;
}

void dropNode(MEM_POOL* pool, uint32_t ref) {
    node(pool, ref).left = pool->freeNodeSpare;
    pool->freeNodeSpare = ref;
}

// The address tree. Only a first-fit pool keeps the largest sizes in its nodes.
struct ByAddress {
    static uint32_t& left(FreeNode& n) { return n.left; }
    static uint32_t& right(FreeNode& n) { return n.right; }
    static bool before(const FreeNode& a, const FreeNode& b) { return a.at < b.at; }
    static uint32_t& root(MEM_POOL* pool) { return pool->freeTree; }
    // Node 0 stays all zero (nothing writes it), so "none" reads as a subtree of size 0, no branch.
    static uint32_t largestBelow(const MEM_POOL* pool, uint32_t ref) { return node(pool, ref).largest; }
    static void refresh(const MEM_POOL* pool, FreeNode& n) {
        if (!isBestFit(pool)) {
            n.largest = std::max({n.grains, largestBelow(pool, n.left), largestBelow(pool, n.right)});
        }
    }
    // The same after one child subtree changed, its largest size going from `before` to `after`
    // (before 0: it only grew). The other child is read only when the changed one held the
    // largest size and lost it.
    static void refreshAfter(const MEM_POOL* pool, FreeNode& n, uint32_t before, uint32_t after) {
        if (isBestFit(pool)) {
            return;
        }
        if (after >= n.largest) {
            n.largest = after;
        } else if (before >= n.largest) {
            refresh(pool, n);
        }
    }
    static uint32_t largestOf(const MEM_POOL* pool, uint32_t ref) {
        return isBestFit(pool) ? 0 : largestBelow(pool, ref);
    }
};

// The size tree of a best-fit pool: by size, then by address.
struct BySize {
    static uint32_t& left(FreeNode& n) { return n.sizeLeft; }
    static uint32_t& right(FreeNode& n) { return n.sizeRight; }
    static bool before(const FreeNode& a, const FreeNode& b) {
        return a.grains != b.grains ? a.grains < b.grains : a.at < b.at;
    }
    static uint32_t& root(MEM_POOL* pool) { return pool->sizeTree; }
    static void refresh(const MEM_POOL*, FreeNode&) {}
    static void refreshAfter(const MEM_POOL*, FreeNode&, uint32_t, uint32_t) {}
    static uint32_t largestOf(const MEM_POOL*, uint32_t) { return 0; }
};

// Splits a subtree into the nodes ordered before `key` and the others.
template <typename Order>
void splitTree(const MEM_POOL* pool, uint32_t tree, const FreeNode& key, uint32_t& below, uint32_t& above) {
    if (tree == 0) {
        below = above = 0;
        return;
    }
    FreeNode& t = node(pool, tree);
    uint32_t low = 0;
    uint32_t high = 0;
    if (Order::before(t, key)) {
        splitTree<Order>(pool, Order::right(t), key, low, high);
        Order::right(t) = low;
        below = tree;
        above = high;
    } else {
        splitTree<Order>(pool, Order::left(t), key, low, high);
        Order::left(t) = high;
        below = low;
        above = tree;
    }
    Order::refresh(pool, t);
}

// Joins two subtrees, every node of `low` ordered before every node of `high`.
template <typename Order>
uint32_t joinTrees(const MEM_POOL* pool, uint32_t low, uint32_t high) {
    if (low == 0) {
        return high;
    }
    if (high == 0) {
        return low;
    }
    FreeNode& l = node(pool, low);
    FreeNode& h = node(pool, high);
    if (l.priority > h.priority) {
        Order::right(l) = joinTrees<Order>(pool, Order::right(l), high);
        Order::refresh(pool, l);
        return low;
    }
    Order::left(h) = joinTrees<Order>(pool, low, Order::left(h));
    Order::refresh(pool, h);
    return high;
}

template <typename Order>
uint32_t insertNode(const MEM_POOL* pool, uint32_t tree, uint32_t ref) {
    FreeNode& n = node(pool, ref);
    if (tree == 0 || n.priority > node(pool, tree).priority) {
        uint32_t below = 0;
        uint32_t above = 0;
        splitTree<Order>(pool, tree, n, below, above);
        Order::left(n) = below;
        Order::right(n) = above;
        Order::refresh(pool, n);
        return ref;
    }
    FreeNode& t = node(pool, tree);
    uint32_t& side = *MEM_select(Order::before(n, t), &Order::left(t), &Order::right(t));
    side = insertNode<Order>(pool, side, ref);
    Order::refreshAfter(pool, t, 0, Order::largestOf(pool, side));
    return tree;
}

template <typename Order>
void treeInsert(MEM_POOL* pool, uint32_t ref) {
    Order::root(pool) = insertNode<Order>(pool, Order::root(pool), ref);
}

// Takes a node out of a subtree and brings the sizes above it up to date.
template <typename Order>
uint32_t removeNode(const MEM_POOL* pool, uint32_t tree, uint32_t ref) {
    FreeNode& t = node(pool, tree);
    if (tree == ref) {
        return joinTrees<Order>(pool, Order::left(t), Order::right(t));
    }
    uint32_t& side = *MEM_select(Order::before(node(pool, ref), t), &Order::left(t), &Order::right(t));
    const uint32_t before = Order::largestOf(pool, side);
    side = removeNode<Order>(pool, side, ref);
    Order::refreshAfter(pool, t, before, Order::largestOf(pool, side));
    return tree;
}

template <typename Order>
void treeRemove(MEM_POOL* pool, uint32_t ref) {
    Order::root(pool) = removeNode<Order>(pool, Order::root(pool), ref);
}

enum class Change { REMOVE, RESIZE };

// The nodes a search of the address tree passed through, from the root down, so that a change to
// the node it found (or to one on the way) brings the sizes above up to date without a second walk.
struct TreePath {
    static constexpr int kNoted = 128;
    uint32_t refs[kNoted];
    int depth = 0;
    bool complete = true;  // false when the walk went deeper than the note

    void note(uint32_t ref) {
        if (depth < kNoted) {
            refs[depth++] = ref;
        } else {
            complete = false;
        }
    }
};

// Refreshes the largest sizes of the first `depth` nodes of a path, from the bottom up, until one
// stays as it was (then every one above it does too).
void refreshAbove(const MEM_POOL* pool, const TreePath& path, int depth) {
    for (int i = depth - 1; i >= 0; --i) {
        FreeNode& above = node(pool, path.refs[i]);
        const uint32_t before = above.largest;
        ByAddress::refresh(pool, above);
        if (above.largest == before) {
            break;
        }
    }
}

// Removes a node from the address tree, or takes note of its new size there, and brings the sizes
// above it up to date: the path down is noted, the change made, and the sizes above refreshed from
// the bottom until one stays as it was (then every one above it does too). A path deeper than the
// note, which a treap all but never grows, takes the recursive way.
void changeAddressNode(MEM_POOL* pool, uint32_t ref, Change change) {
    constexpr int kNotedDepth = 128;
    uint32_t path[kNotedDepth];
    int depth = 0;
    FreeNode& n = node(pool, ref);
    uint32_t tree = pool->freeTree;
    while (tree != ref) {
        if (depth == kNotedDepth) {
            if (change == Change::REMOVE) {
                treeRemove<ByAddress>(pool, ref);
            } else {
                // Out and in again, with the new size.
                treeRemove<ByAddress>(pool, ref);
                treeInsert<ByAddress>(pool, ref);
            }
            return;
        }
        path[depth++] = tree;
        // A select, not a branch: the side is as good as random.
        const FreeNode& t = node(pool, tree);
        tree = MEM_select(n.at < t.at, t.left, t.right);
    }
    uint32_t changed = ref;
    if (change == Change::REMOVE) {
        changed = joinTrees<ByAddress>(pool, n.left, n.right);
    } else {
        ByAddress::refresh(pool, n);
    }
    if (depth == 0) {
        pool->freeTree = changed;
        return;
    }
    if (changed != ref) {
        FreeNode& parent = node(pool, path[depth - 1]);
        (parent.left == ref ? parent.left : parent.right) = changed;
    }
    if (isBestFit(pool)) {
        return;  // its address tree carries no sizes
    }
    for (int i = depth - 1; i >= 0; --i) {
        FreeNode& above = node(pool, path[i]);
        const uint32_t before = above.largest;
        ByAddress::refresh(pool, above);
        if (above.largest == before) {
            break;
        }
    }
}

// A free block is about to change size: it leaves the size tree, which is ordered by it.
void sizeTreeLeave(MEM_POOL* pool, MEM_BLOCK_HEADER* block) {
    if (isBestFit(pool)) {
        treeRemove<BySize>(pool, nodeRefOf(block));
    }
}

// ... and enters it again with its new size.
void sizeTreeEnter(MEM_POOL* pool, MEM_BLOCK_HEADER* block) {
    if (isBestFit(pool)) {
        treeInsert<BySize>(pool, nodeRefOf(block));
    }
}

// A free block's size changed (outside the size tree): its node `ref` takes note. `above`, when
// given, is a complete path from the root down to the block's node, that node not included. The
// caller names the node, as it mostly knows it from a search: the block's own word holding it may
// be a cache line nothing else reads.
void treeResized(MEM_POOL* pool, MEM_BLOCK_HEADER* block, uint32_t ref, const TreePath* above = nullptr,
                 int depth = 0) {
    FreeNode& n = node(pool, ref);
    n.grains = grainsOf(block->size);
    if (isBestFit(pool)) {
        return;
    }
    if (above == nullptr || !above->complete) {
        changeAddressNode(pool, ref, Change::RESIZE);
        return;
    }
    ByAddress::refresh(pool, n);
    refreshAbove(pool, *above, depth);
}

// The nodes of the free blocks next to a block that is not free: the highest below it and the
// lowest above it (0: none). Whether they touch it is read from the nodes too, so a free reads no
// neighbour's header to learn whether it merges.
// Both lie on the search's path, which is noted, with where on it each one is.
struct FreeNeighbours {
    uint32_t below = 0;
    uint32_t above = 0;
    int belowDepth = 0;
    int aboveDepth = 0;
    TreePath path;
};

void freeNodesAround(const MEM_POOL* pool, const MEM_BLOCK_HEADER* block, FreeNeighbours& around) {
    const uint32_t at = grainsOf(addressOf(block) - addressOf(pool));
    uint32_t below = 0;
    uint32_t above = 0;
    int belowDepth = 0;
    int aboveDepth = 0;
    for (uint32_t tree = pool->freeTree; tree != 0;) {
        const FreeNode& t = node(pool, tree);
        const bool lower = t.at < at;
        const int depth = around.path.depth;
        below = MEM_select(lower, tree, below);
        belowDepth = MEM_select(lower, depth, belowDepth);
        above = MEM_select(lower, above, tree);
        aboveDepth = MEM_select(lower, aboveDepth, depth);
        around.path.note(tree);
        tree = MEM_select(lower, t.right, t.left);
    }
    around.below = below;
    around.above = above;
    around.belowDepth = belowDepth;
    around.aboveDepth = aboveDepth;
}

// The node of the lowest (or highest) free block of at least `minimum` bytes: the first one the
// address-ordered list would meet from its head (or tail); 0 when none.
uint32_t firstFit(const MEM_POOL* pool, size_t minimum, bool highestFirst, TreePath& path) {
    uint32_t tree = pool->freeTree;
    const size_t wanted = (minimum + kGrain - 1) / kGrain;
    if (tree == 0 || node(pool, tree).largest < wanted) {
        return 0;
    }
    // Whether the near side holds a fit is as good as random: the step is a select, and only the
    // block found ends the walk by a branch.
    for (;;) {
        const FreeNode& t = node(pool, tree);
        const uint32_t nearSide = highestFirst ? t.right : t.left;
        const uint32_t farSide = highestFirst ? t.left : t.right;
        const bool goNear = ByAddress::largestBelow(pool, nearSide) >= wanted;
        // Both halves worked out, so that the random one is no branch of its own.
        if ((static_cast<unsigned>(goNear) | static_cast<unsigned>(t.grains < wanted)) == 0) {
            return tree;
        }
        path.note(tree);
        tree = MEM_select(goNear, nearSide, farSide);
    }
}

// The node of the smallest free block of at least `minimum` bytes; among blocks of that size the first in
// list order, the lowest (or from the tail, the highest).
uint32_t bestFit(const MEM_POOL* pool, size_t minimum, bool highestFirst) {
    const size_t wanted = (minimum + kGrain - 1) / kGrain;
    uint32_t best = 0;
    for (uint32_t tree = pool->sizeTree; tree != 0;) {
        const FreeNode& t = node(pool, tree);
        if (t.grains >= wanted) {
            best = tree;
            tree = t.sizeLeft;
        } else {
            tree = t.sizeRight;
        }
    }
    if (best == 0 || !highestFirst) {
        return best;
    }
    const uint32_t size = node(pool, best).grains;
    for (uint32_t tree = pool->sizeTree; tree != 0;) {
        const FreeNode& t = node(pool, tree);
        if (t.grains <= size) {
            if (t.grains == size) {
                best = tree;
            }
            tree = t.sizeRight;
        } else {
            tree = t.sizeLeft;
        }
    }
    return best;
}

size_t largestFreeBlock(const MEM_POOL* pool) {
    if (!isBestFit(pool)) {
        return pool->freeTree != 0 ? size_t{node(pool, pool->freeTree).largest} * kGrain : 0;
    }
    uint32_t tree = pool->sizeTree;
    while (tree != 0 && node(pool, tree).sizeRight != 0) {
        tree = node(pool, tree).sizeRight;
    }
    return tree != 0 ? size_t{node(pool, tree).grains} * kGrain : 0;
}

// ---------------------------------------------------------------------------
// Free list
// ---------------------------------------------------------------------------

// Takes a free block (its node `ref`) out of the list and the trees; its size is the one it entered
// them with.
void unlinkFree(MEM_POOL* pool, MEM_BLOCK_HEADER* block, uint32_t ref) {
    changeAddressNode(pool, ref, Change::REMOVE);
    sizeTreeLeave(pool, block);
    dropNode(pool, ref);
    if (block->prevFree != nullptr) {
        block->prevFree->nextFree = block->nextFree;
    } else {
        pool->freeHead = block->nextFree;
    }
    if (block->nextFree != nullptr) {
        block->nextFree->prevFree = block->prevFree;
    } else {
        pool->freeTail = block->prevFree;
    }
}

// Puts a block between two free blocks next to each other in the list (either null at its end).
void linkFreeBetween(MEM_POOL* pool, MEM_BLOCK_HEADER* before, MEM_BLOCK_HEADER* after, MEM_BLOCK_HEADER* block) {
    block->prevFree = before;
    block->nextFree = after;
    (before != nullptr ? before->nextFree : pool->freeHead) = block;
    (after != nullptr ? after->prevFree : pool->freeTail) = block;
    const uint32_t ref = newNode(pool, block);
    treeInsert<ByAddress>(pool, ref);
    sizeTreeEnter(pool, block);
}

// `replacement` takes the place of the free block `old` in the list and the address tree, and
// takes over its node `ref`; no free block lies between them. Its size is set first. The size tree is
// the caller's.
void replaceFree(MEM_POOL* pool, MEM_BLOCK_HEADER* old, uint32_t ref, MEM_BLOCK_HEADER* replacement,
                 const TreePath* above = nullptr, int depth = 0) {
    MEM_BLOCK_HEADER* before = old->prevFree;
    MEM_BLOCK_HEADER* after = old->nextFree;
    replacement->prevFree = before;
    replacement->nextFree = after;
    (before != nullptr ? before->nextFree : pool->freeHead) = replacement;
    (after != nullptr ? after->prevFree : pool->freeTail) = replacement;
    nodeRefOf(replacement) = ref;
    node(pool, ref).at = grainsOf(addressOf(replacement) - addressOf(pool));
    treeResized(pool, replacement, ref, above, depth);
}

// ---------------------------------------------------------------------------
// Allocation
// ---------------------------------------------------------------------------

// The node of the free block to use, or 0. In a first-fit pool the path down to it is noted (a
// best-fit pool's search walks its size tree and notes nothing: the path stays empty and
// incomplete).
uint32_t findFreeBlock(MEM_POOL* pool, size_t minimum, bool highestFirst, TreePath& path) {
    if (isBestFit(pool)) {
        path.complete = false;
        return bestFit(pool, minimum, highestFirst);
    }
    return firstFit(pool, minimum, highestFirst, path);
}

// Cuts block at address `at` in the address chain: a new block runs from there to the old end.
// The free lists are the caller's.
MEM_BLOCK_HEADER* cutBlock(MEM_BLOCK_HEADER* block, uintptr_t at) {
    MEM_BLOCK_HEADER* rest = headerAt(at);
    rest->size = endOf(block) - at;
    markFree(rest);
    rest->prev = block;
    rest->next = block->next;
    if (block->next != nullptr) {
        block->next->prev = rest;
    }
    block->next = rest;
    block->size = at - addressOf(block);
    return rest;
}

// Marks in smallListBySize: no list serves the size, or the descriptors are asked in turn (a
// descriptor index that does not fit the byte).
constexpr uint8_t kNoSmallList = 0;
constexpr uint8_t kAskSmallLists = 0xFF;

// True when the descriptor's list exists and its sizes enclose the request size.
bool servesSize(const MEM_SMALL_LIST& d, size_t size) {
    return size <= d.largest && size >= d.smallest && d.list != nullptr;
}

// The descriptor that serves a request size: the first that does. Null when none does.
[[gnu::always_inline]] inline MEM_SMALL_LIST* smallListFor(MEM_POOL* pool, size_t size) {
    if (size < MEM_SMALL_LIST_SIZES) {
        const uint8_t entry = pool->smallListBySize[size];
        if (entry != kAskSmallLists) {
            return entry != kNoSmallList ? &pool->smallLists[entry - 1] : nullptr;
        }
    }
    for (uint32_t i = 0; i < pool->smallListCount; ++i) {
        MEM_SMALL_LIST* d = &pool->smallLists[i];
        if (servesSize(*d, size)) {
            return d;
        }
    }
    return nullptr;
}

// Fills the pool's size table from its descriptors (after they change).
void noteSmallListSizes(MEM_POOL* pool) {
    const uint32_t count = pool->smallListCount;
    for (size_t size = 0; size < MEM_SMALL_LIST_SIZES; ++size) {
        uint8_t entry = kNoSmallList;
        for (uint32_t i = 0; i < count; ++i) {
            if (servesSize(pool->smallLists[i], size)) {
                entry = i + 1 < kAskSmallLists ? static_cast<uint8_t>(i + 1) : kAskSmallLists;
                break;
            }
        }
        pool->smallListBySize[size] = entry;
    }
}

[[gnu::always_inline]] inline void* allocFromSmallLists(MEM_POOL* pool, size_t size, uint32_t flags) {
    MEM_SMALL_LIST* d = smallListFor(pool, size);
    if (d == nullptr) {
        return nullptr;
    }
    // Items lie at multiples of their size after a start aligned as the pool's blocks are: an
    // explicit alignment beyond that goes to the free list, which honours it.
    const uint32_t code = flags & MEM_ALIGN_MASK;
    if (code != 0 && alignmentOf(code) > std::min<size_t>(alignmentOf(pool->flags & MEM_ALIGN_MASK),
                                                          d->list->itemSize & (0u - d->list->itemSize))) {
        return nullptr;
    }
    void* item = BLOCLIST_alloc(d->list);
    if (item != nullptr && (flags & MEM_ZERO) != 0) {
        std::memset(item, 0, d->largest);
    }
    return item;  // a full list falls through to the free list
}

void* allocBlockLocked(MEM_POOL* pool, size_t size, uint32_t flags);

[[gnu::always_inline]] inline void* allocLocked(MEM_POOL* pool, size_t size, uint32_t flags) {
    void* p = allocFromSmallLists(pool, size, flags);
    if (p == nullptr) {
        p = allocBlockLocked(pool, size, flags);
    }
    if (p != nullptr) {
        countAllocation();
    }
    return p;
}

[[gnu::noinline]] void* allocBlockLocked(MEM_POOL* pool, size_t size, uint32_t flags) {
    uint32_t code = flags & MEM_ALIGN_MASK;
    if (code == 0) {
        code = pool->flags & MEM_ALIGN_MASK;
    }
    const size_t alignment = alignmentOf(code);
    const size_t placement = std::max(alignment, kGrain);
    if (size > pool->size) {
        return nullptr;
    }
    // Header, data and the worst alignment slack: any free block this large holds
    // the request, so a freed block serves a like request again.
    const size_t needed = std::max(roundUp(kHeader + size + alignment, kGrain), kSmallestBlock);
    const bool highestFirst = (flags & MEM_HIGHEST_FIRST) != 0;
    TreePath path;
    const uint32_t found = findFreeBlock(pool, needed, highestFirst, path);
    if (found == 0) {
        return nullptr;
    }
    MEM_BLOCK_HEADER* block = blockOf(pool, found);

    // A remainder too small to carry a block of its own stays with the block.
    const size_t limit = placement + kHeader;
    const size_t rest = block->size - needed;
    MEM_BLOCK_HEADER* used = block;
    bool whole = rest <= limit;
    // The used part leaves the free lists before its data is written: the words before padded
    // data overwrite a free block's tree node.
    if (!whole && !highestFirst) {
        // The remainder's header goes where the data of a like-aligned block would be aligned.
        uintptr_t at = roundUp(addressOf(block) + needed + kHeader, placement) - kHeader;
        if (endOf(block) - at <= limit) {
            whole = true;
        } else {
            sizeTreeLeave(pool, block);
            MEM_BLOCK_HEADER* rest = cutBlock(block, at);
            replaceFree(pool, block, found, rest, &path, path.depth);  // the remainder takes the block's place
            sizeTreeEnter(pool, rest);
        }
    } else if (!whole) {
        uintptr_t at = addressOf(block) + roundDown(rest, kGrain);
        if (at < addressOf(block)) {
            DEBUG_ABORT("MEM_allocMemory: Unable to allocate a mem block of correct alignment in this free block\n");
        }
        sizeTreeLeave(pool, block);
        used = cutBlock(block, at);
        treeResized(pool, block, found, &path, path.depth);
        sizeTreeEnter(pool, block);
    }
    if (whole) {
        --pool->freeBlocks;
        unlinkFree(pool, used, found);
    }

    const uintptr_t data = roundUp(addressOf(used) + kHeader, alignment);
    used->dataOffset = static_cast<uint32_t>(data - addressOf(used));
    used->back = used;
    used->tag = MEM_TAG_OWNR;
    wordsBefore(reinterpret_cast<void*>(data))[-2] = addressOf(used);
    wordsBefore(reinterpret_cast<void*>(data))[-1] = MEM_TAG_OWNR;

    used->allocFlags = flags;
    used->requested = size;
    used->state = kStateUsed;

    void* p = reinterpret_cast<void*>(data);
    if ((flags & MEM_ZERO) != 0) {
        std::memset(p, 0, size);
    } else if ((pool->flags & MEMPOOL_FILL) != 0 && size != 0) {
        std::memset(p, 0x2A, size);
    }

    ++pool->allocations;
    pool->requested += size;
    pool->blockBytes += used->size;
    pool->freeBytes -= used->size;
    pool->peakRequested = std::max(pool->peakRequested, pool->requested);
    pool->peakBlockBytes = std::max(pool->peakBlockBytes, pool->blockBytes);
    return p;
}

// ---------------------------------------------------------------------------
// Free
// ---------------------------------------------------------------------------

// `lower`, of `lowerSize` bytes, takes in `higher`, the block that follows it in the address chain;
// the absorbed header is cleared so that no late free takes it for a block.
void absorbNext(MEM_BLOCK_HEADER* lower, size_t lowerSize, MEM_BLOCK_HEADER* higher) {
    lower->size = lowerSize + higher->size;
    lower->next = higher->next;
    if (higher->next != nullptr) {
        higher->next->prev = lower;
    }
    higher->state = 0;
    higher->tag = 0;
}

// Frees a block and merges it with the free blocks next to it in the address chain: into the
// one below, or taking the place of the one above, or else inserted by address.
void releaseBlock(MEM_POOL* pool, MEM_BLOCK_HEADER* block, void* data) {
    const size_t requested = block->requested;
    wordsBefore(data)[-1] = 0;
    block->allocFlags = 0;
    block->requested = 0;
    block->state = kStateFree;

    ++pool->freeBlocks;
    pool->freeBytes += block->size;
    --pool->allocations;
    pool->blockBytes -= block->size;
    pool->requested -= requested;

    FreeNeighbours around;
    freeNodesAround(pool, block, around);
    const uint32_t below = around.below;
    const uint32_t above = around.above;
    const uint32_t at = grainsOf(addressOf(block) - addressOf(pool));
    const bool lowerFree = below != 0 && node(pool, below).at + node(pool, below).grains == at;
    const bool upperFree = above != 0 && node(pool, above).at == at + grainsOf(block->size);
    MEM_BLOCK_HEADER* lower = lowerFree ? block->prev : nullptr;
    MEM_BLOCK_HEADER* upper = upperFree ? block->next : nullptr;
    MEM_BLOCK_HEADER* survivor = block;
    if (lowerFree) {
        // The lower block's header is written, not read: its size is its node's.
        sizeTreeLeave(pool, lower);
        absorbNext(lower, size_t{node(pool, below).grains} * kGrain, block);
        --pool->freeBlocks;
        if (upperFree) {
            unlinkFree(pool, upper, above);
            absorbNext(lower, lower->size, upper);
            --pool->freeBlocks;
            treeResized(pool, lower, below);  // the path changed as the upper block left
        } else {
            treeResized(pool, lower, below, &around.path, around.belowDepth);
        }
        sizeTreeEnter(pool, lower);
        survivor = lower;
    } else if (upperFree) {
        sizeTreeLeave(pool, upper);
        // The upper block keeps its list links and node, which the place is read from.
        absorbNext(block, block->size, upper);
        replaceFree(pool, upper, above, block, &around.path, around.aboveDepth);
        sizeTreeEnter(pool, block);
        --pool->freeBlocks;
    } else {
        linkFreeBetween(pool, blockOf(pool, below), blockOf(pool, above), block);
    }
    markFree(survivor);
}

[[gnu::noinline]] void freeBlockLocked(MEM_POOL* pool, void* p);

[[gnu::always_inline]] inline void freeLocked(MEM_POOL* pool, void* p, bool skipSmallLists) {
    // One search over the blocks of every list: the lists' blocks do not overlap, so which list
    // holds p is the same question as which block does.
    if (!skipSmallLists) {
        if (pool->smallMap != nullptr) {
            if (BLOCKLIST* block = smallBlockAt(pool, p)) {
                BLOCKLIST_releaseInBlock(block, p);
                return;
            }
        } else if (askListPools(pool, [p](MEM_POOL* lists) {
                       return BLOCKLIST_releaseInGroup(&lists->smallListGroup, p) != 0;
                   })) {
            return;
        }
    }
    freeBlockLocked(pool, p);
}

// Frees p as a block of the pool's own (no list item).
void freeBlockLocked(MEM_POOL* pool, void* p) {
    MEM_BLOCK_HEADER* block = liveHeader(pool, p);
    if (block == nullptr) {
        DEBUG_printf("MEM_freeMemory: %p is not a live block of pool \"%.32s\" (freed twice?); ignored", p, pool->name);
        return;
    }
    if ((block->allocFlags & kCarriesPool) != 0) {
        DEBUG_printf("MEM_freeMemory: %p carries a pool that still exists; ignored", p);
        return;
    }
    releaseBlock(pool, block, p);
}

// ---------------------------------------------------------------------------
// Pools
// ---------------------------------------------------------------------------

void initFirstBlock(MEM_POOL* pool) {
    const uintptr_t end = addressOf(pool) + pool->size;
    const size_t placement = std::max(alignmentOf(pool->flags & MEM_ALIGN_MASK), kGrain);
    MEM_BLOCK_HEADER* first = headerAt(roundUp(addressOf(pool) + sizeof(MEM_POOL) + kHeader, placement) - kHeader);
    std::memset(first, 0, kHeader);
    first->size = end - addressOf(first);
    markFree(first);
    pool->firstBlock = first;
    pool->freeHead = first;
    pool->freeTail = first;
    pool->freeNodeCount = 0;
    pool->freeNodeSpare = 0;
    const uint32_t ref = newNode(pool, first);
    pool->freeTree = ref;
    pool->sizeTree = isBestFit(pool) ? ref : 0;
    pool->freeBytes = first->size;
    pool->freeBlocks = 0;
    pool->allocations = 0;
    pool->requested = 0;
    pool->blockBytes = 0;
    pool->nestedRequested = 0;
    pool->nestedBlockBytes = 0;
}

MEM_POOL* createPoolLocked(const char* name, void* base, size_t size, uint32_t flags, bool zeroArea) {
    if (base == nullptr) {
        return nullptr;
    }
    if (name == nullptr ? g_registry.pools != nullptr : findPoolLocked(name) != nullptr) {
        return nullptr;
    }
    const uintptr_t start = roundUp(addressOf(base), kGrain);
    const uintptr_t end = roundDown(addressOf(base) + size, kGrain);
    uint32_t code = flags & MEM_ALIGN_MASK;
    if (code == 0) {
        code = 3;
    }
    const size_t smallest = sizeof(MEM_POOL) + 2 * kHeader + alignmentOf(code) + 64;
    if (end <= start || end - start < smallest || end - start > kLargestPool) {
        return nullptr;
    }

    MEM_BLOCK_HEADER* carrier = nullptr;
    MEM_POOL* outer = findPoolByAddressLocked(base);
    if (outer != nullptr) {
        carrier = liveHeader(outer, base);
        if (carrier == nullptr || (carrier->allocFlags & kCarriesPool) != 0 || size > carrier->requested) {
            return nullptr;
        }
    }
    if (zeroArea) {
        std::memset(base, 0, size);
    }
    MEM_POOL* pool = reinterpret_cast<MEM_POOL*>(start);
    std::memset(pool, 0, sizeof(MEM_POOL));
    pool->tag = MEM_TAG_POOL;
    pool->endTag = MEM_TAG_PEND;
    pool->flags = (flags & ~(MEM_ALIGN_MASK | MEMPOOL_NESTED)) | code | (carrier != nullptr ? MEMPOOL_NESTED : 0);
    pool->size = end - start;
    pool->base = pool;
    packName(pool->name, name);
    if (!reserveNodes(pool, pool->size)) {
        return nullptr;
    }
    initFirstBlock(pool);

    if (carrier != nullptr) {
        carrier->allocFlags |= kCarriesPool;
        outer->nestedRequested += carrier->requested;
        outer->nestedBlockBytes += carrier->size;
    }
    pool->next = g_registry.pools;
    g_registry.pools = pool;
    if (name == nullptr) {
        g_registry.mainHeap = pool;
    }
    return pool;
}

void destroyPoolLocked(MEM_POOL* pool);
MEM_THREAD_POOLS* threadPools();

// Empties a pool: pools nested in it are destroyed, every block is forgotten (its
// tags cleared so that a late free of it is recognised) and the area becomes one
// free block again. Small-block lists are rebuilt when keepLists is set.
void emptyPoolLocked(MEM_POOL* pool, bool keepLists) {
    for (bool again = true; again;) {
        again = false;
        for (MEM_POOL* other = g_registry.pools; other != nullptr; other = other->next) {
            if (other != pool && addressOf(pool) < addressOf(other) &&
                addressOf(other) < addressOf(pool) + pool->size) {
                destroyPoolLocked(other);
                again = true;
                break;
            }
        }
    }
    // Blocks the lists took from the main heap while the pool was full lie outside its area, so
    // forgetting the pool's blocks would lose them: they go back to the main heap.
    for (uint32_t i = 0; i < pool->smallListCount; ++i) {
        for (BLOCKLIST* block = pool->smallLists[i].list; block != nullptr;) {
            BLOCKLIST* next = block->next;
            if (block->group != nullptr) {
                noteListBlockLocked(block, false);
            }
            MEM_POOL* holder = findPoolByAddressLocked(block);
            if ((block->flags & BLOCKLIST_FLAG_OWNED) != 0 && holder != nullptr && holder != pool) {
                freeLocked(holder, block, true);
            }
            block = next;
        }
    }
    for (MEM_BLOCK_HEADER* block = pool->firstBlock; block != nullptr; block = block->next) {
        if (block->state == kStateUsed) {
            wordsBefore(reinterpret_cast<char*>(block) + block->dataOffset)[-1] = 0;
        }
        block->state = 0;
        block->tag = 0;
    }
    const size_t peakRequested = pool->peakRequested;
    const size_t peakBlockBytes = pool->peakBlockBytes;
    initFirstBlock(pool);
    pool->peakRequested = peakRequested;
    pool->peakBlockBytes = peakBlockBytes;
    for (uint32_t i = 0; i < pool->smallListCount; ++i) {
        pool->smallLists[i].list = nullptr;
    }
    noteSmallListSizes(pool);
    pool->smallListGroup = BLOCKLIST_GROUP{};  // its table lay in the pool
    if (keepLists && pool->smallListCount != 0) {
        MEM_SMALL_LIST* lists = pool->smallLists;
        uint32_t count = pool->smallListCount;
        char name[MEM_POOL_NAME_SIZE + 1] = {};
        std::memcpy(name, pool->name, MEM_POOL_NAME_SIZE);
        MEM_createPoolLists(count, lists, name);
    } else {
        pool->smallLists = nullptr;
        pool->smallListCount = 0;
        noteSmallListSizes(pool);
        noteFallbackLists();
    }
}

void destroyPoolLocked(MEM_POOL* pool) {
    if ((pool->flags & MEMPOOL_NESTED) != 0) {
        MEM_POOL* outer = findPoolByAddressLocked(pool);
        MEM_BLOCK_HEADER* carrier = outer != nullptr ? liveHeader(outer, pool) : nullptr;
        if (carrier != nullptr) {
            outer->nestedRequested -= carrier->requested;
            outer->nestedBlockBytes -= carrier->size;
            carrier->allocFlags &= ~kCarriesPool;
        }
    }
    emptyPoolLocked(pool, false);
    releaseNodes(pool);
    releaseSmallMap(pool);
    // Neither the shared record nor the destroying thread's own may keep allocating from memory
    // that is no pool any more. Other registered threads' records are out of reach here: a
    // thread must not destroy a pool another thread still has pushed.
    for (MEM_THREAD_POOLS* record : {&g_mainThreadPools, threadPools()}) {
        if (record->current == pool) {
            record->current = g_registry.mainHeap;
        }
        for (MEM_POOL*& entry : record->stack) {
            if (entry == pool) {
                entry = g_registry.mainHeap;
            }
        }
    }
    MEM_POOL** link = &g_registry.pools;
    while (*link != nullptr && *link != pool) {
        link = &(*link)->next;
    }
    if (*link == pool) {
        *link = pool->next;
    }
    pool->tag = 0;
    noteFallbackLists();
}

MEM_THREAD_POOLS* threadPools() {
    MEM_THREAD_POOLS_LOCATOR locator = g_locator.load(std::memory_order_acquire);
    if (locator != nullptr) {
        if (MEM_THREAD_POOLS* record = locator()) {
            return record;
        }
    }
    return &g_mainThreadPools;
}

}  // namespace

// ---------------------------------------------------------------------------
// Registry
// ---------------------------------------------------------------------------

int MEM_init() {
    MEM_linkNewOperators();
    if (g_state.load(std::memory_order_acquire) == 2) {
        return 1;
    }
    if (t_initialising) {
        return 0;  // an allocation made by the set-up itself: the caller falls back
    }
    int expected = 0;
    if (!g_state.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
        while (g_state.load(std::memory_order_acquire) != 2) {
            sched_yield();
        }
        return 1;
    }
    t_initialising = true;
    MEM_ALLOCATOR_HOOK hook = g_registry.hook != nullptr ? g_registry.hook : commitPages;
    const MEM_HEAP_SETTINGS settings = g_settings;
    void* extra = settings.extraSize != 0 ? hook(settings.extraSize) : nullptr;
    void* area = hook(settings.mainHeapSize);
    if (area == nullptr) {
        DEBUG_ABORT("MEM_init: the system gave no memory for the main heap (%zu bytes)\n", settings.mainHeapSize);
    }
    uint32_t flags = settings.mainHeapFlags;
    if ((flags & MEM_ALIGN_MASK) <= 1) {
        flags = (flags & ~MEM_ALIGN_MASK) | 3;
    }
    g_registry.hook = hook;
    g_registry.extraArea = extra;
    g_registry.flags |= kRegistryStarted | flags;
    {
        Guard guard;
        // The hook hands out zeroed pages, so the area is not cleared again.
        if (createPoolLocked(nullptr, area, settings.mainHeapSize, flags, false) == nullptr) {
            DEBUG_ABORT("MEM_init: no main heap could be laid over %zu bytes\n", settings.mainHeapSize);
        }
        MEM_initThreadPoolRecord(&g_mainThreadPools);
        g_registry.flags |= kRegistryReady;
    }
    t_initialising = false;
    g_state.store(2, std::memory_order_release);
    if (settings.smallLists != nullptr && settings.smallListCount != 0) {
        MEM_createPoolLists(settings.smallListCount, settings.smallLists, nullptr);
    }
    return 1;
}

int MEM_isInitialised() {
    return g_state.load(std::memory_order_acquire) == 2 ? 1 : 0;
}

void MEM_close() {
    int expected = 2;
    if (!g_state.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
        return;
    }
    {
        Guard guard;
        for (MEM_POOL* pool = g_registry.pools; pool != nullptr; pool = pool->next) {
            releaseNodes(pool);
            releaseSmallMap(pool);
        }
        g_registry.pools = nullptr;
        g_registry.mainHeap = nullptr;
        g_registry.flags = 0;
        g_registry.extraArea = nullptr;
        g_registry.fallbackLists = false;
        std::memset(&g_mainThreadPools, 0, sizeof(g_mainThreadPools));
    }
    g_registryGeneration.fetch_add(1, std::memory_order_acq_rel);
    g_state.store(0, std::memory_order_release);
}

uint32_t MEM_registryGeneration() {
    return g_registryGeneration.load(std::memory_order_acquire);
}

int MEM_setHeapSettings(const MEM_HEAP_SETTINGS* settings) {
    if (settings == nullptr || g_state.load(std::memory_order_acquire) != 0) {
        return 0;
    }
    g_settings = *settings;
    return 1;
}

MEM_HEAP_SETTINGS MEM_getHeapSettings() {
    return g_settings;
}

void* MEM_getExtraArea() {
    return g_registry.extraArea;
}

void MEM_setAllocatorHook(MEM_ALLOCATOR_HOOK hook) {
    g_registry.hook = hook;
}

int MEM_setOption(int value) {
    const int wasClear = (g_registry.flags & kRegistryOption) == 0 ? 1 : 0;
    if (value != 0) {
        g_registry.flags &= ~kRegistryOption;
    } else {
        g_registry.flags |= kRegistryOption;
    }
    return wasClear;
}

uint32_t MEM_getRegistryFlags() {
    return g_registry.flags;
}

// ---------------------------------------------------------------------------
// Pools
// ---------------------------------------------------------------------------

MEM_POOL* MEM_createPool(const char* name, void* base, size_t size, uint32_t flags) {
    if (!ready()) {
        return nullptr;
    }
    Guard guard;
    return createPoolLocked(name, base, size, flags, true);
}

int MEM_destroyPool(const char* name) {
    if (!MEM_isInitialised()) {
        return 1;
    }
    Guard guard;
    MEM_POOL* pool = findPoolLocked(name);
    if (pool == nullptr || pool == g_registry.mainHeap) {
        return 0;
    }
    if ((pool->flags & MEMPOOL_NESTED) != 0) {
        MEM_POOL* outer = findPoolByAddressLocked(pool);
        if (outer == nullptr || liveHeader(outer, pool) == nullptr) {
            return 0;
        }
    }
    destroyPoolLocked(pool);
    return 1;
}

int MEM_resetPool(const char* name) {
    if (!ready()) {
        return 0;
    }
    Guard guard;
    MEM_POOL* pool = findPoolLocked(name);
    if (pool == nullptr || pool == g_registry.mainHeap) {
        return 0;
    }
    emptyPoolLocked(pool, true);
    return 1;
}

int MEM_createPoolLists(uint32_t count, MEM_SMALL_LIST* descriptors, const char* name) {
    if (!ready()) {
        return 0;
    }
    Guard guard;
    MEM_POOL* pool = findPoolLocked(name);
    if (pool == nullptr) {
        return 0;
    }
    pool->smallLists = descriptors;
    pool->smallListCount = 0;  // no list serves until every one exists
    noteSmallListSizes(pool);
    int result = 1;
    for (uint32_t i = 0; i < count; ++i) {
        MEM_SMALL_LIST* d = &descriptors[i];
        d->list =
            BLOCKLIST_createInPool(pool, d->firstCount, d->largest, 0, d->growth, BLOCKLIST_RECORDED_OPTION, d->name);
        d->spare[0] = 0;
        d->spare[1] = 0;
        if (d->list == nullptr) {
            result = 0;
        } else {
            BLOCKLIST_joinGroup(d->list, &pool->smallListGroup);
        }
    }
    pool->smallListCount = count;
    noteSmallListSizes(pool);
    noteFallbackLists();
    return result;
}

void MEM_fillDefaultSmallLists(MEM_SMALL_LIST* out) {
    // Most of the game's small records are 16 to 128 bytes; larger sizes are few enough for
    // the free list. Growth in 512-item blocks keeps the chains short with thousands live.
    static constexpr MEM_SMALL_LIST kDefaults[MEM_DEFAULT_SMALL_LISTS] = {
        {"SMALL16", 1, 16, 128, 512, nullptr, {0, 0}},
        {"SMALL32", 17, 32, 128, 512, nullptr, {0, 0}},
        {"SMALL64", 33, 64, 128, 512, nullptr, {0, 0}},
        {"SMALL128", 65, 128, 128, 512, nullptr, {0, 0}},
    };
    std::copy(kDefaults, kDefaults + MEM_DEFAULT_SMALL_LISTS, out);
}

MEM_POOL* MEM_findPool(const char* name) {
    if (!ready()) {
        return nullptr;
    }
    Guard guard;
    return findPoolLocked(name);
}

MEM_POOL* MEM_getMainHeap() {
    return ready() ? g_registry.mainHeap : nullptr;
}

MEM_POOL* MEM_findPoolByAddress(const void* p) {
    return findPoolByAddressLocked(p);
}

const char* MEM_getPoolNameByAddress(const void* p) {
    if (!MEM_isInitialised()) {
        return nullptr;
    }
    Guard guard;
    MEM_POOL* pool = findPoolByAddressLocked(p);
    return pool != nullptr ? pool->name : nullptr;
}

// ---------------------------------------------------------------------------
// Blocks
// ---------------------------------------------------------------------------

void* MEM_allocMemory(MEM_POOL* pool, size_t size, uint32_t flags, uintptr_t /*owner*/) {
    if (pool == nullptr || !ready()) {
        return nullptr;
    }
    MEM_POOL* fallback = nullptr;
    {
        Guard guard;
        if (void* p = allocLocked(pool, size, flags)) {
            return p;
        }
        if ((pool->flags & MEMPOOL_FALLBACK) != 0 && pool != g_registry.mainHeap) {
            fallback = g_registry.mainHeap;
        }
    }
    if (fallback == nullptr) {
        return nullptr;
    }
    Guard guard;
    return allocLocked(fallback, size, flags);
}

void* MEM_allocBlock(MEM_POOL* pool, size_t size, uint32_t flags) {
    if (pool == nullptr || !ready()) {
        return nullptr;
    }
    Guard guard;
    void* p = allocBlockLocked(pool, size, flags);
    if (p != nullptr) {
        countAllocation();
    }
    return p;
}

void* MEM_alloc(size_t size, uint32_t flags) {
    if (!ready()) {
        return nullptr;
    }
    MEM_THREAD_POOLS* record = threadPools();
    return MEM_allocMemory(record->current != nullptr ? record->current : g_registry.mainHeap, size, flags,
                           static_cast<uintptr_t>(record->owner));
}

void* MEM_allocThreadPool(size_t size) {
    return MEM_alloc(size, 0);
}

void* MEM_allocThreadPoolFlagged(size_t size) {
    return MEM_alloc(size, MEM_ZERO);
}

void* MEM_allocNamed(const char* name, size_t size, uint32_t flags) {
    MEM_POOL* pool = MEM_findPool(name);
    return pool != nullptr ? MEM_allocMemory(pool, size, flags) : nullptr;
}

void MEM_freeMemory(void* p) {
    MEM_freeBlock(p, 0);
}

int MEM_freeBlock(void* p, int skipSmallLists) {
    if (p == nullptr || !MEM_isInitialised()) {
        return 0;
    }
    Guard guard;
    MEM_POOL* pool = findPoolByAddressLocked(p);
    if (pool == nullptr) {
        return 0;
    }
    freeLocked(pool, p, skipSmallLists != 0);
    return 1;
}

MEM_BLOCK_HEADER* MEM_findBlockHeader(const void* p, int skipSmallLists) {
    if (p == nullptr || !MEM_isInitialised()) {
        return nullptr;
    }
    Guard guard;
    MEM_POOL* pool = findPoolByAddressLocked(p);
    if (pool == nullptr || (skipSmallLists == 0 && smallListHolding(pool, p) != nullptr)) {
        return nullptr;
    }
    if (addressOf(p) % kGrain == 0 && addressOf(p) >= addressOf(pool->firstBlock) + kHeader &&
        wordsBefore(p)[-1] == MEM_TAG_OWNR) {
        MEM_BLOCK_HEADER* header = headerAt(wordsBefore(p)[-2]);
        if (headerInPool(pool, header)) {
            return header;
        }
    }
    for (MEM_BLOCK_HEADER* block = pool->firstBlock; block != nullptr; block = block->next) {
        if (addressOf(block) < addressOf(p) && addressOf(p) < endOf(block)) {
            return block;
        }
    }
    return nullptr;
}

void MEM_noteListBlock(const BLOCKLIST* block, int present) {
    if (block == nullptr || !MEM_isInitialised()) {
        return;
    }
    Guard guard;
    noteListBlockLocked(block, present != 0);
}

void* MEM_getBlockData(const MEM_BLOCK_HEADER* header) {
    return header != nullptr ? reinterpret_cast<char*>(const_cast<MEM_BLOCK_HEADER*>(header)) + header->dataOffset
                             : nullptr;
}

size_t MEM_getBlockSize(const void* p) {
    if (p == nullptr || !MEM_isInitialised()) {
        return 0;
    }
    Guard guard;
    MEM_POOL* pool = findPoolByAddressLocked(p);
    if (pool == nullptr) {
        return 0;
    }
    if (MEM_SMALL_LIST* d = smallListHolding(pool, p)) {
        return d->largest;
    }
    MEM_BLOCK_HEADER* header = liveHeader(pool, p);
    return header != nullptr ? header->requested : 0;
}

void* MEM_clearBlock(void* p) {
    size_t size = MEM_getBlockSize(p);
    if (size == 0) {
        return p != nullptr && MEM_findBlockHeader(p, 0) != nullptr ? p : nullptr;
    }
    std::memset(p, 0, size);
    return p;
}

// ---------------------------------------------------------------------------
// Thread pools
// ---------------------------------------------------------------------------

void MEM_setThreadPoolsLocator(MEM_THREAD_POOLS_LOCATOR locator) {
    g_locator.store(locator, std::memory_order_release);
}

MEM_THREAD_POOLS* MEM_getThreadPools() {
    ready();
    return threadPools();
}

MEM_POOL* MEM_getThreadDefaultPool() {
    if (!ready()) {
        return nullptr;
    }
    MEM_THREAD_POOLS* record = threadPools();
    return record->current != nullptr ? record->current : g_registry.mainHeap;
}

const char* MEM_getThreadPoolName() {
    MEM_POOL* pool = MEM_getThreadDefaultPool();
    return pool != nullptr ? pool->name : nullptr;
}

int MEM_setThreadPool(const char* name) {
    if (!ready()) {
        return 0;
    }
    MEM_POOL* pool;
    {
        Guard guard;
        pool = findPoolLocked(name);
    }
    if (pool == nullptr) {
        return 0;
    }
    threadPools()->current = pool;
    return 1;
}

int MEM_pushThreadPool(const char* name) {
    if (!ready()) {
        return 0;
    }
    MEM_THREAD_POOLS* record = threadPools();
    if (record->depth >= MEM_THREAD_POOL_DEPTH) {
        return 0;
    }
    Guard guard;
    record->stack[record->depth++] = record->current;
    record->current = g_registry.pools;
    return MEM_setThreadPool(name);
}

int MEM_popThreadPool() {
    MEM_THREAD_POOLS* record = threadPools();
    if (record->depth <= 0) {
        return 0;
    }
    record->current = record->stack[--record->depth];
    return 1;
}

void MEM_initThreadPoolRecord(MEM_THREAD_POOLS* record) {
    if (record == nullptr) {
        return;
    }
    std::memset(record, 0, sizeof(*record));
    record->current = g_registry.mainHeap;
    record->owner = -1;
}

// ---------------------------------------------------------------------------
// Queries and statistics
// ---------------------------------------------------------------------------

size_t MEM_getLargestFreeBlock(MEM_POOL* pool) {
    if (pool == nullptr || !MEM_isInitialised()) {
        return 0;
    }
    Guard guard;
    return largestFreeBlock(pool);
}

MEM_BLOCK_HEADER* MEM_getBlockAt(MEM_POOL* pool, uint32_t n) {
    if (pool == nullptr || !MEM_isInitialised()) {
        return nullptr;
    }
    Guard guard;
    MEM_BLOCK_HEADER* block = pool->firstBlock;
    for (uint32_t i = 0; block != nullptr && i < n; ++i) {
        block = block->next;
    }
    return block;
}

namespace {

// Counts the blocks of one of a pool's two chains, under the lock.
template <typename Next>
uint32_t countChain(MEM_POOL* pool, MEM_BLOCK_HEADER* (*first)(const MEM_POOL*), Next next) {
    if (pool == nullptr || !MEM_isInitialised()) {
        return 0;
    }
    Guard guard;
    uint32_t count = 0;
    for (MEM_BLOCK_HEADER* block = first(pool); block != nullptr; block = next(block)) {
        ++count;
    }
    return count;
}

}  // namespace

uint32_t MEM_countBlocks(MEM_POOL* pool) {
    return countChain(
        pool, [](const MEM_POOL* p) { return p->firstBlock; }, [](const MEM_BLOCK_HEADER* b) { return b->next; });
}

uint32_t MEM_countFreeListBlocks(MEM_POOL* pool) {
    return countChain(
        pool, [](const MEM_POOL* p) { return p->freeHead; }, [](const MEM_BLOCK_HEADER* b) { return b->nextFree; });
}

void* MEM_getPoolBase(const MEM_POOL* pool) {
    return pool != nullptr ? pool->base : nullptr;
}

size_t MEM_getPoolSize(const MEM_POOL* pool) {
    return pool != nullptr ? pool->size : 0;
}

int MEM_getPoolStats(const char* name, MEM_POOL_STATS* out) {
    if (out == nullptr || !ready()) {
        return 0;
    }
    Guard guard;
    MEM_POOL* pool = findPoolLocked(name);
    if (pool == nullptr) {
        return 0;
    }
    *out = MEM_POOL_STATS{pool->size,          pool->freeBytes,       pool->requested,
                          pool->blockBytes,    pool->nestedRequested, pool->nestedBlockBytes,
                          pool->allocations,   pool->freeBlocks,      pool->peakRequested,
                          pool->peakBlockBytes};
    return 1;
}

void MEM_sumPoolStats(MEM_POOL_SUMMARY* out) {
    if (out == nullptr) {
        return;
    }
    *out = MEM_POOL_SUMMARY{};
    if (!ready()) {
        return;
    }
    Guard guard;
    for (MEM_POOL* pool = g_registry.pools; pool != nullptr; pool = pool->next) {
        out->freeBytes += pool->freeBytes;
        out->allocations += pool->allocations;
        out->freeBlocks += pool->freeBlocks;
        ++out->pools;
        if ((pool->flags & MEMPOOL_NESTED) != 0) {
            // Its area is already a used block of its outer pool.
            out->requested += pool->requested - pool->size;
            out->blockBytes += pool->blockBytes - pool->size;
        } else {
            out->size += pool->size;
            out->requested += pool->requested;
            out->blockBytes += pool->blockBytes;
        }
    }
}

// ---------------------------------------------------------------------------
// Page protection
// ---------------------------------------------------------------------------

int MEM_protectPages(void* address, size_t length, int mode) {
    if (address == nullptr || (mode != MEM_PROTECT_READONLY && mode != MEM_PROTECT_READWRITE)) {
        return 0;
    }
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    const uintptr_t page = info.dwPageSize;
    MEMORY_BASIC_INFORMATION region;
    if (VirtualQuery(address, &region, sizeof(region)) == 0) {
        return 0;
    }
    // The page holding the address keeps its protection (a block header may share it).
    const uintptr_t start = roundDown(addressOf(address), page) + page;
    const uintptr_t end = roundDown(addressOf(address) + length, page);
    if (end <= start) {
        return 0;
    }
    DWORD previous = 0;
    const DWORD protection = mode == MEM_PROTECT_READONLY ? PAGE_READONLY : PAGE_READWRITE;
    return VirtualProtect(reinterpret_cast<void*>(start), end - start, protection, &previous) ? 1 : 0;
}
