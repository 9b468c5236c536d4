#include "collide/box_capsule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "physics/contact.h"
#include "shape_fixtures.h"

namespace {

using namespace collide_test;

struct BoxCapsuleResult {
    int touched = -1;
    std::vector<CONTACT> contacts;
};

BoxCapsuleResult run(const CBoxPrimitive& b, const CCapsulePrimitive& c, uint32_t room = 8) {
    BoxCapsuleResult out;
    out.contacts.resize(room);
    uint32_t count = room;
    out.touched = COLL_boxCapsule(out.contacts.data(), &count, b, c, COLL_BOX_CAPSULE_PARALLEL);
    out.contacts.resize(count);
    return out;
}

// The unit cube of half extent 1 at the origin, axis-aligned.
const CBoxPrimitive kCube = box(v3(0, 0, 0), v3(1, 1, 1));

// Capsule from `from` to `to`.
CCapsulePrimitive between(VEC3 from, VEC3 to, float radius) {
    return capsule(from, to - from, len(to - from), radius);
}

struct Expected {
    VEC3 point;
    VEC3 normal;  // from the capsule toward the box
    float depth;
};

TEST(BoxCapsule, CaseTable) {
    const float s2 = std::sqrt(0.5f);
    struct Case {
        const char* name;
        CCapsulePrimitive capsule;
        int touched;
        std::vector<Expected> contacts;
    };
    const Case cases[] = {
        {"standing on the top face",
         between(v3(0.2f, 0.3f, 1.3f), v3(0.2f, 0.3f, 3.3f), 0.5f),
         1,
         {{v3(0.2f, 0.3f, 0.8f), v3(0, 0, -1), 0.2f}}},
        {"hanging under the bottom face, pointing down",
         between(v3(0, 0, -1.2f), v3(0, 0, -4), 0.5f),
         1,
         {{v3(0, 0, -0.7f), v3(0, 0, 1), 0.3f}}},
        // Flat capsules rest on the face where their axis is over it: the end
        // points over the face and where the axis leaves it.
        {"flat on the top face",
         between(v3(-0.5f, 0, 1.4f), v3(0.5f, 0, 1.4f), 0.5f),
         1,
         {{v3(0.5f, 0, 0.9f), v3(0, 0, -1), 0.1f}, {v3(-0.5f, 0, 0.9f), v3(0, 0, -1), 0.1f}}},
        {"flat, one end over the edge",
         between(v3(0.5f, 0, 1.4f), v3(2.5f, 0, 1.4f), 0.5f),
         1,
         {{v3(1, 0, 0.9f), v3(0, 0, -1), 0.1f}, {v3(0.5f, 0, 0.9f), v3(0, 0, -1), 0.1f}}},
        {"flat across the whole face",
         between(v3(-3, 0.2f, 1.3f), v3(3, 0.2f, 1.3f), 0.5f),
         1,
         {{v3(1, 0.2f, 0.8f), v3(0, 0, -1), 0.2f}, {v3(-1, 0.2f, 0.8f), v3(0, 0, -1), 0.2f}}},
        {"flat, tilted within the threshold",
         between(v3(-0.5f, 0, 1.38f), v3(0.5f, 0, 1.42f), 0.5f),
         1,
         {{v3(0.5f, 0, 0.92f), v3(0, 0, -1), 0.08f}, {v3(-0.5f, 0, 0.88f), v3(0, 0, -1), 0.12f}}},
        // Lying along a face but just touching: no clipped point has depth, so
        // one closest point stands for the touch.
        {"flat, exactly touching",
         between(v3(-0.5f, 0, 1.5f), v3(0.5f, 0, 1.5f), 0.5f),
         1,
         {{v3(-0.5f, 0, 1), v3(0, 0, -1), 0.0f}}},
        // Across the top front edge, at 45 degrees to both faces: the contact
        // lies on the edge, the normal from the axis toward it.
        {"crossing an edge at an angle",
         between(v3(1.2f, -2, 1.2f) + v3(-0.5f, 0, 0.5f), v3(1.2f, 2, 1.2f) + v3(0.5f, 0, -0.5f), 0.5f),
         1,
         {{v3(1, 0, 1), unit(v3(-1, 0, -1)), 0.5f - 0.2f * std::sqrt(2.0f)}}},
        // An end cap in the region of an edge (beyond both of its faces).
        {"end cap against an edge",
         between(v3(1.3f, 0.2f, 1.3f), v3(4, 0.2f, 4), 0.5f),
         1,
         {{v3(1, 0.2f, 1), unit(v3(-1, 0, -1)), 0.5f - 0.3f * std::sqrt(2.0f)}}},
        {"end cap near an edge, beyond the radius", between(v3(1.4f, 0.2f, 1.4f), v3(4, 0.2f, 4), 0.5f), 0, {}},
        // An end cap in the region of a corner.
        {"end cap against a corner",
         between(v3(1.2f, 1.2f, 1.2f), v3(3, 3, 3), 0.5f),
         1,
         {{v3(1, 1, 1), unit(v3(-1, -1, -1)), 0.5f - 0.2f * std::sqrt(3.0f)}}},
        {"end cap near a corner, beyond the radius", between(v3(1.3f, 1.3f, 1.3f), v3(3, 3, 3), 0.5f), 0, {}},
        // The segment passes a corner: the corner is the point, the normal
        // runs from the axis to the corner.
        {"beside a vertical edge, out of reach", between(v3(1.2f, 1.2f, -1), v3(1.2f, 1.2f, 3), 0.25f), 0, {}},
        {"segment past a corner, tilted",
         between(v3(1.25f, 1.25f, 1) + v3(s2, -s2, 1) * -2.0f, v3(1.25f, 1.25f, 1) + v3(s2, -s2, 1) * 2.0f, 0.5f),
         1,
         {{v3(1, 1, 1), unit(v3(-1, -1, 0)), 0.5f - 0.25f * std::sqrt(2.0f)}}},
        // Running along a vertical edge just beyond reach: every face and
        // cross axis overlaps, only the exact distance tells them apart.
        {"along an edge, out of reach", between(v3(1.38f, 1.38f, -3), v3(1.38f, 1.38f, 3), 0.5f), 0, {}},
        {"along an edge, in reach", between(v3(1.3f, 1.3f, -3), v3(1.3f, 1.3f, 3), 0.5f), 1, {}},
        {"far away", between(v3(5, 5, 5), v3(6, 5, 5), 0.5f), 0, {}},
        {"the whole capsule inside", between(v3(-0.2f, 0, 0), v3(0.2f, 0, 0), 0.1f), 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BoxCapsuleResult got = run(kCube, c.capsule);
        ASSERT_EQ(c.touched, got.touched);
        if (!c.touched) {
            EXPECT_TRUE(got.contacts.empty());
            continue;
        }
        EXPECT_GE(got.contacts.size(), 1u);
        if (c.contacts.empty()) {
            continue;
        }
        ASSERT_EQ(c.contacts.size(), got.contacts.size());
        for (size_t k = 0; k < c.contacts.size(); ++k) {
            EXPECT_VEC_NEAR(c.contacts[k].point, got.contacts[k].point, 1e-4f) << "contact " << k;
            EXPECT_VEC_NEAR(c.contacts[k].normal, got.contacts[k].normal, 1e-4f) << "contact " << k;
            EXPECT_NEAR(c.contacts[k].depth, got.contacts[k].depth, 1e-4f) << "contact " << k;
        }
    }
}

TEST(BoxCapsule, TurnedBoxGivesTheTurnedContacts) {
    // The "flat on the top face" case with box and capsule turned together.
    VEC3 rows[3];
    rotationRows(v3(1, 2, 3), 0.7f, rows);
    const VEC3 centre = v3(3, -2, 5);
    const CBoxPrimitive turned = box(centre, v3(1, 1, 1), rows);
    const CCapsulePrimitive c =
        between(boxPoint(turned, v3(-0.5f, 0, 1.4f)), boxPoint(turned, v3(0.5f, 0, 1.4f)), 0.5f);
    const BoxCapsuleResult got = run(turned, c);
    ASSERT_EQ(1, got.touched);
    ASSERT_EQ(2u, got.contacts.size());
    EXPECT_VEC_NEAR(boxPoint(turned, v3(0.5f, 0, 0.9f)), got.contacts[0].point, 1e-4f);
    EXPECT_VEC_NEAR(boxPoint(turned, v3(-0.5f, 0, 0.9f)), got.contacts[1].point, 1e-4f);
    for (const CONTACT& contact : got.contacts) {
        EXPECT_VEC_NEAR(rows[2] * -1.0f, contact.normal, 1e-5f);
        EXPECT_NEAR(0.1f, contact.depth, 1e-4f);
    }
}

TEST(BoxCapsule, RoomLimitsTheRecordsWritten) {
    const CCapsulePrimitive flat = between(v3(-0.5f, 0, 1.4f), v3(0.5f, 0, 1.4f), 0.5f);
    CONTACT records[3];
    records[1].depth = -7.0f;
    uint32_t count = 1;
    EXPECT_EQ(1, COLL_boxCapsule(records, &count, kCube, flat, COLL_BOX_CAPSULE_PARALLEL));
    EXPECT_EQ(1u, count);  // full: the second contact was dropped
    EXPECT_VEC_NEAR(v3(0.5f, 0, 0.9f), records[0].point, 1e-4f);
    EXPECT_EQ(-7.0f, records[1].depth);

    // No room: the touch is still reported, nothing is written.
    records[0].depth = -7.0f;
    count = 0;
    EXPECT_EQ(1, COLL_boxCapsule(records, &count, kCube, flat, COLL_BOX_CAPSULE_PARALLEL));
    EXPECT_EQ(0u, count);
    EXPECT_EQ(-7.0f, records[0].depth);

    // No records: only counted.
    count = 0;
    EXPECT_EQ(1, COLL_boxCapsule(nullptr, &count, kCube, flat, COLL_BOX_CAPSULE_PARALLEL));
    EXPECT_EQ(2u, count);
}

TEST(BoxCapsule, ThresholdDecidesWhatLiesFlat) {
    // Tilted so that the half axis rises 0.12 across the face normal: flat
    // for a threshold of 0.2, standing for the wrappers' 0.1.
    const CCapsulePrimitive tilted = between(v3(-0.5f, 0, 1.25f), v3(0.5f, 0, 1.49f), 0.5f);
    CONTACT records[4];
    uint32_t count = 4;
    ASSERT_EQ(1, COLL_boxCapsule(records, &count, kCube, tilted, 0.1f));
    EXPECT_EQ(1u, count);
    EXPECT_VEC_NEAR(v3(-0.5f, 0, 0.75f), records[0].point, 1e-4f);
    count = 4;
    ASSERT_EQ(1, COLL_boxCapsule(records, &count, kCube, tilted, 0.2f));
    EXPECT_EQ(2u, count);
}

TEST(BoxCapsule, CapsuleWithoutLengthIsASphere) {
    for (float length : {0.0f, -1.0f}) {
        CCapsulePrimitive point = capsule(v3(0, 0, 1.3f), v3(0, 0, 1), 1.0f, 0.5f);
        point.length = length;
        const BoxCapsuleResult got = run(kCube, point);
        ASSERT_EQ(1, got.touched) << length;
        ASSERT_EQ(1u, got.contacts.size());
        EXPECT_VEC_NEAR(v3(0, 0, 1), got.contacts[0].point, 1e-5f);
        EXPECT_VEC_NEAR(v3(0, 0, -1), got.contacts[0].normal, 1e-6f);
        EXPECT_NEAR(0.2f, got.contacts[0].depth, 1e-5f);
    }
    CCapsulePrimitive apart = capsule(v3(0, 0, 1.6f), v3(0, 0, 1), 0.0f, 0.5f);
    EXPECT_EQ(0, run(kCube, apart).touched);
}

// Distance between the capsule's axis and the box, by sampling the axis; the
// sample is at most `error` above the true distance.
float sampledAxisBoxDistance(const CBoxPrimitive& b, const CCapsulePrimitive& c, float* error) {
    constexpr int kSamples = 2000;
    float best = 1e30f;
    for (int i = 0; i <= kSamples; ++i) {
        const float t = c.length * static_cast<float>(i) / kSamples;
        best = std::min(best, pointBoxDistance(b, c.position + c.axis * t));
    }
    *error = c.length / (2.0f * kSamples) + 1e-5f;
    return best;
}

TEST(BoxCapsule, RandomPairsAgreeWithSampling) {
    Random random(20240611);
    int touching = 0;
    int apart = 0;
    for (int n = 0; n < 3000; ++n) {
        const CBoxPrimitive b = random.boxNear(v3(0, 0, 0), 0.5f, 0.2f, 1.5f);
        const CCapsulePrimitive c = random.capsuleNear(v3(0, 0, 0), 2.5f, 3.0f, 0.05f, 1.0f);
        float error = 0.0f;
        const float gap = sampledAxisBoxDistance(b, c, &error) - c.radius;
        const BoxCapsuleResult got = run(b, c);
        SCOPED_TRACE(testing::Message() << "pair " << n << " gap " << gap);
        if (gap <= 0.0f) {
            ++touching;
            EXPECT_EQ(1, got.touched);
        } else if (gap > error) {
            ++apart;
            EXPECT_EQ(0, got.touched);
        }
        if (got.touched != 1) {
            continue;
        }
        ASSERT_GE(got.contacts.size(), 1u);
        for (const CONTACT& contact : got.contacts) {
            ASSERT_TRUE(std::isfinite(contact.depth) && std::isfinite(len(contact.point)));
            EXPECT_GE(contact.depth, 0.0f);
            EXPECT_NEAR(1.0f, len(contact.normal), 1e-4f);
            // The point lies where the shapes meet: within the depth of both.
            const float fromCapsule =
                std::max(0.0f, pointSegmentDistance(contact.point, c.position, c.axis * c.length) - c.radius);
            EXPECT_LE(pointBoxDistance(b, contact.point), contact.depth + 1e-3f);
            EXPECT_LE(fromCapsule, contact.depth + 1e-3f);
        }
    }
    // Both answers must have been exercised often.
    EXPECT_GT(touching, 600);
    EXPECT_GT(apart, 600);
}

TEST(BoxCapsule, DegenerateGeometryGivesUnitNormals) {
    // A capsule axis through a box corner, through an edge and along a face:
    // the closest features coincide, so the normal needs a fallback.
    const CCapsulePrimitive cases[] = {
        between(v3(1, 1, 1), v3(3, 3, 3), 0.5f),        // end point on the corner
        between(v3(1, 0.2f, 1), v3(3, 0.2f, 3), 0.5f),  // end point on an edge
        between(v3(2, 0, 0), v3(0, 2, 2), 0.5f),        // axis through a corner
        between(v3(-3, 1, 1), v3(3, 1, 1), 0.5f),       // axis along an edge
    };
    for (const CCapsulePrimitive& c : cases) {
        const BoxCapsuleResult got = run(kCube, c);
        ASSERT_EQ(1, got.touched);
        ASSERT_GE(got.contacts.size(), 1u);
        for (const CONTACT& contact : got.contacts) {
            EXPECT_NEAR(1.0f, len(contact.normal), 1e-5f);
            EXPECT_TRUE(std::isfinite(contact.depth));
        }
    }
}

}  // namespace
