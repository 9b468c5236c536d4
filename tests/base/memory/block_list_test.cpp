/*
 * Checks block-based item lists, groups of lists searched by address, and the lock records a
 * shared list uses. The list tests build their lists in a small pool owned by the fixture, so a
 * block that is taken or given back shows in that pool's allocation counter. One test runs a
 * simple model beside the real list and compares the chosen slot after each allocation. The lock
 * tests use process-wide records instead, so they either compare against a count taken at the
 * start or first empty everything with a delete-all.
 */
#include "base/memory/block_list.h"

#include "base/memory/lock_record.h"
#include "base/memory/memory_pool.h"
#include "base/memory/test_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

namespace {

// Passed as usedMask, this puts the used mark into the item's own first word; a mask of 0 makes
// the list keep marks in separate words.
constexpr uint32_t kMark = 0x80000000u;

// The flags word has to stay first, because a list made with kMark sets and clears its mark in the
// first four bytes of the item.
struct Record {
    uint32_t flags;  // top bit: the list's used mark
    uint32_t value;
    void* link;
};

// Copying the bytes reads the word without assuming anything about the type of object stored at
// the address.
uint32_t firstWord(const void* item) {
    uint32_t word;
    std::memcpy(&word, item, sizeof(word));
    return word;
}

// Lists are made in a pool of their own so that the pool's counters show their blocks.
class BlockListTest : public testing::Test {
protected:
    BLOCKLIST* make(uint32_t firstCount, uint32_t itemSize, uint32_t usedMask, uint32_t growth, uint32_t flags,
                    const char* name) {
        return BLOCKLIST_createInPool(m_pool.pool(), firstCount, itemSize, usedMask, growth, flags, name);
    }

    // The name matters: tests that push a thread pool look this pool up as "lists".
    TestPool m_pool{"lists", 1 << 20};
};

}  // namespace

TEST_F(BlockListTest, GrowsByBlocksAndGivesAnEmptiedGrownBlockBackUnlessKept) {
    struct Case {
        uint32_t flags;
        uint32_t blocksAfterFree;
    };
    // The same five allocations run twice. Without a flag the emptied second block leaves the
    // chain; with BLOCKLIST_KEEP_GROWN it stays, so the expected block count after the free is 1
    // or 2.
    for (const Case& c : {Case{0, 1}, Case{BLOCKLIST_KEEP_GROWN, 2}}) {
        SCOPED_TRACE(c.flags);
        BLOCKLIST* list = make(4, sizeof(Record), kMark, 2, c.flags, "grow");
        ASSERT_NE(list, nullptr);
        // Read after the list is made, so the first block is already counted and later differences
        // show grown blocks only.
        const size_t baseAllocations = m_pool.stats().allocations;
        std::vector<void*> items;
        for (int i = 0; i < 5; ++i) {
            items.push_back(BLOCLIST_alloc(list));
            ASSERT_NE(items.back(), nullptr);
        }
        EXPECT_EQ(BLOCKLIST_countBlocks(list), 2u);
        EXPECT_EQ(m_pool.stats().allocations, baseAllocations + 1);
        // Capacity is per block, not per chain: the first block holds 4 items and the grown one 2,
        // so the fifth item must lie in list->next.
        EXPECT_EQ(BLOCKLIST_getCapacity(list->next), 2u);
        EXPECT_EQ(BLOCKLIST_getCapacity(list), 4u);
        EXPECT_TRUE(BLOCKLIST_contains(list->next, items[4]));

        BLOCKLIST_free(list, items[4]);
        EXPECT_EQ(BLOCKLIST_countBlocks(list), c.blocksAfterFree);
        // The first block is part of the base count, hence the minus one: one remaining block
        // means base + 0 allocations, two mean base + 1.
        EXPECT_EQ(m_pool.stats().allocations, baseAllocations + c.blocksAfterFree - 1);
        BLOCKLIST_destroy(list);
    }
}

TEST_F(BlockListTest, TheFirstBlockStaysWhenItsOnlyItemIsFreedAndTheSlotIsReused) {
    BLOCKLIST* list = make(4, sizeof(Record), kMark, 2, 0, nullptr);
    // A null name is accepted and replaced by this default.
    EXPECT_STREQ(list->name, "BLOCKLIST_MEM");
    void* item = BLOCLIST_alloc(list);
    BLOCKLIST_free(list, item);
    // Unlike a grown block, the first block holds the list itself, so it must survive being
    // emptied; only destroying the list returns it to the pool.
    EXPECT_EQ(BLOCKLIST_countBlocks(list), 1u);
    EXPECT_EQ(BLOCKLIST_countUsed(list), 0u);
    EXPECT_EQ(BLOCLIST_alloc(list), item);
    BLOCKLIST_destroy(list);
    EXPECT_EQ(m_pool.stats().allocations, 0u);
}

