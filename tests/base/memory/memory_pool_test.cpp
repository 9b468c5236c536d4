#include "base/memory/memory_pool.h"

#include "base/memory/block_list.h"
#include "base/memory/test_pool.h"
#include "base/system/debug.h"
#include "platform/windows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr size_t kPoolSize = 1 << 20;

uintptr_t addr(const void* p) {
    return reinterpret_cast<uintptr_t>(p);
}

const uintptr_t* words(const void* p) {
    return static_cast<const uintptr_t*>(p);
}

size_t freeBytesOf(const TestPool& pool) {
    return pool.stats().freeBytes;
}

// Takes free-list blocks until less than a grown list block of the tests' lists is left.
std::vector<void*> fillFreeList(MEM_POOL* pool) {
    std::vector<void*> filler;
    for (void* p; (p = MEM_allocBlock(pool, 64, 0)) != nullptr;) {
        filler.push_back(p);
    }
    return filler;
}

}  // namespace

TEST(MemoryPool, EachAlignmentCodeAlignsTheDataAndTagsTheTwoWordsBeforeIt) {
    TestPool pool("align", kPoolSize);
    ASSERT_NE(pool.pool(), nullptr);
    for (uint32_t code = 1; code <= 15; ++code) {
        SCOPED_TRACE(code);
        const size_t alignment = size_t{1} << (code + 1);
        void* p = MEM_allocMemory(pool.pool(), 1, code);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(addr(p) % alignment, 0u);
        EXPECT_EQ(words(p)[-1], MEM_TAG_OWNR);
        MEM_BLOCK_HEADER* header = MEM_findBlockHeader(p, 0);
        ASSERT_NE(header, nullptr);
        EXPECT_EQ(words(p)[-2], addr(header));
        EXPECT_EQ(MEM_getBlockData(header), p);
        EXPECT_EQ(MEM_getBlockSize(p), 1u);
        EXPECT_GE(addr(header) + header->size, addr(p) + 1);
        MEM_freeMemory(p);
    }
    pool.expectEmpty();
}

TEST(MemoryPool, CodeZeroTakesThePoolsAlignmentAndAPoolWithoutOneGets16Bytes) {
    TestPool plain("plain", kPoolSize);
    EXPECT_EQ(plain.pool()->flags & MEM_ALIGN_MASK, 3u);
    TestPool wide("wide", kPoolSize, 6);  // 128 bytes
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(addr(MEM_allocMemory(plain.pool(), 24 + i, 0)) % 16, 0u);
        EXPECT_EQ(addr(MEM_allocMemory(wide.pool(), 24 + i, 0)) % 128, 0u);
    }
}

// Three blocks freed in every order end as one free block with nothing in use.
TEST(MemoryPool, ThreeBlocksFreedInAnyOrderMergeBackToOneFreeBlock) {
    const std::array<std::array<int, 3>, 6> orders = {
        {{1, 0, 2}, {0, 1, 2}, {2, 1, 0}, {0, 2, 1}, {1, 2, 0}, {2, 0, 1}}};
    for (const auto& order : orders) {
        SCOPED_TRACE(testing::Message() << order[0] << order[1] << order[2]);
        TestPool pool("merge", kPoolSize);
        const size_t initialFree = freeBytesOf(pool);
        void* blocks[3] = {MEM_allocMemory(pool.pool(), 100, 0), MEM_allocMemory(pool.pool(), 200, 0),
                           MEM_allocMemory(pool.pool(), 300, 0)};
        EXPECT_LT(addr(blocks[0]), addr(blocks[1]));
        EXPECT_LT(addr(blocks[1]), addr(blocks[2]));
        EXPECT_EQ(MEM_countBlocks(pool.pool()), 4u);
        EXPECT_EQ(pool.stats().requested, 600u);

        MEM_freeMemory(blocks[order[0]]);
        EXPECT_EQ(pool.stats().allocations, 2u);
        MEM_freeMemory(blocks[order[1]]);
        MEM_freeMemory(blocks[order[2]]);
        pool.expectEmpty();
        EXPECT_EQ(freeBytesOf(pool), initialFree);
    }
}

TEST(MemoryPool, FreeingTheMiddleBlockLeavesTwoFreeBlocksUntilItsNeighbourGoes) {
    TestPool pool("middle", kPoolSize);
    void* a = MEM_allocMemory(pool.pool(), 64, 0);
    void* b = MEM_allocMemory(pool.pool(), 64, 0);
    void* c = MEM_allocMemory(pool.pool(), 64, 0);
    MEM_freeMemory(b);
    EXPECT_EQ(MEM_countBlocks(pool.pool()), 4u);
    EXPECT_EQ(MEM_countFreeListBlocks(pool.pool()), 2u);
    EXPECT_EQ(pool.stats().freeBlocks, 1);
    // The hole is reused first: lowest address that fits.
    EXPECT_EQ(MEM_allocMemory(pool.pool(), 64, 0), b);
    MEM_freeMemory(b);
    MEM_freeMemory(c);
    EXPECT_EQ(MEM_countFreeListBlocks(pool.pool()), 1u);
    MEM_freeMemory(a);
    pool.expectEmpty();
}

TEST(MemoryPool, HighestFirstTakesDescendingAddressesFromTheTopOfThePool) {
    TestPool pool("high", kPoolSize);
    void* low = MEM_allocMemory(pool.pool(), 128, 0);
    void* first = MEM_allocMemory(pool.pool(), 128, MEM_HIGHEST_FIRST);
    void* second = MEM_allocMemory(pool.pool(), 128, MEM_HIGHEST_FIRST);
    ASSERT_NE(second, nullptr);
    EXPECT_GT(addr(first), addr(second));
    EXPECT_GT(addr(second), addr(low));
    EXPECT_LE(addr(first) + 128, addr(pool.pool()) + pool.pool()->size);
    EXPECT_GT(addr(first) + 128 + 256, addr(pool.pool()) + pool.pool()->size);
    MEM_freeMemory(first);
    MEM_freeMemory(low);
    MEM_freeMemory(second);
    pool.expectEmpty();
}

TEST(MemoryPool, BestFitTakesTheSmallestHoleWhereFirstFitTakesTheLowest) {
    struct Case {
        uint32_t poolFlags;
        bool expectSmallHole;
    };
    for (const Case& c : {Case{0, false}, Case{MEMPOOL_BEST_FIT, true}}) {
        SCOPED_TRACE(c.poolFlags);
        TestPool pool("fit", kPoolSize, c.poolFlags);
        void* big = MEM_allocMemory(pool.pool(), 4000, 0);
        MEM_allocMemory(pool.pool(), 16, 0);
        void* small = MEM_allocMemory(pool.pool(), 300, 0);
        MEM_allocMemory(pool.pool(), 16, 0);
        MEM_freeMemory(big);
        MEM_freeMemory(small);
        EXPECT_EQ(MEM_allocMemory(pool.pool(), 250, 0), c.expectSmallHole ? small : big);
    }
}

