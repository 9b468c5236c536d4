// The two-contact cone-constrained impulse solve.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "dynamics/cone_solve.h"

namespace {

void identity(float A[36]) {
    std::memset(A, 0, 36 * sizeof(float));
    // Entry 7 * i is row i, column i of a 6 by 6 matrix.
    for (int i = 0; i < 6; ++i) A[7 * i] = 1.0f;
}

// With the identity matrix an impulse adds straight onto e, so the first contact's -1 needs an
// impulse of 1. Stopping the tangential 0.5 takes -0.5: with mu1 = 1 the cone allows it, while
// 0.25 caps the impulse at -0.25 and leaves 0.25 of e. The second contact is separating at 2 and
// gets no impulse.
TEST(ConeSolve, PushThenStickInsideAndOnTheCone) {
    const struct {
        float mu1;
        float L1, e1;
    } cases[] = {{1.0f, -0.5f, 0.0f}, {0.25f, -0.25f, 0.25f}};
    for (const auto& c : cases) {
        float A[36];
        identity(A);
        float e[6] = {-1.0f, 0.5f, 0.0f, 2.0f, 0.0f, 0.0f};
        float L[6];
        ASSERT_EQ(PHYS_solveConeImpulse(A, e, L, c.mu1, 1.0f), 1);
        EXPECT_FLOAT_EQ(L[0], 1.0f);
        EXPECT_FLOAT_EQ(L[1], c.L1);
        EXPECT_FLOAT_EQ(e[0], 0.0f);
        EXPECT_FLOAT_EQ(e[1], c.e1);
        EXPECT_FLOAT_EQ(e[3], 2.0f);
        EXPECT_EQ(L[3], 0.0f);
    }
}

TEST(ConeSolve, ZeroFrictionInTheFirstStickFormStillSticks) {
    // The first form reads a cone fraction of 0 as the whole step.
    float A[36];
    identity(A);
    float e[6] = {-1.0f, 0.5f, 0.0f, 2.0f, 0.0f, 0.0f};
    float L[6];
    ASSERT_EQ(PHYS_solveConeImpulse(A, e, L, 0.0f, 0.0f), 1);
    EXPECT_FLOAT_EQ(L[1], -0.5f);
}

TEST(ConeSolve, NothingToResolveAndTheNormalPair) {
    float A[36];
    identity(A);
    float e[6] = {0.0f, 1.0f, 0.0f, 0.5f, 0.0f, 0.0f};
    const float before[6] = {0.0f, 1.0f, 0.0f, 0.5f, 0.0f, 0.0f};
    // The sevens show that L is cleared even when the solver returns 0.
    float L[6] = {7, 7, 7, 7, 7, 7};
    EXPECT_EQ(PHYS_solveConeImpulse(A, e, L, 1.0f, 1.0f), 0);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(L[i], 0.0f);
        EXPECT_EQ(e[i], before[i]);
    }
    float both[6] = {-1.0f, 0.0f, 0.0f, -1.0f, 0.0f, 0.0f};
    EXPECT_EQ(PHYS_solveConeImpulse(A, both, L, 1.0f, 1.0f), 1);
    EXPECT_FLOAT_EQ(L[0], 1.0f);
    EXPECT_FLOAT_EQ(L[3], 1.0f);
    // Two normals of exactly 0 still count as something to solve: the result is 1, though the
    // impulses are 0.
    float zero[6] = {};
    EXPECT_EQ(PHYS_solveConeImpulse(A, zero, L, 1.0f, 1.0f), 1);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(L[i], 0.0f);
}

TEST(ConeSolve, RandomWellConditionedPairsStayFiniteAndBounded) {
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::uniform_real_distribution<float> mu(0.0f, 1.5f);
    for (int trial = 0; trial < 2000; ++trial) {
        // A = B B^T + I: symmetric and well conditioned.
        float B[36];
        // B B^T has no eigenvalue below 0, so up to rounding those of A are at least 1 and no
        // block on its diagonal is singular.
        for (float& v : B) v = u(rng) * 0.7f;
        float A[36];
        for (int i = 0; i < 6; ++i) {
            for (int j = 0; j < 6; ++j) {
                float s = i == j ? 1.0f : 0.0f;
                for (int k = 0; k < 6; ++k) s += B[6 * i + k] * B[6 * j + k];
                A[6 * i + j] = s;
            }
        }
        float e[6];
        for (float& v : e) v = u(rng);
        float before[6];
        std::memcpy(before, e, sizeof(e));
        float L[6];
        int32_t solves = 0;
        const int32_t result = PHYS_solveConeImpulseCounted(A, e, L, mu(rng), mu(rng), &solves);
        EXPECT_LE(solves, 5);
        // There is nothing to resolve when one normal is strictly separating and the other is not
        // approaching. The strict side matters, because with both at 0 the solver returns 1.
        const bool nothing = (before[0] > 0.0f && before[3] >= 0.0f) || (before[3] > 0.0f && before[0] >= 0.0f);
        if (nothing) {
            EXPECT_EQ(result, 0);
            for (int i = 0; i < 6; ++i) {
                EXPECT_EQ(L[i], 0.0f);
                EXPECT_EQ(e[i], before[i]);
            }
        }
        for (int i = 0; i < 6; ++i) {
            EXPECT_TRUE(std::isfinite(L[i])) << trial;
            EXPECT_TRUE(std::isfinite(e[i])) << trial;
        }
    }
}

}  // namespace