TEST_F(BlockListTest, FreeHintMakesFreeThenAllocReturnTheSameSlot) {
    // A growth of 0 fixes the list at its first 8 items, so an allocation from a full list yields
    // null instead of a new block.
    BLOCKLIST* list = make(8, sizeof(Record), kMark, 0, 0, "hint");
    void* items[8];
    for (auto& item : items) {
        item = BLOCLIST_alloc(list);
    }
    EXPECT_EQ(BLOCLIST_alloc(list), nullptr);  // fixed and full
    BLOCKLIST_free(list, items[5]);
    EXPECT_EQ(BLOCLIST_alloc(list), items[5]);
    BLOCKLIST_destroy(list);
}

// Random churn over many grown blocks against the plain rule: an allocation takes the first block
// in chain order with room, its hint slot when that is free, else its lowest free slot; an
// emptied grown block leaves the chain. Long chains are indexed by address, so frees and
// foreign pointers go through the index too.
TEST_F(BlockListTest, ChurnOverManyBlocksTakesTheSlotTheChainOrderNames) {
    // Mirrors one block of the chain. The hint is the slot freed last in that block, or -1 when
    // there is none; grown is false only for the first block, which is never removed.
    struct ModelBlock {
        std::vector<bool> used;
        int hint = -1;
        bool grown = false;
        size_t count() const { return static_cast<size_t>(std::count(used.begin(), used.end(), true)); }
    };
    // Grouped: the list shares an address tree with a neighbour list that grows beside it, and
    // items are freed through the group, which must find this list's blocks among both.
    struct Case {
        uint32_t usedMask;
        uint32_t itemSize;
        bool grouped;
    };
    for (const Case& c : {Case{0, 24, false}, Case{kMark, sizeof(Record), false}, Case{0, 24, true}}) {
        SCOPED_TRACE(testing::Message() << c.usedMask << (c.grouped ? " grouped" : ""));
        // The first block has 5 slots and each grown one 3, so a mix-up of the two sizes shifts
        // the slot numbers and is noticed.
        BLOCKLIST* list = make(5, c.itemSize, c.usedMask, 3, 0, "churn");
        ASSERT_NE(list, nullptr);
        BLOCKLIST_GROUP group{};
        BLOCKLIST* neighbour = nullptr;
        std::vector<void*> neighbourItems;
        if (c.grouped) {
            neighbour = make(2, 40, 0, 2, 0, "neighbour");
            ASSERT_NE(neighbour, nullptr);
            // Both lists join while they have just their first block, so the blocks they grow
            // later have to enter the group by themselves.
            BLOCKLIST_joinGroup(list, &group);
            BLOCKLIST_joinGroup(neighbour, &group);
        }
        std::vector<ModelBlock> model(1);
        model[0].used.assign(5, false);
        // Each entry refers to its block by position in the model, so these positions must be
        // corrected whenever a block is erased.
        std::vector<std::pair<void*, std::pair<size_t, size_t>>> live;  // item, (model block, slot)
        uint32_t state = 7;
        // A linear congruential generator with a fixed seed repeats the same sequence on every
        // run, so a failing step can be reproduced. The low 8 bits are dropped because in such a
        // generator they repeat after short periods.
        auto next = [&state](uint32_t n) {
            state = state * 1664525u + 1013904223u;
            return (state >> 8) % n;
        };
        // Turns a block position and slot into the chain-wide number BLOCKLIST_getSlot takes,
        // counting free slots too. Slot 1 of block 2 is 5 + 3 + 1 = 9.
        auto globalSlot = [&model](size_t block, size_t slot) {
            size_t g = slot;
            for (size_t b = 0; b < block; ++b) g += model[b].used.size();
            return static_cast<int>(g);
        };
        for (int step = 0; step < 4000; ++step) {
            // Grow to about 60 items, then churn around there.
            const bool allocate = live.empty() || next(100) < (live.size() < 60 ? 70u : 50u);
            if (allocate) {
                size_t block = 0;
                while (block < model.size() && model[block].count() == model[block].used.size()) ++block;
                size_t slot = 0;
                if (block == model.size()) {
                    // No block has room, so the list is expected to append a grown block and hand
                    // out its slot 0.
                    model.push_back(ModelBlock{std::vector<bool>(3, false), -1, true});
                } else if (model[block].hint >= 0 && !model[block].used[static_cast<size_t>(model[block].hint)]) {
                    slot = static_cast<size_t>(model[block].hint);
                } else {
                    while (model[block].used[slot]) ++slot;
                }
                // A hint serves one allocation. If slots 1 and then 3 of a full block are freed,
                // the hint is 3; the next allocation takes 3 and the one after falls back to the
                // lowest free slot, 1.
                if (block < model.size()) model[block].hint = -1;
                model[block].used[slot] = true;
                void* item = BLOCLIST_alloc(list);
                // The slot is looked up only after the allocation, since a newly grown block is
                // not in the chain before it.
                ASSERT_EQ(item, BLOCKLIST_getSlot(list, globalSlot(block, slot))) << "step " << step;
                // An item that is still held must not be handed out a second time.
                for (auto& entry : live) {
                    ASSERT_NE(entry.first, item);
                }
                live.push_back({item, {block, slot}});
            } else {
                const size_t pick = next(static_cast<uint32_t>(live.size()));
                // The binding copies the entry, so item and where stay valid after the erase on
                // the next line.
                auto [item, where] = live[pick];
                live.erase(live.begin() + static_cast<std::ptrdiff_t>(pick));
                if (c.grouped) {
                    ASSERT_EQ(BLOCKLIST_findInGroup(&group, item), list);
                    EXPECT_EQ(BLOCKLIST_releaseInGroup(&group, item), 1);
                    // If the first release emptied a grown block, that block has already left the
                    // group, so this call passes an address that no block covers.
                    BLOCKLIST_releaseInGroup(&group, item);  // a second free changes nothing
                } else {
                    BLOCKLIST_free(list, item);
                    BLOCKLIST_free(list, item);  // a second free changes nothing
                }
                ModelBlock& m = model[where.first];
                m.used[where.second] = false;
                m.hint = static_cast<int>(where.second);
                if (m.grown && m.count() == 0) {
                    model.erase(model.begin() + static_cast<std::ptrdiff_t>(where.first));
                    // Blocks behind the erased one move up by one position: entries of block 3
                    // become entries of block 2 when block 2 goes. No entry can name the erased
                    // block itself, as it was empty.
                    for (auto& entry : live) {
                        if (entry.second.first > where.first) --entry.second.first;
                    }
                }
            }
            // Testing c.grouped first means the ungrouped runs draw no random numbers here.
            if (c.grouped && step % 7 == 0) {
                // The neighbour's blocks come and go between this list's blocks.
                if (neighbourItems.size() < 12 && next(2) == 0) {
                    neighbourItems.push_back(BLOCLIST_alloc(neighbour));
                    ASSERT_NE(neighbourItems.back(), nullptr);
                } else if (!neighbourItems.empty()) {
                    const size_t pick = next(static_cast<uint32_t>(neighbourItems.size()));
                    // The neighbour's item is released without naming its list; the group has to
                    // find the owner from the address alone.
                    ASSERT_EQ(BLOCKLIST_releaseInGroup(&group, neighbourItems[pick]), 1);
                    neighbourItems.erase(neighbourItems.begin() + static_cast<std::ptrdiff_t>(pick));
                }
            }
            ASSERT_EQ(BLOCKLIST_countBlocks(list), model.size()) << "step " << step;
            ASSERT_EQ(BLOCKLIST_countUsed(list), live.size());
        }
        if (c.grouped) {
            // Ownership must stay separate although both lists share one tree: the group names the
            // neighbour, and the other list does not claim the item.
            for (void* item : neighbourItems) {
                EXPECT_EQ(BLOCKLIST_findInGroup(&group, item), neighbour);
                EXPECT_FALSE(BLOCKLIST_contains(list, item));
            }
            int outsideGroup = 0;
            EXPECT_EQ(BLOCKLIST_findInGroup(&group, &outsideGroup), nullptr);
            EXPECT_EQ(BLOCKLIST_releaseInGroup(&group, &outsideGroup), 0);
            EXPECT_EQ(BLOCKLIST_countUsed(neighbour), neighbourItems.size());
            // The neighbour goes first, so the checks below also show that the remaining list
            // still finds its items after another list has left the group.
            BLOCKLIST_destroy(neighbour);
        }
        for (auto& entry : live) {
            EXPECT_TRUE(BLOCKLIST_contains(list, entry.first));
        }
        int outside = 0;
        EXPECT_FALSE(BLOCKLIST_contains(list, &outside));
        EXPECT_EQ(BLOCKLIST_release(list, &outside), 0);
        BLOCKLIST_destroy(list);
        // Every block left the group with its list, and the group's table went back to the pool.
        EXPECT_EQ(group.tree, nullptr);
        EXPECT_EQ(group.count, 0u);
        EXPECT_EQ(group.table, nullptr);
        EXPECT_EQ(m_pool.stats().allocations, 0u);
    }
}