// A long random run of allocations and frees of mixed sizes and alignments, lowest and highest
// first, in first-fit and best-fit pools. Before each allocation the free list is read as the
// allocator must see it; the block returned must lie in the one free block that the list's own
// rule names (first fit from the head or the tail, or the smallest, first in that order), and the
// list must stay sorted, merged and in step with the address chain.
TEST(MemoryPool, RandomChurnTakesTheBlockTheFreeListNames) {
    struct Free {
        uintptr_t address;
        size_t size;
    };
    auto freeList = [](MEM_POOL* pool) {
        std::vector<Free> list;
        for (MEM_BLOCK_HEADER* b = pool->freeHead; b != nullptr; b = b->nextFree) list.push_back({addr(b), b->size});
        return list;
    };
    for (uint32_t poolFlags : {0u, MEMPOOL_BEST_FIT}) {
        SCOPED_TRACE(poolFlags);
        TestPool pool("churn", kPoolSize, poolFlags);
        std::vector<void*> live;
        uint32_t state = 99;
        auto next = [&] { return (state = state * 1664525u + 1013904223u) >> 8; };
        for (int step = 0; step < 6000; ++step) {
            const std::vector<Free> before = freeList(pool.pool());
            if (!live.empty() && next() % 5 < 2) {
                const size_t i = next() % live.size();
                MEM_freeMemory(live[i]);
                live[i] = live.back();
                live.pop_back();
            } else {
                const size_t size = next() % 4 == 0 ? 200 + next() % 2000 : next() % 100;
                const uint32_t code = next() % 3 == 0 ? 1 + next() % 6 : 0;
                const bool highest = next() % 4 == 0;
                void* p = MEM_allocMemory(pool.pool(), size, code | (highest ? MEM_HIGHEST_FIRST : 0));
                ASSERT_NE(p, nullptr) << step;
                live.push_back(p);
                // The block needs its header, the data and the alignment slack.
                const size_t alignment = size_t{1} << ((code ? code : 3) + 1);
                const size_t needed =
                    std::max((sizeof(MEM_BLOCK_HEADER) + size + alignment + 7) / 8 * 8, sizeof(MEM_BLOCK_HEADER) + 16);
                std::vector<Free> order = before;
                if (highest) std::reverse(order.begin(), order.end());
                const Free* chosen = nullptr;
                for (const Free& f : order) {
                    if (f.size < needed) continue;
                    if (chosen == nullptr || (poolFlags & MEMPOOL_BEST_FIT && f.size < chosen->size)) chosen = &f;
                    if (!(poolFlags & MEMPOOL_BEST_FIT)) break;
                }
                ASSERT_NE(chosen, nullptr) << step;
                const uintptr_t header = addr(MEM_findBlockHeader(p, 1));
                ASSERT_GE(header, chosen->address) << step;
                ASSERT_LT(header, chosen->address + chosen->size) << step;
            }
            const std::vector<Free> after = freeList(pool.pool());
            size_t largest = 0;
            for (size_t k = 0; k < after.size(); ++k) {
                largest = std::max(largest, after[k].size);
                if (k > 0) {
                    ASSERT_LT(after[k - 1].address + after[k - 1].size, after[k].address) << "sorted, merged";
                }
            }
            ASSERT_EQ(MEM_getLargestFreeBlock(pool.pool()), largest) << step;
            // Every listed block is a block of the address chain, met in the same order.
            std::vector<uintptr_t> chainFree, listed;
            for (MEM_BLOCK_HEADER* b = pool.pool()->firstBlock; b != nullptr; b = b->next)
                if (std::any_of(after.begin(), after.end(), [&](const Free& f) { return f.address == addr(b); }))
                    chainFree.push_back(addr(b));
            for (const Free& f : after) listed.push_back(f.address);
            ASSERT_EQ(chainFree, listed) << step;
        }
        for (void* p : live) MEM_freeMemory(p);
        pool.expectEmpty();
    }
}

// The placement rules worked out apart from the pool: a map of the free blocks by address, the
// block each rule picks (lowest or highest that fits, or the smallest, lowest or highest among
// equals), the split that leaves the rest free and the merge on free. Every address a long random
// run of allocations and frees gets must be the one the model names, in first-fit and best-fit
// pools alike.
TEST(MemoryPool, EveryAllocationReturnsTheAddressAModelOfThePlacementRulesNames) {
    constexpr size_t kHeader = sizeof(MEM_BLOCK_HEADER);
    auto roundUp = [](uintptr_t v, uintptr_t a) { return (v + a - 1) / a * a; };
    struct Used {
        uintptr_t header;
        size_t size;
    };
    for (uint32_t poolFlags : {0u, MEMPOOL_BEST_FIT}) {
        SCOPED_TRACE(poolFlags);
        TestPool pool("model", kPoolSize, poolFlags);
        const bool bestFit = (poolFlags & MEMPOOL_BEST_FIT) != 0;
        std::map<uintptr_t, size_t> free{{addr(pool.pool()->firstBlock), pool.pool()->firstBlock->size}};
        std::map<void*, Used> used;
        std::vector<void*> live;
        uint32_t state = 7;
        auto next = [&] { return (state = state * 1664525u + 1013904223u) >> 8; };
        auto release = [&](void* p) {
            const Used u = used.at(p);
            used.erase(p);
            MEM_freeMemory(p);
            auto at = free.emplace(u.header, u.size).first;
            if (auto after = std::next(at); after != free.end() && at->first + at->second == after->first) {
                at->second += after->second;
                free.erase(after);
            }
            if (at != free.begin()) {
                if (auto before = std::prev(at); before->first + before->second == at->first) {
                    before->second += at->second;
                    free.erase(at);
                }
            }
        };
        for (int step = 0; step < 8000; ++step) {
            if (!live.empty() && next() % 5 < 2) {
                const size_t i = next() % live.size();
                release(live[i]);
                live[i] = live.back();
                live.pop_back();
                continue;
            }
            const size_t size = next() % 4 == 0 ? 200 + next() % 3000 : next() % 120;
            const uint32_t code = next() % 3 == 0 ? 1 + next() % 7 : 0;
            const bool highest = next() % 3 == 0;
            const size_t alignment = size_t{1} << ((code != 0 ? code : 3) + 1);
            const size_t placement = std::max<size_t>(alignment, 8);
            const size_t needed = std::max<size_t>(roundUp(kHeader + size + alignment, 8), kHeader + 16);
            // The rule's block.
            auto chosen = free.end();
            for (auto it = free.begin(); it != free.end(); ++it) {
                if (it->second < needed) continue;
                const bool better =
                    chosen == free.end() ||
                    (bestFit ? it->second < chosen->second || (highest && it->second == chosen->second) : highest);
                if (better) chosen = it;
            }
            void* p = MEM_allocMemory(pool.pool(), size, code | (highest ? MEM_HIGHEST_FIRST : 0));
            if (chosen == free.end()) {
                ASSERT_EQ(p, nullptr) << step;
                continue;
            }
            // Its split: the used part at the bottom (or the top), a rest too small for a block of
            // its own staying with it.
            const uintptr_t start = chosen->first;
            const size_t blockSize = chosen->second;
            const uintptr_t end = start + blockSize;
            const size_t limit = placement + kHeader;
            uintptr_t header = start;
            uintptr_t usedEnd = end;
            free.erase(chosen);
            if (blockSize - needed > limit) {
                if (!highest) {
                    const uintptr_t cut = roundUp(start + needed + kHeader, placement) - kHeader;
                    if (end - cut > limit) {
                        usedEnd = cut;
                        free.emplace(cut, end - cut);
                    }
                } else {
                    header = start + (blockSize - needed) / 8 * 8;
                    free.emplace(start, header - start);
                }
            }
            ASSERT_EQ(addr(p), roundUp(header + kHeader, alignment)) << step;
            used[p] = Used{header, usedEnd - header};
            live.push_back(p);
        }
        ASSERT_EQ(
            MEM_getLargestFreeBlock(pool.pool()),
            std::max_element(free.begin(), free.end(), [](auto& a, auto& b) { return a.second < b.second; })->second);
        while (!live.empty()) {
            release(live.back());
            live.pop_back();
        }
        pool.expectEmpty();
    }
}

