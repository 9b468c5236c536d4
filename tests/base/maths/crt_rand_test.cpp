#include "base/maths/crt_rand.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

std::vector<int> draw(int n) {
    std::vector<int> values;
    for (int i = 0; i < n; ++i) {
        values.push_back(CRT_rand());
    }
    return values;
}

// Only a process nobody has seeded yet shows the start-up seed of 1, so the
// draws run in a new run of this binary: not a fork of this process, which
// would carry whatever seed the tests before this one left.
TEST(CrtRand, UnseededStartsFromSeedOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const std::vector<int> first = draw(5);
            for (int value : first) std::fprintf(stderr, "%d ", value);
            std::exit(first == std::vector<int>{41, 18467, 6334, 26500, 19169} ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(CrtRand, SeedingRestartsTheSequence) {
    CRT_srand(1);
    const std::vector<int> first = draw(5);
    EXPECT_EQ(first, (std::vector<int>{41, 18467, 6334, 26500, 19169}));
    draw(100);
    CRT_srand(1);
    EXPECT_EQ(draw(5), first);
}

// Seeds that exercise the 32-bit wrap and the 15-bit mask: seed 0 gives
// 2531011 >> 16 = 38 first; the largest seed wraps to 2531011 - 214013 =
// 2316998 (>> 16 = 35).
TEST(CrtRand, WrapsModulo32BitsAndMasksTo15Bits) {
    struct Case {
        uint32_t seed;
        int first;
    };
    const Case cases[] = {{0u, 38}, {0xFFFFFFFFu, 35}};
    for (const Case& c : cases) {
        CRT_srand(c.seed);
        EXPECT_EQ(CRT_rand(), c.first) << "seed " << c.seed;
    }
    CRT_srand(12345u);
    for (int i = 0; i < 10000; ++i) {
        const int v = CRT_rand();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, CRT_RAND_MAX);
    }
}

}  // namespace
