#include "collide/box_box.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "physics/contact.h"
#include "shape_fixtures.h"

namespace {

using namespace collide_test;

struct Result {
    int touched = -1;
    std::vector<CONTACT> contacts;
};

Result run(const CBoxPrimitive& a, const CBoxPrimitive& b, float tol = COLL_BOX_BOX_TOLERANCE, uint32_t room = 32) {
    Result out;
    out.contacts.resize(room);
    uint32_t count = room;
    out.touched = COLL_boxBox(a, b, out.contacts.data(), &count, tol);
    out.contacts.resize(count);
    return out;
}

CBoxPrimitive turned(VEC3 centre, VEC3 half, VEC3 axis, float angle) {
    VEC3 rows[3];
    rotationRows(axis, angle, rows);
    return box(centre, half, rows);
}

// The ground: 4 x 4 wide, 2 high, its top face at z = 1.
const CBoxPrimitive kGround = box(v3(0, 0, 0), v3(2, 2, 1));

TEST(BoxBox, BoxRestingOnABoxGivesFourClippedContacts) {
    // A cube of half size 0.5 sunk 0.01 into the ground's top face.
    const CBoxPrimitive top = box(v3(0.3f, 0.2f, 1.49f), v3(0.5f, 0.5f, 0.5f));
    const Result got = run(top, kGround);
    ASSERT_EQ(1, got.touched);
    ASSERT_EQ(4u, got.contacts.size());
    // The top box's bottom corners dropped onto the ground's face, in corner
    // order, each pushing the top box up.
    const VEC3 corners[4] = {v3(0.8f, 0.7f, 1), v3(-0.2f, 0.7f, 1), v3(-0.2f, -0.3f, 1), v3(0.8f, -0.3f, 1)};
    for (int k = 0; k < 4; ++k) {
        EXPECT_VEC_NEAR(corners[k], got.contacts[k].point, 1e-5f) << k;
        EXPECT_VEC_NEAR(v3(0, 0, 1), got.contacts[k].normal, 1e-6f) << k;
        EXPECT_NEAR(0.01f, got.contacts[k].depth, 1e-5f) << k;
    }

    // With the roles exchanged the ground's face is projected onto the top
    // box's: the same points and depths, the normal turned round.
    const Result swapped = run(kGround, top);
    ASSERT_EQ(4u, swapped.contacts.size());
    for (int k = 0; k < 4; ++k) {
        EXPECT_VEC_NEAR(v3(0, 0, -1), swapped.contacts[k].normal, 1e-6f) << k;
        EXPECT_NEAR(1.0f, swapped.contacts[k].point.z, 1e-5f) << k;
    }

    // Without face clipping: one contact.
    const Result single = run(top, kGround, 0.0f);
    ASSERT_EQ(1u, single.contacts.size());
    EXPECT_NEAR(0.01f, single.contacts[0].depth, 1e-5f);
    EXPECT_VEC_NEAR(v3(0, 0, 1), single.contacts[0].normal, 1e-6f);
}

TEST(BoxBox, TurnedStackGivesFourContactsWhateverTheRounding) {
    // Two boxes stacked in one turned frame whose rows were computed on two
    // routes: equal up to rounding, so the directions across each pair of
    // matching edges are rounding noise and must not be taken for axes.
    Random random(77);
    for (int n = 0; n < 200; ++n) {
        const VEC3 axis = random.direction();
        const float angle = random.uniform(0.0f, 6.2831853f);
        VEC3 rowsA[3];
        VEC3 rowsB[3];
        rotationRows(axis, angle, rowsA);
        rotationRows(axis * 3.0f, angle, rowsB);
        const CBoxPrimitive lower = box(v3(1, 2, 3), v3(1.5f, 1.5f, 0.5f), rowsB);
        const CBoxPrimitive upper = box(boxPoint(lower, v3(0.2f, -0.1f, 0.99f)), v3(0.5f, 0.5f, 0.5f), rowsA);
        SCOPED_TRACE(n);
        EXPECT_EQ(1, COLL_boxBoxOverlap(upper, lower));
        const Result got = run(upper, lower);
        ASSERT_EQ(1, got.touched);
        ASSERT_EQ(4u, got.contacts.size());
        for (const CONTACT& c : got.contacts) {
            EXPECT_NEAR(0.01f, c.depth, 1e-4f);
            EXPECT_VEC_NEAR(rowsB[2], c.normal, 1e-4f);
        }
    }
}

TEST(BoxBox, SingleContactCases) {
    const float r2 = std::sqrt(2.0f);
    const float r3 = std::sqrt(3.0f);
    struct Case {
        const char* name;
        CBoxPrimitive a;
        CBoxPrimitive b;
        VEC3 point;
        VEC3 normal;  // from b toward a
        float depth;
    };
    // The corner (1, 1, 1) of a cube turned onto the -z axis.
    VEC3 vertexDown[3];
    {
        const VEC3 from = unit(v3(1, 1, 1));
        const VEC3 axis = cross(from, v3(0, 0, -1));
        rotationRows(axis, std::acos(-from.z), vertexDown);
    }
    const Case cases[] = {
        // A cube standing on one corner, 0.05 into the ground.
        {"corner on a face", box(v3(0.5f, -0.5f, 1 + r3 - 0.05f), v3(1, 1, 1), vertexDown), kGround,
         v3(0.5f, -0.5f, 0.95f), v3(0, 0, 1), 0.05f},
        {"corner on a face, roles exchanged", kGround, box(v3(0.5f, -0.5f, 1 + r3 - 0.05f), v3(1, 1, 1), vertexDown),
         v3(0.5f, -0.5f, 0.95f), v3(0, 0, -1), 0.05f},
        // A cube on its edge along y across a cube on its edge along x.
        {"crossing edges", turned(v3(0, 0, 2 * r2 - 0.1f), v3(1, 1, 1), v3(0, 1, 0), 0.7853982f),
         turned(v3(0, 0, 0), v3(1, 1, 1), v3(1, 0, 0), 0.7853982f), v3(0, 0, r2 - 0.1f), v3(0, 0, 1), 0.1f},
        // The same edges just meeting: depth 0, the normal still across both
        // edges from B toward A.
        {"meeting edges", turned(v3(0, 0, 2 * r2), v3(1, 1, 1), v3(0, 1, 0), 0.7853982f),
         turned(v3(0, 0, 0), v3(1, 1, 1), v3(1, 0, 0), 0.7853982f), v3(0, 0, r2), v3(0, 0, 1), 0.0f},
        // Face against face exactly touching: the clipped contacts have no
        // depth, the single one stays. With the faces parallel every corner of
        // the ground's top face is equally deep; the negative one is taken.
        {"touching faces", box(v3(0.3f, 0.2f, 1.5f), v3(0.5f, 0.5f, 0.5f)), kGround, v3(-2, -2, 1), v3(0, 0, 1), 0.0f},
        // Equal boxes on the same spot: A's first face of least depth.
        {"identical boxes", box(v3(1, 1, 1), v3(1, 2, 3)), box(v3(1, 1, 1), v3(1, 2, 3)), v3(2, -1, -2), v3(1, 0, 0),
         2.0f},
        // Clipped contacts 0.2 deep against a single contact 0.01 deep across
        // the ground's side: the clipped ones are not trusted.
        {"clipped contacts too deep",
         turned(v3(2 + 0.5f * (std::cos(0.2f) + std::sin(0.2f)) - 0.01f, 0, 1.3f), v3(0.5f, 0.5f, 0.5f), v3(0, 0, 1),
                0.2f),
         kGround, v3(1.99f, 0, 0), v3(1, 0, 0), 0.01f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result got = run(c.a, c.b);
        ASSERT_EQ(1, got.touched);
        ASSERT_EQ(1u, got.contacts.size());
        const CONTACT& contact = got.contacts[0];
        EXPECT_VEC_NEAR(c.normal, contact.normal, 1e-4f);
        EXPECT_NEAR(c.depth, contact.depth, 1e-4f);
        if (std::string(c.name) == "clipped contacts too deep") {
            EXPECT_NEAR(c.point.x, contact.point.x, 1e-4f);  // a corner of the turned box
        } else {
            EXPECT_VEC_NEAR(c.point, contact.point, 1e-4f);
        }
    }
}

TEST(BoxBox, DeepClippedContactsAreKeptWhenTheSingleOneIsAsDeep) {
    // The "too deep" case pushed further across the side: the single contact
    // is now 0.15 deep and the clipped ones (0.2) replace it.
    const float reach = 0.5f * (std::cos(0.2f) + std::sin(0.2f));
    const CBoxPrimitive a = turned(v3(2 + reach - 0.15f, 0, 1.3f), v3(0.5f, 0.5f, 0.5f), v3(0, 0, 1), 0.2f);
    const Result got = run(a, kGround);
    ASSERT_EQ(1, got.touched);
    ASSERT_GE(got.contacts.size(), 2u);
    for (const CONTACT& c : got.contacts) {
        EXPECT_VEC_NEAR(v3(0, 0, 1), c.normal, 1e-5f);
        EXPECT_NEAR(0.2f, c.depth, 1e-4f);
        EXPECT_LE(c.point.x, 2.0f + 1e-5f);  // over the ground's face
    }
}

TEST(BoxBox, BoundingSpheresRejectFirst) {
    const CBoxPrimitive a = box(v3(0, 0, 0), v3(1, 1, 1));
    // Corner to corner: the bounding spheres touch exactly, which counts as apart.
    const CBoxPrimitive b = box(v3(2, 2, 2), v3(1, 1, 1));
    EXPECT_EQ(0, run(a, b).touched);
    EXPECT_EQ(0, COLL_boxBoxOverlap(a, b));
    // A stale (too small) half diagonal hides a real overlap.
    CBoxPrimitive stale = box(v3(1.9f, 0, 0), v3(1, 1, 1));
    EXPECT_EQ(1, run(a, stale).touched);
    stale.halfDiagonal = 0.1f;
    EXPECT_EQ(0, run(a, stale).touched);
}

TEST(BoxBox, RoomLimitsTheRecordsWritten) {
    const CBoxPrimitive top = box(v3(0.3f, 0.2f, 1.49f), v3(0.5f, 0.5f, 0.5f));
    const Result all = run(top, kGround);
    ASSERT_EQ(4u, all.contacts.size());
    for (uint32_t room = 0; room <= 5; ++room) {
        CONTACT records[6];
        for (CONTACT& r : records) {
            r.depth = -7.0f;
        }
        uint32_t count = room;
        ASSERT_EQ(1, COLL_boxBox(top, kGround, records, &count, COLL_BOX_BOX_TOLERANCE)) << room;
        ASSERT_EQ(std::min(room, 4u), count);
        for (uint32_t k = 0; k < count; ++k) {
            EXPECT_VEC_NEAR(all.contacts[k].point, records[k].point, 0.0f);
        }
        for (uint32_t k = count; k < 6; ++k) {
            EXPECT_EQ(-7.0f, records[k].depth) << "record " << k << " of room " << room;
        }
    }
    uint32_t count = 0;
    EXPECT_EQ(1, COLL_boxBox(top, kGround, nullptr, &count, COLL_BOX_BOX_TOLERANCE));
    EXPECT_EQ(4u, count);

    count = 3;
    EXPECT_EQ(0, COLL_boxBox(top, box(v3(9, 9, 9), v3(1, 1, 1)), nullptr, &count, COLL_BOX_BOX_TOLERANCE));
    EXPECT_EQ(0u, count);
}

// Distance between two boxes by sampling A's surface; at most `error` above
// the true distance, and 0 when a sample of A lies in B.
float sampledBoxBoxDistance(const CBoxPrimitive& a, const CBoxPrimitive& b, float* error) {
    constexpr int kSteps = 24;
    const float h[3] = {a.halfExtents.x, a.halfExtents.y, a.halfExtents.z};
    float best = 1e30f;
    for (int axis = 0; axis < 3; ++axis) {
        const int u = (axis + 1) % 3;
        const int w = (axis + 2) % 3;
        for (float side : {-1.0f, 1.0f}) {
            for (int i = 0; i <= kSteps; ++i) {
                for (int j = 0; j <= kSteps; ++j) {
                    float local[3];
                    local[axis] = side * h[axis];
                    local[u] = h[u] * (2.0f * i / kSteps - 1.0f);
                    local[w] = h[w] * (2.0f * j / kSteps - 1.0f);
                    best = std::min(best, pointBoxDistance(b, boxPoint(a, v3(local[0], local[1], local[2]))));
                }
            }
        }
    }
    *error = len(a.halfExtents) * 2.0f / kSteps + 1e-5f;
    return best;
}

TEST(BoxBox, RandomPairsAgreeWithOverlapAndSampling) {
    Random random(31337);
    int touching = 0;
    int apart = 0;
    int clipped = 0;
    for (int n = 0; n < 1500; ++n) {
        const CBoxPrimitive a = random.boxNear(v3(0, 0, 0), 0.3f, 0.2f, 1.2f);
        const CBoxPrimitive b = random.boxNear(v3(0, 0, 0), 2.4f, 0.2f, 1.2f);
        SCOPED_TRACE(n);
        const Result got = run(a, b);
        EXPECT_EQ(COLL_boxBoxOverlap(a, b), got.touched);
        EXPECT_EQ(COLL_boxBoxOverlap(b, a), got.touched);
        float error = 0.0f;
        const float gap = sampledBoxBoxDistance(a, b, &error);
        if (gap == 0.0f) {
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
        clipped += got.contacts.size() > 1 ? 1 : 0;
        for (const CONTACT& c : got.contacts) {
            ASSERT_TRUE(std::isfinite(c.depth) && std::isfinite(len(c.point)) && std::isfinite(len(c.normal)));
            EXPECT_GE(c.depth, 0.0f);
            EXPECT_NEAR(1.0f, len(c.normal), 1e-4f);
            // The point lies where the boxes meet.
            EXPECT_LE(pointBoxDistance(a, c.point), c.depth + 1e-3f);
            EXPECT_LE(pointBoxDistance(b, c.point), c.depth + 1e-3f);
        }
    }
    EXPECT_GT(touching, 300);
    EXPECT_GT(apart, 300);
    EXPECT_GT(clipped, 0);
}

TEST(BoxBox, RandomNearlyParallelPairsClipTheirFaces) {
    // Boxes turned by less than the tolerance against each other, pressed
    // face to face: the contacts lie on the faces, at most twice as deep as
    // the least penetration.
    Random random(4711);
    int multi = 0;
    for (int n = 0; n < 300; ++n) {
        VEC3 rows[3];
        random.rotation(rows);
        VEC3 tilt[3];
        rotationRows(random.direction(), random.uniform(0.0f, 0.09f), tilt);
        VEC3 rowsA[3];
        for (int i = 0; i < 3; ++i) {
            rowsA[i] = rows[0] * tilt[i].x + rows[1] * tilt[i].y + rows[2] * tilt[i].z;
        }
        const CBoxPrimitive b = box(v3(0, 0, 0), v3(1.5f, 1.2f, 0.5f), rows);
        const VEC3 at = boxPoint(b, v3(random.uniform(-1.0f, 1.0f), random.uniform(-1.0f, 1.0f), 0.5f + 0.4f));
        const CBoxPrimitive a = box(at, v3(0.6f, 0.5f, 0.45f), rowsA);
        SCOPED_TRACE(n);
        const Result got = run(a, b);
        if (got.touched != 1) {
            continue;
        }
        multi += got.contacts.size() >= 2 ? 1 : 0;
        for (const CONTACT& c : got.contacts) {
            EXPECT_LE(pointBoxDistance(a, c.point), c.depth + 1e-3f);
            EXPECT_LE(pointBoxDistance(b, c.point), c.depth + 1e-3f);
            EXPECT_NEAR(1.0f, len(c.normal), 1e-4f);
        }
    }
    EXPECT_GT(multi, 100);
}

}  // namespace