TEST(MemoryPool, AFullPoolFallsBackToTheMainHeapOnlyWithItsFlag) {
    struct Case {
        uint32_t flags;
        bool served;
    };
    for (const Case& c : {Case{0, false}, Case{MEMPOOL_FALLBACK, true}}) {
        SCOPED_TRACE(c.flags);
        TestPool pool("small", 4096, c.flags);
        ASSERT_NE(pool.pool(), nullptr);
        void* p = MEM_allocMemory(pool.pool(), 8192, 0);
        EXPECT_EQ(p != nullptr, c.served);
        if (p != nullptr) {
            EXPECT_EQ(MEM_findPoolByAddress(p), MEM_getMainHeap());
            MEM_freeMemory(p);
        }
        pool.expectEmpty();
    }
}

TEST(MemoryPool, ZeroFillAndThePoolFillPattern) {
    TestPool pool("fill", kPoolSize, MEMPOOL_FILL);
    auto* filled = static_cast<unsigned char*>(MEM_allocMemory(pool.pool(), 40, 0));
    EXPECT_TRUE(std::all_of(filled, filled + 40, [](unsigned char b) { return b == 0x2A; }));
    std::memset(filled, 0x55, 40);
    MEM_freeMemory(filled);
    auto* zeroed = static_cast<unsigned char*>(MEM_allocMemory(pool.pool(), 40, MEM_ZERO));
    ASSERT_EQ(zeroed, filled);
    EXPECT_TRUE(std::all_of(zeroed, zeroed + 40, [](unsigned char b) { return b == 0; }));
    std::memset(zeroed, 0x55, 40);
    EXPECT_EQ(MEM_clearBlock(zeroed), zeroed);
    EXPECT_TRUE(std::all_of(zeroed, zeroed + 40, [](unsigned char b) { return b == 0; }));
}

TEST(MemoryPool, StatisticsFollowEveryAllocationAndKeepTheirPeaks) {
    TestPool pool("stats", kPoolSize);
    const MEM_POOL_STATS fresh = pool.stats();
    EXPECT_EQ(fresh.size, pool.pool()->size);
    EXPECT_EQ(fresh.allocations, 0u);
    EXPECT_EQ(fresh.freeBlocks, 0);

    void* a = MEM_allocMemory(pool.pool(), 100, 0);
    void* b = MEM_allocMemory(pool.pool(), 1000, 0);
    const MEM_POOL_STATS busy = pool.stats();
    EXPECT_EQ(busy.allocations, 2u);
    EXPECT_EQ(busy.requested, 1100u);
    EXPECT_GE(busy.blockBytes, 1100u + 2 * MEM_BLOCK_HEADER_SIZE);
    EXPECT_EQ(busy.freeBytes + busy.blockBytes, fresh.freeBytes);
    EXPECT_EQ(busy.peakRequested, 1100u);

    MEM_freeMemory(b);
    const MEM_POOL_STATS after = pool.stats();
    EXPECT_EQ(after.requested, 100u);
    EXPECT_EQ(after.peakRequested, 1100u);
    EXPECT_EQ(after.peakBlockBytes, busy.blockBytes);
    MEM_freeMemory(a);
    pool.expectEmpty();
}

TEST(MemoryPool, FreeingTwiceIsReportedAndLeavesThePoolIntact) {
    TestPool pool("twice", kPoolSize);
    void* a = MEM_allocMemory(pool.pool(), 64, 0);
    void* b = MEM_allocMemory(pool.pool(), 64, 0);
    MEM_freeMemory(a);
    const MEM_POOL_STATS once = pool.stats();
    testing::internal::CaptureStderr();
    MEM_freeMemory(a);
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find("freed twice"), std::string::npos) << report;
    const MEM_POOL_STATS twice = pool.stats();
    EXPECT_EQ(twice.allocations, once.allocations);
    EXPECT_EQ(twice.freeBytes, once.freeBytes);
    // The freed block merged into the pool's tail, so its header tag was written
    // again; the check must not be fooled by that either.
    MEM_freeMemory(b);
    testing::internal::CaptureStderr();
    MEM_freeMemory(b);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("freed twice"), std::string::npos);
    pool.expectEmpty();
}

TEST(MemoryPool, NullAndForeignPointersAreIgnored) {
    TestPool pool("foreign", kPoolSize);
    int local = 0;
    MEM_freeMemory(nullptr);
    MEM_freeMemory(&local);
    EXPECT_EQ(MEM_findBlockHeader(&local, 0), nullptr);
    pool.expectEmpty();
}

