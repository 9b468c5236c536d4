/*
 * Checks the axis-aligned box queries of the collision trees against a brute-force pass over the
 * triangles of the same mesh. A query fills a record with the touched triangle indices and leaves
 * flags and test counters in the collider. The tests read both, the list for correctness and the
 * counters for how much work the walk did. Lists come back in tree order, so they are sorted
 * before being compared. Records and colliders are reused from query to query, so leftovers from
 * an earlier query would show up as a mismatch.
 */
#include "colltree/colliders/aabb_collider.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "colltree/colliders/collider_fixtures.h"
#include "colltree/geometry/overlap_tests.h"

namespace {

using collider_test::kLayouts;
using collider_test::sorted;
using collider_test::town;

// Rewrites the box as an oriented one with identity axes, so the oriented brute-force test serves
// as the reference. Callers compare the result directly with sorted lists, which relies on it
// being in ascending order.
std::vector<uint32_t> bruteAabb(const MeshInterface& mesh, const AABB& box) {
    const OBB upright{{box.centre[0], box.centre[1], box.centre[2]},
                      {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
                      {box.extents[0], box.extents[1], box.extents[2]}};
    return collider_test::bruteBox(mesh, upright);
}

// A `largest` of zero gives zero extents, so the box shrinks to a point.
AABB randomAabb(collider_test::RandomPlacer& random, float largest) {
    AABB box;
    random.point(box.centre);
    for (float& e : box.extents) e = random.uniform(0.0f, largest);
    return box;
}

TEST(AabbCollider, RandomBoxesTouchWhatBruteForceTouchesInEveryLayout) {
    const auto& models = town();
    ASSERT_TRUE(models.built);
    collider_test::RandomPlacer random(41);
    for (int layout = 0; layout < 4; ++layout) {
        SCOPED_TRACE(kLayouts[layout].name);
        AabbTreeCollider plain;
        GroupedAabbTreeCollider grouped;
        AabbQueryRecord plainRecord, groupedRecord;
        uint32_t touching = 0;
        for (int i = 0; i < 600; ++i) {
            // Every ninth query, starting with the first, is a point box: 67 of the 600.
            const AABB box = randomAabb(random, i % 9 == 0 ? 0.0f : 6.0f);
            const std::vector<uint32_t> expected = bruteAabb(models.view, box);
            touching += !expected.empty();
            ASSERT_TRUE(AABBTREE_aabbCollidePlain(&models.plain[layout], box, plainRecord, plain));
            ASSERT_EQ(sorted(plainRecord.touched), expected) << "plain query " << i;
            EXPECT_FALSE(collider_test::hasDuplicates(plainRecord.touched));
            ASSERT_TRUE(AABBTREE_aabbCollideGrouped(&models.grouped[layout], box, groupedRecord, grouped));
            ASSERT_EQ(sorted(groupedRecord.touched), expected) << "grouped query " << i;
            EXPECT_EQ((grouped.flags & COLLIDER_CONTACT) != 0, !expected.empty());
        }
        // Guards against a run where nearly all boxes miss and empty lists agree trivially.
        EXPECT_GT(touching, 200u);
    }
}

TEST(AabbCollider, BoxTestsCountTouchingAsOverlap) {
    const AABB query{{0, 0, 0}, {1, 1, 1}};
    // The centres are 2 apart and the extents sum to 1 + 1 = 2, so equality has to count as
    // overlap.
    EXPECT_TRUE(AABBTREE_aabbOverlapsBox(query, AABB{{2, 0, 0}, {1, 1, 1}}));  // face to face
    EXPECT_TRUE(AABBTREE_aabbOverlapsBox(query, AABB{{2, 2, 2}, {1, 1, 1}}));  // corner to corner
    EXPECT_FALSE(AABBTREE_aabbOverlapsBox(query, AABB{{2.001f, 0, 0}, {1, 1, 1}}));
    EXPECT_FALSE(AABBTREE_aabbOverlapsBox(query, AABB{{0, -2.5f, 0}, {1, 1, 1}}));

    AABB grown{{0, 0, 0}, {1, 2, 3}};
    const float inside[3] = {0.5f, -1.5f, 2.9f};
    AABB_growByPoint(grown, inside);
    EXPECT_EQ(grown.centre[0], 0.0f);
    EXPECT_EQ(grown.extents[2], 3.0f);
    // In x the span -1..3 gives centre 1 and extent 2; in z, -5..3 gives centre -1 and extent 4. y
    // already covers the point and stays as it was.
    const float outside[3] = {3, 0, -5};
    AABB_growByPoint(grown, outside);
    EXPECT_FLOAT_EQ(grown.centre[0], 1.0f);
    EXPECT_FLOAT_EQ(grown.extents[0], 2.0f);
    EXPECT_FLOAT_EQ(grown.centre[2], -1.0f);
    EXPECT_FLOAT_EQ(grown.extents[2], 4.0f);
    EXPECT_EQ(grown.extents[1], 2.0f);
}

TEST(AabbCollider, AContainedNodeIsReportedWithoutTriangleTests) {
    const auto& models = town();
    AabbTreeCollider collider;
    AabbQueryRecord record;
    AABBTREE_aabbCollidePlain(&models.plain[2], AABB{{0, 0, 0}, {100, 100, 100}}, record, collider);
    EXPECT_EQ(record.touched.count, models.view.triangleCount);
    // The root lies wholly inside the query box, so one node test settles the whole tree.
    EXPECT_EQ(collider.primitiveTests, 0u);
    EXPECT_EQ(collider.nodeTests, 1u);
}

TEST(AabbCollider, TemporalCoherenceReusesTheListForBoxesInsideTheKeptBox) {
    const auto& models = town();
    const PlainCollisionModel& model = models.plain[1];
    AabbTreeCollider collider;
    collider.flags = COLLIDER_TEMPORAL_COHERENCE;
    AabbQueryRecord record;
    const AABB first{{3, 3, 0}, {4, 4, 3}};
    AABBTREE_aabbCollidePlain(&model, first, record, collider);
    // The walk ran with extents x 1.1, and that is the box kept.
    EXPECT_FLOAT_EQ(record.kept.extents[0], 4.4f);
    EXPECT_EQ(sorted(record.touched), bruteAabb(models.view, AABB{{3, 3, 0}, {4.4f, 4.4f, 3.3f}}));
    const std::vector<uint32_t> kept = sorted(record.touched);

    // Spans 1.2..5.2 in x, within the kept -1.4..7.4, and also fits in y and z. The list returned
    // is still the one for the larger kept box, so it may hold triangles this smaller box misses.
    AABBTREE_aabbCollidePlain(&model, AABB{{3.2f, 3, 0}, {2, 2, 2}}, record, collider);
    EXPECT_EQ(collider.flags & (COLLIDER_CONTACT | COLLIDER_TEMPORAL_HIT), COLLIDER_CONTACT | COLLIDER_TEMPORAL_HIT);
    EXPECT_EQ(collider.nodeTests, 0u);
    EXPECT_EQ(sorted(record.touched), kept);

    // Poking out by a little walks again, with the new box inflated.
    AABBTREE_aabbCollidePlain(&model, AABB{{3, 3, 0}, {4.41f, 1, 1}}, record, collider);
    // Exceeding the kept 4.4 by 0.01 on x alone is enough to refuse reuse, although y and z fit.
    EXPECT_FALSE(collider.flags & COLLIDER_TEMPORAL_HIT);
    EXPECT_GT(collider.nodeTests, 0u);
    EXPECT_FLOAT_EQ(record.kept.extents[0], 4.41f * 1.1f);
}

TEST(AabbCollider, BuildTreeQueryAppendsLeavesOrWholeSubtrees) {
    colltree_test::TriangleTree tree(colltree_test::smallTown(6, 1, 4), 8);
    ASSERT_TRUE(tree.build());
    AabbTreeCollider collider;
    AabbQueryRecord record;
    // The whole model: every primitive once, in index-array order, from the root alone.
    ASSERT_TRUE(AABBTREE_aabbCollideBuildTree(record, AABB{{0, 0, 0}, {500, 500, 500}}, collider, &tree.tree));
    ASSERT_EQ(record.touched.count, tree.view.triangleCount);
    EXPECT_TRUE(std::equal(record.touched.data, record.touched.data + record.touched.count, tree.tree.indices));
    EXPECT_EQ(collider.nodeTests, 1u);

    collider_test::RandomPlacer random(3);
    for (int i = 0; i < 100; ++i) {
        AABB box = randomAabb(random, 3.0f);
        // Pulls the centres toward the origin in x and y; z keeps its full range.
        box.centre[0] *= 0.3f;
        box.centre[1] *= 0.3f;
        AABBTREE_aabbCollideBuildTree(record, box, collider, &tree.tree);
        const std::vector<uint32_t> reported = sorted(record.touched);
        EXPECT_FALSE(collider_test::hasDuplicates(record.touched));
        // Checked one way only: a leaf's triangles are appended without being tested individually,
        // so extra ones are allowed but a missing one fails.
        for (uint32_t t : bruteAabb(tree.view, box))
            EXPECT_TRUE(std::binary_search(reported.begin(), reported.end(), t)) << t;
    }
}

}  // namespace
