#include "physics/collision_material.h"

#include <gtest/gtest.h>

#include "base/maths/random.h"

namespace {

TEST(CollisionMaterial, FreshRecordValues) {
    COLLISMATERIAL m;
    m.collidePercent = -3;
    m.queryFlags = 77;
    COLLISMATERIAL_init(&m);
    EXPECT_EQ(m.nameHash, 0u);
    EXPECT_FLOAT_EQ(m.coefficient1, 0.6f);
    EXPECT_FLOAT_EQ(m.coefficient2, 1.3f);
    EXPECT_EQ(m.coefficient3, 0.0f);
    EXPECT_EQ(m.queryFlags, 0u);
    EXPECT_EQ(m.collidePercent, 100);
}

// The value RAND_next gives after seeding with `seed`.
uint32_t firstDraw(uint32_t seed) {
    RAND_seed(seed);
    return RAND_next();
}

TEST(CollisionMaterial, RollPercentDrawsOnlyBetweenTheLimits) {
    COLLISMATERIAL m;
    COLLISMATERIAL_init(&m);
    // At the limits the answer is fixed and the generator is left alone: the
    // next draw is still the seed's first.
    struct Fixed {
        int32_t percent;
        bool stopped;
    };
    for (const Fixed& c : {Fixed{-5, false}, Fixed{0, false}, Fixed{100, true}, Fixed{250, true}}) {
        m.collidePercent = c.percent;
        const uint32_t first = firstDraw(11);
        RAND_seed(11);
        EXPECT_EQ(COLLISMATERIAL_rollPercent(&m), c.stopped) << c.percent;
        EXPECT_EQ(RAND_next(), first) << c.percent;
    }
    // In between: stopped when the draw modulo 100 is below the percentage.
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        const uint32_t remainder = firstDraw(seed) % 100u;
        for (int32_t percent : {1, 30, 99}) {
            m.collidePercent = percent;
            RAND_seed(seed);
            EXPECT_EQ(COLLISMATERIAL_rollPercent(&m), remainder < static_cast<uint32_t>(percent))
                << "seed " << seed << " percent " << percent;
        }
    }
}

}  // namespace