// A group keeps its blocks in a table taken from its pool; while the pool has no room for a larger
// table the group goes on finding every block through its tree, and it has a table again once the
// pool has room.
TEST_F(BlockListTest, AGroupWithoutRoomForALargerTableStillFindsEveryBlock) {
    // With one item per block, each allocation after the first adds a block, so group.count rises
    // by one for each item taken.
    BLOCKLIST* list = make(1, 8, 0, 1, 0, "tight");
    ASSERT_NE(list, nullptr);
    BLOCKLIST_GROUP group{};
    BLOCKLIST_joinGroup(list, &group);
    std::vector<void*> items{BLOCLIST_alloc(list)};
    // What one grown block takes from the pool.
    const size_t before = m_pool.stats().blockBytes;
    items.push_back(BLOCLIST_alloc(list));
    const size_t grownBlock = m_pool.stats().blockBytes - before;
    // The request below subtracts 80 from this unsigned size, which would wrap around to a huge
    // value if the block were smaller.
    ASSERT_GT(grownBlock, 80u);
    // Stops when the table is exactly full, so the very next block to join needs a larger one.
    while (group.count < group.capacity) {
        items.push_back(BLOCLIST_alloc(list));
    }
    const uint32_t fullCapacity = group.capacity;
    // The pool is filled up but for a hole that one more grown block fits exactly.
    void* hole = MEM_allocMemory(m_pool.pool(), grownBlock - 80, 0);
    ASSERT_NE(hole, nullptr);
    std::vector<void*> fillers;
    // Takes the largest free block each time until none of 160 bytes or more is left. That bound
    // also keeps largest - 80 from wrapping.
    for (size_t largest; (largest = MEM_getLargestFreeBlock(m_pool.pool())) >= 160;) {
        fillers.push_back(MEM_allocMemory(m_pool.pool(), largest - 80, 0));
        ASSERT_NE(fillers.back(), nullptr);
    }
    MEM_freeMemory(hole);
    items.push_back(BLOCLIST_alloc(list));
    ASSERT_NE(items.back(), nullptr);
    // The block joined although no table could be made: the count goes past the old capacity while
    // the table pointer is null.
    EXPECT_EQ(group.count, fullCapacity + 1);
    EXPECT_EQ(group.table, nullptr);
    for (void* item : items) {
        EXPECT_EQ(BLOCKLIST_findInGroup(&group, item), list);
    }
    int outside = 0;
    EXPECT_EQ(BLOCKLIST_findInGroup(&group, &outside), nullptr);
    // Room again: the next block that joins brings the table back.
    for (void* filler : fillers) {
        MEM_freeMemory(filler);
    }
    items.push_back(BLOCLIST_alloc(list));
    ASSERT_NE(group.table, nullptr);
    // The same as capacity >= count for a group that has blocks: the new table must have room for
    // each of them.
    EXPECT_GT(group.capacity, group.count - 1);
    for (void* item : items) {
        EXPECT_EQ(BLOCKLIST_findInGroup(&group, item), list);
        // Releasing an item that lies in a grown block empties that block and takes it out of the
        // group, so each later lookup runs on a group that has just shrunk.
        EXPECT_EQ(BLOCKLIST_releaseInGroup(&group, item), 1);
    }
    EXPECT_EQ(BLOCKLIST_countUsed(list), 0u);
    BLOCKLIST_destroy(list);
    EXPECT_EQ(group.count, 0u);
    EXPECT_EQ(group.table, nullptr);
    m_pool.expectEmpty();
}

