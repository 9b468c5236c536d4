/*
 * Holds the capsule colliders to an exhaustive scan: a capsule goes through a tree query and
 * through the exact segment-triangle distance on the whole mesh, and the two sets of triangles
 * have to match. The scan uses no boxes, leaves or remap tables, so a fault in the walk cannot
 * hide in it. A query takes a collider, which carries flags and the capsule in model space, and a
 * record, which carries the touched list and the region kept for the next query; reusing either
 * brings its state along. Seeds are fixed, so placements repeat.
 */
#include "colltree/colliders/capsule_collider.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "colltree/colliders/collider_fixtures.h"
#include "colltree/colliders/sphere_collider.h"
#include "colltree/geometry/segment_distance.h"
#include "colltree/geometry/transform_matrix.h"

namespace {

using collider_test::bruteForce;
using collider_test::kLayouts;
using collider_test::sorted;
using collider_test::town;

// The reference answer, ascending. The direction is left at its full length, since start and
// direction are all the distance function gets to know where the segment ends; a zero-length
// capsule passes the zero vector.
std::vector<uint32_t> bruteCapsule(const MeshInterface& mesh, const Capsule& capsule) {
    const float direction[3] = {capsule.end[0] - capsule.start[0], capsule.end[1] - capsule.start[1],
                                capsule.end[2] - capsule.start[2]};
    const float radius2 = capsule.radius * capsule.radius;
    return bruteForce(mesh, [&](const float* a, const float* b, const float* c) {
        // Strict comparison: a triangle exactly one radius away does not count, and radius 0 finds
        // nothing, as 0 > 0 is false even for a segment through the triangle.
        return radius2 > AABBTREE_segmentTriangleSqrDistance(capsule.start, direction, a, b, c);
    });
}

TEST(CapsuleCollider, RandomCapsulesTouchWhatBruteForceTouchesInEveryLayout) {
    const auto& models = town();
    ASSERT_TRUE(models.built);
    collider_test::RandomPlacer random(21);
    for (int layout = 0; layout < 4; ++layout) {
        SCOPED_TRACE(kLayouts[layout].name);
        CapsuleTreeCollider plain;
        GroupedCapsuleTreeCollider grouped;
        // Colliders and records live through all 600 queries of a layout, so a contact flag or
        // list entry left over from one capsule would show up in the next.
        CapsuleQueryRecord plainRecord, groupedRecord;
        uint32_t touching = 0;
        for (int i = 0; i < 600; ++i) {
            Capsule capsule;
            random.point(capsule.start);
            float direction[3];
            random.unitVector(direction);
            // Every eighth capsule has no length (75 of 600) and every eleventh no radius (55 of
            // 600); both happen at multiples of 88. Without a radius the expected list is empty,
            // so those queries check that no contact is reported.
            const float length = i % 8 == 0 ? 0.0f : random.uniform(0.1f, 8.0f);
            for (int k = 0; k < 3; ++k) capsule.end[k] = capsule.start[k] + direction[k] * length;
            capsule.radius = i % 11 == 0 ? 0.0f : random.uniform(0.05f, 3.0f);
            const std::vector<uint32_t> expected = bruteCapsule(models.view, capsule);
            touching += !expected.empty();

            ASSERT_TRUE(
                AABBTREE_capsulePlainCollide(&models.plain[layout], plainRecord, plain, capsule, nullptr, nullptr));
            ASSERT_EQ(sorted(plainRecord.touched), expected) << "plain query " << i;
            EXPECT_FALSE(collider_test::hasDuplicates(plainRecord.touched));
            ASSERT_TRUE(
                AABBTREE_capsuleCollide(&models.grouped[layout], groupedRecord, grouped, capsule, nullptr, nullptr));
            ASSERT_EQ(sorted(groupedRecord.touched), expected) << "grouped query " << i;
            EXPECT_EQ((grouped.flags & COLLIDER_CONTACT) != 0, !expected.empty());
        }
        // Guards against passing because nothing is touched: over a third of the placements must
        // hit.
        EXPECT_GT(touching, 200u);
    }
}

TEST(CapsuleCollider, AZeroLengthCapsuleIsASphere) {
    const auto& models = town();
    collider_test::RandomPlacer random(4);
    for (int i = 0; i < 200; ++i) {
        Sphere sphere;
        random.point(sphere.centre);
        sphere.radius = random.uniform(0.1f, 4.0f);
        Capsule capsule;
        for (int k = 0; k < 3; ++k) capsule.start[k] = capsule.end[k] = sphere.centre[k];
        capsule.radius = sphere.radius;

        GroupedCapsuleTreeCollider capsuleCollider;
        CapsuleQueryRecord capsuleRecord;
        AABBTREE_capsuleCollide(&models.grouped[3], capsuleRecord, capsuleCollider, capsule, nullptr, nullptr);
        GroupedSphereTreeCollider sphereCollider;
        SphereQueryRecord sphereRecord;
        AABBTREE_sphereCollide(&models.grouped[3], nullptr, sphereRecord, sphereCollider, sphere, nullptr);
        // The sphere counts a vertex exactly on its surface, the capsule does not; random
        // placements do not meet that case.
        EXPECT_EQ(sorted(capsuleRecord.touched), sorted(sphereRecord.touched)) << i;
    }
}

// Works the comparison at its edge with one record, which each query refills. Triangle 1, centred
// at (50, 50, 0), is out of reach of every capsule here and must not be reported.
TEST(CapsuleCollider, NodeAndTriangleTestsAreStrict) {
    // A flat model: one triangle of 1 x 1 at z = 0, and one more far away so that there is a tree.
    std::vector<colltree_test::Point> centres = {{0, 0, 0}, {50, 50, 0}};
    colltree_test::BuiltModel<PlainCollisionModel> flat(colltree_test::trianglesAt(centres, 1.0f));
    ASSERT_TRUE(flat.build({true, false}));
    CapsuleTreeCollider collider;
    CapsuleQueryRecord record;
    // A horizontal segment 2 above the triangle: radius 2 only reaches it, which does not count.
    const Capsule exact{{-1, 0, 2}, {1, 0, 2}, 2.0f};
    // Squared distance 4 against squared radius 4: 4 > 4 fails. The next capsule has a squared
    // radius of about 4.004, just enough.
    AABBTREE_capsulePlainCollide(&flat.model, record, collider, exact, nullptr, nullptr);
    EXPECT_EQ(record.touched.count, 0u);
    const Capsule more{{-1, 0, 2}, {1, 0, 2}, 2.001f};
    AABBTREE_capsulePlainCollide(&flat.model, record, collider, more, nullptr, nullptr);
    EXPECT_EQ(sorted(record.touched), std::vector<uint32_t>{0});
    // A segment that pierces the triangle touches it at any positive radius.
    const Capsule pierce{{0, 0, -1}, {0, 0, 1}, 1e-6f};
    // Distance 0 against a squared radius of about 1e-12, which a float still tells from 0.
    AABBTREE_capsulePlainCollide(&flat.model, record, collider, pierce, nullptr, nullptr);
    EXPECT_EQ(sorted(record.touched), std::vector<uint32_t>{0});
    // Radius 0 touches nothing, and nothing breaks.
    const Capsule none{{0, 0, -1}, {0, 0, 1}, 0.0f};
    AABBTREE_capsulePlainCollide(&flat.model, record, collider, none, nullptr, nullptr);
    EXPECT_EQ(record.touched.count, 0u);
}

TEST(CapsuleCollider, TemporalCoherenceKeepsTheInflatedCapsule) {
    const auto& models = town();
    const GroupedCollisionModel& model = models.grouped[0];
    const float radius = 1.5f;
    // Inflation multiplies the squared radius by 1.1, so the kept radius is sqrt(1.1) x 1.5 =
    // 1.5732, and an end may move about 0.0732 before its sphere leaves the kept one.
    const float margin = std::sqrt(1.1f) * radius - radius;
    struct Case {
        float shiftStart;  // along y
        float shiftEnd;
        float radius;
        bool reused;
    };
    // Shift plus radius against 1.5732: 0.9 of the margin gives 1.5659 and is reused, 1.1 gives
    // 1.5805 and is not, and neither is an unmoved capsule with radius 1.06 x 1.5 = 1.59.
    const Case cases[] = {
        {0.0f, 0.0f, radius, true},           {margin * 0.9f, margin * 0.9f, radius, true},
        {0.0f, margin * 1.1f, radius, false},  // only the second end sphere pokes out
        {margin * 1.1f, 0.0f, radius, false}, {0.0f, 0.0f, radius * 1.06f, false},
    };
    for (const Case& c : cases) {
        GroupedCapsuleTreeCollider collider;
        collider.flags = COLLIDER_TEMPORAL_COHERENCE;
        CapsuleQueryRecord record;
        const Capsule first{{-3, 4, 0}, {5, 4, 1}, radius};
        AABBTREE_capsuleCollide(&model, record, collider, first, nullptr, nullptr);
        EXPECT_FLOAT_EQ(record.keptRadius2, radius * radius * 1.1f);
        const std::vector<uint32_t> kept = sorted(record.touched);
        Capsule next = first;
        next.start[1] += c.shiftStart;
        next.end[1] += c.shiftEnd;
        next.radius = c.radius;
        AABBTREE_capsuleCollide(&model, record, collider, next, nullptr, nullptr);
        EXPECT_EQ((collider.flags & COLLIDER_TEMPORAL_HIT) != 0, c.reused) << c.shiftStart << " " << c.shiftEnd;
        // On reuse the list stays just as the first query filled it. Otherwise a new walk makes a
        // new list, which may rightly differ, so it is not compared.
        if (c.reused) {
            EXPECT_EQ(sorted(record.touched), kept);
        }
    }
}

// The fifth argument places the capsule in the world, the sixth places the model. One rigid
// transform is tried in both roles, first against the same capsule moved beforehand, then against
// brute force in model space.
TEST(CapsuleCollider, MatricesMoveTheCapsuleAndTheModel) {
    const auto& models = town();
    collider_test::RandomPlacer random(6);
    for (int i = 0; i < 40; ++i) {
        float rows[3][3], shift[3];
        random.rotation(rows);
        random.point(shift);
        const Matrix4x4 m = collider_test::rigid(rows, shift);
        Capsule local;
        random.point(local.start);
        random.point(local.end);
        local.radius = random.uniform(0.2f, 2.0f);
        Capsule world = local;
        AABBTREE_transformPoint(local.start, m, world.start);
        AABBTREE_transformPoint(local.end, m, world.end);

        GroupedCapsuleTreeCollider collider;
        CapsuleQueryRecord a, b, c;
        AABBTREE_capsuleCollide(&models.grouped[1], a, collider, local, &m, nullptr);
        AABBTREE_capsuleCollide(&models.grouped[1], b, collider, world, nullptr, nullptr);
        EXPECT_EQ(sorted(a.touched), sorted(b.touched));
        // Now the model carries the matrix, so the world capsule has to be taken back into model
        // space, where it should land on `local` again. The radius needs no change because the
        // transform is rigid.
        AABBTREE_capsuleCollide(&models.grouped[1], c, collider, world, nullptr, &m);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(collider.p0[k], local.start[k], 1e-3f);
            EXPECT_NEAR(collider.p1[k], local.end[k], 1e-3f);
        }
        // Going there and back rounds the ends a little, which can flip a triangle near the strict
        // limit. Brute force therefore gets the ends the collider really used, read before another
        // query overwrites them.
        Capsule placed = local;
        for (int k = 0; k < 3; ++k) {
            placed.start[k] = collider.p0[k];
            placed.end[k] = collider.p1[k];
        }
        EXPECT_EQ(sorted(c.touched), bruteCapsule(models.view, placed));
    }
}

