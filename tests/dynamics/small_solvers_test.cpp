// Dense solves, root rules and the cone-exit fraction.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>

#include "dynamics/small_solvers.h"

namespace {

TEST(DenseSolves, SixBySixIdentityLeavesTheNullDirectionAlone) {
    float A[36] = {};
    for (int i = 0; i < 6; ++i) A[7 * i] = 1.0f;
    const float b[6] = {1, 2, 3, 4, 5, 6};
    float x[6], y[6] = {9, 9, 9, 9, 9, 9};
    PHYS_solve6x6(A, b, x, y);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(x[i], b[i]);
        EXPECT_EQ(y[i], 9.0f);
    }
}

TEST(DenseSolves, SingularSixBySixGivesANullDirection) {
    float A[36] = {};
    for (int i = 0; i < 5; ++i) A[7 * i] = 2.0f;
    A[1] = 0.5f;    // upper triangle only
    A[6] = 123.0f;  // the lower triangle is never read
    const float b[6] = {1, 2, 3, 4, 5, 6};
    float x[6], y[6] = {};
    PHYS_solve6x6(A, b, x, y);
    EXPECT_EQ(x[5], 0.0f);
    EXPECT_FLOAT_EQ(2.0f * x[0] + 0.5f * x[1], 1.0f);
    EXPECT_FLOAT_EQ(0.5f * x[0] + 2.0f * x[1], 2.0f);
    EXPECT_FLOAT_EQ(x[4], 2.5f);
    const float expected[6] = {0, 0, 0, 0, 0, 1};
    for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(y[i], expected[i]);
}

// The cone solve hands its matrix over whole, rows padded to eight floats: the
// answers must be those of the plain form bit for bit, pivoting and the
// singular case's null direction included.
TEST(DenseSolves, PaddedRowsSolveAsThePlainForm) {
    float pivoting[36], singular[36] = {};
    for (int i = 0; i < 6; ++i) {
        for (int j = 0; j < 6; ++j) {
            pivoting[6 * i + j] = i == j ? 0.1f * static_cast<float>(i) : 1.0f / static_cast<float>(1 + i + j);
        }
    }
    for (int i = 0; i < 5; ++i) singular[7 * i] = 2.0f;
    singular[1] = singular[6] = 0.5f;
    for (const float* A : {pivoting, singular}) {
        alignas(16) float rows[6][8] = {};
        for (int i = 0; i < 6; ++i) {
            for (int j = 0; j < 6; ++j) rows[i][j] = A[6 * i + j];
        }
        const float b[6] = {1, -2, 3, 0.5f, 5, -6};
        float x[6], y[6] = {}, paddedX[6], paddedY[6] = {};
        PHYS_solve6x6(A, b, x, y);
        PHYS_solve6x6Padded(rows, b, paddedX, paddedY);
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(paddedX[i], x[i]) << i;
            EXPECT_EQ(paddedY[i], y[i]) << i;
        }
    }
}

TEST(DenseSolves, LastPivotRuleAndTies) {
    const struct {
        float last;
        float expected;
    } cases[] = {{0.001f, 0.0f}, {-0.001f, 0.0f}, {0.0011f, 1.0f / 0.0011f}};
    for (const auto& c : cases) {
        const float A3[9] = {1, 0, 0, 0, 1, 0, 0, 0, c.last};
        const float b3[3] = {1, 1, 1};
        float x3[3];
        PHYS_solve3x3(A3, b3, x3);
        EXPECT_FLOAT_EQ(x3[2], c.expected);
        const float A4[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, c.last};
        const float b4[4] = {1, 1, 1, 1};
        float x4[4];
        PHYS_solve4x4(A4, b4, x4);
        EXPECT_FLOAT_EQ(x4[3], c.expected);
    }
    // Rows 0 and 1 tie in magnitude in column 0: row 0 stays the pivot, and the
    // answer is the system's either way.
    const float A[9] = {2, 1, 0, -2, 3, 0, 0, 0, 1};
    const float b[3] = {3, 1, 1};
    float x[3];
    PHYS_solve3x3(A, b, x);
    EXPECT_FLOAT_EQ(x[0], 1.0f);
    EXPECT_FLOAT_EQ(x[1], 1.0f);
}

TEST(Roots, FirstCrossingRules) {
    const struct {
        float a, b, c;
        int status;
        float t;
    } cases[] = {
        {1, 0, -1, 1, 1.0f},         // t^2 - 1, quadratic rule
        {1, 10000, -1, 1, 0.0001f},  // q = 1e8: the linear rule
        {0, 0, 1, 0, -1.0f},         // constant: never
        {0, 2, -1, 1, 0.5f},         // linear
        {0, -2, 1, 0, -1.0f},        // linear, moving away
        {0, 2, 1, 0, 0.0f},          // linear, already past
        {-1, -1, -1, 0, -1.0f},      // D < 0, a <= 0
        {1, 0, 1, 0, 0.0f},          // D < 0, a > 0
    };
    for (const auto& c : cases) {
        float t = 99.0f;
        EXPECT_EQ(PHYS_firstRoot(c.a, c.b, c.c, &t), c.status) << c.a << " " << c.b << " " << c.c;
        EXPECT_NEAR(t, c.t, 1e-6f) << c.a << " " << c.b << " " << c.c;
    }
}

TEST(ConeExit, FractionsAtTheCone) {
    EXPECT_FLOAT_EQ(PHYS_coneExitFraction(1.0f, 0.0f, 0.5f, 1.0f, 0.0f, 0.0f, 1.0f), 0.5f);
    // Outside at the start; a vanishing step is tested first.
    EXPECT_EQ(PHYS_coneExitFraction(1.0f, 1.0f, 2.0f, 0.0f, 0.0f, 0.0f, 1.0f), 0.0f);
    EXPECT_EQ(PHYS_coneExitFraction(1.0f, 1e-6f, 2.0f, 0.0f, 0.0f, 0.0f, 1.0f), 1.0f);
    // No sign condition on z: x = y = 0 with z < 0 is inside.
    EXPECT_EQ(PHYS_coneExitFraction(-1.0f, 0.0f, 0.0f, 0.1f, 0.0f, 0.0f, 1.0f), 1.0f);
    // z0 = 0 exactly with the normal shrinking leaves at once.
    EXPECT_EQ(PHYS_coneExitFraction(0.0f, -1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f), 0.0f);
}

TEST(NearlyEqual, DefaultTolerance) {
    EXPECT_EQ(PHYS_nearlyEqual(1.0f, 1.0005f, 1e-6f), 1);
    EXPECT_EQ(PHYS_nearlyEqual(1.0f, 1.0005f, 1e-7f), 0);
    EXPECT_EQ(PHYS_nearlyEqual(1.0f, std::nanf(""), 1.0f), 0);
}

}  // namespace