TEST_F(BlockListTest, MarksLiveInTheItemsFirstWordOrInSeparateWords) {
    BLOCKLIST* inItems = make(4, sizeof(Record), kMark, 0, 0, "in");
    void* a = BLOCLIST_alloc(inItems);
    // The whole word is compared, not just the top bit, so the other 31 bits must be zero in a
    // fresh item.
    EXPECT_EQ(firstWord(a), kMark);
    BLOCKLIST_free(inItems, a);
    // Reading the freed item is valid because its slot is in the first block, which stays until
    // the list is destroyed.
    EXPECT_EQ(firstWord(a), 0u);

    BLOCKLIST* separate = make(4, sizeof(Record), 0, 0, 0, "separate");
    // Asking for mask 0 is not stored as 0: the list switches to separate mark words and uses bit
    // 1 in them.
    EXPECT_EQ(separate->usedMask, 1u);
    EXPECT_NE(separate->flags & BLOCKLIST_FLAG_SEPARATE_MARKS, 0u);
    auto* b = static_cast<Record*>(BLOCLIST_alloc(separate));
    // In a list with marks inside its items this write would make the slot look free. Here the
    // next allocation must still avoid it, and both items must count as used.
    b->flags = 0;  // the item's own words are the caller's
    EXPECT_EQ(BLOCLIST_alloc(separate) != b, true);
    EXPECT_EQ(BLOCKLIST_countUsed(separate), 2u);
    EXPECT_EQ(BLOCKLIST_getAt(separate, 0), b);
    BLOCKLIST_destroy(inItems);
    BLOCKLIST_destroy(separate);
}