TEST(MemoryPool, NestedPoolLivesInABlockOfItsOuterPool) {
    TestPool outer("outer", kPoolSize);
    constexpr size_t kNested = 64 * 1024;
    void* carrier = MEM_allocMemory(outer.pool(), kNested, 0);
    ASSERT_NE(carrier, nullptr);
    const MEM_BLOCK_HEADER* carrierHeader = MEM_findBlockHeader(carrier, 0);

    // Only the user data of a live block can carry a pool, and the pool must fit it.
    EXPECT_EQ(MEM_createPool("bad", static_cast<char*>(carrier) + 64, 4096, 0), nullptr);
    EXPECT_EQ(MEM_createPool("bad", carrier, kNested + 1, 0), nullptr);

    MEM_POOL_SUMMARY before{};
    MEM_sumPoolStats(&before);
    MEM_POOL* nested = MEM_createPool("nested", carrier, kNested, 0);
    ASSERT_NE(nested, nullptr);
    EXPECT_NE(nested->flags & MEMPOOL_NESTED, 0u);
    MEM_POOL_STATS outerStats = outer.stats();
    EXPECT_EQ(outerStats.nestedRequested, kNested);
    EXPECT_EQ(outerStats.nestedBlockBytes, carrierHeader->size);

    MEM_POOL_SUMMARY with{};
    MEM_sumPoolStats(&with);
    EXPECT_EQ(with.size, before.size);
    EXPECT_EQ(with.pools, before.pools + 1);

    void* inner = MEM_allocMemory(nested, 100, 0);
    EXPECT_EQ(MEM_findPoolByAddress(inner), nested);
    EXPECT_STREQ(MEM_getPoolNameByAddress(inner), "nested");

    // The carrier cannot be freed from under the nested pool.
    testing::internal::CaptureStderr();
    MEM_freeMemory(carrier);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(outer.stats().allocations, 1u);

    EXPECT_EQ(MEM_destroyPool("nested"), 1);
    EXPECT_EQ(MEM_findPool("nested"), nullptr);
    EXPECT_EQ(outer.stats().nestedRequested, 0u);
    MEM_freeMemory(carrier);
    outer.expectEmpty();
}

TEST(MemoryPool, DestroyingAnOuterPoolTakesItsNestedPoolsAlong) {
    auto outer = std::make_unique<TestPool>("outer2", kPoolSize);
    void* carrier = MEM_allocMemory(outer->pool(), 8192, 0);
    ASSERT_NE(MEM_createPool("inner2", carrier, 8192, 0), nullptr);
    outer.reset();
    EXPECT_EQ(MEM_findPool("inner2"), nullptr);
    EXPECT_EQ(MEM_findPool("outer2"), nullptr);
}

TEST(MemoryPool, DestroyingANestedPoolWhoseBlockIsNoLongerIntactFailsAndLeavesTheLockFree) {
    TestPool outer("outer3", kPoolSize);
    void* carrier = MEM_allocMemory(outer.pool(), 8192, 0);
    ASSERT_NE(MEM_createPool("inner3", carrier, 8192, 0), nullptr);
    auto* tag = static_cast<uintptr_t*>(carrier) - 1;
    const uintptr_t saved = *tag;
    *tag = 0;
    EXPECT_EQ(MEM_destroyPool("inner3"), 0);
    std::atomic<bool> allocated{false};
    std::thread other([&] { allocated = MEM_allocMemory(outer.pool(), 32, 0) != nullptr; });
    other.join();
    EXPECT_TRUE(allocated);
    *tag = saved;
    EXPECT_EQ(MEM_destroyPool("inner3"), 1);
}

TEST(MemoryPool, PoolNamesAreUniqueAndTheMainHeapCannotBeDestroyed) {
    TestPool pool("unique", kPoolSize);
    std::unique_ptr<char[]> other(new char[4096]);
    EXPECT_EQ(MEM_createPool("unique", other.get(), 4096, 0), nullptr);
    EXPECT_EQ(MEM_createPool(nullptr, other.get(), 4096, 0), nullptr);
    EXPECT_EQ(MEM_findPool("unique"), pool.pool());
    EXPECT_EQ(MEM_findPool(nullptr), MEM_getMainHeap());
    EXPECT_EQ(MEM_destroyPool(nullptr), 0);
    EXPECT_EQ(MEM_destroyPool("no such pool"), 0);
    EXPECT_EQ(MEM_resetPool("no such pool"), 0);
}

TEST(MemoryPool, ResetFreesEverythingAndALateFreeOfAnOldBlockIsIgnored) {
    TestPool pool("reset", kPoolSize);
    std::vector<void*> blocks;
    for (int i = 0; i < 20; ++i) {
        blocks.push_back(MEM_allocMemory(pool.pool(), 50 + 10 * i, 0));
    }
    EXPECT_EQ(MEM_resetPool("reset"), 1);
    pool.expectEmpty();
    testing::internal::CaptureStderr();
    MEM_freeMemory(blocks[5]);
    testing::internal::GetCapturedStderr();
    pool.expectEmpty();
}

TEST(MemoryPool, SmallBlockListsServeTheirSizesAndFallThroughWhenFull) {
    // Declared before the pool, which reads the descriptors until it is destroyed.
    MEM_SMALL_LIST lists[2] = {{"tiny", 1, 16, 4, 0, nullptr, {0, 0}}, {"mid", 17, 64, 2, 2, nullptr, {0, 0}}};
    TestPool pool("lists", kPoolSize);
    ASSERT_EQ(MEM_createPoolLists(2, lists, "lists"), 1);
    ASSERT_NE(lists[0].list, nullptr);

    std::vector<void*> tiny;
    for (int i = 0; i < 4; ++i) {
        tiny.push_back(MEM_allocMemory(pool.pool(), 10, MEM_ZERO));
        EXPECT_TRUE(BLOCKLIST_contains(lists[0].list, tiny.back()));
        EXPECT_EQ(MEM_getBlockSize(tiny.back()), 16u);
        EXPECT_EQ(MEM_findBlockHeader(tiny.back(), 0), nullptr);
    }
    // The fixed tiny list is full: the fifth request comes from the free list.
    void* fifth = MEM_allocMemory(pool.pool(), 10, 0);
    EXPECT_FALSE(BLOCKLIST_contains(lists[0].list, fifth));
    EXPECT_NE(MEM_findBlockHeader(fifth, 0), nullptr);

    // The mid list grows instead.
    std::vector<void*> mid;
    for (int i = 0; i < 5; ++i) {
        mid.push_back(MEM_allocMemory(pool.pool(), 40, 0));
        EXPECT_TRUE(BLOCKLIST_contains(lists[1].list, mid.back()));
    }
    EXPECT_EQ(BLOCKLIST_countBlocks(lists[1].list), 3u);

    const size_t allocations = pool.stats().allocations;
    for (void* p : mid) {
        MEM_freeMemory(p);
    }
    EXPECT_EQ(BLOCKLIST_countBlocks(lists[1].list), 1u);
    EXPECT_EQ(pool.stats().allocations, allocations - 2);  // the two grown blocks went back
    for (void* p : tiny) {
        MEM_freeMemory(p);
    }
    MEM_freeMemory(fifth);
    EXPECT_EQ(BLOCKLIST_countUsed(lists[0].list), 0u);
}

