/*
 * Takes one scratch area through its whole life: created from the thread's current pool, cut up
 * from the front, filled to the last byte, rewound and released.
 */
#include "base/memory/scratch.h"

#include "base/memory/test_pool.h"

#include <gtest/gtest.h>

TEST(Scratch, HandsOutAlignedPiecesFrontToBackUntilFullThenRewinds) {
    TestPool pool("scratch", 1 << 16);
    ASSERT_EQ(MEM_pushThreadPool("scratch"), 1);
    SCRATCH scratch;
    ASSERT_EQ(SCRATCH_init(&scratch, 100), 1);
    MEM_popThreadPool();
    EXPECT_EQ(MEM_findPoolByAddress(scratch.base), pool.pool());
    EXPECT_EQ(scratch.capacity, 100u);
    EXPECT_EQ(scratch.owned, 1u);

    auto* a = static_cast<unsigned char*>(SCRATCH_alloc(&scratch, 10));
    auto* b = static_cast<unsigned char*>(SCRATCH_alloc(&scratch, 30, 16));
    EXPECT_EQ(a, scratch.base);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 16, 0u);
    EXPECT_GE(b, a + 10);
    EXPECT_EQ(SCRATCH_alloc(&scratch, 100), nullptr);  // refused, nothing taken
    const size_t used = SCRATCH_used(&scratch);
    // Alignment 1 needs no padding, so exactly the rest fits. With a 16-aligned base, b covers
    // bytes 16 to 45, which leaves 54.
    EXPECT_NE(SCRATCH_alloc(&scratch, 100 - used, 1), nullptr);
    EXPECT_EQ(SCRATCH_alloc(&scratch, 1, 1), nullptr);
    SCRATCH_rewind(&scratch);
    EXPECT_EQ(SCRATCH_alloc(&scratch, 10), a);

    SCRATCH_release(&scratch);
    EXPECT_EQ(scratch.base, nullptr);
    pool.expectEmpty();
}
