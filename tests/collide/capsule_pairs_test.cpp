#include "collide/capsule_pairs.h"

#include <gtest/gtest.h>

#include "shape_fixtures.h"

namespace {

using namespace collide_test;

struct Contact {
    int result = -1;
    VEC3 point{};
    VEC3 normal{};
    float depth = 0.0f;
};

Contact capsuleSphere(const CCapsulePrimitive& c, const CSpherePrimitive& s) {
    Contact out;
    out.result = COLL_capsuleSphere(c, s, &out.point, &out.normal, &out.depth);
    return out;
}

Contact capsuleCapsule(const CCapsulePrimitive& second, const CCapsulePrimitive& first) {
    Contact out;
    out.result = COLL_capsuleCapsule(second, first, &out.point, &out.normal, &out.depth);
    return out;
}

// Distance from q to the capsule's axis segment.
float axisDistance(const CCapsulePrimitive& c, VEC3 q) {
    return pointSegmentDistance(q, c.position, c.axis * c.length);
}

// A capsule along x from the origin, length 4, radius 0.5.
const CCapsulePrimitive kRod = capsule(v3(0, 0, 0), v3(1, 0, 0), 4.0f, 0.5f);

TEST(CapsuleSphere, CaseTable) {
    struct Case {
        const char* name;
        VEC3 centre;
        float radius;
        int result;
        float depth;
        VEC3 normal;  // from the sphere toward the capsule
        VEC3 point;   // on the capsule
    };
    const Case cases[] = {
        {"beside the middle", v3(2, 0, 1.2f), 1.0f, 1, 0.3f, v3(0, 0, -1), v3(2, 0, 0.5f)},
        {"beyond the end cap", v3(5, 0, 0), 1.0f, 1, 0.5f, v3(-1, 0, 0), v3(4.5f, 0, 0)},
        {"beyond the end cap, off axis", v3(5, 1, 0), 1.0f, 1, 1.5f - std::sqrt(2.0f), unit(v3(-1, -1, 0)),
         v3(4, 0, 0) + unit(v3(1, 1, 0)) * 0.5f},
        {"before the start cap", v3(-1.25f, 0, 0), 1.0f, 1, 0.25f, v3(1, 0, 0), v3(-0.5f, 0, 0)},
        {"touching the side", v3(1, -1.5f, 0), 1.0f, 1, 0.0f, v3(0, 1, 0), v3(1, -0.5f, 0)},
        {"touching the end cap", v3(5.5f, 0, 0), 1.0f, 1, 0.0f, v3(-1, 0, 0), v3(4.5f, 0, 0)},
        {"apart by epsilon", v3(1, -1.5001f, 0), 1.0f, 0, 0, v3(0, 0, 0), v3(0, 0, 0)},
        {"far past the end", v3(7, 0, 0), 1.0f, 0, 0, v3(0, 0, 0), v3(0, 0, 0)},
        {"far before the start", v3(-2, 0, 0), 0.25f, 0, 0, v3(0, 0, 0), v3(0, 0, 0)},
        // The centre on the axis gives no direction: the contact pushes out
        // sideways (up for a horizontal axis) by the full radius sum.
        {"centre on the axis", v3(1, 0, 0), 1.0f, 1, 1.5f, v3(0, 0, 1), v3(1, 0, -0.5f)},
    };
    for (const Case& c : cases) {
        const Contact got = capsuleSphere(kRod, sphere(c.centre, c.radius));
        ASSERT_EQ(got.result, c.result) << c.name;
        if (!c.result) {
            continue;
        }
        EXPECT_NEAR(got.depth, c.depth, 1e-5f) << c.name;
        EXPECT_VEC_NEAR(c.normal, got.normal, 1e-5f);
        EXPECT_VEC_NEAR(c.point, got.point, 1e-5f);
    }
}

TEST(CapsuleCapsule, CaseTable) {
    struct Case {
        const char* name;
        CCapsulePrimitive other;  // passed as the second capsule; kRod is the first
        int result;
        float depth;
        VEC3 normal;  // from the second toward the first (kRod)
    };
    const Case cases[] = {
        {"crossing above the middle", capsule(v3(2, -2, 0.8f), v3(0, 1, 0), 4.0f, 0.5f), 1, 0.2f, v3(0, 0, -1)},
        {"parallel side by side", capsule(v3(0, 0.75f, 0), v3(1, 0, 0), 4.0f, 0.5f), 1, 0.25f, v3(0, -1, 0)},
        // Starts 3.0 apart but the segments run side by side over 1.0: the
        // capsules overlap there.
        {"parallel, offset along the axis", capsule(v3(3, 0.75f, 0), v3(1, 0, 0), 4.0f, 0.5f), 1, 0.25f, v3(0, -1, 0)},
        {"parallel, running the other way", capsule(v3(6, -0.9f, 0), v3(-1, 0, 0), 4.0f, 0.5f), 1, 0.1f, v3(0, 1, 0)},
        {"end to end, touching", capsule(v3(5, 0, 0), v3(1, 0, 0), 2.0f, 0.5f), 1, 0.0f, v3(-1, 0, 0)},
        {"end to end, apart by epsilon", capsule(v3(5.0001f, 0, 0), v3(1, 0, 0), 2.0f, 0.5f), 0, 0, v3(0, 0, 0)},
        // The lines meet outside both segments; the closest points are the rod's
        // end and the other's start, 1.4142 apart, under the radius sum 1.5.
        {"lines meet outside both", capsule(v3(5, 1, 0), unit(v3(1, -1, 0)), 1.0f, 1.0f), 1, 1.5f - std::sqrt(2.0f),
         unit(v3(-1, -1, 0))},
        // The axes cross: the normal is perpendicular to both, leaning up.
        {"axes crossing", capsule(v3(2, -1, 0), v3(0, 1, 0), 2.0f, 0.5f), 1, 1.0f, v3(0, 0, 1)},
    };
    for (const Case& c : cases) {
        const Contact got = capsuleCapsule(c.other, kRod);
        ASSERT_EQ(got.result, c.result) << c.name;
        EXPECT_EQ(COLL_capsuleCapsuleOverlap(c.other, kRod), c.result) << c.name;
        EXPECT_EQ(COLL_capsuleCapsuleOverlap(kRod, c.other), c.result) << c.name;
        if (!c.result) {
            continue;
        }
        EXPECT_NEAR(got.depth, c.depth, 1e-5f) << c.name;
        EXPECT_VEC_NEAR(c.normal, got.normal, 1e-5f);
        // The point lies on the first capsule (kRod).
        EXPECT_NEAR(axisDistance(kRod, got.point), kRod.radius, 1e-5f) << c.name;
    }
}

TEST(CapsuleCapsule, OneContactForCapsulesLyingAlongEachOther) {
    const CCapsulePrimitive other = capsule(v3(0, 0, 0.8f), v3(1, 0, 0), 4.0f, 0.5f);
    Contact got = capsuleCapsule(other, kRod);
    ASSERT_EQ(got.result, 1);
    EXPECT_NEAR(got.depth, 0.2f, 1e-5f);
    EXPECT_VEC_NEAR(v3(0, 0, -1), got.normal, 1e-6f);
}

// Random placements: every contact is geometrically sound and every answer
// agrees with the sampled distance between the axes.
TEST(CapsulePairs, RandomPlacementsAgreeWithSampling) {
    Random random(20240601);
    int contacts = 0;
    int misses = 0;
    for (int i = 0; i < 400; ++i) {
        const CCapsulePrimitive x = random.capsuleNear(v3(0, 0, 0), 1.0f, 3.0f, 0.1f, 1.0f);
        const CCapsulePrimitive y = random.capsuleNear(v3(0, 0, 0), 1.0f, 3.0f, 0.1f, 1.0f);
        const float sampled = sampledSegmentDistance(x.position, x.axis * x.length, y.position, y.axis * y.length);
        const float error = x.length / 8000.0f + 1e-4f;
        const float radiusSum = x.radius + y.radius;
        const Contact got = capsuleCapsule(x, y);
        const int overlap = COLL_capsuleCapsuleOverlap(x, y);
        EXPECT_EQ(overlap, COLL_capsuleCapsuleOverlap(y, x)) << "case " << i;
        EXPECT_EQ(got.result, overlap) << "case " << i;
        if (sampled - error > radiusSum) {
            EXPECT_EQ(overlap, 0) << "case " << i;
        } else if (sampled + 1e-4f < radiusSum) {
            EXPECT_EQ(overlap, 1) << "case " << i;
        }
        if (got.result != 1) {
            ++misses;
            continue;
        }
        ++contacts;
        EXPECT_GE(got.depth, 0.0f);
        EXPECT_NEAR(got.depth, radiusSum - sampled, error) << "case " << i;
        EXPECT_NEAR(len(got.normal), 1.0f, 1e-5f);
        // On the first capsule's surface; the second's deepest point lies
        // `depth` further along the normal.
        EXPECT_NEAR(axisDistance(y, got.point), y.radius, 1e-4f) << "case " << i;
        EXPECT_NEAR(axisDistance(x, got.point + got.normal * got.depth), x.radius, 1e-4f) << "case " << i;
    }
    EXPECT_GT(contacts, 50);
    EXPECT_GT(misses, 50);

    contacts = misses = 0;
    for (int i = 0; i < 400; ++i) {
        const CCapsulePrimitive c = random.capsuleNear(v3(0, 0, 0), 1.5f, 3.0f, 0.1f, 1.0f);
        const CSpherePrimitive s = random.sphereNear(c.position, 2.0f, 0.1f, 1.0f);
        const float distance = axisDistance(c, s.position);
        const Contact got = capsuleSphere(c, s);
        const float radiusSum = c.radius + s.radius;
        if (distance > radiusSum + 1e-5f) {
            EXPECT_EQ(got.result, 0) << "case " << i;
        } else if (distance < radiusSum - 1e-5f) {
            EXPECT_EQ(got.result, 1) << "case " << i;
        }
        if (got.result != 1) {
            ++misses;
            continue;
        }
        ++contacts;
        EXPECT_NEAR(got.depth, radiusSum - distance, 1e-5f) << "case " << i;
        EXPECT_NEAR(len(got.normal), 1.0f, 1e-5f);
        EXPECT_NEAR(axisDistance(c, got.point), c.radius, 1e-4f) << "case " << i;
        EXPECT_NEAR(len(got.point + got.normal * got.depth - s.position), s.radius, 1e-4f) << "case " << i;
    }
    EXPECT_GT(contacts, 50);
    EXPECT_GT(misses, 50);
}

}  // namespace