// Which list serves a size: the first descriptor whose sizes enclose it, also for sizes on either
// side of 256 bytes, below which a pool looks the list up by size; sizes no descriptor encloses go to
// the free list. The answers hold after a reset rebuilds the lists, and new descriptors replace the
// old ones.
TEST(MemoryPool, TheFirstDescriptorEnclosingASizeServesItOnEitherSideOf256Bytes) {
    MEM_SMALL_LIST lists[3] = {{"low", 1, 32, 8, 8, nullptr, {0, 0}},
                               {"overlap", 16, 64, 8, 8, nullptr, {0, 0}},
                               {"wide", 200, 600, 8, 8, nullptr, {0, 0}}};
    MEM_SMALL_LIST other[1] = {{"other", 1, 600, 8, 8, nullptr, {0, 0}}};
    TestPool pool("bysize", kPoolSize);
    ASSERT_EQ(MEM_createPoolLists(3, lists, "bysize"), 1);
    struct Case {
        size_t size;
        int list;  // -1: the free list
    };
    const Case cases[] = {{0, -1},   {1, 0},   {16, 0},  {32, 0},  {33, 1},  {64, 1},  {65, -1},
                          {199, -1}, {200, 2}, {255, 2}, {256, 2}, {600, 2}, {601, -1}};
    auto check = [&](const MEM_SMALL_LIST* descriptors) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.size);
            void* p = MEM_allocMemory(pool.pool(), c.size, 0);
            ASSERT_NE(p, nullptr);
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(BLOCKLIST_contains(descriptors[i].list, p) != 0, i == c.list) << i;
            }
            EXPECT_EQ(MEM_findBlockHeader(p, 0) != nullptr, c.list < 0);
            MEM_freeMemory(p);
        }
    };
    check(lists);
    ASSERT_EQ(MEM_resetPool("bysize"), 1);
    check(lists);
    ASSERT_EQ(MEM_createPoolLists(1, other, "bysize"), 1);
    for (const Case& c : cases) {
        void* p = MEM_allocMemory(pool.pool(), c.size, 0);
        EXPECT_EQ(BLOCKLIST_contains(other[0].list, p) != 0, c.size >= 1 && c.size <= 600) << c.size;
        MEM_freeMemory(p);
    }
}

// The game's own lists: each small size lands in the list of the next item size up, unless the
// request asks for more alignment than the items have, which only the free list honours.
TEST(MemoryPool, DefaultSmallListsServeUpTo128BytesAtTheAlignmentTheyHave) {
    MEM_SMALL_LIST lists[MEM_DEFAULT_SMALL_LISTS];  // outlives the pool
    TestPool pool("defaults", kPoolSize);
    MEM_fillDefaultSmallLists(lists);
    ASSERT_EQ(MEM_createPoolLists(MEM_DEFAULT_SMALL_LISTS, lists, "defaults"), 1);
    struct Case {
        size_t size;
        uint32_t flags;
        int list;  // -1: the free list
    };
    const Case cases[] = {{1, 0, 0},          {16, 0, 0},         {17, 0, 1},   {64, 0, 2},
                          {100, MEM_ZERO, 3}, {128, 0, 3},        {129, 0, -1}, {16, 3 /*16*/, 0},
                          {16, 4 /*32*/, -1}, {64, 4 /*32*/, -1}, {0, 0, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " bytes, flags " << c.flags);
        void* p = MEM_allocMemory(pool.pool(), c.size, c.flags);
        ASSERT_NE(p, nullptr);
        for (int i = 0; i < static_cast<int>(MEM_DEFAULT_SMALL_LISTS); ++i) {
            EXPECT_EQ(BLOCKLIST_contains(lists[i].list, p) != 0, i == c.list);
        }
        const uint32_t code = (c.flags & MEM_ALIGN_MASK) != 0 ? (c.flags & MEM_ALIGN_MASK) : 3;
        EXPECT_EQ(addr(p) % (size_t{1} << (code + 1)), 0u);
        MEM_freeMemory(p);
    }
    for (const MEM_SMALL_LIST& list : lists) {
        EXPECT_EQ(BLOCKLIST_countUsed(list.list), 0u);
    }
}

// Thousands of items over long chains of every list, with free-list blocks between their blocks:
// each free must reach the list that holds the item, whatever the order, and a reset pool must
// forget the old lists' blocks.
TEST(MemoryPool, ItemsOfManySmallListBlocksGoBackToTheirOwnLists) {
    MEM_SMALL_LIST lists[MEM_DEFAULT_SMALL_LISTS];  // outlives the pool
    TestPool pool("manylists", 8 * kPoolSize);
    MEM_fillDefaultSmallLists(lists);
    for (MEM_SMALL_LIST& list : lists) {
        list.growth = 16;  // many blocks per list
    }
    ASSERT_EQ(MEM_createPoolLists(MEM_DEFAULT_SMALL_LISTS, lists, "manylists"), 1);
    const size_t baseAllocations = pool.stats().allocations;
    struct Live {
        void* p;
        int list;  // -1: the free list
    };
    std::vector<Live> live;
    uint32_t state = 99;
    auto next = [&state](uint32_t n) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % n;
    };
    for (int i = 0; i < 3000; ++i) {
        const size_t size = next(10) == 0 ? 200 + next(300) : 1 + next(128);
        void* p = MEM_allocMemory(pool.pool(), size, 0);
        ASSERT_NE(p, nullptr);
        int holder = -1;
        for (int l = 0; l < static_cast<int>(MEM_DEFAULT_SMALL_LISTS); ++l) {
            if (BLOCKLIST_contains(lists[l].list, p) != 0) {
                holder = l;
            }
        }
        live.push_back({p, holder});
    }
    for (const MEM_SMALL_LIST& list : lists) {
        EXPECT_GT(BLOCKLIST_countBlocks(list.list), 8u);
    }
    // Free in a shuffled order; sizes and headers answer as items or blocks all along.
    for (size_t i = live.size(); i > 1; --i) {
        std::swap(live[i - 1], live[next(static_cast<uint32_t>(i))]);
    }
    uint32_t used[MEM_DEFAULT_SMALL_LISTS] = {};
    for (const Live& entry : live) {
        if (entry.list >= 0) {
            ++used[entry.list];
        }
    }
    for (size_t i = 0; i < live.size(); ++i) {
        const Live& entry = live[i];
        if (entry.list >= 0) {
            ASSERT_EQ(MEM_getBlockSize(entry.p), lists[entry.list].largest);
            ASSERT_EQ(MEM_findBlockHeader(entry.p, 0), nullptr);
        } else {
            ASSERT_NE(MEM_findBlockHeader(entry.p, 0), nullptr);
        }
        MEM_freeMemory(entry.p);
        if (entry.list >= 0) {
            --used[entry.list];
            ASSERT_EQ(BLOCKLIST_countUsed(lists[entry.list].list), used[entry.list]) << "free " << i;
        }
    }
    // Only the lists' first blocks are left.
    EXPECT_EQ(pool.stats().allocations, baseAllocations);

    // After a reset the lists are new; a late free of an old item is ignored.
    void* old = MEM_allocMemory(pool.pool(), 24, 0);
    ASSERT_EQ(MEM_resetPool("manylists"), 1);
    testing::internal::CaptureStderr();
    MEM_freeMemory(old);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(pool.stats().allocations, baseAllocations);
    void* fresh = MEM_allocMemory(pool.pool(), 24, 0);
    EXPECT_TRUE(BLOCKLIST_contains(lists[1].list, fresh));
    MEM_freeMemory(fresh);
    EXPECT_EQ(BLOCKLIST_countUsed(lists[1].list), 0u);
}

