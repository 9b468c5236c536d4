/*
 * Checks the single oriented box that COLL_compoundBounds puts around a set of boxes, spheres and
 * capsules. Expected half extents carry a 5% margin, so a fitted size of 1 reads back as 1.05.
 * Fixed cases pin down exact numbers for one shape, for merging, for containment and for lines,
 * which add nothing to the bound. The last test builds random sets, samples points on the solid
 * shapes and requires each sample to lie inside the returned box. Most cases go through bound(),
 * which also checks the return code.
 */
#include "collide/compound_bounds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "collide/primitive.h"
#include "physics/rigid_body.h"
#include "shape_fixtures.h"

namespace {

using namespace collide_test;

// A capsule in the form the compound bound reads: centred on `centre`, its
// axis along the third of `rows`.
CCapsulePrimitive describedCapsule(VEC3 centre, const VEC3 rows[3], float length, float radius) {
    // Here position is the middle of the axis, while the capsules built by position and axis
    // elsewhere in these tests start at position. The rows are written after the init call so that
    // they replace whatever orientation it set.
    CCapsulePrimitive c;
    COLSHAPE_initCapsule(&c, centre, radius, length, nullptr);
    for (int i = 0; i < 3; ++i) {
        c.orientation[i] = rows[i];
    }
    return c;
}

// A wrong return code is recorded without stopping the test, so the caller still gets a box to
// compare. Pass 0 as expected for a set with nothing to bound.
CBoxPrimitive bound(const std::vector<const CPrimitive*>& shapes, int expected = 1) {
    CBoxPrimitive out;
    COLSHAPE_initBoxDefault(&out);
    EXPECT_EQ(expected, COLL_compoundBounds(shapes.data(), static_cast<int>(shapes.size()), &out));
    return out;
}

TEST(CompoundBounds, OneShape) {
    VEC3 rows[3];
    rotationRows(v3(1, 1, 0), 0.5f, rows);
    RIGIDBODY body{};
    CBoxPrimitive b = box(v3(1, 2, 3), v3(1, 2, 0.5f), rows);
    b.id = &body;
    b.coefficientA = 0.25f;
    const CBoxPrimitive fromBox = bound({&b});
    // Zero tolerance: a lone box must hand over its centre and, below, its axes unchanged, with
    // only the extents growing, here (1, 2, 0.5) to (1.05, 2.1, 0.525).
    EXPECT_VEC_NEAR(b.position, fromBox.position, 0.0f);
    EXPECT_VEC_NEAR(v3(1.05f, 2.1f, 0.525f), fromBox.halfExtents, 1e-6f);
    // The half diagonal has to match the enlarged extents, not those of the source box.
    EXPECT_NEAR(len(fromBox.halfExtents), fromBox.halfDiagonal, 1e-6f);
    EXPECT_EQ(&body, fromBox.id);
    EXPECT_EQ(0.25f, fromBox.coefficientA);
    for (int i = 0; i < 3; ++i) {
        EXPECT_VEC_NEAR(rows[i], fromBox.orientation[i], 0.0f);
    }

    const CSpherePrimitive s = sphere(v3(-1, 0, 4), 1.0f);
    const CBoxPrimitive fromSphere = bound({&s});
    EXPECT_VEC_NEAR(v3(-1, 0, 4), fromSphere.position, 0.0f);
    EXPECT_VEC_NEAR(v3(1.05f, 1.05f, 1.05f), fromSphere.halfExtents, 1e-6f);
    for (int i = 0; i < 3; ++i) {
        EXPECT_VEC_NEAR(COLSHAPE_DEFAULT_ORIENTATION[i], fromSphere.orientation[i], 0.0f);
    }

    const CCapsulePrimitive c = describedCapsule(v3(1, 2, 3), rows, 2.0f, 0.5f);
    const CBoxPrimitive fromCapsule = bound({&c});
    EXPECT_VEC_NEAR(v3(1, 2, 3), fromCapsule.position, 1e-6f);
    // Along its axis the capsule reaches half the length plus the radius, 2 / 2 + 0.5 = 1.5,
    // before the margin; across it, just the radius of 0.5.
    EXPECT_VEC_NEAR(v3(0.525f, 0.525f, 1.5f * 1.05f), fromCapsule.halfExtents, 1e-5f);
    EXPECT_VEC_NEAR(rows[2], fromCapsule.orientation[2], 0.0f);
}

TEST(CompoundBounds, MergesSideBySideAndSwallowsWhatFits) {
    const CBoxPrimitive left = box(v3(-1, 0, 0), v3(1, 1, 1));
    const CBoxPrimitive right = box(v3(1, 0, 0), v3(1, 1, 1));
    const CBoxPrimitive both = bound({&left, &right});
    EXPECT_VEC_NEAR(v3(0, 0, 0), both.position, 1e-5f);
    // The frame is the identity up to the order of its axes.
    VEC3 extentAlongWorld{};
    for (int i = 0; i < 3; ++i) {
        const float h = i == 0 ? both.halfExtents.x : (i == 1 ? both.halfExtents.y : both.halfExtents.z);
        // Summing each axis's absolute components times its half extent gives the reach along
        // world x, y and z, whichever order or sign the axes come in. The pair spans x from -2 to
        // 2, so the reach is 2 * 1.05 = 2.1 there and 1.05 in y and z.
        extentAlongWorld = extentAlongWorld + v3(std::fabs(both.orientation[i].x), std::fabs(both.orientation[i].y),
                                                 std::fabs(both.orientation[i].z)) *
                                                  h;
    }
    EXPECT_VEC_NEAR(v3(2.1f, 1.05f, 1.05f), extentAlongWorld, 1e-4f);

    // A small box within 0.01 of a big one leaves the big one as it is.
    VEC3 rows[3];
    rotationRows(v3(0, 0, 1), 0.3f, rows);
    const CBoxPrimitive big = box(v3(5, 5, 5), v3(2, 3, 4), rows);
    // In the big box's frame the small one reaches 1.505 + 0.5 = 2.005 against 2 in x, so it
    // sticks out by 0.005, and it ends flush in y and z.
    const CBoxPrimitive small = box(boxPoint(big, v3(1.505f, 2.5f, 3.5f)), v3(0.5f, 0.5f, 0.5f), rows);
    // The small box comes first, so the result cannot be right merely by keeping the first shape.
    const CBoxPrimitive kept = bound({&small, &big});
    EXPECT_VEC_NEAR(big.position, kept.position, 0.0f);
    EXPECT_VEC_NEAR(big.halfExtents * 1.05f, kept.halfExtents, 1e-5f);
    // The result is the index of the argument that holds the other: 1 for the second, 0 for the
    // first, -1 when neither does.
    EXPECT_EQ(1, COLL_boxContainment(small, big));
    EXPECT_EQ(0, COLL_boxContainment(big, small));
    EXPECT_EQ(-1, COLL_boxContainment(left, right));
}

TEST(CompoundBounds, LinesAreNotBounded) {
    const CLinePrimitive l = line(v3(0, 0, 0), v3(100, 0, 0));
    CBoxPrimitive untouched = box(v3(7, 7, 7), v3(1, 1, 1));
    const CPrimitive* onlyLine[] = {&l};
    // With nothing to bound the call returns 0 and leaves the caller's box where it was; an empty
    // set with a null array counts as that too.
    EXPECT_EQ(0, COLL_compoundBounds(onlyLine, 1, &untouched));
    EXPECT_VEC_NEAR(v3(7, 7, 7), untouched.position, 0.0f);
    EXPECT_EQ(0, COLL_compoundBounds(nullptr, 0, &untouched));

    const CSpherePrimitive s = sphere(v3(0, 0, 0), 1.0f);
    // The line is 100 long, so any share it had in the bound would show at once in the extents.
    const CBoxPrimitive withLine = bound({&l, &s});
    EXPECT_VEC_NEAR(v3(1.05f, 1.05f, 1.05f), withLine.halfExtents, 1e-6f);
}

// Points on each shape's surface that reach farthest.
std::vector<VEC3> surfaceSamples(const CPrimitive& shape) {
    std::vector<VEC3> out;
    auto ball = [&out](VEC3 centre, float r) {
        for (int x = -2; x <= 2; ++x) {
            for (int y = -2; y <= 2; ++y) {
                for (int z = -2; z <= 2; ++z) {
                    // The grid's centre is skipped because a zero vector has no direction to
                    // normalise.
                    if (x || y || z) {
                        out.push_back(centre + unit(v3(float(x), float(y), float(z))) * r);
                    }
                }
            }
        }
    };
    switch (shape.type) {
        case COLSHAPE_BOX: {
            VEC3 corners[8];
            const auto& b = static_cast<const CBoxPrimitive&>(shape);
            // A box is convex, so holding the eight corners means holding all of it. Bits 0, 1 and
            // 2 of k pick the sign in x, y and z; k = 5 gives (+, -, +).
            for (int k = 0; k < 8; ++k) {
                corners[k] = boxPoint(
                    b, v3(k & 1 ? b.halfExtents.x : -b.halfExtents.x, k & 2 ? b.halfExtents.y : -b.halfExtents.y,
                          k & 4 ? b.halfExtents.z : -b.halfExtents.z));
                out.push_back(corners[k]);
            }
            break;
        }
        case COLSHAPE_SPHERE: {
            const auto& s = static_cast<const CSpherePrimitive&>(shape);
            ball(s.position, s.radius);
            break;
        }
        case COLSHAPE_CAPSULE: {
            const auto& c = static_cast<const CCapsulePrimitive&>(shape);
            // The two end balls are enough: a convex box that holds both also holds the cylinder
            // between them.
            ball(c.position + c.orientation[2] * (c.length * 0.5f), c.radius);
            ball(c.position - c.orientation[2] * (c.length * 0.5f), c.radius);
            break;
        }
        // Lines yield no samples, so they are never required to lie inside the bound.
        default: break;
    }
    return out;
}

TEST(CompoundBounds, RandomSetsAreHeldWhole) {
    Random random(2718);
    for (int n = 0; n < 200; ++n) {
        std::vector<std::unique_ptr<CPrimitive>> owned;
        // Set sizes cycle from 1 to 6.
        const int count = 1 + n % 6;
        for (int k = 0; k < count; ++k) {
            // Truncation gives 0 to 3; the upper limit stays under 4 so that no fifth value can
            // appear.
            const int type = static_cast<int>(random.uniform(0.0f, 3.999f));
            if (type == COLSHAPE_BOX) {
                owned.push_back(std::make_unique<CBoxPrimitive>(random.boxNear(v3(0, 0, 0), 3.0f, 0.5f, 2.0f)));
            } else if (type == COLSHAPE_SPHERE) {
                owned.push_back(std::make_unique<CSpherePrimitive>(random.sphereNear(v3(0, 0, 0), 3.0f, 0.5f, 2.0f)));
            } else if (type == COLSHAPE_CAPSULE) {
                VEC3 rows[3];
                random.rotation(rows);
                const VEC3 at = random.point(3.0f);
                const float length = random.uniform(0.0f, 4.0f);
                owned.push_back(std::make_unique<CCapsulePrimitive>(
                    describedCapsule(at, rows, length, random.uniform(0.5f, 1.5f))));
            } else {
                owned.push_back(std::make_unique<CLinePrimitive>(line(random.point(3.0f), random.vector(1, 5))));
            }
        }
        // These are borrowed pointers, so owned has to outlive every use of them.
        std::vector<const CPrimitive*> shapes;
        bool anySolid = false;
        for (const auto& s : owned) {
            shapes.push_back(s.get());
            // A set made up of lines alone must return 0, and its box is then not examined.
            anySolid = anySolid || s->type != COLSHAPE_LINE;
        }
        SCOPED_TRACE(n);
        const CBoxPrimitive out = bound(shapes, anySolid ? 1 : 0);
        if (!anySolid) {
            continue;
        }
        EXPECT_NEAR(len(out.halfExtents), out.halfDiagonal, 1e-4f);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(1.0f, len(out.orientation[i]), 1e-4f);
            // The pairs (0, 1), (1, 2) and (2, 0) cover all three right angles; with the unit
            // lengths this makes the frame orthonormal.
            EXPECT_NEAR(0.0f, dot(out.orientation[i], out.orientation[(i + 1) % 3]), 1e-4f);
        }
        for (const CPrimitive* s : shapes) {
            for (const VEC3& p : surfaceSamples(*s)) {
                // In the box's own frame the containment test becomes one comparison per axis.
                const VEC3 local = boxLocal(out, p);
                EXPECT_LE(std::fabs(local.x), out.halfExtents.x + 1e-3f);
                EXPECT_LE(std::fabs(local.y), out.halfExtents.y + 1e-3f);
                EXPECT_LE(std::fabs(local.z), out.halfExtents.z + 1e-3f);
            }
        }
    }
}

}  // namespace
