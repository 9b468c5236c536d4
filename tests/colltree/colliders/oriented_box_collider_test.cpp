/*
 * Exercises box-against-triangle-model queries by comparing each tree walk with a brute-force list
 * over the same shared model, then pins down the geometric predicates beneath them with
 * hand-computed cases. A collider holds the mode settings, counters and result flags of a query,
 * while a separate record receives the touched triangle indices and the enlarged box kept for
 * reuse. Flags that choose a mode are therefore set before the call, and contact or reuse flags
 * are read after it. Tree order is not part of the contract in the randomised tests, so lists are
 * sorted before comparison.
 */
#include "colltree/colliders/oriented_box_collider.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "colltree/colliders/collider_fixtures.h"
#include "colltree/geometry/bounding_box.h"
#include "colltree/geometry/oriented_box.h"
#include "colltree/geometry/overlap_tests.h"
#include "colltree/geometry/transform_matrix.h"

namespace {

using collider_test::bruteBox;
using collider_test::kLayouts;
using collider_test::sorted;
using collider_test::town;

// Extents are half-sizes measured from the centre along each rotation row, so a box spans up to
// twice the given largest value per axis. Passing 0 yields a point-sized box with a valid
// rotation.
OBB randomBox(collider_test::RandomPlacer& random, float largest) {
    OBB box;
    random.point(box.centre);
    random.rotation(box.rotation);
    for (float& e : box.extents) e = random.uniform(0.0f, largest);
    return box;
}

TEST(OrientedBoxCollider, RandomBoxesTouchWhatBruteForceTouchesInEveryLayout) {
    const auto& models = town();
    ASSERT_TRUE(models.built);
    // Created outside the layout loop, so the draws carry on from one layout to the next instead
    // of restarting.
    collider_test::RandomPlacer random(31);
    for (int layout = 0; layout < 4; ++layout) {
        SCOPED_TRACE(kLayouts[layout].name);
        BoxTreeCollider plain, cheap;
        cheap.fullBoxTest = false;
        GroupedBoxTreeCollider grouped;
        BoxQueryRecord plainRecord, cheapRecord, groupedRecord;
        uint32_t touching = 0;
        for (int i = 0; i < 500; ++i) {
            // Every thirteenth query, starting with i = 0, has zero extents, so 39 of the 500 in
            // each layout test a bare point.
            const OBB box = randomBox(random, i % 13 == 0 ? 0.0f : 5.0f);
            const std::vector<uint32_t> expected = bruteBox(models.view, box);
            touching += !expected.empty();

            ASSERT_TRUE(AABBTREE_obbPlainCollide(plain, plainRecord, box, nullptr, &models.plain[layout], nullptr));
            // The colliders and records are reused for all queries of a layout, so this also fails
            // if indices from an earlier query linger in the list.
            ASSERT_EQ(sorted(plainRecord.touched), expected) << "plain query " << i;
            EXPECT_FALSE(collider_test::hasDuplicates(plainRecord.touched));
            // Testing the cross axes only at the root walks more nodes and finds the same.
            AABBTREE_obbPlainCollide(cheap, cheapRecord, box, nullptr, &models.plain[layout], nullptr);
            ASSERT_EQ(sorted(cheapRecord.touched), expected) << "cheap query " << i;
            // With fewer axes tested, a node can only be rejected less often, so the cheap walk
            // never visits fewer nodes than the full one.
            EXPECT_GE(cheap.nodeTests, plain.nodeTests);

            ASSERT_TRUE(AABBTREE_obbCollide(grouped, groupedRecord, box, nullptr, &models.grouped[layout], nullptr));
            ASSERT_EQ(sorted(groupedRecord.touched), expected) << "grouped query " << i;
            EXPECT_EQ((grouped.flags & COLLIDER_CONTACT) != 0, !expected.empty());
        }
        // Guards against a hollow pass: two empty lists also compare equal, so enough queries must
        // really hit something.
        EXPECT_GT(touching, 150u);
    }
}

TEST(OrientedBoxCollider, AnEnclosingBoxReportsWithoutTriangleTests) {
    const auto& models = town();
    OBB box{{0, 0, 5}, {{0.6f, 0.8f, 0}, {-0.8f, 0.6f, 0}, {0, 0, 1}}, {60, 60, 40}};
    BoxTreeCollider collider;
    BoxQueryRecord record;
    AABBTREE_obbPlainCollide(collider, record, box, nullptr, &models.plain[0], nullptr);
    EXPECT_TRUE(collider.flags & COLLIDER_CONTACT);
    EXPECT_EQ(record.touched.count, models.view.triangleCount);
    EXPECT_EQ(collider.primitiveTests, 0u);
    // The root alone is tested. Once it is found to lie inside the box, all triangles below it are
    // reported with no further node or primitive tests.
    EXPECT_EQ(collider.nodeTests, 1u);
}

TEST(OrientedBoxCollider, TouchingCountsAndZeroNormalsNeverSeparate) {
    const float e[3] = {1, 1, 1};
    // A triangle lying exactly on the +x face.
    const float a[3] = {1, -0.5f, -0.5f}, b[3] = {1, 0.5f, -0.5f}, c[3] = {1, 0, 0.5f};
    EXPECT_TRUE(AABBTREE_boxTriangleOverlap(e, a, b, c));
    const float a2[3] = {1.001f, -0.5f, -0.5f}, b2[3] = {1.001f, 0.5f, -0.5f}, c2[3] = {1.001f, 0, 0.5f};
    // All corners have x = 1.001 while the box ends at x = 1, so the x face axis separates them.
    EXPECT_FALSE(AABBTREE_boxTriangleOverlap(e, a2, b2, c2));
    // A triangle touching only a box edge with its own edge: an edge axis decides.
    const float d0[3] = {2, 0, -5}, d1[3] = {0, 2, -5}, d2[3] = {1, 1, 5};
    // Each corner satisfies x + y = 2, and the box reaches at most 1 + 1 = 2 in that direction, so
    // they just touch. With 2.01 below, a gap opens.
    EXPECT_TRUE(AABBTREE_boxTriangleOverlap(e, d0, d1, d2));
    const float f0[3] = {2.01f, 0, -5}, f1[3] = {0, 2.01f, -5}, f2[3] = {1.005f, 1.005f, 5};
    EXPECT_FALSE(AABBTREE_boxTriangleOverlap(e, f0, f1, f2));
    // Without area: a segment crossing the box, and one passing beside it.
    const float s0[3] = {-3, 0, 0}, s1[3] = {3, 0, 0};
    // Repeating a corner gives a zero normal and one zero edge. Everything projects to 0 on a zero
    // axis, so such an axis must not count as separating.
    EXPECT_TRUE(AABBTREE_boxTriangleOverlap(e, s0, s1, s1));
    const float t0[3] = {-3, 6, 0}, t1[3] = {3, 0, 0};
    // The face axes all overlap here. Only the edge crossed with z separates: the segment lies on
    // x + y = 3, beyond the box's reach of 2.
    EXPECT_FALSE(AABBTREE_boxTriangleOverlap(e, t0, t1, t1));
    // A box of zero size on a triangle.
    const float zero[3] = {0, 0, 0};
    const float g0[3] = {-1, -1, 0}, g1[3] = {1, -1, 0}, g2[3] = {0, 1, 0};
    EXPECT_TRUE(AABBTREE_boxTriangleOverlap(zero, g0, g1, g2));
}

TEST(OrientedBoxCollider, BoxInsideBoxAllowsTouchingFromInside) {
    const OBB outer{{1, 2, 3}, {{0.6f, 0.8f, 0}, {-0.8f, 0.6f, 0}, {0, 0, 1}}, {4, 3, 2}};
    EXPECT_TRUE(OBB_containsBox(outer, outer));
    OBB inner = outer;
    inner.extents[0] = 1;
    inner.extents[1] = 2.5f;
    inner.extents[2] = 1.5f;
    // Axis 0 is the row (0.6, 0.8, 0), so a move along it is split between x and y in those
    // proportions.
    inner.centre[0] += 0.6f * 2.9f;  // 2.9 along axis 0: 1 + 2.9 < 4
    inner.centre[1] += 0.8f * 2.9f;
    EXPECT_TRUE(OBB_containsBox(outer, inner));
    inner.centre[0] += 0.6f * 0.2f;  // now 3.1 + 1 > 4
    inner.centre[1] += 0.8f * 0.2f;
    EXPECT_FALSE(OBB_containsBox(outer, inner));
    // A box that fits unturned pokes its corners out when turned 45 degrees.
    const OBB square{{0, 0, 0}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {3, 3, 2}};
    const OBB upright{{0, 0, 0}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {2.5f, 2.5f, 2}};
    EXPECT_TRUE(OBB_containsBox(square, upright));
    EXPECT_TRUE(OBB_containsBox(square, square));
    const OBB againstFace{{2, 0, 0}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {1, 3, 2}};
    EXPECT_TRUE(OBB_containsBox(square, againstFace));
    const float s = std::sqrt(0.5f);
    const OBB turned{{0, 0, 0}, {{s, s, 0}, {-s, s, 0}, {0, 0, 1}}, {2.5f, 2.5f, 2}};
    // Turned by 45 degrees, the corner reaches 2.5 x (0.707 + 0.707) = 3.54 along x, past the
    // outer 3.
    EXPECT_FALSE(OBB_containsBox(square, turned));
}

TEST(OrientedBoxCollider, TemporalCoherenceReusesTheListInsideTheInflatedBox) {
    const auto& models = town();
    const GroupedCollisionModel& model = models.grouped[3];
    const OBB first{{2, -3, 0}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {4, 3, 2}};
    struct Case {
        float shiftX;
        float turn;  // radians about z
        bool reused;
    };
    const Case cases[] = {
        {0.0f, 0.0f, true},
        {0.35f, 0.0f, true},  // 4 x 1.1 = 4.4: room 0.4
        {0.45f, 0.0f, false},
        {0.0f, 0.3f, false},  // a turned corner pokes out of the kept box
    };
    for (const Case& c : cases) {
        // Fresh for each case, so no list kept by the previous case can be reused.
        GroupedBoxTreeCollider collider;
        collider.flags = COLLIDER_TEMPORAL_COHERENCE;
        BoxQueryRecord record;
        AABBTREE_obbCollide(collider, record, first, nullptr, &model, nullptr);
        EXPECT_FLOAT_EQ(record.kept.extents[0], 4.4f);
        OBB next = first;
        next.centre[0] += c.shiftX;
        // For 0.3 radians the corner reaches 4 x 0.955 + 3 x 0.296 = 4.71 along x, past the kept
        // 4.4, although the centre has not moved.
        const float cs = std::cos(c.turn), sn = std::sin(c.turn);
        const float rows[3][3] = {{cs, sn, 0}, {-sn, cs, 0}, {0, 0, 1}};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) next.rotation[i][j] = rows[i][j];
        // Must receive the same record as the first query, because the kept box and its list live
        // there.
        AABBTREE_obbCollide(collider, record, next, nullptr, &model, nullptr);
        EXPECT_EQ((collider.flags & COLLIDER_TEMPORAL_HIT) != 0, c.reused) << c.shiftX << " " << c.turn;
        // A reused list costs no tree walk, so the node counter of this second query stays at
        // zero.
        EXPECT_EQ(collider.nodeTests == 0, c.reused);
    }
}