// A list block made in a hole right below a list block made before it lies close under it; with
// the blocks shifted a little further each round, some round puts both in one small stretch of
// the pool. A free still finds every item's block, and the emptied blocks go back.
TEST(MemoryPool, AListBlockMadeJustBelowAnOlderOneLeavesBothBlocksItemsFreeable) {
    for (size_t shift = 16; shift <= 256; shift += 16) {
        SCOPED_TRACE(shift);
        MEM_SMALL_LIST lists[1] = {{"below32", 1, 32, 4, 8, nullptr, {0, 0}}};  // outlives the pool
        TestPool pool("below", 65536);
        ASSERT_EQ(MEM_createPoolLists(1, lists, "below"), 1);
        BLOCKLIST* list = lists[0].list;
        ASSERT_NE(MEM_allocBlock(pool.pool(), shift, 0), nullptr);
        // Just large enough for a grown block of the list, which takes it whole.
        void* hole = MEM_allocBlock(pool.pool(), 640, 0);
        ASSERT_NE(hole, nullptr);
        std::vector<void*> items;
        for (int i = 0; i < 4 + 8 + 1; ++i) {
            if (i == 4 + 8) {
                MEM_freeMemory(hole);
            }
            items.push_back(MEM_allocMemory(pool.pool(), 20, 0));
            ASSERT_NE(items.back(), nullptr);
        }
        ASSERT_EQ(BLOCKLIST_countBlocks(list), 3u);
        const BLOCKLIST* older = list->next;
        const BLOCKLIST* newer = older->next;
        ASSERT_LT(newer, older);
        ASSERT_LT(reinterpret_cast<const unsigned char*>(older) - newer->groupEnd, 128);
        testing::internal::CaptureStderr();
        for (void* p : items) {
            MEM_freeMemory(p);
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(BLOCKLIST_countUsed(list), 0u);
        EXPECT_EQ(BLOCKLIST_countBlocks(list), 1u);
    }
}

// A full pool with the fall-back flag grows its lists with blocks of the main heap: their items
// belong to the list all the same, whichever pool's area they lie in.
TEST(MemoryPool, ListItemsInMainHeapBlocksOfAFullPoolGoBackToTheirList) {
    MEM_SMALL_LIST lists[1] = {{"spill32", 1, 32, 4, 8, nullptr, {0, 0}}};  // outlives the pool
    TestPool pool("spill", 16384, MEMPOOL_FALLBACK);
    ASSERT_EQ(MEM_createPoolLists(1, lists, "spill"), 1);
    BLOCKLIST* list = lists[0].list;
    const std::vector<void*> filler = fillFreeList(pool.pool());
    const MEM_POOL_STATS full = pool.stats();

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        std::vector<void*> items;
        for (int i = 0; i < 12; ++i) {
            items.push_back(MEM_allocMemory(pool.pool(), 20, 0));
            ASSERT_NE(items.back(), nullptr);
            ASSERT_TRUE(BLOCKLIST_contains(list, items.back()));
        }
        ASSERT_EQ(BLOCKLIST_countBlocks(list), 2u);
        const BLOCKLIST* grown = list->next;
        ASSERT_EQ(MEM_findPoolByAddress(grown), MEM_getMainHeap());
        ASSERT_NE(MEM_getBlockSize(grown), 0u);
        for (void* p : items) {
            EXPECT_EQ(MEM_getBlockSize(p), 32u);
            EXPECT_EQ(MEM_findBlockHeader(p, 0), nullptr);
            EXPECT_EQ(MEM_clearBlock(p), p);
        }
        EXPECT_EQ(BLOCKLIST_countUsed(list), 12u);

        testing::internal::CaptureStderr();
        for (void* p : items) {
            EXPECT_EQ(MEM_freeBlock(p, 0), 1);
        }
        // The emptied grown block went back to the main heap (asked before the capture's own
        // allocations could take its place).
        const size_t grownSize = MEM_getBlockSize(grown);
        const std::string report = testing::internal::GetCapturedStderr();
        EXPECT_EQ(report, "");
        EXPECT_EQ(grownSize, 0u);
        EXPECT_EQ(BLOCKLIST_countUsed(list), 0u);
        EXPECT_EQ(BLOCKLIST_countBlocks(list), 1u);
        EXPECT_EQ(pool.stats().allocations, full.allocations);
        EXPECT_EQ(pool.stats().freeBytes, full.freeBytes);
    }
    for (void* p : filler) {
        MEM_freeMemory(p);
    }
}

