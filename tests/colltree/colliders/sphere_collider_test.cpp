#include "colltree/colliders/sphere_collider.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "colltree/colliders/collider_fixtures.h"
#include "colltree/geometry/transform_matrix.h"

namespace {

using collider_test::bruteForce;
using collider_test::kLayouts;
using collider_test::sorted;
using collider_test::town;

std::vector<uint32_t> bruteSphere(const MeshInterface& mesh, const Sphere& sphere) {
    SphereTreeCollider scratch;
    for (int k = 0; k < 3; ++k) scratch.centre[k] = sphere.centre[k];
    scratch.radius2 = sphere.radius * sphere.radius;
    return bruteForce(mesh, [&](const float* a, const float* b, const float* c) {
        return AABBTREE_sphereTouchesTriangle(scratch, a, b, c);
    });
}

TEST(SphereCollider, RandomSpheresTouchWhatBruteForceTouchesInEveryLayout) {
    const auto& models = town();
    ASSERT_TRUE(models.built);
    collider_test::RandomPlacer random(11);
    for (int layout = 0; layout < 4; ++layout) {
        SCOPED_TRACE(kLayouts[layout].name);
        SphereTreeCollider plain;
        GroupedSphereTreeCollider grouped;
        SphereQueryRecord plainRecord, groupedRecord;
        uint32_t touching = 0;
        for (int i = 0; i < 600; ++i) {
            Sphere sphere;
            random.point(sphere.centre);
            sphere.radius = i % 10 == 0 ? 0.0f : random.uniform(0.05f, 6.0f);
            const std::vector<uint32_t> expected = bruteSphere(models.view, sphere);
            touching += !expected.empty();

            ASSERT_TRUE(
                AABBTREE_spherePlainCollide(&models.plain[layout], nullptr, plainRecord, plain, sphere, nullptr));
            ASSERT_EQ(sorted(plainRecord.touched), expected) << "plain query " << i;
            ASSERT_FALSE(collider_test::hasDuplicates(plainRecord.touched));
            EXPECT_EQ((plain.flags & COLLIDER_CONTACT) != 0, !expected.empty());

            ASSERT_TRUE(
                AABBTREE_sphereCollide(&models.grouped[layout], nullptr, groupedRecord, grouped, sphere, nullptr));
            ASSERT_EQ(sorted(groupedRecord.touched), expected) << "grouped query " << i;
            EXPECT_EQ((grouped.flags & COLLIDER_CONTACT) != 0, !expected.empty());
            EXPECT_TRUE(grouped.flags & COLLIDER_SKIP_PRIMITIVE_TESTS);
        }
        EXPECT_GT(touching, 200u);  // the placements do reach the geometry
    }
}

TEST(SphereCollider, SurfaceContactCountsAsTouchingButACornerOnTheSurfaceIsNotInside) {
    SphereTreeCollider c;
    c.centre[0] = c.centre[1] = c.centre[2] = 0.0f;
    c.radius2 = 4.0f;  // radius 2
    // A vertex exactly on the surface touches; an edge that only grazes it does not.
    const float onSurface[3] = {2, 0, 0}, far1[3] = {5, 0, 0}, far2[3] = {5, 3, 0};
    EXPECT_TRUE(AABBTREE_sphereTouchesTriangle(c, onSurface, far1, far2));
    const float g0[3] = {-3, 2, 0}, g1[3] = {3, 2, 0}, g2[3] = {0, 5, 0};
    EXPECT_FALSE(AABBTREE_sphereTouchesTriangle(c, g0, g1, g2));
    const float in1[3] = {-3, 1.9f, 0}, in2[3] = {3, 1.9f, 0};
    EXPECT_TRUE(AABBTREE_sphereTouchesTriangle(c, in1, in2, g2));  // an edge inside, no vertex inside
    EXPECT_EQ(c.primitiveTests, 3u);

    // A box tangent to the sphere overlaps; a box with a corner on the surface is not inside.
    EXPECT_TRUE(AABBTREE_sphereOverlapsBox(c, AABB{{3, 0, 0}, {1, 1, 1}}));
    EXPECT_FALSE(AABBTREE_sphereOverlapsBox(c, AABB{{3.01f, 0, 0}, {1, 1, 1}}));
    EXPECT_EQ(c.nodeTests, 2u);
    c.radius2 = 3.0f;
    EXPECT_FALSE(AABBTREE_sphereContainsBox(c, AABB{{0, 0, 0}, {1, 1, 1}}));
    c.radius2 = 3.0001f;
    EXPECT_TRUE(AABBTREE_sphereContainsBox(c, AABB{{0, 0, 0}, {1, 1, 1}}));
}

TEST(SphereCollider, AContainedNodeIsReportedWithoutTriangleTests) {
    const auto& models = town();
    for (int layout = 0; layout < 4; ++layout) {
        SphereTreeCollider collider;
        SphereQueryRecord record;
        const Sphere everything{{0, 0, 5}, 100};
        AABBTREE_spherePlainCollide(&models.plain[layout], nullptr, record, collider, everything, nullptr);
        EXPECT_EQ(record.touched.count, models.view.triangleCount) << kLayouts[layout].name;
        EXPECT_EQ(collider.primitiveTests, 0u);
        EXPECT_EQ(collider.nodeTests, 1u);
    }
}

TEST(SphereCollider, TemporalCoherenceKeepsTheRegionOfTheInflatedRadius) {
    const auto& models = town();
    const GroupedCollisionModel& model = models.grouped[1];
    GroupedSphereTreeCollider collider;
    collider.flags = COLLIDER_TEMPORAL_COHERENCE;
    SphereQueryRecord record;
    const float radius = 2.0f;
    AABBTREE_sphereCollide(&model, nullptr, record, collider, Sphere{{1, 2, 0}, radius}, nullptr);
    // The kept list is that of the inflated sphere: squared radius x 1.1.
    EXPECT_EQ(sorted(record.touched), bruteSphere(models.view, Sphere{{1, 2, 0}, std::sqrt(radius * radius * 1.1f)}));

    const float margin = std::sqrt(1.1f * radius * radius) - radius;
    struct Case {
        float shift;
        float radius;
        bool reused;
    };
    const Case cases[] = {
        {margin * 0.9f, radius, true},
        {margin * 1.1f, radius, false},
        {0.0f, radius * 1.01f, true},
        {0.0f, radius * 1.06f, false},  // larger than the kept sphere
    };
    for (const Case& c : cases) {
        GroupedSphereTreeCollider fresh;
        fresh.flags = COLLIDER_TEMPORAL_COHERENCE;
        SphereQueryRecord kept;
        AABBTREE_sphereCollide(&model, nullptr, kept, fresh, Sphere{{1, 2, 0}, radius}, nullptr);
        AABBTREE_sphereCollide(&model, nullptr, kept, fresh, Sphere{{1 + c.shift, 2, 0}, c.radius}, nullptr);
        EXPECT_EQ((fresh.flags & COLLIDER_TEMPORAL_HIT) != 0, c.reused) << c.shift << " " << c.radius;
        EXPECT_EQ(fresh.nodeTests == 0, c.reused);
    }
}

TEST(SphereCollider, MatricesMoveTheSphereAndTheModel) {
    const auto& models = town();
    collider_test::RandomPlacer random(5);
    for (int i = 0; i < 40; ++i) {
        float rows[3][3], shift[3];
        random.rotation(rows);
        random.point(shift);
        const Matrix4x4 m = collider_test::rigid(rows, shift);
        Sphere local;
        random.point(local.centre);
        local.radius = random.uniform(0.5f, 5.0f);
        Sphere world = local;
        AABBTREE_transformPoint(local.centre, m, world.centre);

        GroupedSphereTreeCollider collider;
        SphereQueryRecord a, b, c;
        // The sphere given in the matrix's space is the world sphere.
        AABBTREE_sphereCollide(&models.grouped[2], nullptr, a, collider, local, &m);
        AABBTREE_sphereCollide(&models.grouped[2], nullptr, b, collider, world, nullptr);
        EXPECT_EQ(sorted(a.touched), sorted(b.touched));
        // A model placed by m sees the world sphere where its local copy would be.
        AABBTREE_sphereCollide(&models.grouped[2], &m, c, collider, world, nullptr);
        EXPECT_EQ(sorted(c.touched),
                  bruteSphere(models.view,
                              Sphere{{collider.centre[0], collider.centre[1], collider.centre[2]}, local.radius}));
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(collider.centre[k], local.centre[k], 1e-3f);
    }
}

TEST(SphereCollider, BuildTreeQueryAppendsEveryTouchedLeafOnce) {
    colltree_test::TriangleTree tree(colltree_test::smallTown(6, 1, 2), 4);
    ASSERT_TRUE(tree.build());
    SphereTreeCollider collider;
    SphereQueryRecord record;
    EXPECT_FALSE(AABBTREE_sphereBuildTreeCollide(collider, record, Sphere{{0, 0, 0}, 1}, nullptr));
    collider_test::RandomPlacer random(8);
    for (int i = 0; i < 100; ++i) {
        Sphere sphere;
        random.point(sphere.centre);
        sphere.centre[0] *= 0.3f;
        sphere.centre[1] *= 0.3f;
        sphere.radius = random.uniform(0.5f, 4.0f);
        ASSERT_TRUE(AABBTREE_sphereBuildTreeCollide(collider, record, sphere, &tree.tree));
        EXPECT_FALSE(collider_test::hasDuplicates(record.touched));
        // Every triangle the sphere touches is among the reported primitives.
        const std::vector<uint32_t> reported = sorted(record.touched);
        for (uint32_t t : bruteSphere(tree.view, sphere))
            EXPECT_TRUE(std::binary_search(reported.begin(), reported.end(), t)) << t;
        EXPECT_EQ((collider.flags & COLLIDER_CONTACT) != 0, !reported.empty());
    }
    // A sphere around everything reports every primitive in index-array order.
    AABBTREE_sphereBuildTreeCollide(collider, record, Sphere{{0, 0, 0}, 500}, &tree.tree);
    ASSERT_EQ(record.touched.count, tree.view.triangleCount);
    EXPECT_TRUE(std::equal(record.touched.data, record.touched.data + record.touched.count, tree.tree.indices));
}

}  // namespace