TEST(OrientedBoxCollider, MatricesMoveTheBoxAndTheModel) {
    const auto& models = town();
    collider_test::RandomPlacer random(12);
    for (int i = 0; i < 40; ++i) {
        float rows[3][3], shift[3];
        random.rotation(rows);
        random.point(shift);
        const Matrix4x4 m = collider_test::rigid(rows, shift);
        const OBB local = randomBox(random, 4.0f);
        OBB world;
        OBB_transform(local, m, world);

        GroupedBoxTreeCollider collider;
        BoxQueryRecord a, b, c;
        AABBTREE_obbCollide(collider, a, local, &m, &models.grouped[0], nullptr);
        AABBTREE_obbCollide(collider, b, world, nullptr, &models.grouped[0], nullptr);
        EXPECT_EQ(sorted(a.touched), sorted(b.touched));
        // The model moved by m: the world box sits where the local box sits on the unmoved model.
        AABBTREE_obbCollide(collider, c, world, nullptr, &models.grouped[0], &m);
        // After a query the collider holds the box centre in the model's own space. Undoing m on
        // the world box must give back the local centre, within rounding. This reads the last
        // query made, so it has to follow the third call.
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(collider.centre[k], local.centre[k], 1e-3f);
        EXPECT_EQ(sorted(c.touched), bruteBox(models.view, local)) << i;
    }
}

TEST(OrientedBoxCollider, SingleLeafGroupedModelListsAllTouchingInFirstContactMode) {
    std::vector<colltree_test::Point> centres = {{0, 0, 0}, {1, 0, 0}, {5, 0, 0}, {2, 0, 0}};
    colltree_test::BuiltModel<GroupedCollisionModel> single(colltree_test::trianglesAt(centres, 0.2f));
    ASSERT_TRUE(single.build());
    GroupedBoxTreeCollider collider;
    collider.flags = COLLIDER_FIRST_CONTACT;
    BoxQueryRecord record;
    const OBB box{{1, 0, 0}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {1.5f, 0.5f, 0.5f}};
    AABBTREE_obbCollide(collider, record, box, nullptr, &single.model, nullptr);
    // The box covers x from -0.5 to 2.5, which takes in the triangles at 0, 1 and 2 but not the
    // one at 5, hence indices 0, 1 and 3. With a single leaf the first-contact flag does not cut
    // the list short, and the order is compared unsorted.
    EXPECT_EQ(std::vector<uint32_t>(record.touched.data, record.touched.data + record.touched.count),
              (std::vector<uint32_t>{0, 1, 3}));
}

}  // namespace