// The lists' blocks in the main heap are the pool's as much as its own blocks are: a reset or the
// pool's end gives them back, even while items in them are live, and even the first block of a
// list made when the pool was already full.
TEST(MemoryPool, ResettingOrDestroyingAFullPoolGivesItsListsMainHeapBlocksBack) {
    struct Case {
        bool listsFirst;  // the lists made before the pool filled up
        bool destroy;     // else reset
    };
    for (const Case& c : {Case{true, false}, Case{true, true}, Case{false, false}, Case{false, true}}) {
        SCOPED_TRACE(testing::Message() << "lists first " << c.listsFirst << ", destroy " << c.destroy);
        MEM_SMALL_LIST lists[1] = {{"spill32", 1, 32, 4, 8, nullptr, {0, 0}}};  // outlives the pool
        auto pool = std::make_unique<TestPool>("spill", 16384, MEMPOOL_FALLBACK);
        if (c.listsFirst) {
            ASSERT_EQ(MEM_createPoolLists(1, lists, "spill"), 1);
        }
        fillFreeList(pool->pool());
        if (!c.listsFirst) {
            ASSERT_EQ(MEM_createPoolLists(1, lists, "spill"), 1);
        }
        std::vector<void*> items;
        for (int i = 0; i < 12; ++i) {
            items.push_back(MEM_allocMemory(pool->pool(), 20, 0));
            ASSERT_NE(items.back(), nullptr);
        }
        std::vector<const BLOCKLIST*> strays;
        for (const BLOCKLIST* block = lists[0].list; block != nullptr; block = block->next) {
            if (MEM_findPoolByAddress(block) == MEM_getMainHeap()) {
                strays.push_back(block);
            }
        }
        ASSERT_EQ(strays.size(), c.listsFirst ? 1u : 2u);
        std::vector<void*> strayItems;  // items that lay in the main heap
        for (void* p : items) {
            if (MEM_findPoolByAddress(p) == MEM_getMainHeap()) {
                strayItems.push_back(p);
            }
        }
        ASSERT_FALSE(strayItems.empty());
        if (c.destroy) {
            pool.reset();
        } else {
            ASSERT_EQ(MEM_resetPool("spill"), 1);
            EXPECT_EQ(MEM_findPoolByAddress(lists[0].list), pool->pool());
        }
        for (const BLOCKLIST* block : strays) {
            EXPECT_EQ(MEM_getBlockSize(block), 0u);  // no longer a live block of the main heap
        }
        // The main heap forgot the blocks as list blocks too: a late free of an item that lay in
        // one is no item of any list, only a pointer into free main heap memory.
        testing::internal::CaptureStderr();
        MEM_freeMemory(strayItems.front());
        const std::string report = testing::internal::GetCapturedStderr();
        EXPECT_NE(report.find("not a live block"), std::string::npos) << report;
    }
}

TEST(MemoryPool, ThePoolStackHoldsEightAndANinthPushChangesNothing) {
    TestPool pool("stack", kPoolSize);
    MEM_POOL* start = MEM_getThreadDefaultPool();
    for (int i = 0; i < MEM_THREAD_POOL_DEPTH; ++i) {
        EXPECT_EQ(MEM_pushThreadPool("stack"), 1);
    }
    EXPECT_EQ(MEM_getThreadDefaultPool(), pool.pool());
    ASSERT_EQ(MEM_setThreadPool(nullptr), 1);
    EXPECT_EQ(MEM_pushThreadPool("stack"), 0);
    EXPECT_EQ(MEM_getThreadDefaultPool(), MEM_getMainHeap());
    EXPECT_EQ(MEM_getThreadPools()->depth, MEM_THREAD_POOL_DEPTH);
    for (int i = 0; i < MEM_THREAD_POOL_DEPTH; ++i) {
        EXPECT_EQ(MEM_popThreadPool(), 1);
    }
    EXPECT_EQ(MEM_popThreadPool(), 0);
    EXPECT_EQ(MEM_getThreadDefaultPool(), start);
}

TEST(MemoryPool, DestroyingTheCurrentPoolHandsTheThreadBackToTheMainHeap) {
    MEM_POOL* start = MEM_getThreadDefaultPool();
    int pushed = 0;
    {
        TestPool gone("gone", kPoolSize);
        pushed = MEM_pushThreadPool("gone");
    }  // destroyed while current: nothing may allocate from it afterwards
    EXPECT_EQ(MEM_getThreadDefaultPool(), MEM_getMainHeap());
    EXPECT_EQ(pushed, 1);
    MEM_popThreadPool();
    EXPECT_EQ(MEM_getThreadDefaultPool(), start);
}

TEST(MemoryPool, AllocThreadPoolServesFromTheCurrentPool) {
    TestPool pool("current", kPoolSize);
    // Nothing between push and pop may use operator new: it would go to the pool too.
    ASSERT_EQ(MEM_pushThreadPool("current"), 1);
    const char* name = MEM_getThreadPoolName();
    void* p = MEM_allocThreadPoolFlagged(32);
    void* q = MEM_alloc(32, 0);
    void* r = MEM_allocNamed("current", 32, 0);
    ASSERT_EQ(MEM_popThreadPool(), 1);
    EXPECT_STREQ(name, "current");
    for (void* block : {p, q, r}) {
        EXPECT_EQ(MEM_findPoolByAddress(block), pool.pool());
    }
    EXPECT_EQ(MEM_allocNamed("no such pool", 32, 0), nullptr);
}

namespace {

thread_local MEM_THREAD_POOLS t_record;
thread_local bool t_registered = false;

MEM_THREAD_POOLS* testLocator() {
    return t_registered ? &t_record : nullptr;
}

}  // namespace

TEST(MemoryPool, TheThreadRegistryCanGiveEachThreadItsOwnPoolRecord) {
    TestPool pool("worker", kPoolSize);
    MEM_setThreadPoolsLocator(testLocator);
    void* fromWorker = nullptr;
    std::thread worker([&] {
        MEM_initThreadPoolRecord(&t_record);
        t_registered = true;
        MEM_setThreadPool("worker");
        fromWorker = MEM_alloc(64, 0);
        t_registered = false;
    });
    worker.join();
    void* fromMain = MEM_alloc(64, 0);
    MEM_setThreadPoolsLocator(nullptr);
    EXPECT_EQ(MEM_findPoolByAddress(fromWorker), pool.pool());
    EXPECT_EQ(MEM_findPoolByAddress(fromMain), MEM_getMainHeap());
    MEM_freeMemory(fromMain);
}

TEST(MemoryPool, ThreadsAllocatingFromOnePoolLeaveItWhole) {
    TestPool pool("threads", 4 << 20);
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            std::vector<std::pair<unsigned char*, size_t>> held;
            for (int i = 0; i < 4000; ++i) {
                const size_t size = 8 + static_cast<size_t>((i * 37 + t * 101) % 700);
                auto* p = static_cast<unsigned char*>(MEM_allocMemory(pool.pool(), size, i % 3 == 1 ? MEM_ZERO : 0));
                if (p == nullptr) {
                    ++failures;
                    continue;
                }
                std::memset(p, t + 1, size);
                held.emplace_back(p, size);
                if (held.size() > 20) {
                    auto [q, n] = held[static_cast<size_t>(i) % held.size()];
                    if (!std::all_of(q, q + n, [&](unsigned char b) { return b == t + 1; })) {
                        ++failures;
                    }
                    MEM_freeMemory(q);
                    held.erase(held.begin() + static_cast<long>(static_cast<size_t>(i) % held.size()));
                }
            }
            for (auto [q, n] : held) {
                MEM_freeMemory(q);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures, 0);
    pool.expectEmpty();
}