TEST(CapsuleCollider, BuildTreeQueryReportsTheTouchedLeaves) {
    colltree_test::TriangleTree tree(colltree_test::smallTown(6, 1, 9), 1);
    ASSERT_TRUE(tree.build());
    CapsuleTreeCollider collider;
    CapsuleQueryRecord record;
    EXPECT_FALSE(AABBTREE_capsuleBuildTreeCollide(collider, record, Capsule{}, nullptr));
    collider_test::RandomPlacer random(10);
    for (int i = 0; i < 100; ++i) {
        Capsule capsule;
        random.point(capsule.start);
        random.point(capsule.end);
        for (float* p : {capsule.start, capsule.end}) {
            p[0] *= 0.3f;
            p[1] *= 0.3f;
        }
        capsule.radius = random.uniform(0.2f, 2.0f);
        ASSERT_TRUE(AABBTREE_capsuleBuildTreeCollide(collider, record, capsule, &tree.tree));
        const std::vector<uint32_t> reported = sorted(record.touched);
        EXPECT_FALSE(collider_test::hasDuplicates(record.touched));
        // One way only: each triangle brute force finds must be reported, while extra ones are
        // allowed, since leaves rather than exact triangles are reported here. The list is sorted
        // because binary_search needs it.
        for (uint32_t t : bruteCapsule(tree.view, capsule))
            EXPECT_TRUE(std::binary_search(reported.begin(), reported.end(), t)) << t;
    }
}

}  // namespace

