/*
 * Checks that the plain, array, aligned, sized and nothrow forms of operator new and delete work
 * with the memory layer. The first two tests hold in either build. VANTREL_SYSTEM_HEAP then
 * decides whether objects must lie outside the pools, or come from the main heap or the thread's
 * current pool, which is judged by address.
 */
#include "base/memory/memory_pool.h"

#include "base/memory/test_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <set>
#include <thread>
#include <vector>

namespace {

bool inAPool(const void* p) {
    return MEM_findPoolByAddress(p) != nullptr;
}

struct alignas(256) Wide {
    unsigned char bytes[300];
};

// One step above the largest pool alignment: code 15 gives 65536 bytes, half of this.
struct alignas(131072) Huge {
    unsigned char bytes[16];
};

}  // namespace

TEST(MemoryNew, ZeroBytesGiveDistinctUsablePointers) {
    std::set<void*> seen;
    std::vector<void*> blocks;
    for (int i = 0; i < 16; ++i) {
        // All 16 blocks stay live until the loop ends, since an address may be reused once its
        // block is freed.
        void* p = ::operator new(0);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(seen.insert(p).second);
        blocks.push_back(p);
    }
    for (void* p : blocks) {
        ::operator delete(p);
    }
    ::operator delete(nullptr);
}

TEST(MemoryNew, EveryFormAlignsAndFreesItsBlocks) {
    auto* plain = new long double(1.0L);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(plain) % __STDCPP_DEFAULT_NEW_ALIGNMENT__, 0u);
    delete plain;
    // Each element takes 512 bytes, as 300 is rounded up to a multiple of 256, so the whole array
    // stays aligned.
    auto* wide = new Wide[3];
    EXPECT_EQ(reinterpret_cast<uintptr_t>(wide) % 256, 0u);
    delete[] wide;
    auto* huge = new Huge;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(huge) % 131072, 0u);
    delete huge;
    void* nothrow = ::operator new(40, std::nothrow);
    ASSERT_NE(nothrow, nullptr);
    ::operator delete(nothrow, std::nothrow);
    void* sized = ::operator new[](40);
    ::operator delete[](sized, 40);
    void* aligned = ::operator new (40, std::align_val_t{64}, std::nothrow);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % 64, 0u);
    ::operator delete (aligned, 40, std::align_val_t{64});
}

#if VANTREL_SYSTEM_HEAP

TEST(MemoryNew, TheSystemHeapBuildLeavesThePoolsOut) {
    auto value = std::make_unique<int>(5);
    EXPECT_FALSE(inAPool(value.get()));
}

#else

TEST(MemoryNew, ObjectsComeFromTheMainHeapWhichStaticInitialisersAlreadyMade) {
    EXPECT_EQ(MEM_isInitialised(), 1);
    auto value = std::make_unique<int>(5);
    EXPECT_EQ(MEM_findPoolByAddress(value.get()), MEM_getMainHeap());
    // A block header shows that the int is a block of its own, since items of small-block lists
    // have none.
    EXPECT_NE(MEM_findBlockHeader(value.get(), 0), nullptr);
    auto wide = std::make_unique<Wide>();
    EXPECT_EQ(MEM_findPoolByAddress(wide.get()), MEM_getMainHeap());
    auto huge = std::make_unique<Huge>();  // beyond any pool alignment
    EXPECT_FALSE(inAPool(huge.get()));
}

TEST(MemoryNew, NewUsesTheThreadsCurrentPoolAndFallsBackWhenItIsFull) {
    TestPool tiny("tiny", 4096);
    // Until the pop, every operator new on this thread goes to the tiny pool, so the checks wait
    // until afterwards.
    ASSERT_EQ(MEM_pushThreadPool("tiny"), 1);
    int* small = new int(3);
    // 100000 bytes cannot fit in a 4096-byte pool, which forces the fallback.
    char* big = new char[100000];
    MEM_popThreadPool();
    EXPECT_EQ(MEM_findPoolByAddress(small), tiny.pool());
    EXPECT_FALSE(inAPool(big));
    big[99999] = 1;
    delete small;
    delete[] big;
    tiny.expectEmpty();
}

TEST(MemoryNew, ThreadsNewAndDeleteAtOnce) {
    const size_t before = [] {
        MEM_POOL_STATS s{};
        MEM_getPoolStats(nullptr, &s);
        return s.allocations;
    }();
    {
        // The inner scope destroys the thread vector too, so its own storage is freed before the
        // second count.
        std::vector<std::thread> threads;
        threads.reserve(4);
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([t] {
                std::vector<std::unique_ptr<std::vector<int> > > held;
                for (int i = 0; i < 2000; ++i) {
                    held.push_back(std::make_unique<std::vector<int> >(static_cast<size_t>((i * 7 + t) % 50), i));
                    if (held.size() > 16) {
                        // The erase runs at 17 held entries, so i % 16 is a valid index and the
                        // count drops back to 16.
                        held.erase(held.begin() + (i % 16));
                    }
                }
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
    }
    MEM_POOL_STATS after{};
    MEM_getPoolStats(nullptr, &after);
    EXPECT_EQ(after.allocations, before);
}

#endif