namespace {

// The grouped sphere query as the form tests want it: touched triangles, contact, reached leaves.
collider_test::VolumeAnswer groupedSphere(const GroupedCollisionModel& model, const Sphere& sphere, bool firstContact) {
    GroupedSphereTreeCollider c;
    c.flags = firstContact ? COLLIDER_FIRST_CONTACT : 0;
    SphereQueryRecord record;
    EXPECT_TRUE(AABBTREE_sphereCollide(&model, nullptr, record, c, sphere, nullptr));
    return collider_test::volumeAnswer(c, record);
}

}  // namespace

// The grouped walks test long leaves run by run and turn triangles away four at a time before the
// exact test: every form must still touch exactly what brute force touches, in one order. Spheres
// at random, and spheres with a mesh vertex on their surface (it touches) along each axis.
TEST(SphereCollider, EveryWalkFormTouchesWhatBruteForceTouchesInOneOrder) {
    const auto& models = town();
    collider_test::RandomPlacer random(41);
    std::vector<Sphere> spheres;
    for (int i = 0; i < 200; ++i) {
        Sphere s;
        random.point(s.centre);
        s.radius = i % 10 == 0 ? 0.0f : random.uniform(0.05f, 6.0f);
        spheres.push_back(s);
    }
    for (uint32_t v = 0; v < models.view.vertexCount; v += 97) {
        Sphere s{{models.view.vertices[3 * v], models.view.vertices[3 * v + 1], models.view.vertices[3 * v + 2]}, 0.5f};
        s.centre[v % 3] += v % 2 ? 0.5f : -0.5f;
        spheres.push_back(s);
    }
    for (int layout = 0; layout < 4; ++layout) {
        SCOPED_TRACE(kLayouts[layout].name);
        const GroupedCollisionModel& model = models.grouped[layout];
        ASSERT_NE(model.tree->wide, nullptr);
        const uint32_t touching = collider_test::expectVolumeFormsAgree(
            model, spheres.size(), [&](size_t i, bool first) { return groupedSphere(model, spheres[i], first); },
            [&](size_t i) { return bruteSphere(models.view, spheres[i]); });
        EXPECT_GT(touching, 60u);  // the placements do reach the geometry
    }
}

