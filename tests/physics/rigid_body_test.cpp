/*
 * Checks that PHYS_getTransform puts the three rotation vectors in the first three rows, the
 * position in the fourth and 0, 0, 0, 1 in the last column.
 */
#include "physics/rigid_body.h"

#include <gtest/gtest.h>

namespace {

TEST(RigidBodyTransform, RowsThenPositionWithAffineColumn) {
    RIGIDBODY body{};
    body.position = VEC3{4.0f, 5.0f, 6.0f};
    // A quarter turn is not symmetric, so a transposed result fails.
    body.rotation[0] = VEC3{0.0f, 1.0f, 0.0f};
    body.rotation[1] = VEC3{-1.0f, 0.0f, 0.0f};
    body.rotation[2] = VEC3{0.0f, 0.0f, 1.0f};
    MATRIX m;
    for (auto& row : m.m) {
        for (float& element : row) {
            element = 99.0f;  // every element must be written
        }
    }
    PHYS_getTransform(&body, &m);
    const float expected[4][4] = {{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {4, 5, 6, 1}};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(m.m[r][c], expected[r][c]) << r << "," << c;
        }
    }
}

}  // namespace
