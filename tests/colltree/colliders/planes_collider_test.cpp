/*
 * Runs plane-set queries over plain and grouped bounding-box trees and compares the triangles they
 * report with a scan of the whole mesh. The scan and hand-made cases call the same triangle
 * predicate, so agreement with the scan vouches for the walk, while the hand-made cases pin down
 * the predicate and the box test with its shrinking plane mask. A plane's inside is where n . p +
 * w is negative. The remaining tests cover plane-count limits, reuse of collider state between
 * queries, temporal coherence and world matrices.
 */
#include "colltree/colliders/planes_collider.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "colltree/colliders/collider_fixtures.h"
#include "colltree/geometry/bounding_box.h"
#include "colltree/geometry/overlap_tests.h"
#include "colltree/geometry/transform_matrix.h"

namespace {

using collider_test::bruteForce;
using collider_test::kLayouts;
using collider_test::sorted;
using collider_test::town;

std::vector<uint32_t> brutePlanes(const MeshInterface& mesh, const std::vector<Plane>& planes) {
    // One bit per plane, lowest first: three planes give (1 << 3) - 1 = 7. The shift is defined
    // only for fewer than 32 planes.
    const uint32_t mask = planes.empty() ? 0 : (1u << planes.size()) - 1;
    return bruteForce(mesh, [&](const float* a, const float* b, const float* c) {
        return AABBTREE_planesTouchTriangle(planes.data(), mask, a, b, c);
    });
}

// A frustum-like volume: a random box turned into its six planes, some of them tilted.
std::vector<Plane> randomVolume(collider_test::RandomPlacer& random) {
    AABB box;
    random.point(box.centre);
    for (float& e : box.extents) e = random.uniform(0.5f, 8.0f);
    Plane faces[6];
    AABB_toPlanes(box, faces);
    std::vector<Plane> planes(faces, faces + 6);
    for (Plane& p : planes) {
        if (random.uniform(0, 1) < 0.5f) continue;
        float tilt[3];
        random.unitVector(tilt);
        // The tilted normal is not rescaled to unit length, so the queries also meet planes whose
        // n . p + w is not a true distance.
        for (int k = 0; k < 3; ++k) p.normal[k] += 0.3f * tilt[k];
        // Puts the box centre strictly inside the tilted plane. With normal (1, 0, 0), centre (2,
        // 0, 0) and a draw of 3, w = -2 - 3 = -5, which is x <= 5.
        p.w = -(p.normal[0] * box.centre[0] + p.normal[1] * box.centre[1] + p.normal[2] * box.centre[2]) -
              random.uniform(0.5f, 6.0f);
    }
    // Keeps the first one to six planes, so many volumes are open on some side.
    planes.resize(1 + random.rng() % 6);
    return planes;
}

TEST(PlanesCollider, RandomVolumesTouchWhatBruteForceTouchesInEveryLayout) {
    const auto& models = town();
    ASSERT_TRUE(models.built);
    collider_test::RandomPlacer random(51);
    for (int layout = 0; layout < 4; ++layout) {
        SCOPED_TRACE(kLayouts[layout].name);
        // Colliders and records live through all 500 queries of a layout, so state left over from
        // one query would show up as a mismatch in a later one.
        PlanesTreeCollider plain;
        GroupedPlanesTreeCollider grouped;
        QueryRecord plainRecord, groupedRecord;
        uint32_t partial = 0;
        for (int i = 0; i < 500; ++i) {
            const std::vector<Plane> planes = randomVolume(random);
            const uint32_t n = uint32_t(planes.size());
            const std::vector<uint32_t> expected = brutePlanes(models.view, planes);
            // Counts queries that touch some triangles but not all; the check after the loop keeps
            // the comparison from passing on mostly empty or complete answers.
            partial += !expected.empty() && expected.size() < models.view.triangleCount;
            ASSERT_TRUE(
                AABBTREE_planesCollidePlain(&models.plain[layout], n, planes.data(), plainRecord, nullptr, plain));
            ASSERT_EQ(sorted(plainRecord.touched), expected) << "plain query " << i;
            EXPECT_FALSE(collider_test::hasDuplicates(plainRecord.touched));
            ASSERT_TRUE(AABBTREE_planesCollideGrouped(&models.grouped[layout], n, planes.data(), groupedRecord, nullptr,
                                                      grouped));
            ASSERT_EQ(sorted(groupedRecord.touched), expected) << "grouped query " << i;
        }
        EXPECT_GT(partial, 200u);
    }
}

TEST(PlanesCollider, MaskedBoxAndTriangleTests) {
    // Plane 0: x <= 1; plane 1: y <= 0; plane 2: z <= 10.
    const Plane planes[3] = {{{1, 0, 0}, -1}, {{0, 1, 0}, 0}, {{0, 0, 1}, -10}};
    // A junk start value, so the checks below show that the call wrote the mask.
    uint32_t mask = 99;
    // Exactly on plane 0 (d = r): straddles, keeps its bit. d = -r: inside, drops it.
    EXPECT_TRUE(AABBTREE_planesOverlapBox(planes, 1, AABB{{2, 0, 0}, {1, 1, 1}}, mask));
    EXPECT_EQ(mask, 1u);
    EXPECT_TRUE(AABBTREE_planesOverlapBox(planes, 1, AABB{{0, 0, 0}, {1, 1, 1}}, mask));
    EXPECT_EQ(mask, 0u);
    // d = 2.01 - 1 = 1.01 exceeds r = 1, so plane 0 alone rejects the box. The output mask is not
    // checked after a rejection.
    EXPECT_FALSE(AABBTREE_planesOverlapBox(planes, 7, AABB{{2.01f, 0, 0}, {1, 1, 1}}, mask));
    // Only the planes of the mask are asked.
    EXPECT_TRUE(AABBTREE_planesOverlapBox(planes, 6, AABB{{50, -5, 0}, {1, 1, 1}}, mask));
    // Planes 1 and 2 give d = -5 and d = -10, both below -r = -1, so both bits drop. Plane 0, left
    // out of mask 6, would have rejected the box with d = 49.
    EXPECT_EQ(mask, 0u);
    EXPECT_TRUE(AABBTREE_planesOverlapBox(planes, 0, AABB{{50, 50, 50}, {1, 1, 1}}, mask));
    EXPECT_EQ(mask, 0u);

    const float a[3] = {1, 5, 0}, b[3] = {3, 5, 0}, c[3] = {3, 6, 0};
    EXPECT_FALSE(AABBTREE_planesTouchTriangle(planes, 3, a, b, c));  // wholly beyond plane 1
    EXPECT_TRUE(AABBTREE_planesTouchTriangle(planes, 1, a, b, c));   // a lies on plane 0
    // Outside the volume, yet no single plane has it wholly beyond: reported.
    const float d[3] = {3, -1, 0}, e[3] = {0, 2, 0}, f[3] = {3, 2, 0};
    // Every point of this triangle has x + y >= 2, while planes 0 and 1 only admit x + y <= 1.
    // Vertex e is inside plane 0 and d inside plane 1, so neither plane can reject it alone.
    EXPECT_TRUE(AABBTREE_planesTouchTriangle(planes, 3, d, e, f));

    // A translation by t moves (n, w) to (n, w + n . t) in the model's space.
    Matrix4x4 move = collider_test::identity();
    move.m[3][0] = 2;
    move.m[3][1] = 3;
    move.m[3][2] = 4;
    Matrix4x4 inverse;
    AABBTREE_invertTransform(move, inverse);
    Plane moved;
    // The plane goes in with the inverse of the model-to-world matrix. Check by hand: the model's
    // origin lies at (2, 3, 4) in the world, where the plane gives 1.2 + 2.4 - 1 = 2.6, the
    // expected w.
    AABBTREE_transformPlane(Plane{{0.6f, 0.8f, 0}, -1}, inverse, moved);
    EXPECT_FLOAT_EQ(moved.normal[0], 0.6f);
    EXPECT_FLOAT_EQ(moved.w, -1 + 0.6f * 2 + 0.8f * 3);
}

TEST(PlanesCollider, NoPlanesReportEverythingAndTooManyAreRefused) {
    const auto& models = town();
    PlanesTreeCollider collider;
    QueryRecord record;
    ASSERT_TRUE(AABBTREE_planesCollidePlain(&models.plain[3], 0, nullptr, record, nullptr, collider));
    EXPECT_EQ(record.touched.count, models.view.triangleCount);
    // With no planes the mask is already empty at the root, so one node test accepts the whole
    // tree and no triangle is tested.
    EXPECT_EQ(collider.nodeTests, 1u);
    EXPECT_EQ(collider.primitiveTests, 0u);

    std::vector<Plane> many(32, Plane{{0, 0, 1}, -100});
    EXPECT_FALSE(AABBTREE_planesCollidePlain(&models.plain[3], 32, many.data(), record, nullptr, collider));
    // A null array is accepted only with a count of zero, as in the first query.
    EXPECT_FALSE(AABBTREE_planesCollidePlain(&models.plain[3], 2, nullptr, record, nullptr, collider));
    // 31 planes are the most a mask holds.
    ASSERT_TRUE(AABBTREE_planesCollidePlain(&models.plain[3], 31, many.data(), record, nullptr, collider));
    EXPECT_EQ(record.touched.count, models.view.triangleCount);
}

TEST(PlanesCollider, ThePlaneArrayIsReplacedOnlyForMorePlanes) {
    const auto& models = town();
    PlanesTreeCollider collider;
    QueryRecord record;
    const Plane planes[4] = {{{1, 0, 0}, -2}, {{-1, 0, 0}, -2}, {{0, 1, 0}, -2}, {{0, -1, 0}, -2}};
    AABBTREE_planesCollidePlain(&models.plain[0], 3, planes, record, nullptr, collider);
    const Plane* first = collider.planes;
    AABBTREE_planesCollidePlain(&models.plain[0], 2, planes, record, nullptr, collider);
    EXPECT_EQ(collider.planes, first);
    EXPECT_EQ(collider.planeCount, 2u);
    AABBTREE_planesCollidePlain(&models.plain[0], 4, planes, record, nullptr, collider);
    // An allocator may return the same address again, so growth is judged by the count and the
    // answer instead of by comparing pointers.
    EXPECT_EQ(collider.planeCount, 4u);
    EXPECT_EQ(sorted(record.touched), brutePlanes(models.view, std::vector<Plane>(planes, planes + 4)));
}

TEST(PlanesCollider, TemporalCoherenceWithoutFirstContactWalksEveryTime) {
    const auto& models = town();
    PlanesTreeCollider collider;
    collider.flags = COLLIDER_TEMPORAL_COHERENCE;
    QueryRecord record;
    const Plane planes[2] = {{{1, 0, 0}, -2}, {{-1, 0, 0}, -2}};
    // The second round is the one where a kept triangle could be tried; one triangle cannot answer
    // a query that must list them all.
    for (int i = 0; i < 2; ++i) {
        AABBTREE_planesCollidePlain(&models.plain[0], 2, planes, record, nullptr, collider);
        EXPECT_FALSE(collider.flags & COLLIDER_TEMPORAL_HIT);
        EXPECT_GT(collider.nodeTests, 0u);
    }
    // With first contact the kept triangle answers.
    collider.flags = COLLIDER_TEMPORAL_COHERENCE | COLLIDER_FIRST_CONTACT;
    // The first call supplies the contact; the second must get the same record and collider to
    // answer from it.
    AABBTREE_planesCollidePlain(&models.plain[0], 2, planes, record, nullptr, collider);
    AABBTREE_planesCollidePlain(&models.plain[0], 2, planes, record, nullptr, collider);
    EXPECT_TRUE(collider.flags & COLLIDER_TEMPORAL_HIT);
    EXPECT_EQ(record.touched.count, 1u);
}

TEST(PlanesCollider, AWorldMatrixMovesThePlanesIntoTheModel) {
    const auto& models = town();
    collider_test::RandomPlacer random(9);
    for (int i = 0; i < 30; ++i) {
        float rows[3][3], shift[3];
        random.rotation(rows);
        random.point(shift);
        const Matrix4x4 m = collider_test::rigid(rows, shift);
        const std::vector<Plane> planes = randomVolume(random);
        GroupedPlanesTreeCollider collider;
        QueryRecord record;
        AABBTREE_planesCollideGrouped(&models.grouped[1], uint32_t(planes.size()), planes.data(), record, &m, collider);
        // Brute force gets the planes as the collider moved them, so both sides work on identical
        // floats and rounding cannot change a borderline triangle.
        std::vector<Plane> local(collider.planes, collider.planes + collider.planeCount);
        EXPECT_EQ(sorted(record.touched), brutePlanes(models.view, local));
        // Points keep their side: p in the model's space is p x m in the world.
        float p[3], q[3];
        // The comparison above would also pass with wrongly moved planes, as both sides share
        // them. This point checks the move itself: n . p + w must come out equal in both spaces.
        random.point(p);
        AABBTREE_transformPoint(p, m, q);
        for (size_t k = 0; k < planes.size(); ++k) {
            const float world =
                planes[k].normal[0] * q[0] + planes[k].normal[1] * q[1] + planes[k].normal[2] * q[2] + planes[k].w;
            const float model =
                local[k].normal[0] * p[0] + local[k].normal[1] * p[1] + local[k].normal[2] * p[2] + local[k].w;
            // The tolerance grows with the value, as float error does: about 0.001 near the plane
            // and 0.051 at a value of 50.
            EXPECT_NEAR(world, model, 1e-3f * (1 + std::fabs(world)));
        }
    }
}

}  // namespace