// Needles and slivers, whose planes the four-at-a-time test must leave to the exact test when their
// normals are uncertain: spheres at random among them, and spheres whose surface just reaches, or
// just misses, a triangle's plane above a point inside it.
TEST(SphereCollider, ThinTrianglesAreTurnedAwayOnlyWhereTheExactTestTurnsThemAway) {
    colltree_test::BuiltModel<GroupedCollisionModel> thin(collider_test::thinTriangles(600, 5));
    ASSERT_TRUE(thin.build());
    ASSERT_NE(thin.model.tree->wide, nullptr);
    ASSERT_GT(thin.model.tree->wide->runCount, 0u);
    collider_test::RandomPlacer random(43);
    std::vector<Sphere> spheres;
    for (int i = 0; i < 150; ++i) {
        Sphere s;
        for (float& x : s.centre) x = random.uniform(-6.0f, 6.0f);
        s.radius = random.uniform(0.01f, 1.5f);
        spheres.push_back(s);
    }
    for (uint32_t t = 0; t < thin.view.triangleCount; t += 5) {
        collider_test::TriangleFrame frame;
        if (!collider_test::triangleFrame(thin.view, t, frame)) continue;
        const float radius = random.uniform(0.05f, 1.0f);
        const float reach = radius * (t % 2 ? 0.9999f : 1.0001f);
        Sphere s;
        s.radius = radius;
        for (int a = 0; a < 3; ++a) s.centre[a] = frame.centroid[a] + frame.normal[a] * reach;
        spheres.push_back(s);
    }
    const uint32_t touching = collider_test::expectVolumeFormsAgree(
        thin.model, spheres.size(), [&](size_t i, bool first) { return groupedSphere(thin.model, spheres[i], first); },
        [&](size_t i) { return bruteSphere(thin.view, spheres[i]); });
    EXPECT_GT(touching, 150u);
}