TEST_F(BlockListTest, GetAtCountsUsedItemsAcrossBlocks) {
    BLOCKLIST* list = make(4, sizeof(Record), kMark, 4, 0, "getat");
    std::vector<void*> slots;
    for (int i = 0; i < 8; ++i) {
        slots.push_back(BLOCLIST_alloc(list));
    }
    // Slot 5 is kept so that the grown block, which holds slots 4 to 7, does not become empty and
    // leave the chain.
    for (int i : {1, 2, 4, 6, 7}) {
        BLOCKLIST_free(list, slots[static_cast<size_t>(i)]);
    }
    // Used slots 0, 3 and 5: index 2 is the slot-5 item (in the grown block).
    EXPECT_EQ(BLOCKLIST_getAt(list, 0), slots[0]);
    EXPECT_EQ(BLOCKLIST_getAt(list, 1), slots[3]);
    EXPECT_EQ(BLOCKLIST_getAt(list, 2), slots[5]);
    EXPECT_EQ(BLOCKLIST_getAt(list, 3), nullptr);
    EXPECT_EQ(BLOCKLIST_getAt(list, -1), nullptr);
    // getSlot counts free slots as well, so the item that getAt finds at index 2 is number 5 here.
    // The two blocks have 4 + 4 slots, which makes 8 the first number out of range.
    EXPECT_EQ(BLOCKLIST_getSlot(list, 5), slots[5]);
    EXPECT_EQ(BLOCKLIST_getSlot(list, 8), nullptr);
    BLOCKLIST_destroy(list);
}

TEST_F(BlockListTest, FindVisitsUsedItemsInOrderAndStopsAtTheFirstAnswer) {
    // Five items fill blocks of 2, 2 and 1, so the visit has to cross two block borders in order.
    BLOCKLIST* list = make(2, sizeof(Record), kMark, 2, 0, "find");
    for (uint32_t v = 1; v <= 5; ++v) {
        static_cast<Record*>(BLOCLIST_alloc(list))->value = v * 10;
    }
    std::vector<uint32_t> seen;
    // Returning 0 asks for the next item, and a non-zero result ends the search with the current
    // one. The vector travels through the argument pointer because a lambda used as a plain
    // function pointer cannot capture.
    auto collect = [](BLOCKLIST*, void* item, void* argument) {
        static_cast<std::vector<uint32_t>*>(argument)->push_back(static_cast<Record*>(item)->value);
        return 0;
    };
    EXPECT_EQ(BLOCKLIST_find(list, collect, &seen), nullptr);
    EXPECT_EQ(seen, (std::vector<uint32_t>{10, 20, 30, 40, 50}));
    auto above25 = [](BLOCKLIST*, void* item, void*) { return static_cast<Record*>(item)->value > 25 ? 1 : 0; };
    // 30, 40 and 50 all satisfy the test; getting 30 shows that the search stops at the first
    // match.
    EXPECT_EQ(static_cast<Record*>(BLOCKLIST_find(list, above25, nullptr))->value, 30u);
    EXPECT_EQ(BLOCKLIST_find(list, nullptr, nullptr), nullptr);
    BLOCKLIST_destroy(list);
}

