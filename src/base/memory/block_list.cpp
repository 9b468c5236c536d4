#include "base/memory/block_list.h"

#include "base/memory/address_hash.h"
#include "base/memory/lock_record.h"
#include "base/memory/memory_pool.h"
#include "base/memory/select.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>

namespace {

constexpr const char* kDefaultName = "BLOCKLIST_MEM";
constexpr uint32_t kOptionBits = BLOCKLIST_RECORDED_OPTION | BLOCKLIST_KEEP_GROWN;
constexpr int kAlignShift = 6;

constexpr uint32_t kIndexedChain = BLOCKLIST_NEARBY_SPANS;

// Items then start as aligned as their block, up to 16 bytes.
static_assert(sizeof(BLOCKLIST) % 16 == 0, "the header keeps the items' alignment");

struct Layout {
    uint32_t usedOffset;
    uint32_t itemOffset;
    size_t total;
};

constexpr size_t roundUp(size_t value, size_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

// Alignment of the items for a creation alignment code; 0 when none is asked.
size_t alignmentOf(uint32_t code) {
    return code >= 1 ? size_t{1} << (code + 1) : 0;
}

// Separate marks are one bit per item, so that the lowest free slot is found a word at a time.
size_t markWords(uint32_t count) {
    return (size_t{count} + 63) / 64;
}

Layout layoutFor(uint32_t count, uint32_t itemSize, bool separateMarks, size_t alignment) {
    size_t offset = sizeof(BLOCKLIST);
    Layout layout{0, 0, 0};
    if (separateMarks) {
        layout.usedOffset = static_cast<uint32_t>(offset);
        offset += roundUp(markWords(count) * sizeof(uint64_t), 16);
    }
    if (alignment > 1) {
        offset = roundUp(offset, alignment);
    }
    layout.itemOffset = static_cast<uint32_t>(offset);
    layout.total = offset + size_t{count} * itemSize;
    return layout;
}

unsigned char* bytesOf(BLOCKLIST* block) {
    return reinterpret_cast<unsigned char*>(block);
}

[[gnu::always_inline]] inline void* itemAt(BLOCKLIST* block, uint32_t index) {
    return bytesOf(block) + block->itemOffset + size_t{index} * block->itemSize;
}

// The words of separate marks; only the list reads and writes them, under its lock when shared.
[[gnu::always_inline]] inline uint64_t* markBits(BLOCKLIST* block) {
    return reinterpret_cast<uint64_t*>(bytesOf(block) + block->usedOffset);
}

// The mark of a shared list is an atomic word: its item's owner may change the
// other bits of that word (a thread record's flags) while another thread walks
// the list under the lock. Relaxed order is enough, the lock orders the list's
// own accesses. Unshared lists have one user at a time and any item size.
bool marksAreAtomic(const BLOCKLIST* block) {
    return (block->flags & BLOCKLIST_FLAG_SHARED) != 0;
}

[[gnu::always_inline]] inline uint32_t readMark(BLOCKLIST* block, uint32_t index) {
    if (block->usedOffset != 0) {
        return static_cast<uint32_t>(markBits(block)[index / 64] >> (index % 64)) & 1u;
    }
    void* at = itemAt(block, index);
    if (marksAreAtomic(block)) {
        return std::atomic_ref<uint32_t>(*static_cast<uint32_t*>(at)).load(std::memory_order_relaxed);
    }
    uint32_t word;
    std::memcpy(&word, at, sizeof(word));
    return word;
}

[[gnu::always_inline]] inline void writeMark(BLOCKLIST* block, uint32_t index, uint32_t word) {
    if (block->usedOffset != 0) {
        const uint64_t bit = uint64_t{1} << (index % 64);
        uint64_t& bits = markBits(block)[index / 64];
        bits = (word & block->usedMask) != 0 ? bits | bit : bits & ~bit;
        return;
    }
    void* at = itemAt(block, index);
    if (marksAreAtomic(block)) {
        std::atomic_ref<uint32_t>(*static_cast<uint32_t*>(at)).store(word, std::memory_order_relaxed);
        return;
    }
    std::memcpy(at, &word, sizeof(word));
}

[[gnu::always_inline]] inline bool isUsed(BLOCKLIST* block, uint32_t index) {
    return (readMark(block, index) & block->usedMask) != 0;
}

// Notes where the blocks of a short chain lie; a chain long enough for an index needs none.
void refreshNearby(BLOCKLIST* list) {
    uint32_t n = 0;
    for (BLOCKLIST* block = list; block != nullptr; block = block->next) {
        if (n == BLOCKLIST_NEARBY_SPANS) {
            list->nearbyCount = 0;
            return;
        }
        list->nearby[n++] = BLOCKLIST_SPAN{block, bytesOf(block) + block->totalBytes};
    }
    list->nearbyCount = n;
}

// Two treaps of blocks, each block's priority a hash of its address: a group's blocks by address,
// and a list's blocks with a free slot by chain position.
uintptr_t startOf(const BLOCKLIST* block) {
    return reinterpret_cast<uintptr_t>(block);
}

struct ByAddress {
    static BLOCKLIST*& left(BLOCKLIST* block) { return block->groupLeft; }
    static BLOCKLIST*& right(BLOCKLIST* block) { return block->groupRight; }
    static bool before(const BLOCKLIST* a, const BLOCKLIST* b) { return startOf(a) < startOf(b); }
};

// Ordinals rise along the chain, so this is chain order.
struct ByChain {
    static BLOCKLIST*& left(BLOCKLIST* block) { return block->roomyLeft; }
    static BLOCKLIST*& right(BLOCKLIST* block) { return block->roomyRight; }
    static bool before(const BLOCKLIST* a, const BLOCKLIST* b) { return a->ordinal < b->ordinal; }
};

template <typename Order>
BLOCKLIST* treeJoin(BLOCKLIST* low, BLOCKLIST* high) {
    if (low == nullptr) {
        return high;
    }
    if (high == nullptr) {
        return low;
    }
    if (MEM_hashAddress(low) > MEM_hashAddress(high)) {
        Order::right(low) = treeJoin<Order>(Order::right(low), high);
        return low;
    }
    Order::left(high) = treeJoin<Order>(low, Order::left(high));
    return high;
}

// Splits a subtree into the blocks ordered before `key` and the others.
template <typename Order>
void treeSplit(BLOCKLIST* tree, const BLOCKLIST* key, BLOCKLIST*& below, BLOCKLIST*& above) {
    if (tree == nullptr) {
        below = above = nullptr;
    } else if (Order::before(tree, key)) {
        treeSplit<Order>(Order::right(tree), key, Order::right(tree), above);
        below = tree;
    } else {
        treeSplit<Order>(Order::left(tree), key, below, Order::left(tree));
        above = tree;
    }
}

template <typename Order>
BLOCKLIST* treeInsert(BLOCKLIST* tree, BLOCKLIST* block) {
    if (tree == nullptr || MEM_hashAddress(block) > MEM_hashAddress(tree)) {
        treeSplit<Order>(tree, block, Order::left(block), Order::right(block));
        return block;
    }
    BLOCKLIST*& side = Order::before(block, tree) ? Order::left(tree) : Order::right(tree);
    side = treeInsert<Order>(side, block);
    return tree;
}

template <typename Order>
BLOCKLIST* treeRemove(BLOCKLIST* tree, BLOCKLIST* block) {
    if (tree == nullptr) {
        return nullptr;
    }
    if (tree == block) {
        return treeJoin<Order>(Order::left(block), Order::right(block));
    }
    BLOCKLIST*& side = Order::before(block, tree) ? Order::left(tree) : Order::right(tree);
    side = treeRemove<Order>(side, block);
    return tree;
}

// The roomy blocks are `open`, the first of them in chain order, a few set aside that follow it,
// and a tree of the others. A free that makes a full block roomy and the allocation that fills it
// again are the usual pair, and that block is then nearly always the first roomy one: it becomes
// `open`, the previous first is set aside, and the allocation that fills the block takes that one
// back, without a walk of the tree.

void asideToTree(BLOCKLIST* list, BLOCKLIST* block) {
    block->roomyLeft = nullptr;
    block->roomyRight = nullptr;
    list->roomy = treeInsert<ByChain>(list->roomy, block);
}

// A block gained a free slot: it joins the list's roomy blocks.
[[gnu::noinline]] void roomyEnter(BLOCKLIST* list, BLOCKLIST* block) {
    BLOCKLIST* open = list->open;
    if (open == nullptr) {
        list->open = block;
        return;
    }
    BLOCKLIST* later = block;  // the block to keep among the later ones
    if (block->ordinal < open->ordinal) {
        list->open = block;
        later = open;
    }
    // Aside, in order, when it comes before every block of the tree: the previous first does, and so
    // does a block before the last one set aside. The last one set aside makes room in the tree
    // when the place is full.
    uint32_t count = list->asideCount;
    if (later != open && (count == 0 || later->ordinal > list->aside[0]->ordinal)) {
        asideToTree(list, later);
        return;
    }
    if (count == BLOCKLIST_ASIDE) {
        asideToTree(list, list->aside[0]);
        std::copy(list->aside + 1, list->aside + count, list->aside);
        --count;
    }
    uint32_t at = count;
    while (at > 0 && list->aside[at - 1]->ordinal < later->ordinal) {
        list->aside[at] = list->aside[at - 1];
        --at;
    }
    list->aside[at] = later;
    list->asideCount = count + 1;
}

// A block filled up or leaves the chain.
[[gnu::noinline]] void roomyLeave(BLOCKLIST* list, BLOCKLIST* block) {
    const uint32_t count = list->asideCount;
    if (list->open == block && count != 0) {
        list->open = list->aside[count - 1];
        list->asideCount = count - 1;
        return;
    }
    if (list->open != block) {
        for (uint32_t i = 0; i < count; ++i) {
            if (list->aside[i] == block) {
                std::copy(list->aside + i + 1, list->aside + count, list->aside + i);
                list->asideCount = count - 1;
                return;
            }
        }
        list->roomy = treeRemove<ByChain>(list->roomy, block);
        return;
    }
    // The leftmost node of the tree, which has no left child, becomes the first.
    BLOCKLIST** link = &list->roomy;
    while (*link != nullptr && (*link)->roomyLeft != nullptr) {
        link = &(*link)->roomyLeft;
    }
    BLOCKLIST* next = *link;
    if (next != nullptr) {
        *link = next->roomyRight;
    }
    list->open = next;
}

// The roomy block that follows `block` in chain order, or null.
BLOCKLIST* roomyAfter(const BLOCKLIST* list, const BLOCKLIST* block) {
    for (uint32_t i = list->asideCount; i-- > 0;) {
        if (block->ordinal < list->aside[i]->ordinal) {
            return list->aside[i];
        }
    }
    BLOCKLIST* found = nullptr;
    for (BLOCKLIST* tree = list->roomy; tree != nullptr;) {
        if (block->ordinal < tree->ordinal) {
            found = tree;
            tree = tree->roomyLeft;
        } else {
            tree = tree->roomyRight;
        }
    }
    return found;
}

// The block of the tree whose storage holds p, or null. Which way a freed pointer goes at a node is
// as good as random, so the step picks the child by a select rather than a branch; only the found
// block ends the walk by a branch, mispredicted once.
BLOCKLIST* treeBlockHolding(BLOCKLIST* tree, const void* p) {
    const uintptr_t q = reinterpret_cast<uintptr_t>(p);
    while (tree != nullptr) {
        const uintptr_t start = startOf(tree);
        if (q - start < reinterpret_cast<uintptr_t>(tree->groupEnd) - start) {
            return tree;
        }
        tree = MEM_select(q < start, tree->groupLeft, tree->groupRight);
    }
    return nullptr;
}

// The block of the group whose storage holds p, or null. The table's length is a power of two,
// its unused entries above every address, so the search halves it by a select a step, as many
// steps as the length has bits: no mispredicted branch, a few dense lines read and no block header.
BLOCKLIST* groupBlockHolding(const BLOCKLIST_GROUP* group, const void* p) {
    const uintptr_t* starts = group->table;
    if (starts == nullptr) {
        return treeBlockHolding(group->tree, p);
    }
    const uintptr_t q = reinterpret_cast<uintptr_t>(p);
    const uintptr_t* base = starts;
    for (uint32_t step = group->capacity / 2; step != 0; step /= 2) {
        base = MEM_select(base[step] <= q, base + step, base);
    }
    const uintptr_t start = *base;
    const uintptr_t end = starts[group->capacity + static_cast<size_t>(base - starts)];
    return q - start < end - start ? reinterpret_cast<BLOCKLIST*>(start) : nullptr;
}

// The position among the first `count` entries of the group's table of the first block starting at
// or above `at`.
uint32_t tableSlotFor(const BLOCKLIST_GROUP* group, uint32_t count, uintptr_t at) {
    return static_cast<uint32_t>(std::lower_bound(group->table, group->table + count, at) - group->table);
}

// Writes the tree's block starts and ends in address order from position n on.
void copyInOrder(const BLOCKLIST* tree, uintptr_t* starts, uintptr_t* ends, uint32_t& n) {
    for (; tree != nullptr; tree = tree->groupRight) {
        copyInOrder(tree->groupLeft, starts, ends, n);
        starts[n] = startOf(tree);
        ends[n] = reinterpret_cast<uintptr_t>(tree->groupEnd);
        ++n;
    }
}

void dropTable(BLOCKLIST_GROUP* group) {
    if (group->table != nullptr) {
        MEM_freeBlock(group->table, 1);
    }
    group->table = nullptr;
    group->capacity = 0;
}

// Where the unused entries of a group's table start.
constexpr uintptr_t kPastEveryBlock = UINTPTR_MAX;

// Makes the table afresh from the tree with room for `capacity` blocks; without memory for it the
// tree serves alone.
void rebuildTable(BLOCKLIST_GROUP* group, uint32_t capacity) {
    dropTable(group);
    if (group->tablePool == nullptr) {
        return;
    }
    // Not from the pool's small-block lists: the group's lists may be them.
    auto* table =
        static_cast<uintptr_t*>(MEM_allocBlock(group->tablePool, size_t{capacity} * 2 * sizeof(uintptr_t), 0));
    if (table == nullptr) {
        return;
    }
    uint32_t n = 0;
    copyInOrder(group->tree, table, table + capacity, n);
    std::fill(table + n, table + capacity, kPastEveryBlock);
    group->table = table;
    group->capacity = capacity;
}

void groupInsert(BLOCKLIST_GROUP* group, BLOCKLIST* block) {
    MEM_noteListBlock(block, 1);
    group->tree = treeInsert<ByAddress>(group->tree, block);
    ++group->count;
    if (group->table == nullptr || group->count > group->capacity) {
        uint32_t capacity = 16;
        while (capacity < group->count) {
            capacity *= 2;
        }
        rebuildTable(group, capacity);
        return;
    }
    const uint32_t at = tableSlotFor(group, group->count - 1, startOf(block));
    const uint32_t after = group->count - 1 - at;
    uintptr_t* starts = group->table;
    uintptr_t* ends = starts + group->capacity;
    std::memmove(starts + at + 1, starts + at, after * sizeof(uintptr_t));
    std::memmove(ends + at + 1, ends + at, after * sizeof(uintptr_t));
    starts[at] = startOf(block);
    ends[at] = reinterpret_cast<uintptr_t>(block->groupEnd);
}

void groupRemove(BLOCKLIST_GROUP* group, BLOCKLIST* block) {
    MEM_noteListBlock(block, 0);
    group->tree = treeRemove<ByAddress>(group->tree, block);
    --group->count;
    if (group->count == 0) {
        dropTable(group);
        return;
    }
    if (group->table == nullptr) {
        return;
    }
    const uint32_t at = tableSlotFor(group, group->count + 1, startOf(block));
    const uint32_t after = group->count - at;
    uintptr_t* starts = group->table;
    uintptr_t* ends = starts + group->capacity;
    std::memmove(starts + at, starts + at + 1, after * sizeof(uintptr_t));
    std::memmove(ends + at, ends + at + 1, after * sizeof(uintptr_t));
    starts[group->count] = kPastEveryBlock;
}

void leaveGroup(BLOCKLIST* block) {
    if (block->group != nullptr) {
        groupRemove(block->group, block);
        block->group = nullptr;
    }
}

// The lowest free slot at or after `from` of a block with separate marks, or -1.
[[gnu::noinline]] int32_t firstFreeBit(BLOCKLIST* block, uint32_t from, uint32_t capacity) {
    const uint64_t* bits = markBits(block);
    const size_t words = markWords(capacity);
    for (size_t w = from / 64; w < words; ++w) {
        uint64_t freeBits = ~bits[w];
        if (w == from / 64) {
            freeBits &= ~uint64_t{0} << (from % 64);
        }
        if (freeBits != 0) {
            const size_t slot = w * 64 + static_cast<size_t>(__builtin_ctzll(freeBits));
            return slot < capacity ? static_cast<int32_t>(slot) : -1;
        }
    }
    return -1;
}

// Holds a shared list's lock for the lifetime of the scope.
class ListLock {
public:
    explicit ListLock(BLOCKLIST* list) : m_lock((list->flags & BLOCKLIST_FLAG_SHARED) != 0 ? list->lock : nullptr) {
        if (m_lock != nullptr) {
            LOCK_enter(m_lock);
        }
    }
    ~ListLock() {
        if (m_lock != nullptr) {
            LOCK_leave(m_lock);
        }
    }
    ListLock(const ListLock&) = delete;
    ListLock& operator=(const ListLock&) = delete;

private:
    LOCK_RECORD* m_lock;
};

BLOCKLIST* createList(void* storage, MEM_POOL* pool, uint32_t firstCount, uint32_t itemSize, uint32_t usedMask,
                      uint32_t growth, uint32_t flags, const char* name) {
    const bool separate = usedMask == 0;
    // A shared list's marks are atomic words, so marks in its items need
    // 4-byte aligned items.
    const bool shared = (flags & BLOCKLIST_SHARED) != 0;
    if (firstCount == 0 || itemSize == 0 || (storage != nullptr && separate) ||
        (!separate && itemSize < sizeof(uint32_t)) || (shared && !separate && itemSize % sizeof(uint32_t) != 0)) {
        return nullptr;
    }
    const uint32_t code = flags & BLOCKLIST_ALIGN_MASK;
    size_t alignment = 0;
    Layout layout{0, static_cast<uint32_t>(sizeof(BLOCKLIST)), BLOCKLIST_storageSize(firstCount, itemSize)};
    BLOCKLIST* list;
    if (storage != nullptr) {
        list = static_cast<BLOCKLIST*>(storage);
        std::memset(list, 0, layout.total);
    } else {
        alignment = alignmentOf(code);
        if (alignment > 1) {
            itemSize = static_cast<uint32_t>(roundUp(itemSize, alignment));
        }
        layout = layoutFor(firstCount, itemSize, separate, alignment);
        list = static_cast<BLOCKLIST*>(MEM_allocMemory(pool, layout.total, alignment > 1 ? code : 0));
        if (list == nullptr) {
            return nullptr;
        }
        std::memset(list, 0, layout.total);
    }
    list->next = nullptr;
    list->totalBytes = layout.total;
    list->firstCount = firstCount;
    list->itemSize = itemSize;
    list->growth = growth;
    list->usedMask = separate ? 1 : usedMask;
    list->lock = nullptr;
    list->name = name != nullptr ? name : kDefaultName;
    list->poolName = pool != nullptr ? pool->name : nullptr;
    list->usedOffset = layout.usedOffset;
    list->itemOffset = layout.itemOffset;
    list->usedCount = 0;
    list->hint = -1;
    list->scanFrom = 0;
    list->ordinal = 0;
    list->open = nullptr;
    list->roomy = nullptr;
    list->asideCount = 0;
    list->index = nullptr;
    list->indexCount = 0;
    list->indexCapacity = 0;
    list->group = nullptr;
    list->groupLeft = nullptr;
    list->groupRight = nullptr;
    list->first = list;
    roomyEnter(list, list);
    refreshNearby(list);
    list->flags = (separate ? BLOCKLIST_FLAG_SEPARATE_MARKS : 0) | (storage == nullptr ? BLOCKLIST_FLAG_OWNED : 0) |
                  (flags & kOptionBits) | ((alignment > 1 ? code : 0) << kAlignShift);
    if (shared) {
        list->lock = LOCK_create();
        if (list->lock == nullptr) {
            if (storage == nullptr) {
                MEM_freeBlock(list, 1);
            }
            return nullptr;
        }
        list->flags |= BLOCKLIST_FLAG_SHARED;
    }
    return list;
}

bool separateMarks(const BLOCKLIST* block) {
    return (block->flags & BLOCKLIST_FLAG_SEPARATE_MARKS) != 0;
}

MEM_POOL* poolOf(const BLOCKLIST* list) {
    MEM_POOL* pool = MEM_findPool(list->poolName);
    return pool != nullptr ? pool : MEM_getThreadDefaultPool();
}

void dropIndex(BLOCKLIST* list) {
    if (list->index != nullptr) {
        MEM_freeBlock(list->index, 1);
    }
    list->index = nullptr;
    list->indexCount = 0;
    list->indexCapacity = 0;
}

// Makes the address index of a chain of several blocks afresh, with room for one more block.
// Without memory for it the list goes on without an index.
void rebuildIndex(BLOCKLIST* list, MEM_POOL* pool) {
    dropIndex(list);
    uint32_t count = 0;
    for (BLOCKLIST* block = list; block != nullptr; block = block->next) {
        ++count;
    }
    uint32_t capacity = 16;
    while (capacity <= count) {
        capacity *= 2;
    }
    // Not from the pool's small-block lists: this list may be one of them.
    auto* index = static_cast<BLOCKLIST_SPAN*>(MEM_allocBlock(pool, capacity * sizeof(BLOCKLIST_SPAN), 0));
    if (index == nullptr) {
        return;
    }
    uint32_t n = 0;
    for (BLOCKLIST* block = list; block != nullptr; block = block->next) {
        index[n++] = BLOCKLIST_SPAN{block, bytesOf(block) + block->totalBytes};
    }
    std::sort(index, index + n, [](const BLOCKLIST_SPAN& a, const BLOCKLIST_SPAN& b) {
        return std::less<const BLOCKLIST*>()(a.block, b.block);
    });
    list->index = index;
    list->indexCount = n;
    list->indexCapacity = capacity;
}

// Position in the index of the first block starting above p.
uint32_t indexAbove(const BLOCKLIST* list, const void* p) {
    const BLOCKLIST_SPAN* first = list->index;
    const BLOCKLIST_SPAN* end = first + list->indexCount;
    return static_cast<uint32_t>(std::upper_bound(first, end, p,
                                                  [](const void* q, const BLOCKLIST_SPAN& span) {
                                                      return std::less<const void*>()(q, span.block);
                                                  }) -
                                 list->index);
}

void indexInsert(BLOCKLIST* list, BLOCKLIST* block, MEM_POOL* pool) {
    if (list->group != nullptr) {
        return;  // the group's tree finds the list's blocks
    }
    if (list->index == nullptr) {
        // A short chain is walked as fast; it gets an index once it is long.
        uint32_t count = 0;
        for (BLOCKLIST* b = list; b != nullptr && count < kIndexedChain; b = b->next) {
            ++count;
        }
        if (count == kIndexedChain) {
            rebuildIndex(list, pool);  // the new block is in the chain already
        }
        return;
    }
    if (list->indexCount == list->indexCapacity) {
        rebuildIndex(list, pool);
        return;
    }
    const uint32_t at = indexAbove(list, block);
    std::memmove(list->index + at + 1, list->index + at, (list->indexCount - at) * sizeof(BLOCKLIST_SPAN));
    list->index[at] = BLOCKLIST_SPAN{block, bytesOf(block) + block->totalBytes};
    ++list->indexCount;
}

void indexRemove(BLOCKLIST* list, BLOCKLIST* block) {
    if (list->next == nullptr) {
        dropIndex(list);  // a single block needs none
        return;
    }
    if (list->index == nullptr) {
        return;
    }
    const uint32_t at = indexAbove(list, block) - 1;
    std::memmove(list->index + at, list->index + at + 1, (list->indexCount - at - 1) * sizeof(BLOCKLIST_SPAN));
    --list->indexCount;
}

// The block of the list whose storage holds p, or null.
BLOCKLIST* blockHolding(BLOCKLIST* list, const void* p) {
    const auto* q = static_cast<const unsigned char*>(p);
    if (list->group != nullptr) {
        BLOCKLIST* block = groupBlockHolding(list->group, p);
        return block != nullptr && block->first == list ? block : nullptr;
    }
    if (list->index != nullptr) {
        const uint32_t above = indexAbove(list, p);
        if (above == 0) {
            return nullptr;
        }
        const BLOCKLIST_SPAN& span = list->index[above - 1];
        return q < span.end ? const_cast<BLOCKLIST*>(span.block) : nullptr;
    }
    if (list->nearbyCount != 0) {
        for (uint32_t i = 0; i < list->nearbyCount; ++i) {
            const BLOCKLIST_SPAN& span = list->nearby[i];
            if (q >= reinterpret_cast<const unsigned char*>(span.block) && q < span.end) {
                return const_cast<BLOCKLIST*>(span.block);
            }
        }
        return nullptr;
    }
    for (BLOCKLIST* block = list; block != nullptr; block = block->next) {
        if (q >= bytesOf(block) && q < bytesOf(block) + block->totalBytes) {
            return block;
        }
    }
    return nullptr;
}

// Appends a grown block holding one used item; returns that item or null.
void* growList(BLOCKLIST* list, BLOCKLIST* last) {
    MEM_POOL* pool = poolOf(list);
    const bool separate = (list->flags & BLOCKLIST_FLAG_SEPARATE_MARKS) != 0;
    const uint32_t code = (list->flags >> kAlignShift) & BLOCKLIST_ALIGN_MASK;
    const Layout layout = layoutFor(list->growth, list->itemSize, separate, alignmentOf(code));
    auto* block = static_cast<BLOCKLIST*>(MEM_allocMemory(pool, layout.total, code));
    if (block == nullptr) {
        return nullptr;
    }
    std::memset(block, 0, layout.itemOffset);
    *block = *list;
    block->next = nullptr;
    block->totalBytes = layout.total;
    block->usedOffset = layout.usedOffset;
    block->itemOffset = layout.itemOffset;
    block->usedCount = 1;
    block->hint = -1;
    block->scanFrom = 1;
    block->ordinal = last->ordinal + 1;
    block->open = nullptr;
    block->roomy = nullptr;
    block->asideCount = 0;
    block->index = nullptr;
    block->indexCount = 0;
    block->indexCapacity = 0;
    block->nearbyCount = 0;
    block->groupLeft = nullptr;
    block->groupRight = nullptr;
    block->groupEnd = bytesOf(block) + block->totalBytes;
    if (block->group != nullptr) {
        groupInsert(block->group, block);
    }
    block->flags |= BLOCKLIST_FLAG_GROWN | BLOCKLIST_FLAG_OWNED;
    if (!separate) {
        for (uint32_t i = 0; i < list->growth; ++i) {
            writeMark(block, i, 0);
        }
    }
    writeMark(block, 0, block->usedMask);
    last->next = block;
    if (block->usedCount < list->growth) {
        roomyEnter(list, block);
    }
    indexInsert(list, block, pool);
    refreshNearby(list);
    return itemAt(block, 0);
}

}  // namespace

uint32_t BLOCKLIST_getCapacity(const BLOCKLIST* block) {
    if (block == nullptr) {
        return 0;
    }
    return (block->flags & BLOCKLIST_FLAG_GROWN) != 0 ? block->growth : block->firstCount;
}

BLOCKLIST* BLOCKLIST_create(void* storage, uint32_t firstCount, uint32_t itemSize, uint32_t usedMask, uint32_t growth,
                            uint32_t flags, const char* name) {
    // Lists in static storage are made before the memory layer starts (the lock
    // records), so only lists that take memory ask for the thread's pool.
    MEM_POOL* pool = nullptr;
    if (storage == nullptr) {
        pool = MEM_getThreadDefaultPool();
        if (pool == nullptr) {
            return nullptr;
        }
    } else if (MEM_isInitialised()) {
        pool = MEM_getThreadDefaultPool();
    }
    return createList(storage, pool, firstCount, itemSize, usedMask, growth, flags, name);
}

BLOCKLIST* BLOCKLIST_createInPool(MEM_POOL* pool, uint32_t firstCount, uint32_t itemSize, uint32_t usedMask,
                                  uint32_t growth, uint32_t flags, const char* name) {
    if (pool == nullptr) {
        return nullptr;
    }
    return createList(nullptr, pool, firstCount, itemSize, usedMask, growth, flags, name);
}

namespace {

// BLOCLIST_alloc's slot choice in a block of separate marks that no other thread shares (a pool's
// small-block lists), with the marks read and written as the bits they are: the hinted slot when it
// is free, else the lowest free one. Null when the block has no free slot after all.
[[gnu::always_inline]] inline void* allocSeparate(BLOCKLIST* list, BLOCKLIST* block) {
    const uint32_t capacity = BLOCKLIST_getCapacity(block);
    uint64_t* bits = markBits(block);
    const auto hint = static_cast<uint32_t>(block->hint);  // -1 reads as past every slot
    int32_t index;
    if (hint < capacity && ((bits[hint / 64] >> (hint % 64)) & 1) == 0) {
        index = static_cast<int32_t>(hint);
    } else {
        index = firstFreeBit(block, block->scanFrom, capacity);
        if (index < 0) {
            return nullptr;
        }
        block->scanFrom = static_cast<uint32_t>(index) + 1;
    }
    block->hint = -1;
    const auto slot = static_cast<uint32_t>(index);
    bits[slot / 64] |= uint64_t{1} << (slot % 64);
    if (++block->usedCount == capacity) {
        roomyLeave(list, block);
    }
    return itemAt(block, slot);
}

}  // namespace

namespace {

[[gnu::noinline]] void* allocUnderLock(BLOCKLIST* list);

}  // namespace

void* BLOCLIST_alloc(BLOCKLIST* list) {
    if (list == nullptr) {
        return nullptr;
    }
    // Unshared lists only: the open block of a shared one is read under its lock.
    if ((list->flags & (BLOCKLIST_FLAG_SEPARATE_MARKS | BLOCKLIST_FLAG_SHARED)) == BLOCKLIST_FLAG_SEPARATE_MARKS &&
        list->open != nullptr) {
        if (void* item = allocSeparate(list, list->open)) {
            return item;
        }
    }
    return allocUnderLock(list);
}

namespace {

// The rest of BLOCLIST_alloc, apart so that the short way above saves and restores few registers.
void* allocUnderLock(BLOCKLIST* list) {
    ListLock lock(list);
    // The first block in chain order with a free slot.
    for (BLOCKLIST* block = list->open; block != nullptr; block = roomyAfter(list, block)) {
        const uint32_t capacity = BLOCKLIST_getCapacity(block);
        int32_t index = -1;
        if (block->hint >= 0 && static_cast<uint32_t>(block->hint) < capacity &&
            !isUsed(block, static_cast<uint32_t>(block->hint))) {
            index = block->hint;
        }
        block->hint = -1;
        if (index < 0 && separateMarks(block)) {
            index = firstFreeBit(block, block->scanFrom, capacity);
            if (index >= 0) {
                block->scanFrom = static_cast<uint32_t>(index) + 1;
            }
        }
        for (uint32_t i = 0; index < 0 && !separateMarks(block) && i < capacity; ++i) {
            if (!isUsed(block, i)) {
                index = static_cast<int32_t>(i);
            }
        }
        if (index < 0) {
            continue;  // an owner wrote a mark into a free item's word: no slot is free after all
        }
        writeMark(block, static_cast<uint32_t>(index), block->usedMask);
        if (++block->usedCount == capacity) {
            roomyLeave(list, block);
        }
        return itemAt(block, static_cast<uint32_t>(index));
    }
    BLOCKLIST* last = list;
    while (last->next != nullptr) {
        last = last->next;
    }
    if (list->growth == 0) {
        return nullptr;
    }
    return growList(list, last);
}

}  // namespace

void BLOCKLIST_free(BLOCKLIST* list, void* item) {
    BLOCKLIST_release(list, item);
}

namespace {

void giveBackIfEmptied(BLOCKLIST* list, BLOCKLIST* block);

// Frees an item of `block`, a block of `list`; pointers that are no live item of it are ignored.
void releaseFromBlock(BLOCKLIST* list, BLOCKLIST* block, void* item) {
    const auto* p = static_cast<const unsigned char*>(item);
    const unsigned char* first = bytesOf(block) + block->itemOffset;
    const uint32_t capacity = BLOCKLIST_getCapacity(block);
    if (p < first || static_cast<size_t>(p - first) >= size_t{capacity} * block->itemSize) {
        return;
    }
    // Item sizes are mostly powers of two, for which a shift stands in for the division; else one
    // division, 32 bits wide whenever the offset allows (most blocks are far smaller).
    const auto offset = static_cast<size_t>(p - first);
    const uint32_t itemSize = block->itemSize;
    uint32_t index;
    if ((itemSize & (itemSize - 1)) == 0) {
        index = static_cast<uint32_t>(offset >> __builtin_ctz(itemSize));
    } else {
        index =
            static_cast<uint32_t>(offset <= UINT32_MAX ? static_cast<uint32_t>(offset) / itemSize : offset / itemSize);
    }
    if (size_t{index} * block->itemSize != offset) {
        return;
    }
    if (block->usedOffset != 0) {
        // Separate marks, as the bits they are.
        uint64_t& bits = markBits(block)[index / 64];
        const uint64_t bit = uint64_t{1} << (index % 64);
        if ((bits & bit) == 0) {
            return;
        }
        bits &= ~bit;
    } else {
        if (!isUsed(block, index)) {
            return;
        }
        writeMark(block, index, 0);
    }
    const bool wasFull = block->usedCount == capacity;
    --block->usedCount;
    block->hint = static_cast<int32_t>(index);
    block->scanFrom = std::min(block->scanFrom, index);
    if (wasFull) {
        roomyEnter(list, block);
    }
    if (block->usedCount == 0) {
        giveBackIfEmptied(list, block);
    }
}

// A grown block taken from a pool goes back to it once empty, unless the list keeps its blocks; the
// first block always stays.
[[gnu::noinline]] void giveBackIfEmptied(BLOCKLIST* list, BLOCKLIST* block) {
    const uint32_t given = BLOCKLIST_FLAG_GROWN | BLOCKLIST_FLAG_OWNED;
    if ((block->flags & given) == given && (list->flags & BLOCKLIST_KEEP_GROWN) == 0 && block->usedCount == 0 &&
        block != list) {
        BLOCKLIST* previous = list;
        while (previous->next != block) {
            previous = previous->next;
        }
        previous->next = block->next;
        roomyLeave(list, block);
        indexRemove(list, block);
        leaveGroup(block);
        refreshNearby(list);
        MEM_freeBlock(block, 1);
    }
}

}  // namespace

int BLOCKLIST_release(BLOCKLIST* list, void* item) {
    if (list == nullptr || item == nullptr) {
        return 0;
    }
    ListLock lock(list);
    BLOCKLIST* block = blockHolding(list, item);
    if (block == nullptr) {
        return 0;
    }
    releaseFromBlock(list, block, item);
    return 1;
}

void BLOCKLIST_joinGroup(BLOCKLIST* list, BLOCKLIST_GROUP* group) {
    if (list == nullptr || group == nullptr || list->group != nullptr) {
        return;
    }
    ListLock lock(list);
    dropIndex(list);
    if (group->count == 0) {
        group->tablePool = poolOf(list);
    }
    for (BLOCKLIST* block = list; block != nullptr; block = block->next) {
        block->group = group;
        block->first = list;
        block->groupLeft = nullptr;
        block->groupRight = nullptr;
        block->groupEnd = bytesOf(block) + block->totalBytes;
        groupInsert(group, block);
    }
}

BLOCKLIST* BLOCKLIST_findInGroup(const BLOCKLIST_GROUP* group, const void* p) {
    if (group == nullptr || p == nullptr) {
        return nullptr;
    }
    BLOCKLIST* block = groupBlockHolding(group, p);
    return block != nullptr ? block->first : nullptr;
}

int BLOCKLIST_releaseInGroup(BLOCKLIST_GROUP* group, void* item) {
    if (group == nullptr || item == nullptr) {
        return 0;
    }
    BLOCKLIST* block = groupBlockHolding(group, item);
    if (block == nullptr) {
        return 0;
    }
    BLOCKLIST_releaseInBlock(block, item);
    return 1;
}

void BLOCKLIST_releaseInBlock(BLOCKLIST* block, void* item) {
    BLOCKLIST* list = block->first;
    ListLock lock(list);
    releaseFromBlock(list, block, item);
}

void* BLOCKLIST_find(BLOCKLIST* list, BLOCKLIST_CALLBACK callback, void* argument) {
    if (list == nullptr || callback == nullptr) {
        return nullptr;
    }
    ListLock lock(list);
    for (BLOCKLIST* block = list; block != nullptr; block = block->next) {
        const uint32_t capacity = BLOCKLIST_getCapacity(block);
        for (uint32_t i = 0; i < capacity; ++i) {
            if (isUsed(block, i) && callback(list, itemAt(block, i), argument) != 0) {
                return itemAt(block, i);
            }
        }
    }
    return nullptr;
}

void* BLOCKLIST_getAt(BLOCKLIST* list, int i) {
    if (list == nullptr || i < 0) {
        return nullptr;
    }
    ListLock lock(list);
    int remaining = i;
    for (BLOCKLIST* block = list; block != nullptr; block = block->next) {
        if (static_cast<uint32_t>(remaining) >= block->usedCount) {
            remaining -= static_cast<int>(block->usedCount);
            continue;
        }
        const uint32_t capacity = BLOCKLIST_getCapacity(block);
        for (uint32_t slot = 0; slot < capacity; ++slot) {
            if (isUsed(block, slot) && remaining-- == 0) {
                return itemAt(block, slot);
            }
        }
        return nullptr;
    }
    return nullptr;
}

void* BLOCKLIST_getSlot(BLOCKLIST* list, int i) {
    if (list == nullptr || i < 0) {
        return nullptr;
    }
    ListLock lock(list);
    auto remaining = static_cast<uint32_t>(i);
    for (BLOCKLIST* block = list; block != nullptr; block = block->next) {
        const uint32_t capacity = BLOCKLIST_getCapacity(block);
        if (remaining < capacity) {
            return itemAt(block, remaining);
        }
        remaining -= capacity;
    }
    return nullptr;
}

int BLOCKLIST_contains(BLOCKLIST* list, const void* p) {
    if (list == nullptr || p == nullptr) {
        return 0;
    }
    ListLock lock(list);
    return blockHolding(list, p) != nullptr ? 1 : 0;
}

namespace {

// Adds up one figure over the blocks of a list, under its lock.
uint32_t sumBlocks(BLOCKLIST* list, uint32_t (*figure)(const BLOCKLIST* block)) {
    if (list == nullptr) {
        return 0;
    }
    ListLock lock(list);
    uint32_t sum = 0;
    for (BLOCKLIST* block = list; block != nullptr; block = block->next) {
        sum += figure(block);
    }
    return sum;
}

}  // namespace

uint32_t BLOCKLIST_countUsed(BLOCKLIST* list) {
    return sumBlocks(list, [](const BLOCKLIST* block) { return block->usedCount; });
}

uint32_t BLOCKLIST_countBlocks(BLOCKLIST* list) {
    return sumBlocks(list, [](const BLOCKLIST*) { return 1u; });
}

void BLOCKLIST_destroy(BLOCKLIST* list) {
    if (list == nullptr) {
        return;
    }
    LOCK_RECORD* lock = (list->flags & BLOCKLIST_FLAG_SHARED) != 0 ? list->lock : nullptr;
    if (lock != nullptr) {
        LOCK_enter(lock);
    }
    dropIndex(list);
    list->roomy = nullptr;
    list->open = nullptr;
    list->asideCount = 0;
    if (list->usedCount < list->firstCount) {
        roomyEnter(list, list);
    }
    list->nearby[0] = BLOCKLIST_SPAN{list, bytesOf(list) + list->totalBytes};
    list->nearbyCount = 1;
    BLOCKLIST* block = list;
    while (block != nullptr) {
        BLOCKLIST* next = block->next;
        leaveGroup(block);
        if ((block->flags & BLOCKLIST_FLAG_OWNED) != 0) {
            MEM_freeBlock(block, 1);
        } else {
            // Caller storage stays; it is no longer shared, its lock goes back below.
            block->next = nullptr;
            block->lock = nullptr;
            block->flags &= ~BLOCKLIST_FLAG_SHARED;
        }
        block = next;
    }
    if (lock != nullptr) {
        LOCK_leave(lock);
        LOCK_delete(lock);
    }
}