namespace {

// Runs one grouped query with a new collider and record, so nothing carries over between the walk
// forms the caller compares.
collider_test::VolumeAnswer groupedCapsule(const GroupedCollisionModel& model, const Capsule& capsule,
                                           bool firstContact) {
    GroupedCapsuleTreeCollider c;
    c.flags = firstContact ? COLLIDER_FIRST_CONTACT : 0;
    CapsuleQueryRecord record;
    EXPECT_TRUE(AABBTREE_capsuleCollide(&model, record, c, capsule, nullptr, nullptr));
    return collider_test::volumeAnswer(c, record);
}

}  // namespace

// The grouped walks test long leaves run by run and turn triangles away by their planes before the
// exact test: every form must still touch exactly what brute force touches, in one order. Capsules
// at random, standing ones, and zero-length ones.
TEST(CapsuleCollider, EveryWalkFormTouchesWhatBruteForceTouchesInOneOrder) {
    const auto& models = town();
    collider_test::RandomPlacer random(47);
    std::vector<Capsule> capsules;
    for (int i = 0; i < 240; ++i) {
        Capsule c;
        random.point(c.start);
        // The end begins on the start point; i % 3 == 2 leaves it there, which gives 80
        // zero-length capsules beside 80 standing and 80 slanted ones.
        for (int k = 0; k < 3; ++k) c.end[k] = c.start[k];
        if (i % 3 == 0) {
            c.end[2] += 1.8f;  // standing
        } else if (i % 3 == 1) {
            for (float& x : c.end) x += random.uniform(-5.0f, 5.0f);
        }
        c.radius = i % 10 == 0 ? 0.0f : random.uniform(0.05f, 3.0f);
        capsules.push_back(c);
    }
    for (int layout = 0; layout < 4; ++layout) {
        SCOPED_TRACE(kLayouts[layout].name);
        const GroupedCollisionModel& model = models.grouped[layout];
        ASSERT_NE(model.tree->wide, nullptr);
        // The helper takes the wide copy off the shared town model for the compact walk and puts
        // it back after, so no other query may run on that model meanwhile.
        const uint32_t touching = collider_test::expectVolumeFormsAgree(
            model, capsules.size(), [&](size_t i, bool first) { return groupedCapsule(model, capsules[i], first); },
            [&](size_t i) { return bruteCapsule(models.view, capsules[i]); });
        EXPECT_GT(touching, 60u);  // the placements do reach the geometry
    }
}