TEST_F(BlockListTest, PointersThatAreNoItemAreIgnored) {
    BLOCKLIST* list = make(4, sizeof(Record), kMark, 0, 0, "foreign");
    auto* item = static_cast<unsigned char*>(BLOCLIST_alloc(list));
    Record outside{};
    BLOCKLIST_free(list, &outside);
    BLOCKLIST_free(list, item + 4);  // inside an item
    // The header lies inside the range BLOCKLIST_contains accepts, so that range test alone would
    // not be enough to reject it as an item.
    BLOCKLIST_free(list, list);      // the header
    EXPECT_EQ(BLOCKLIST_countUsed(list), 1u);
    BLOCKLIST_free(list, item);
    BLOCKLIST_free(list, item);  // already free
    EXPECT_EQ(BLOCKLIST_countUsed(list), 0u);
    // After the repeated free the slot is handed out once and counted once.
    EXPECT_EQ(BLOCLIST_alloc(list), item);
    EXPECT_EQ(BLOCKLIST_countUsed(list), 1u);
    BLOCKLIST_destroy(list);
}

TEST_F(BlockListTest, ContainsIsHalfOpen) {
    BLOCKLIST* list = make(4, sizeof(Record), kMark, 0, 0, "range");
    // The range begins at the header and runs for totalBytes: the last byte belongs to the block,
    // the byte after it does not.
    const auto* start = reinterpret_cast<const unsigned char*>(list);
    EXPECT_EQ(BLOCKLIST_contains(list, start), 1);
    EXPECT_EQ(BLOCKLIST_contains(list, start + list->totalBytes - 1), 1);
    EXPECT_EQ(BLOCKLIST_contains(list, start + list->totalBytes), 0);
    BLOCKLIST_destroy(list);
}

TEST_F(BlockListTest, AlignmentCodesAlignEveryItem) {
    for (uint32_t code : {2u, 3u, 4u, 6u}) {
        SCOPED_TRACE(code);
        // The code travels in the flags argument: 2 gives 8 bytes, 3 gives 16, 4 gives 32 and 6
        // gives 128. Items of 24 bytes must therefore be padded for the larger codes, so that each
        // following item is aligned too.
        const size_t alignment = size_t{1} << (code + 1);
        BLOCKLIST* list = make(3, 24, kMark, 3, code, "aligned");
        EXPECT_EQ(list->itemSize % alignment, 0u);
        // Seven items need the first block of 3 and two grown ones, so the alignment is checked in
        // both kinds of block.
        for (int i = 0; i < 7; ++i) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(BLOCLIST_alloc(list)) % alignment, 0u);
        }
        BLOCKLIST_destroy(list);
    }
}

TEST_F(BlockListTest, ListsInCallerStorageKeepTheirFirstBlock) {
    // BLOCKLIST_storageSize has to be a constant expression, since it sets the size of a static
    // array.
    alignas(16) static unsigned char storage[BLOCKLIST_storageSize(2, sizeof(Record))];
    // Grown blocks come from the pool that was current when the list was made.
    ASSERT_EQ(MEM_pushThreadPool("lists"), 1);
    BLOCKLIST* list = BLOCKLIST_create(storage, 2, sizeof(Record), kMark, 2, 0, "static");
    // The pool is popped before anything grows, so the third item can only come from it if the
    // list remembered the pool.
    MEM_popThreadPool();
    ASSERT_EQ(static_cast<void*>(list), storage);
    // The refused call must leave the storage alone, because the list made there just before is
    // used in the lines that follow.
    EXPECT_EQ(BLOCKLIST_create(storage, 2, sizeof(Record), 0, 2, 0, "static"), nullptr);  // needs marks in items
    void* items[3] = {BLOCLIST_alloc(list), BLOCLIST_alloc(list), BLOCLIST_alloc(list)};
    EXPECT_TRUE(BLOCKLIST_contains(list, items[2]));
    EXPECT_EQ(BLOCKLIST_countBlocks(list), 2u);
    EXPECT_EQ(MEM_findPoolByAddress(items[2]), m_pool.pool());
    BLOCKLIST_destroy(list);
    // The header can still be read after the destroy, as it lies in the caller's static storage
    // and not in the pool.
    EXPECT_EQ(list->next, nullptr);
    EXPECT_EQ(m_pool.stats().allocations, 0u);  // the grown block went back
}