TEST(MemoryPool, SummaryCountsEveryPool) {
    MEM_POOL_SUMMARY before{};
    MEM_sumPoolStats(&before);
    TestPool pool("summary", kPoolSize);
    void* p = MEM_allocMemory(pool.pool(), 500, 0);
    MEM_POOL_SUMMARY after{};
    MEM_sumPoolStats(&after);
    EXPECT_EQ(after.pools, before.pools + 1);
    EXPECT_EQ(after.size, before.size + pool.pool()->size);
    EXPECT_GE(after.requested, before.requested + 500);
    MEM_freeMemory(p);
}

TEST(MemoryPool, OptionSetterFlipsRegistryBit22) {
    MEM_init();
    MEM_setOption(1);
    EXPECT_EQ(MEM_getRegistryFlags() & 0x400000u, 0u);
    EXPECT_EQ(MEM_setOption(0), 1);
    EXPECT_NE(MEM_getRegistryFlags() & 0x400000u, 0u);
    EXPECT_EQ(MEM_setOption(1), 0);
    EXPECT_EQ(MEM_getRegistryFlags() & 0x400000u, 0u);
    EXPECT_NE(MEM_getRegistryFlags() & 0x200000u, 0u);
}

TEST(MemoryPool, HeapSettingsApplyOnlyBeforeTheMainHeapExists) {
    MEM_init();
    MEM_HEAP_SETTINGS settings = MEM_getHeapSettings();
    EXPECT_EQ(settings.mainHeapSize, MEM_MAIN_HEAP_SIZE);
    settings.mainHeapSize = 1 << 20;
    EXPECT_EQ(MEM_setHeapSettings(&settings), 0);
    EXPECT_EQ(MEM_getHeapSettings().mainHeapSize, MEM_MAIN_HEAP_SIZE);
}

TEST(MemoryPool, ProtectPagesChangesOnlyTheWholePagesAfterTheFirst) {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    const size_t page = info.dwPageSize;
    auto* area = static_cast<unsigned char*>(VirtualAlloc(nullptr, 6 * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(area, nullptr);
    unsigned char* start = area + 100;
    ASSERT_EQ(MEM_protectPages(start, 4 * page, MEM_PROTECT_READONLY), 1);
    MEMORY_BASIC_INFORMATION region;
    ASSERT_NE(VirtualQuery(area, &region, sizeof(region)), 0u);
    EXPECT_EQ(region.Protect, PAGE_READWRITE);
    ASSERT_NE(VirtualQuery(area + page, &region, sizeof(region)), 0u);
    EXPECT_EQ(region.Protect, PAGE_READONLY);
    ASSERT_NE(VirtualQuery(area + 4 * page, &region, sizeof(region)), 0u);
    EXPECT_EQ(region.Protect, PAGE_READWRITE);  // start + 4 pages ends inside page 4
    EXPECT_DEATH(area[page] = 1, "");
    area[0] = 1;
    area[4 * page] = 1;
    EXPECT_EQ(MEM_protectPages(start, 4 * page, 7), 0);
    ASSERT_EQ(MEM_protectPages(start, 4 * page, MEM_PROTECT_READWRITE), 1);
    area[page] = 1;
    VirtualFree(area, 0, MEM_RELEASE);
}

namespace {

MEM_SMALL_LIST g_mainLists[1] = {{"main16", 1, 16, 64, 64, nullptr, {0, 0}}};

// The start-up checks run in a child process, where a failed condition can only speak through
// stderr: each one names itself there, and the death test's report shows it.
bool holds(bool condition, const char* what) {
    if (!condition) std::fprintf(stderr, "failed: %s\n", what);
    return condition;
}

bool freshHeapFollowsTheSettings() {
    MEM_close();
    MEM_HEAP_SETTINGS settings{1 << 20, MEM_MAIN_HEAP_FLAGS, g_mainLists, 1, 4096};
    if (!holds(MEM_setHeapSettings(&settings) == 1, "the settings are taken before the heap exists")) {
        return false;
    }
    void* small = MEM_alloc(8, 0);
    MEM_POOL* heap = MEM_getMainHeap();
    if (!holds(heap != nullptr, "the main heap exists")) return false;
    bool ok = holds(heap->size <= (1u << 20) && heap->size > (1u << 19), "the heap has the set size");
    ok &= holds(MEM_getExtraArea() != nullptr, "the extra area exists");
    ok &= holds(g_mainLists[0].list != nullptr, "the small-block list exists");
    ok &= holds(g_mainLists[0].list != nullptr && BLOCKLIST_contains(g_mainLists[0].list, small),
                "a small block comes from the small-block list");
    ok &= holds((heap->flags & MEM_ALIGN_MASK) == 3, "the heap has the set alignment");
    ok &= holds(MEM_setHeapSettings(&settings) == 0, "settings are refused once the heap exists");
    return ok;
}

bool oneHeapForThreadsStartingAtOnce() {
    std::atomic<bool> go{false};
    void* blocks[8] = {};
    std::thread threads[8];
    for (int i = 0; i < 8; ++i) {
        threads[i] = std::thread([&, i] {
            while (!go) {
            }
            blocks[i] = MEM_alloc(64, 0);
        });
    }
    MEM_close();  // nothing allocates from here until the threads race to start it again
    go = true;
    for (auto& thread : threads) {
        thread.join();
    }
    MEM_POOL_SUMMARY summary{};
    MEM_sumPoolStats(&summary);
    bool ok = holds(summary.pools == 1, "one pool exists");
    for (void* block : blocks) {
        ok &= holds(MEM_findPoolByAddress(block) == MEM_getMainHeap(), "every thread's block is in the main heap");
    }
    return ok;
}

void* noMemory(size_t) {
    return nullptr;
}

}  // namespace

// These start the memory layer afresh, so each runs in a child process.
TEST(MemoryStartUp, AFreshMainHeapFollowsTheHeapSettings) {
    EXPECT_EXIT(std::exit(freshHeapFollowsTheSettings() ? 0 : 1), testing::ExitedWithCode(0), "");
}

TEST(MemoryStartUp, ThreadsStartingTheMemoryLayerAtOnceMakeOneMainHeap) {
    EXPECT_EXIT(std::exit(oneHeapForThreadsStartingAtOnce() ? 0 : 1), testing::ExitedWithCode(0), "");
}

TEST(MemoryStartUp, NoMemoryForTheMainHeapEndsTheProgramWithFailure) {
    EXPECT_EXIT(
        {
            MEM_close();
            MEM_setAllocatorHook(noMemory);
            MEM_alloc(16, 0);
        },
        testing::ExitedWithCode(DEBUG_ABORT_EXIT_CODE), "no memory for the main heap");
}