// Needles and slivers: capsules at random among them, and capsules lying along a triangle's plane
// just within, or just beyond, their radius of it (both ends on one side, so only the exact test
// may decide), and capsules crossing the plane.
TEST(CapsuleCollider, ThinTrianglesAreTurnedAwayOnlyWhereTheExactTestTurnsThemAway) {
    colltree_test::BuiltModel<GroupedCollisionModel> thin(collider_test::thinTriangles(600, 9));
    ASSERT_TRUE(thin.build());
    ASSERT_GT(thin.model.tree->wide->runCount, 0u);
    collider_test::RandomPlacer random(53);
    std::vector<Capsule> capsules;
    for (int i = 0; i < 150; ++i) {
        Capsule c;
        for (float& x : c.start) x = random.uniform(-6.0f, 6.0f);
        for (int k = 0; k < 3; ++k) c.end[k] = c.start[k] + random.uniform(-3.0f, 3.0f);
        c.radius = random.uniform(0.01f, 1.0f);
        capsules.push_back(c);
    }
    // Every fifth triangle gives at most one capsule, 120 in all at most. As 5 and 3 share no
    // factor, t % 3 goes 0, 2, 1 and the three kinds take turns.
    for (uint32_t t = 0; t < thin.view.triangleCount; t += 5) {
        collider_test::TriangleFrame frame;
        if (!collider_test::triangleFrame(thin.view, t, frame)) continue;
        Capsule c;
        c.radius = random.uniform(0.05f, 1.0f);
        // With radius 0.5: t = 0 lies 0.50005 from the plane (just beyond), t = 10 lies 0.49995
        // from it (just within), and t = 5 runs from -0.5 to 0.5 across it.
        const float lift = t % 3 == 2 ? -c.radius : c.radius * (t % 3 ? 0.9999f : 1.0001f);
        for (int a = 0; a < 3; ++a) {
            // Along the first edge, at `lift` from the plane; the third kind crosses it.
            c.start[a] = frame.centroid[a] - 0.5f * frame.edge[a] + frame.normal[a] * lift;
            c.end[a] = frame.centroid[a] + 0.5f * frame.edge[a] + frame.normal[a] * (t % 3 == 2 ? c.radius : lift);
        }
        capsules.push_back(c);
    }
    const uint32_t touching = collider_test::expectVolumeFormsAgree(
        thin.model, capsules.size(),
        [&](size_t i, bool first) { return groupedCapsule(thin.model, capsules[i], first); },
        [&](size_t i) { return bruteCapsule(thin.view, capsules[i]); });
    EXPECT_GT(touching, 150u);
}