TEST_F(BlockListTest, WithoutStorageTheFirstBlockComesFromTheThreadsCurrentPool) {
    ASSERT_EQ(MEM_pushThreadPool("lists"), 1);
    BLOCKLIST* list = BLOCKLIST_create(nullptr, 4, sizeof(Record), kMark, 0, 0, "current");
    MEM_popThreadPool();
    EXPECT_EQ(MEM_findPoolByAddress(list), m_pool.pool());
    // The owned flag tells a first block taken from a pool from one in caller storage; destroying
    // this list must return the block.
    EXPECT_NE(list->flags & BLOCKLIST_FLAG_OWNED, 0u);
    BLOCKLIST_destroy(list);
    EXPECT_EQ(m_pool.stats().allocations, 0u);
}

TEST_F(BlockListTest, BadArgumentsMakeNoList) {
    EXPECT_EQ(make(0, 16, kMark, 0, 0, nullptr), nullptr);
    EXPECT_EQ(make(4, 0, kMark, 0, 0, nullptr), nullptr);
    // Two bytes cannot hold the 32-bit word that carries the mark.
    EXPECT_EQ(make(4, 2, kMark, 0, 0, nullptr), nullptr);
    // A shared list's marks are atomic words: marks in items need 4-byte items.
    EXPECT_EQ(make(4, 6, kMark, 0, BLOCKLIST_SHARED, nullptr), nullptr);
    // The same 6-byte items are accepted with mask 0, since the marks then sit in words of their
    // own.
    BLOCKLIST* separate = make(4, 6, 0, 0, BLOCKLIST_SHARED, nullptr);
    EXPECT_NE(separate, nullptr);
    BLOCKLIST_destroy(separate);
    EXPECT_EQ(BLOCLIST_alloc(nullptr), nullptr);
}

