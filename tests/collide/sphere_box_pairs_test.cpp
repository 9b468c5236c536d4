#include "collide/sphere_box_pairs.h"

#include <gtest/gtest.h>

#include "physics/contact.h"
#include "shape_fixtures.h"

namespace {

using namespace collide_test;

// A box of half extents (1, 2, 3) turned about a tilted axis, so that every
// case also checks the trip through the box's frame.
struct TurnedBox {
    VEC3 rows[3];
    CBoxPrimitive shape;
    TurnedBox() {
        rotationRows(v3(1, 1, 2), 0.6f, rows);
        shape = box(v3(0.5f, -1.0f, 2.0f), v3(1, 2, 3), rows);
    }
};

TEST(BoxSphere, CaseTable) {
    const TurnedBox turned;
    // Cases on a boundary to the last bit use an unturned box, where the trip
    // through the box frame is exact.
    const CBoxPrimitive plain = box(v3(0.5f, -1.0f, 2.0f), v3(1, 2, 3));
    const float s = 1.0f / std::sqrt(2.0f);
    const float c = 1.0f / std::sqrt(3.0f);
    struct Case {
        const char* name;
        bool exact;
        VEC3 centre;  // box coordinates
        float radius;
        int result;
        float depth;
        VEC3 normal;  // box coordinates, from the sphere toward the box
        VEC3 point;   // box coordinates, on the box
    };
    const Case cases[] = {
        {"face +x", false, v3(1.5f, 0.5f, 1), 1.0f, 1, 0.5f, v3(-1, 0, 0), v3(1, 0.5f, 1)},
        {"face -y", false, v3(0.2f, -2.25f, -1), 0.5f, 1, 0.25f, v3(0, 1, 0), v3(0.2f, -2, -1)},
        {"face +z touching", true, v3(0, 0, 4), 1.0f, 1, 0.0f, v3(0, 0, -1), v3(0, 0, 3)},
        {"face +z apart by epsilon", false, v3(0, 0, 4.001f), 1.0f, 0, 0, v3(0, 0, 0), v3(0, 0, 0)},
        {"edge +x +y", false, v3(1.5f, 2.5f, 0), 1.0f, 1, 1.0f - s, v3(-s, -s, 0), v3(1, 2, 0)},
        {"edge apart by epsilon", false, v3(1.71f, 2.71f, 0), 1.0f, 0, 0, v3(0, 0, 0), v3(0, 0, 0)},
        {"corner", false, v3(-1.5f, -2.5f, 3.5f), 1.0f, 1, 1.0f - std::sqrt(0.75f), v3(c, c, -c), v3(-1, -2, 3)},
        // (0.25, 0.5, 0.5) from the corner: exactly 0.75 away.
        {"corner grazed at exactly the radius", true, v3(-1.25f, 2.5f, -3.5f), 0.75f, 1, 0.0f,
         v3(1.0f / 3.0f, -2.0f / 3.0f, 2.0f / 3.0f), v3(-1, 2, -3)},
        {"corner apart by epsilon", true, v3(-1.25f, 2.5f, -3.5f), 0.7499f, 0, 0, v3(0, 0, 0), v3(0, 0, 0)},
        // Inside: out through the face of least travel h - |x| + r.
        {"inside near +y", false, v3(0.1f, 1.8f, 0.5f), 0.5f, 1, 0.7f, v3(0, -1, 0), v3(0.1f, 2, 0.5f)},
        {"inside near -x", false, v3(-0.9f, 0.0f, 0.0f), 0.25f, 1, 0.35f, v3(1, 0, 0), v3(-1, 0, 0)},
        // On the face plane counts as inside: depth r through that face.
        {"centre on the +z face", true, v3(0.0f, 0.5f, 3.0f), 0.4f, 1, 0.4f, v3(0, 0, -1), v3(0, 0.5f, 3)},
    };
    for (const Case& k : cases) {
        const CBoxPrimitive& b = k.exact ? plain : turned.shape;
        const CSpherePrimitive ball = sphere(boxPoint(b, k.centre), k.radius);
        EXPECT_EQ(COLL_boxSphere(ball, nullptr, b), k.result) << k.name;
        CONTACT record{};
        record.depth = -7.0f;
        ASSERT_EQ(COLL_boxSphere(ball, &record, b), k.result) << k.name;
        if (!k.result) {
            EXPECT_EQ(record.depth, -7.0f) << k.name;  // a miss writes nothing
            continue;
        }
        const VEC3 worldNormal =
            b.orientation[0] * k.normal.x + b.orientation[1] * k.normal.y + b.orientation[2] * k.normal.z;
        EXPECT_NEAR(record.depth, k.depth, 1e-4f) << k.name;
        EXPECT_VEC_NEAR(worldNormal, record.normal, 1e-4f);
        EXPECT_VEC_NEAR(boxPoint(b, k.point), record.point, 1e-4f);
    }
}

TEST(BoxSphere, CubeCentredSphereTiesGoToTheLastAxis) {
    const CBoxPrimitive cube = box(v3(1, 1, 1), v3(1, 1, 1));
    CONTACT record{};
    ASSERT_EQ(COLL_boxSphere(sphere(v3(1, 1, 1), 0.5f), &record, cube), 1);
    EXPECT_VEC_NEAR(v3(0, 0, 1), record.normal, 0.0f);  // +row2, the -h2 face
    EXPECT_VEC_NEAR(v3(1, 1, 0), record.point, 0.0f);
    EXPECT_FLOAT_EQ(record.depth, 1.5f);
    // A tie between x and y with z deeper goes to the later of the two
    // shallow axes, never to the deep one.
    const CBoxPrimitive post = box(v3(0, 0, 0), v3(1, 1, 3));
    ASSERT_EQ(COLL_boxSphere(sphere(v3(0, 0, 0), 0.1f), &record, post), 1);
    EXPECT_VEC_NEAR(v3(0, 1, 0), record.normal, 0.0f);
    EXPECT_FLOAT_EQ(record.depth, 1.1f);
}

TEST(SphereSphere, CaseTable) {
    struct Case {
        const char* name;
        VEC3 a;
        float ra;
        VEC3 b;
        float rb;
        float depth;
        VEC3 normal;
        VEC3 point;
    };
    const Case cases[] = {
        {"equal, overlapping", v3(1, 0, 0), 1.0f, v3(-0.5f, 0, 0), 1.0f, 0.5f, v3(1, 0, 0), v3(0.25f, 0, 0)},
        {"unequal, overlapping", v3(0, 0, 3), 2.0f, v3(0, 0, 0), 2.0f, 1.0f, v3(0, 0, 1), v3(0, 0, 1.5f)},
        {"small into large", v3(0, 2, 0), 0.5f, v3(0, 0, 0), 2.0f, 0.5f, v3(0, 1, 0), v3(0, 1.6f, 0)},
        {"touching", v3(3, 0, 0), 1.0f, v3(0, 0, 0), 2.0f, 0.0f, v3(0, 0, 0), v3(0, 0, 0)},
        {"apart", v3(3, 3, 3), 1.0f, v3(0, 0, 0), 1.0f, 0.0f, v3(0, 0, 0), v3(0, 0, 0)},
        {"concentric", v3(1, 1, 1), 1.0f, v3(1, 1, 1), 2.0f, 0.0f, v3(0, 0, 0), v3(0, 0, 0)},
    };
    for (const Case& c : cases) {
        VEC3 normal = v3(9, 9, 9);
        VEC3 point = v3(9, 9, 9);
        const float depth = COLL_sphereSphere(sphere(c.a, c.ra), sphere(c.b, c.rb), &normal, &point);
        EXPECT_FLOAT_EQ(depth, c.depth) << c.name;
        if (depth > 0.0f) {
            EXPECT_VEC_NEAR(c.normal, normal, 1e-6f);
            EXPECT_VEC_NEAR(c.point, point, 1e-6f);
        }
    }
}

TEST(BoxSphere, RandomPlacementsAgreeWithSampling) {
    Random random(31337);
    int outside = 0;
    int inside = 0;
    int misses = 0;
    for (int i = 0; i < 150; ++i) {
        const CBoxPrimitive b = random.boxNear(v3(0, 0, 0), 0.5f, 0.2f, 1.5f);
        // A third of the centres near the box's middle, where many lie inside.
        const CSpherePrimitive s = random.sphereNear(b.position, i % 3 == 0 ? 0.8f : 2.5f, 0.1f, 1.2f);
        const float sampled = sampledBoxDistance(b, s.position);
        const float error = boxGridError(b) + 1e-5f;
        CONTACT record{};
        const int result = COLL_boxSphere(s, &record, b);
        EXPECT_EQ(COLL_boxSphere(s, nullptr, b), result);
        if (sampled - error > s.radius) {
            EXPECT_EQ(result, 0) << "case " << i;
        } else if (sampled < s.radius) {
            EXPECT_EQ(result, 1) << "case " << i;
        }
        if (!result) {
            ++misses;
            continue;
        }
        EXPECT_GE(record.depth, 0.0f);
        EXPECT_NEAR(len(record.normal), 1.0f, 1e-5f);
        // The point is on the box surface; the sphere's deepest point is
        // `depth` further along the normal.
        const VEC3 local = boxLocal(b, record.point);
        const float faceGap = std::max({std::fabs(local.x) - b.halfExtents.x, std::fabs(local.y) - b.halfExtents.y,
                                        std::fabs(local.z) - b.halfExtents.z});
        EXPECT_NEAR(faceGap, 0.0f, 1e-4f) << "case " << i;
        EXPECT_NEAR(len(record.point + record.normal * record.depth - s.position), s.radius, 1e-4f) << "case " << i;
        const VEC3 centreLocal = boxLocal(b, s.position);
        const bool centreOutside = std::fabs(centreLocal.x) > b.halfExtents.x ||
                                   std::fabs(centreLocal.y) > b.halfExtents.y ||
                                   std::fabs(centreLocal.z) > b.halfExtents.z;
        if (centreOutside) {
            ++outside;
            EXPECT_NEAR(record.depth, s.radius - sampled, error) << "case " << i;
        } else {
            ++inside;
            // The centre is inside: the depth reaches the nearest face.
            const float toSurface = sampledDistanceToBoxSurface(b, s.position);
            EXPECT_NEAR(record.depth, s.radius + toSurface, boxGridError(b, 60) + 1e-4f) << "case " << i;
        }
    }
    EXPECT_GT(outside, 20);
    EXPECT_GT(inside, 10);
    EXPECT_GT(misses, 20);
}

TEST(SphereSphere, RandomPlacements) {
    Random random(555);
    int contacts = 0;
    for (int i = 0; i < 300; ++i) {
        const CSpherePrimitive a = random.sphereNear(v3(0, 0, 0), 1.5f, 0.1f, 1.0f);
        const CSpherePrimitive b = random.sphereNear(v3(0, 0, 0), 1.5f, 0.1f, 1.0f);
        VEC3 normal;
        VEC3 point;
        const float depth = COLL_sphereSphere(a, b, &normal, &point);
        const float distance = len(a.position - b.position);
        const float radiusSum = a.radius + b.radius;
        EXPECT_GE(depth, 0.0f);
        if (depth == 0.0f) {
            EXPECT_GE(distance, radiusSum - 1e-5f) << "case " << i;
            continue;
        }
        ++contacts;
        EXPECT_NEAR(depth, radiusSum - distance, 1e-5f);
        EXPECT_NEAR(len(normal), 1.0f, 1e-5f);
        EXPECT_VEC_NEAR(unit(a.position - b.position), normal, 1e-5f);
        // On the centre line, splitting the overlap in the ratio of the radii.
        EXPECT_NEAR(len(point - b.position), distance * b.radius / radiusSum, 1e-5f);
        EXPECT_NEAR(len(point - a.position), distance * a.radius / radiusSum, 1e-5f);
    }
    EXPECT_GT(contacts, 50);
}

}  // namespace
