// Quad decals: the pool's size and recycling of the oldest (out of its owner's list), owner lists,
// the kind table's categories, the square's corners and surface frame (also for normals of three
// equal magnitudes), moving with mirroring and the nearest-decal search.
#include "game/effects/decals.h"
#include "base/maths/random.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class DecalTest : public ::testing::Test {
protected:
    void SetUp() override {
        RAND_seed(142);
        DECAL_init(5);
    }
    void TearDown() override { DECAL_shutdown(); }
};

float dot(const VEC3& a, const VEC3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

TEST_F(DecalTest, ThePoolHasTwentyAtLeastAndTheTwentyFirstTakesOverTheOldestOutOfItsList) {
    EXPECT_EQ(DECAL_poolSize(), 20);
    DECAL_LIST cell = {};
    DECAL_LIST other = {};
    DECAL* first = DECAL_alloc();
    DECAL_place(first, &cell, VEC3{0, 0, 1}, VEC3{1, 2, 3}, nullptr, 1.0f);
    for (int i = 1; i < 20; ++i) DECAL_place(DECAL_alloc(), &other, VEC3{0, 0, 1}, VEC3{0, 0, 0}, nullptr, 1.0f);
    EXPECT_EQ(DECAL_usedCount(), 20);
    EXPECT_EQ(cell.count, 1);
    DECAL* again = DECAL_alloc();
    EXPECT_EQ(again, first);
    EXPECT_EQ(cell.count, 0);
    EXPECT_EQ(cell.first, nullptr);
    EXPECT_EQ(again->owner, nullptr);
    EXPECT_EQ(DECAL_usedCount(), 20);
    // The next one taken over is the second oldest.
    DECAL* second = other.first;
    while (second->ownerNext != nullptr) second = second->ownerNext;  // the list's head is its newest
    EXPECT_EQ(DECAL_alloc(), second);
    EXPECT_EQ(other.count, 18);
    // Releasing a list frees its decals and leaves the others.
    DECAL_releaseList(&other);
    EXPECT_EQ(other.count, 0);
    EXPECT_EQ(DECAL_usedCount(), 2);
    DECAL_releaseAll();
    EXPECT_EQ(DECAL_usedCount(), 0);
}

TEST_F(DecalTest, KindsComeFromTheirCategorysRows) {
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(DECAL_randomKind(DECAL_CATEGORY_POOL), 4);
        EXPECT_EQ(DECAL_randomKind(DECAL_CATEGORY_SCORCH), 9);
        const int32_t spatter = DECAL_randomKind(DECAL_CATEGORY_SPATTER);
        EXPECT_GE(spatter, 0);
        EXPECT_LE(spatter, 3);
        const int32_t dust = DECAL_randomKind(DECAL_CATEGORY_DUST);
        EXPECT_GE(dust, 5);
        EXPECT_LE(dust, 8);
        EXPECT_EQ(DECAL_kind(dust)->category, DECAL_CATEGORY_DUST);
    }
    EXPECT_EQ(DECAL_kind(4)->growTime, 7.5f);
    EXPECT_EQ(DECAL_kind(0)->fadeIn, 0.5f);
}

TEST_F(DecalTest, ASquareLiesFlatOnItsSurfaceJustAboveThePoint) {
    DECAL* d = DECAL_alloc();
    DECAL_place(d, nullptr, VEC3{0, 0, 1}, VEC3{1, 2, 3}, nullptr, 25.0f);
    EXPECT_FLOAT_EQ(d->centre.z, 3.01f);
    EXPECT_EQ(d->centre.x, 1.0f);
    // u (1, 0, 0), v (0, 1, 0): corners 0 to 3 go round the square, 1.0 from the centre.
    const VEC3 expected[4] = {{0, 1, 3.01f}, {2, 1, 3.01f}, {2, 3, 3.01f}, {0, 3, 3.01f}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(d->corners[i].x, expected[i].x) << i;
        EXPECT_FLOAT_EQ(d->corners[i].y, expected[i].y) << i;
        EXPECT_FLOAT_EQ(d->corners[i].z, expected[i].z) << i;
    }
    // Mirrored along both axes the square turns half round.
    DECAL_move(d, VEC3{1, 2, 3}, 25.0f, 3);
    EXPECT_FLOAT_EQ(d->corners[0].x, 2.0f);
    EXPECT_FLOAT_EQ(d->corners[0].y, 3.0f);
}

TEST_F(DecalTest, EveryNormalGetsAFrameOfUnitAxesAtRightAngles) {
    const VEC3 normals[] = {{0, 0, 1}, {1, 0, 0}, {0, -1, 0}, {1, 1, 1}, {-2, 2, -2}, {0.3f, -0.5f, 0.8f}, {1, 1, 0}};
    for (const VEC3& normal : normals) {
        VEC3 u, v;
        DECAL_surfaceAxes(normal, &u, &v);
        const float length = std::sqrt(dot(normal, normal));
        const VEC3 n = {normal.x / length, normal.y / length, normal.z / length};
        EXPECT_NEAR(dot(u, u), 1.0f, 1e-5f) << normal.x << normal.y << normal.z;
        EXPECT_NEAR(dot(v, v), 1.0f, 1e-5f);
        EXPECT_NEAR(dot(u, v), 0.0f, 1e-5f);
        EXPECT_NEAR(dot(u, n), 0.0f, 1e-5f);
        EXPECT_NEAR(dot(v, n), 0.0f, 1e-5f);
    }
    VEC3 u, v;
    DECAL_surfaceAxes(VEC3{0, 0, 1}, &u, &v);
    EXPECT_EQ(u.x, 1.0f);
    EXPECT_EQ(v.y, 1.0f);
}

TEST_F(DecalTest, TheNearestDecalFacingTheNormalWithinTheLimit) {
    DECAL_LIST wall = {};
    DECAL* near = DECAL_alloc();
    DECAL* far = DECAL_alloc();
    DECAL* floor = DECAL_alloc();
    DECAL_place(near, &wall, VEC3{1, 0, 0}, VEC3{0, 0.1f, 0}, nullptr, 1.0f);
    DECAL_place(far, &wall, VEC3{1, 0, 0}, VEC3{0, 1, 0}, nullptr, 1.0f);
    DECAL_place(floor, &wall, VEC3{0, 0, 1}, VEC3{0, 0, 0}, nullptr, 1.0f);
    EXPECT_EQ(DECAL_findNearest(&wall, VEC3{0, 0, 0}, VEC3{1, 0, 0}, 0.0f), near);
    EXPECT_EQ(DECAL_findNearest(&wall, VEC3{0, 0.9f, 0}, VEC3{-1, 0, 0}, 0.0f), far);
    // 0.01 away is not below a limit of 0.01.
    EXPECT_EQ(DECAL_findNearest(&wall, VEC3{0, 0, 0}, VEC3{1, 0, 0}, 0.01f), nullptr);
    EXPECT_EQ(DECAL_findNearest(&wall, VEC3{0, 0, 0}, VEC3{1, 0, 0}, 0.0225f), near);
    EXPECT_EQ(DECAL_findNearest(&wall, VEC3{0, 0, 0}, VEC3{0, 0, 1}, 0.0f), floor);
    // An owner outliving the pool is left with an empty list, not records that are gone.
    DECAL_shutdown();
    EXPECT_EQ(wall.first, nullptr);
    EXPECT_EQ(wall.count, 0);
}

}  // namespace