TEST_F(BlockListTest, ASharedListHandsEachItemToOneThreadAtATime) {
    // Other records may exist in the process, so the test checks the difference: a shared list
    // takes one record and gives it back when destroyed.
    const uint32_t locksBefore = LOCK_countTaken();
    BLOCKLIST* list = make(8, sizeof(Record), kMark, 8, BLOCKLIST_SHARED, "shared");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(LOCK_countTaken(), locksBefore + 1);
    std::atomic<int> clashes{0};
    std::vector<std::thread> threads;
    for (uint32_t t = 1; t <= 4; ++t) {
        // The thread number is captured by value because the loop variable changes; everything
        // else is shared by reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            std::vector<Record*> held;
            for (int i = 0; i < 5000; ++i) {
                auto* r = static_cast<Record*>(BLOCLIST_alloc(list));
                if (r == nullptr) {
                    ++clashes;
                    continue;
                }
                r->value = t;
                held.push_back(r);
                // Each thread holds up to ten items, so four threads can need 40 at once, well
                // beyond the first 8, and the list keeps growing and shrinking.
                if (held.size() == 10) {
                    for (Record* h : held) {
                        // Had a second thread received the same item, it would have written its
                        // own number there. The value must be read before the free, after which
                        // another thread may own the slot.
                        clashes += h->value != t ? 1 : 0;
                        BLOCKLIST_free(list, h);
                    }
                    held.clear();
                }
            }
            for (Record* h : held) {
                BLOCKLIST_free(list, h);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(clashes, 0);
    EXPECT_EQ(BLOCKLIST_countUsed(list), 0u);
    // The grown blocks were emptied by the threads' frees and have all been given back, leaving
    // the first block.
    EXPECT_EQ(BLOCKLIST_countBlocks(list), 1u);
    BLOCKLIST_destroy(list);
    EXPECT_EQ(LOCK_countTaken(), locksBefore);
}

TEST(LockRecord, LocksAreRecursiveAndTryEnterFailsWhileAnotherThreadHoldsOne) {
    LOCK_RECORD* lock = LOCK_create();
    ASSERT_NE(lock, nullptr);
    LOCK_enter(lock);
    EXPECT_NE(LOCK_tryEnter(lock), 0);  // the holder enters again
    // Starting at -1 makes the check below fail if the thread never stored a result.
    int fromOther = -1;
    std::thread other([&] { fromOther = LOCK_tryEnter(lock); });
    other.join();
    EXPECT_EQ(fromOther, 0);
    // Two leaves are needed, one for the enter and one for the successful tryEnter; until the
    // second, other threads stay shut out.
    LOCK_leave(lock);
    LOCK_leave(lock);
    std::thread again([&] {
        fromOther = LOCK_tryEnter(lock);
        if (fromOther != 0) {
            // The lock belongs to the thread that entered it, so this thread has to leave it
            // before ending.
            LOCK_leave(lock);
        }
    });
    again.join();
    EXPECT_NE(fromOther, 0);
    LOCK_delete(lock);
}

// A module keeps its lock record across calls. A shut-down frees the list, whose slots the next
// records take again: the module's old record is then another holder's lock, which it must
// neither enter nor delete.
TEST(LockRecord, AHeldRecordFromBeforeADeleteAllIsTakenAnewAndNeverDeletesTheNextHoldersLock) {
    LOCK_HELD held;
    LOCK_RECORD* first = held.take();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(held.take(), first) << "kept while the list stands";
    LOCK_HELD stale;
    ASSERT_NE(stale.take(), nullptr);

    LOCK_deleteAll();
    // A holder can tell that its record predates the delete-all, so it does not have to touch the
    // old record to find out.
    EXPECT_FALSE(held.current());
    EXPECT_FALSE(stale.current());
    LOCK_RECORD* other = LOCK_create();  // the list's first free slot: one of the two above
    ASSERT_NE(other, nullptr);
    LOCK_RECORD* again = held.take();
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, other);
    // Exactly the records of other and held: the delete-all removed the earlier ones, so an
    // absolute count is possible here.
    EXPECT_EQ(LOCK_countTaken(), 2u);
    // The stale holder's old slot may now carry a live record of someone else, so the release has
    // to forget the pointer without deleting.
    stale.release();
    EXPECT_EQ(LOCK_countTaken(), 2u) << "a stale record's release deleted another holder's lock";
    held.release();
    EXPECT_EQ(LOCK_countTaken(), 1u);
    LOCK_enter(other);
    LOCK_leave(other);
    LOCK_delete(other);
}

// A shut-down while a holder is inside a lock: the holder would next leave a deleted lock.
TEST(LockRecord, ADeleteAllWhileARecordIsEnteredSaysSo) {
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer reports the destruction of a held lock itself, and stops the run there.
    GTEST_SKIP() << "ThreadSanitizer says this itself";
#endif
    LOCK_RECORD* lock = LOCK_create();
    ASSERT_NE(lock, nullptr);
    LOCK_enter(lock);
    LOCK_enter(lock);
    // Entered twice and left once, the record still counts as entered. The message gives the
    // number of such records, not of open enters.
    LOCK_leave(lock);
#ifdef NDEBUG
    // With NDEBUG the delete-all reports the entered record on the error stream and carries on.
    testing::internal::CaptureStderr();
    LOCK_deleteAll();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "LOCK_deleteAll > 1 lock records are still entered; their holders will leave deleted locks\n");
#else
    // EXPECT_DEATH runs the call in a child process, so in this process the record is still
    // entered and has to be left before the real delete-all.
    EXPECT_DEATH(LOCK_deleteAll(), "1 lock records are still entered");
    LOCK_leave(lock);
    LOCK_deleteAll();
#endif
    // Entered and left as often: nothing to say.
    LOCK_RECORD* fresh = LOCK_create();
    ASSERT_NE(fresh, nullptr);
    LOCK_enter(fresh);
    // A successful tryEnter counts as an enter, so it needs its own leave for the record to be
    // balanced.
    ASSERT_EQ(LOCK_tryEnter(fresh), 1);
    LOCK_leave(fresh);
    LOCK_leave(fresh);
    testing::internal::CaptureStderr();
    LOCK_deleteAll();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(LockRecord, TheRecordListGrowsPastItsStaticBlockAndDeleteAllEmptiesIt) {
    std::vector<LOCK_RECORD*> locks;
    for (int i = 0; i < 60; ++i) {
        locks.push_back(LOCK_create());
        ASSERT_NE(locks.back(), nullptr);
    }
    // A set drops duplicates, so equal sizes mean that no record was handed out twice while the
    // list grew.
    EXPECT_EQ(std::set<LOCK_RECORD*>(locks.begin(), locks.end()).size(), locks.size());
    EXPECT_GE(LOCK_countTaken(), 60u);
    LOCK_deleteAll();
    EXPECT_EQ(LOCK_countTaken(), 0u);
    // The list must be usable again after being emptied; the pointers gathered in locks are dead
    // by now and are not touched.
    LOCK_RECORD* fresh = LOCK_create();
    ASSERT_NE(fresh, nullptr);
    LOCK_enter(fresh);
    LOCK_leave(fresh);
    LOCK_delete(fresh);
}
