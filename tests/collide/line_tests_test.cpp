/*
 * Tests a line segment, thin or with a radius, against boxes, spheres and capsules, and the
 * clipping steps under the box test. Tables pin hand-worked entry points, normals and depths,
 * while random placements are compared with a brute-force walk along the segment that shares no
 * code with the routines. Small wrappers bring the three contact routines to one LineHit result,
 * which the tables, the random tests and the owner test then examine alike. A contact point lies
 * on the line's own axis, so for a thick line it sits on the solid grown by the line's radius and
 * not on the solid itself.
 */
#include "collide/line_tests.h"

#include <gtest/gtest.h>

#include "physics/contact.h"
#include "physics/rigid_body.h"
#include "shape_fixtures.h"

namespace {

using namespace collide_test;

struct LineHit {
    // Starts at -1, which is neither of the answers 0 and 1, so a result that was never set cannot
    // pass for a miss.
    int result = -1;
    uint32_t count = 0;
    CONTACT record{};
};

LineHit boxContact(const CBoxPrimitive& b, const CLinePrimitive& l) {
    LineHit out;
    out.count = 1;
    // The box routine takes the shapes first and the record after them; the sphere and capsule
    // routines take the record first and the line before the solid. The wrappers hide that
    // difference.
    out.result = COLL_lineBoxContacts(b, l, &out.record, &out.count);
    return out;
}

LineHit sphereContact(const CSpherePrimitive& s, const CLinePrimitive& l) {
    LineHit out;
    out.count = 1;
    out.result = COLL_lineSphereContacts(&out.record, l, s, &out.count);
    return out;
}

LineHit capsuleContact(const CCapsulePrimitive& c, const CLinePrimitive& l) {
    LineHit out;
    out.count = 1;
    out.result = COLL_lineCapsuleContacts(&out.record, l, c, &out.count);
    return out;
}

// Distance from q to the box grown by `grow` on every axis, with sharp edges
// (the grown box the line-box tests use).
float grownBoxDistance(const CBoxPrimitive& b, float grow, VEC3 q) {
    // Works in the box's own axes, where each term is how far the point sticks out along one axis,
    // or 0 within that extent. With half extents 1 and grow 0.5, the local point (2, 1, 0) gives
    // 0.5, 0 and 0, so the distance is 0.5. Points inside or on the surface give exactly 0.
    const VEC3 l = boxLocal(b, q);
    const float ex = std::max(std::fabs(l.x) - (b.halfExtents.x + grow), 0.0f);
    const float ey = std::max(std::fabs(l.y) - (b.halfExtents.y + grow), 0.0f);
    const float ez = std::max(std::fabs(l.z) - (b.halfExtents.z + grow), 0.0f);
    return std::sqrt(ex * ex + ey * ey + ez * ez);
}

// The smallest of f over the segment o + t v sampled at n + 1 points, and the
// first parameter where f drops to `level` or below (2 when it never does).
template <typename F>
void sampleAlong(const CLinePrimitive& l, F f, float level, float* smallest, float* firstBelow, int n = 4000) {
    *smallest = 1e30f;
    *firstBelow = 2.0f;
    // Both ends are sampled, since i runs through n itself. The start value 2 lies outside the
    // parameter range 0 to 1 and doubles as the "not found yet" mark, so later samples below the
    // level do not replace the first.
    for (int i = 0; i <= n; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(n);
        const float value = f(l.position + l.vector * t);
        *smallest = std::min(*smallest, value);
        if (value <= level && *firstBelow > 1.0f) {
            *firstBelow = t;
        }
    }
}

// A line from somewhere around the scene toward a point near `target`,
// stopping short of it, reaching it or running past it.
CLinePrimitive aimedLine(Random& random, VEC3 target, float radius) {
    const VEC3 origin = target + random.point(3.0f);
    const VEC3 aim = target + random.point(1.2f);
    // The aimed point sits at parameter 1 / reach: a reach of 2 passes it halfway along, while 0.4
    // covers only 40 percent of the way.
    const float reach = random.uniform(0.4f, 2.0f);
    return line(origin, (aim - origin) * reach, radius);
}

// Parameter of q's projection on the line.
float lineParameter(const CLinePrimitive& l, VEC3 q) {
    // Gives 0 at the line's start and 1 at its end, and is not clamped, so points beyond the ends
    // fall outside that range. The vector must not be zero, as its squared length is the divisor.
    return dot(q - l.position, l.vector) / dot(l.vector, l.vector);
}

// Measures to the infinite line, not the segment, so a point past either end can still be at
// distance 0. Callers that care about the ends check the parameter as well.
float distanceToLine(const CLinePrimitive& l, VEC3 q) {
    return len(q - (l.position + l.vector * lineParameter(l, q)));
}

// Checks the answers for a line against a rounded solid, given the distance
// from a point to the solid's core and the reach (the solid's radius plus the
// line's): the overlap answer agrees with sampling along the line, a contact
// comes exactly with an overlap, and a contact lies on the line's axis where it
// first reaches the grown surface (or leaves it, for a line that starts inside),
// with a non-negative depth and the outward unit normal. Returns whether there
// was a contact.
template <typename CoreDistance>
bool checkRoundedTarget(const CLinePrimitive& l, CoreDistance toCore, float reach, int overlap, const LineHit& got,
                        int caseIndex) {
    float smallest = 0.0f;
    float firstInside = 0.0f;
    // The solid is treated as its core, a point or a segment, with the reach around it, so one
    // distance function serves spheres and capsules alike.
    sampleAlong(l, toCore, reach, &smallest, &firstInside);
    // Samples are len / 4000 apart, so the closest point of the segment is at most len / 8000 from
    // one of them, and the distance cannot change by more than that in between. A smallest sample
    // above the reach by more than this proves a miss, while one below the reach proves a hit.
    // Results in the narrow band between prove neither and are not judged.
    if (smallest > reach + len(l.vector) / 8000.0f + 1e-5f) {
        EXPECT_EQ(overlap, 0) << "case " << caseIndex;
    } else if (smallest < reach - 1e-5f) {
        EXPECT_EQ(overlap, 1) << "case " << caseIndex;
    }
    EXPECT_EQ(got.result, overlap) << "case " << caseIndex;
    if (!got.result) {
        return false;
    }
    const VEC3 p = got.record.point;
    EXPECT_GE(got.record.depth, 0.0f);
    EXPECT_NEAR(distanceToLine(l, p), 0.0f, 1e-4f) << "case " << caseIndex;
    // The point must sit at exactly the summed radii from the core, within rounding. Together with
    // the check before it, this leaves only the places where the line crosses the grown surface,
    // and the parameter checks further down tell entry from exit.
    EXPECT_NEAR(toCore(p), reach, 1e-4f) << "case " << caseIndex;
    EXPECT_NEAR(len(got.record.normal), 1.0f, 1e-5f);
    // Outward: a step along the normal leaves the grown solid straight away.
    EXPECT_GT(toCore(p + got.record.normal * 0.01f), reach + 0.0099f) << "case " << caseIndex;
    // The first sample inside comes at most one step, 1 / 4000, after the true entry, so a
    // tolerance of two steps is enough. For a line that starts inside, only the lower bound is
    // checked, because the exit may lie past the end at a parameter above 1.
    if (toCore(l.position) > reach) {
        EXPECT_NEAR(lineParameter(l, p), firstInside, 1.0f / 2000.0f) << "case " << caseIndex;
    } else {
        EXPECT_GE(lineParameter(l, p), 0.0f);  // the exit, ahead of the start
    }
    return true;
}

// --- Clipping ---

TEST(LineClipping, SlabSteps) {
    struct Case {
        const char* name;
        float num, den;
        int result;
        float t0, t1;
    };
    // The crossing is at num / den, and the sign of den tells the side. A positive den can only
    // raise t0: 1 / 2 moves it to 0.5, 3 / 2 lies beyond t1 and empties the range, and -1 / 2 is
    // already behind t0 and changes nothing. A negative den lowers t1 in the same way. With den 0
    // there is no crossing, and the sign of num alone decides, zero counting as inside.
    const Case cases[] = {
        {"entering side moves t0", 1, 2, 1, 0.5f, 1},  {"entering side beyond t1", 3, 2, 0, 0, 1},
        {"leaving side moves t1", -1, -2, 1, 0, 0.5f}, {"leaving side before t0", 1, -2, 0, 0, 1},
        {"parallel inside", -1, 0, 1, 0, 1},           {"parallel on the plane", 0, 0, 1, 0, 1},
        {"parallel outside", 0.5f, 0, 0, 0, 1},        {"entering side already passed", -1, 2, 1, 0, 1},
    };
    for (const Case& c : cases) {
        float t0 = 0.0f;
        float t1 = 1.0f;
        EXPECT_EQ(COLL_clipSlab(&t0, &t1, c.num, c.den), c.result) << c.name;
        // After an answer of 0 the range is empty, so what t0 and t1 then hold is not checked.
        if (c.result) {
            EXPECT_FLOAT_EQ(t0, c.t0) << c.name;
            EXPECT_FLOAT_EQ(t1, c.t1) << c.name;
        }
    }
}

TEST(LineClipping, SegmentBoxKeepsEntryAndExitFaces) {
    // The walk goes from (-2, 0, 0) along (4, 0, 6). It reaches x = -1 at t = 1 / 4 and z = 3 at t
    // = 3 / 6, before it would reach x = 1 at t = 3 / 4. The entry face is therefore -x and the
    // exit face +z, and y, along which nothing moves, gives neither.
    const VEC3 h = v3(1, 2, 3);
    float t0 = 0.0f;
    float t1 = 1.0f;
    VEC3 entry = v3(9, 9, 9);
    VEC3 exit = v3(9, 9, 9);
    // In through -x, out through +z.
    ASSERT_EQ(COLL_clipSegmentBox(&t0, &t1, v3(-2, 0, 0), v3(4, 0, 6), h, &entry, &exit), 1);
    EXPECT_FLOAT_EQ(t0, 0.25f);
    EXPECT_FLOAT_EQ(t1, 0.5f);
    EXPECT_VEC_NEAR(v3(-1, 0, 0), entry, 0.0f);
    EXPECT_VEC_NEAR(v3(0, 0, 1), exit, 0.0f);

    // Wholly inside: nothing moves, answer 0.
    t0 = 0.0f;
    // The range is read as well as written, so it has to be put back to 0 to 1 before each call.
    t1 = 1.0f;
    // A segment wholly inside and one that misses get the same answer 0, so a caller that must
    // tell them apart has to test a point of the segment as well.
    EXPECT_EQ(COLL_clipSegmentBox(&t0, &t1, v3(0, 0, 0), v3(0.5f, 1, 1), h, &entry, &exit), 0);
    // Missing: 0.
    t0 = 0.0f;
    t1 = 1.0f;
    EXPECT_EQ(COLL_clipSegmentBox(&t0, &t1, v3(-2, 3, 0), v3(4, 0, 0), h, &entry, &exit), 0);
}

// --- Boxes ---

TEST(LineBox, CaseTable) {
    VEC3 rows[3];
    rotationRows(v3(2, -1, 1), 0.9f, rows);
    // Most cases use the turned box, so a mix-up between box and world axes shows up as a wrong
    // point or normal.
    const CBoxPrimitive turned = box(v3(1, 2, -1), v3(1, 1, 1), rows);
    // The two cases that end at or just short of the face use this unturned box, where -3 + 2
    // lands exactly on -1. Rounding from the rotation could tip the exact touch to either side.
    const CBoxPrimitive plain = box(v3(0, 0, 0), v3(1, 1, 1));
    struct Case {
        const char* name;
        bool useTurned;
        VEC3 origin, vector;  // box coordinates
        float radius;
        // Overlap and contact are listed apart because they differ for a segment wholly inside: it
        // overlaps, but crosses no face and so makes no contact.
        int overlap;
        int contact;
        VEC3 point;   // box coordinates
        VEC3 normal;  // box coordinates
    };
    // Taking the second case: from (1.5, 0, 0.5) along (-2, 0, -3) the line meets x = 1 at t =
    // 0.25, where z = 0.5 - 0.75 = -0.25. That entry is reported, and the exit through z = -1 at t
    // = 0.5 is not.
    const Case cases[] = {
        {"through the -x face", true, v3(-3, 0.5f, 0.2f), v3(6, 0, 0), 0, 1, 1, v3(-1, 0.5f, 0.2f), v3(-1, 0, 0)},
        {"in through +x, out through -z", true, v3(1.5f, 0, 0.5f), v3(-2, 0, -3), 0, 1, 1, v3(1, 0, -0.25f),
         v3(1, 0, 0)},
        {"out through +y from inside", true, v3(0, 0, 0), v3(0, 3, 0), 0, 1, 1, v3(0, 1, 0), v3(0, 1, 0)},
        {"wholly inside", true, v3(-0.5f, 0, 0), v3(1, 0, 0.2f), 0, 1, 0, v3(0, 0, 0), v3(0, 0, 0)},
        {"wholly inside the grown box", true, v3(-1.2f, 0, 0), v3(2.4f, 0, 0), 0.25f, 1, 0, v3(0, 0, 0), v3(0, 0, 0)},
        {"passing by", true, v3(-3, 1.5f, 0), v3(6, 0, 0), 0, 0, 0, v3(0, 0, 0), v3(0, 0, 0)},
        {"ending on the face", false, v3(-3, 0, 0), v3(2, 0, 0), 0, 1, 1, v3(-1, 0, 0), v3(-1, 0, 0)},
        {"ending short by epsilon", false, v3(-3, 0, 0), v3(1.999f, 0, 0), 0, 0, 0, v3(0, 0, 0), v3(0, 0, 0)},
        {"thick line beside a face", true, v3(-3, 1.4f, 0), v3(6, 0, 0), 0.5f, 1, 1, v3(-1.5f, 1.4f, 0), v3(-1, 0, 0)},
        // 0.566 from the edge, beyond the radius: a true swept sphere misses,
        // the sharp grown box does not.
        {"thick line past an edge", true, v3(1.4f, 1.4f, -3), v3(0, 0, 6), 0.5f, 1, 1, v3(1.4f, 1.4f, -1.5f),
         v3(0, 0, -1)},
        {"point inside", true, v3(0.5f, 0.5f, 0.5f), v3(0, 0, 0), 0, 1, 0, v3(0, 0, 0), v3(0, 0, 0)},
        {"point outside", true, v3(1.5f, 0.5f, 0.5f), v3(0, 0, 0), 0, 0, 0, v3(0, 0, 0), v3(0, 0, 0)},
    };
    for (const Case& c : cases) {
        const CBoxPrimitive& b = c.useTurned ? turned : plain;
        // A direction turns with the box but does not move with it, so the rows are combined
        // without the box position. Points go through boxPoint instead.
        const VEC3 worldVector =
            b.orientation[0] * c.vector.x + b.orientation[1] * c.vector.y + b.orientation[2] * c.vector.z;
        const CLinePrimitive l = line(boxPoint(b, c.origin), worldVector, c.radius);
        EXPECT_EQ(COLL_lineBoxOverlap(b, l), c.overlap) << c.name;
        const LineHit got = boxContact(b, l);
        ASSERT_EQ(got.result, c.contact) << c.name;
        EXPECT_EQ(got.count, static_cast<uint32_t>(c.contact)) << c.name;
        if (!c.contact) {
            continue;
        }
        const VEC3 worldNormal =
            b.orientation[0] * c.normal.x + b.orientation[1] * c.normal.y + b.orientation[2] * c.normal.z;
        EXPECT_VEC_NEAR(boxPoint(b, c.point), got.record.point, 1e-5f);
        EXPECT_VEC_NEAR(worldNormal, got.record.normal, 1e-5f);
        // Box contacts carry a depth of exactly 0, whether the line comes in or goes out, so this
        // is compared without a tolerance.
        EXPECT_EQ(got.record.depth, 0.0f);
    }
}

TEST(LineBox, RandomPlacementsAgreeWithSampling) {
    Random random(8080);
    int contacts = 0;
    int misses = 0;
    for (int i = 0; i < 300; ++i) {
        const CBoxPrimitive b = random.boxNear(v3(0, 0, 0), 0.5f, 0.2f, 1.5f);
        // Odd cases get a thick line and even cases a thin one, so both are covered in a single
        // run.
        const float radius = (i % 2) ? random.uniform(0.0f, 0.5f) : 0.0f;
        const CLinePrimitive l = aimedLine(random, b.position, radius);
        float smallest = 0.0f;
        float firstInside = 0.0f;
        sampleAlong(
            l, [&](VEC3 q) { return grownBoxDistance(b, radius, q); }, 0.0f, &smallest, &firstInside);
        const int overlap = COLL_lineBoxOverlap(b, l);
        // The half-step margin is the same as for rounded solids. A sample at exactly 0 lies in
        // the grown box and proves an overlap, and anything between the two limits is left open.
        if (smallest > len(l.vector) / 8000.0f + 1e-5f) {
            EXPECT_EQ(overlap, 0) << "case " << i;
        } else if (smallest == 0.0f) {
            EXPECT_EQ(overlap, 1) << "case " << i;
        }
        const LineHit got = boxContact(b, l);
        // No contact does not mean no overlap here: a segment wholly inside the grown box also
        // lands in this branch, so the overlap answer is not compared with it.
        if (!got.result) {
            ++misses;
            continue;
        }
        ++contacts;
        EXPECT_EQ(overlap, 1) << "case " << i;
        EXPECT_NEAR(len(got.record.normal), 1.0f, 1e-5f);
        // On the segment and on the grown box's surface, the normal outward.
        EXPECT_NEAR(distanceToLine(l, got.record.point), 0.0f, 1e-4f) << "case " << i;
        const float t = lineParameter(l, got.record.point);
        EXPECT_GE(t, -1e-5f);
        EXPECT_LE(t, 1.0f + 1e-5f);
        const VEC3 local = boxLocal(b, got.record.point);
        // The largest overshoot over the three axes, less the radius, is 0 on the grown surface,
        // negative inside it and positive outside. With half extents 1 and radius 0.5, the point
        // (-1.5, 1.4, 0) gives 0.5 - 0.5 = 0. Unlike grownBoxDistance, this also notices a point
        // that lies too deep.
        const float gap = std::max({std::fabs(local.x) - b.halfExtents.x, std::fabs(local.y) - b.halfExtents.y,
                                    std::fabs(local.z) - b.halfExtents.z}) -
                          radius;
        EXPECT_NEAR(gap, 0.0f, 1e-4f) << "case " << i;
        // A step of 0.01 along the normal must gain the full 0.01 of distance. A normal that
        // points inward or along the face would gain less.
        EXPECT_LE(grownBoxDistance(b, radius, got.record.point + got.record.normal * 0.01f), 0.0101f);
        EXPECT_GT(grownBoxDistance(b, radius, got.record.point + got.record.normal * 0.01f), 0.0099f);
        // A line starting outside reports where it first comes in.
        if (grownBoxDistance(b, radius, l.position) > 0.0f) {
            EXPECT_NEAR(t, firstInside, len(l.vector) > 0 ? 1.0f / 2000.0f : 0.0f) << "case " << i;
        }
    }
    // Both outcomes must come up often, or the loop could pass while hardly testing one of them.
    EXPECT_GT(contacts, 50);
    EXPECT_GT(misses, 50);
}

// --- Spheres ---

TEST(LineSphere, CaseTable) {
    const CSpherePrimitive ball = sphere(v3(0, 0, 0), 1.0f);
    struct Case {
        const char* name;
        VEC3 origin, vector;
        float radius;
        int result;
        VEC3 point, normal;
    };
    // For the thick line the radii add up to 1.5. At y = 1.2 the line enters at x = -sqrt(2.25 -
    // 1.44) = -0.9, and the normal is (-0.9, 1.2) / 1.5 = (-0.6, 0.8). A line of zero length
    // inside the ball reports its own position, with the normal away from the centre, or +z when
    // it sits on the centre and no direction exists.
    const Case cases[] = {
        {"straight through", v3(-3, 0, 0), v3(6, 0, 0), 0, 1, v3(-1, 0, 0), v3(-1, 0, 0)},
        {"ending on the surface", v3(-3, 0, 0), v3(2, 0, 0), 0, 1, v3(-1, 0, 0), v3(-1, 0, 0)},
        {"ending short by epsilon", v3(-3, 0, 0), v3(1.999f, 0, 0), 0, 0, v3(0, 0, 0), v3(0, 0, 0)},
        {"starting inside: the exit", v3(0, 0, 0), v3(3, 0, 0), 0, 1, v3(1, 0, 0), v3(1, 0, 0)},
        // Both ends inside: where the infinite line leaves, past the end.
        {"both ends inside", v3(-0.2f, 0, 0), v3(0.4f, 0, 0), 0, 1, v3(1, 0, 0), v3(1, 0, 0)},
        {"tangent", v3(-2, 1, 0), v3(4, 0, 0), 0, 1, v3(0, 1, 0), v3(0, 1, 0)},
        {"passing by epsilon", v3(-2, 1.001f, 0), v3(4, 0, 0), 0, 0, v3(0, 0, 0), v3(0, 0, 0)},
        {"pointing away", v3(2, 0, 0), v3(3, 0, 0), 0, 0, v3(0, 0, 0), v3(0, 0, 0)},
        {"thick line", v3(-3, 1.2f, 0), v3(6, 0, 0), 0.5f, 1, v3(-0.9f, 1.2f, 0), v3(-0.6f, 0.8f, 0)},
        {"point inside", v3(0.5f, 0, 0), v3(0, 0, 0), 0, 1, v3(0.5f, 0, 0), v3(1, 0, 0)},
        {"point at the centre", v3(0, 0, 0), v3(0, 0, 0), 0, 1, v3(0, 0, 0), v3(0, 0, 1)},
        {"point outside", v3(1.5f, 0, 0), v3(0, 0, 0), 0, 0, v3(0, 0, 0), v3(0, 0, 0)},
    };
    for (const Case& c : cases) {
        const CLinePrimitive l = line(c.origin, c.vector, c.radius);
        // Unlike the box, a sphere gives a contact whenever it overlaps, even with both ends
        // inside, so one expected result serves every call here. Both overlap functions take the
        // line first, despite their names.
        EXPECT_EQ(COLL_lineSphereOverlap(l, ball), c.result) << c.name;
        EXPECT_EQ(COLL_sphereLineOverlap(l, ball), c.result) << c.name;
        const LineHit got = sphereContact(ball, l);
        ASSERT_EQ(got.result, c.result) << c.name;
        EXPECT_EQ(got.count, static_cast<uint32_t>(c.result)) << c.name;
        // The 9s are markers far from any expected value; after a miss they must still be there.
        VEC3 point = v3(9, 9, 9);
        VEC3 normal = v3(9, 9, 9);
        ASSERT_EQ(COLL_lineSphereHit(l, ball, &point, &normal), c.result) << c.name;
        if (!c.result) {
            EXPECT_VEC_NEAR(v3(9, 9, 9), point, 0.0f);  // a miss writes nothing
            continue;
        }
        EXPECT_VEC_NEAR(c.point, got.record.point, 1e-5f);
        EXPECT_VEC_NEAR(c.normal, got.record.normal, 1e-5f);
        EXPECT_VEC_NEAR(c.point, point, 1e-5f);
        EXPECT_VEC_NEAR(c.normal, normal, 1e-5f);
        EXPECT_EQ(got.record.depth, 0.0f);
    }
}

TEST(LineSphere, RandomPlacementsAgreeWithSampling) {
    Random random(4711);
    int contacts = 0;
    int misses = 0;
    for (int i = 0; i < 400; ++i) {
        const CSpherePrimitive s = random.sphereNear(v3(0, 0, 0), 1.0f, 0.1f, 1.5f);
        const CLinePrimitive l = aimedLine(random, s.position, (i % 2) ? random.uniform(0.0f, 0.5f) : 0.0f);
        // The core of a sphere is its centre, so the reach passed on is the sum of the two radii.
        auto toCentre = [&](VEC3 q) { return len(q - s.position); };
        const bool hit =
            checkRoundedTarget(l, toCentre, s.radius + l.radius, COLL_lineSphereOverlap(l, s), sphereContact(s, l), i);
        ++(hit ? contacts : misses);
    }
    EXPECT_GT(contacts, 50);
    EXPECT_GT(misses, 50);
}

// --- Capsules ---

TEST(LineCapsule, CaseTable) {
    // Along x from the origin, length 4, radius 0.5.
    const CCapsulePrimitive rod = capsule(v3(0, 0, 0), v3(1, 0, 0), 4.0f, 0.5f);
    struct Case {
        const char* name;
        VEC3 origin, vector;
        float radius;
        int result;
        VEC3 point, normal;
        // The expected depth is sqrt(reach^2 - d^2), where d is the distance between the line and
        // the rod's axis. It is the full reach when they meet and 0 for a tangent. For the
        // parallel line d = 0.3, which gives sqrt(0.25 - 0.09) = 0.4.
        float depth;
    };
    // In the oblique case y reaches -0.5 at t = 2.5 / 6, where x = 4 * 2.5 / 6 = 5 / 3. The line
    // that stops short ends at y = -0.6, still 0.1 outside the rod.
    const Case cases[] = {
        {"across the middle", v3(2, -3, 0), v3(0, 6, 0), 0, 1, v3(2, -0.5f, 0), v3(0, -1, 0), 0.5f},
        // Oblique: the entry lies on the cylinder, not on a sphere about the
        // closest axis point.
        {"oblique across", v3(0, -3, 0), v3(4, 6, 0), 0, 1, v3(5.0f / 3.0f, -0.5f, 0), v3(0, -1, 0), 0.5f},
        {"into the end cap", v3(6, 0, 0), v3(-4, 0, 0), 0, 1, v3(4.5f, 0, 0), v3(1, 0, 0), 0.5f},
        // Parallel to the axis and off it: the end cap is still hit.
        {"parallel, into the end cap", v3(6, 0.3f, 0), v3(-8, 0, 0), 0, 1, v3(4.4f, 0.3f, 0), v3(0.8f, 0.6f, 0), 0.4f},
        {"starting inside: the exit", v3(2, 0, 0), v3(0, 3, 0), 0, 1, v3(2, 0.5f, 0), v3(0, 1, 0), 0.5f},
        {"tangent", v3(2, -3, 0.5f), v3(0, 6, 0), 0, 1, v3(2, 0, 0.5f), v3(0, 0, 1), 0.0f},
        {"passing by epsilon", v3(2, -3, 0.5001f), v3(0, 6, 0), 0, 0, v3(0, 0, 0), v3(0, 0, 0), 0},
        {"stopping short", v3(2, -3, 0), v3(0, 2.4f, 0), 0, 0, v3(0, 0, 0), v3(0, 0, 0), 0},
        {"thick line", v3(2, -3, 0.6f), v3(0, 6, 0), 0.25f, 1, v3(2, -0.45f, 0.6f), v3(0, -0.6f, 0.8f),
         std::sqrt(0.75f * 0.75f - 0.36f)},
        {"point inside", v3(2, 0.2f, 0), v3(0, 0, 0), 0, 1, v3(2, 0.2f, 0), v3(0, 1, 0), std::sqrt(0.21f)},
        {"point on the axis", v3(2, 0, 0), v3(0, 0, 0), 0, 1, v3(2, 0, 0), v3(0, 0, 1), 0.5f},
        {"point outside", v3(2, 0.6f, 0), v3(0, 0, 0), 0, 0, v3(0, 0, 0), v3(0, 0, 0), 0},
    };
    for (const Case& c : cases) {
        const CLinePrimitive l = line(c.origin, c.vector, c.radius);
        // The overlap call takes the capsule first, while the hit and contact routines take the
        // line before it.
        EXPECT_EQ(COLL_lineCapsuleOverlap(rod, l), c.result) << c.name;
        const LineHit got = capsuleContact(rod, l);
        ASSERT_EQ(got.result, c.result) << c.name;
        EXPECT_EQ(got.count, static_cast<uint32_t>(c.result)) << c.name;
        VEC3 point = v3(9, 9, 9);
        VEC3 normal = v3(9, 9, 9);
        ASSERT_EQ(COLL_lineCapsuleHit(l, rod, &point, &normal), c.result) << c.name;
        if (!c.result) {
            EXPECT_VEC_NEAR(v3(9, 9, 9), point, 0.0f);
            continue;
        }
        EXPECT_VEC_NEAR(c.point, got.record.point, 1e-5f);
        EXPECT_VEC_NEAR(c.normal, got.record.normal, 1e-5f);
        EXPECT_NEAR(got.record.depth, c.depth, 1e-5f) << c.name;
        EXPECT_VEC_NEAR(c.point, point, 1e-5f);
        EXPECT_VEC_NEAR(c.normal, normal, 1e-5f);
    }
}

TEST(LineCapsule, RandomPlacementsAgreeWithSampling) {
    Random random(1999);
    int contacts = 0;
    int misses = 0;
    for (int i = 0; i < 400; ++i) {
        const CCapsulePrimitive c = random.capsuleNear(v3(0, 0, 0), 1.0f, 3.0f, 0.1f, 1.0f);
        const float lineRadius = (i % 2) ? random.uniform(0.0f, 0.5f) : 0.0f;
        // A capsule's position is one end of its axis, so half the length is added to aim at the
        // middle.
        CLinePrimitive l = aimedLine(random, c.position + c.axis * (c.length * 0.5f), lineRadius);
        if (i % 5 == 0) {
            // Nearly parallel to the axis.
            const VEC3 tilt = random.direction() * 0.01f;
            // The tilt is small against the unit axis, which keeps the line nearly parallel, where
            // the crossing with the cylinder's side is hardest to compute. Only the vector and
            // position are replaced, so the line keeps its radius.
            l.vector = unit(c.axis + tilt) * random.uniform(0.5f, 6.0f);
            const VEC3 near = c.position + random.point(1.0f);
            // Backs up from the chosen point by a part of the vector, so that point always lies on
            // the segment and not merely on its extension.
            l.position = near - l.vector * random.uniform(0.0f, 1.0f);
        }
        auto toAxis = [&](VEC3 q) { return pointSegmentDistance(q, c.position, c.axis * c.length); };
        const bool hit =
            checkRoundedTarget(l, toAxis, c.radius + l.radius, COLL_lineCapsuleOverlap(c, l), capsuleContact(c, l), i);
        ++(hit ? contacts : misses);
    }
    EXPECT_GT(contacts, 50);
    EXPECT_GT(misses, 50);
}

// --- Records ---

TEST(LineContacts, RecordOwnersAndProducts) {
    RIGIDBODY solidBody{};
    RIGIDBODY lineBody{};
    CBoxPrimitive b = box(v3(0, 0, 0), v3(1, 1, 1));
    CSpherePrimitive s = sphere(v3(0, 0, 0), 1.0f);
    CCapsulePrimitive c = capsule(v3(0, 0, -1), v3(0, 0, 1), 2.0f, 1.0f);
    CLinePrimitive l = line(v3(-3, 0, 0), v3(6, 0, 0));
    for (CPrimitive* solid :
         {static_cast<CPrimitive*>(&b), static_cast<CPrimitive*>(&s), static_cast<CPrimitive*>(&c)}) {
        solid->id = &solidBody;
        solid->coefficientA = 2.0f;
        solid->coefficientB = 0.5f;
    }
    l.id = &lineBody;
    l.coefficientA = 3.0f;
    l.coefficientB = 0.25f;
    // The solid is the contact's first body in all three, although two of the routines are handed
    // the line before it. The products 2 * 3 = 6 and 0.5 * 0.25 = 0.125 are exact in binary, so
    // they are compared without a tolerance.
    for (const LineHit& got : {boxContact(b, l), sphereContact(s, l), capsuleContact(c, l)}) {
        ASSERT_EQ(got.result, 1);
        EXPECT_EQ(got.record.bodyA, &solidBody);
        EXPECT_EQ(got.record.bodyB, &lineBody);
        EXPECT_EQ(got.record.secondProduct, 6.0f);
        EXPECT_EQ(got.record.friction, 0.125f);
    }
}

// The count word holds the room: with none, or with no records, nothing is
// written and no contact is reported.
TEST(LineContacts, NoRoomMeansNothingWritten) {
    const CBoxPrimitive b = box(v3(0, 0, 0), v3(1, 1, 1));
    const CSpherePrimitive s = sphere(v3(0, 0, 0), 1.0f);
    const CCapsulePrimitive c = capsule(v3(0, 0, -1), v3(0, 0, 1), 2.0f, 1.0f);
    const CLinePrimitive l = line(v3(-3, 0, 0), v3(6, 0, 0));
    CONTACT guard{};
    guard.depth = 42.0f;
    guard.point = v3(7, 7, 7);
    // Stays 0 through all three calls, since each one must leave it at 0.
    uint32_t count = 0;
    // The answer is 0 even though the line pierces the box. COLL_contacts behaves differently: its
    // tests expect a touch to be reported without room, and counted without records.
    EXPECT_EQ(COLL_lineBoxContacts(b, l, &guard, &count), 0);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(COLL_lineSphereContacts(&guard, l, s, &count), 0);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(COLL_lineCapsuleContacts(&guard, l, c, &count), 0);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(guard.depth, 42.0f);
    EXPECT_VEC_NEAR(v3(7, 7, 7), guard.point, 0.0f);

    // Given as room for five, so only the null records pointer can be the reason for the 0. It is
    // set again each time because every call resets it.
    count = 5;
    EXPECT_EQ(COLL_lineBoxContacts(b, l, nullptr, &count), 0);
    EXPECT_EQ(count, 0u);
    count = 5;
    EXPECT_EQ(COLL_lineSphereContacts(nullptr, l, s, &count), 0);
    EXPECT_EQ(count, 0u);
    count = 5;
    EXPECT_EQ(COLL_lineCapsuleContacts(nullptr, l, c, &count), 0);
    EXPECT_EQ(count, 0u);

    // Room for many: exactly one record is written.
    CONTACT records[3]{};
    // Marks the second record, which must stay untouched although there is room for it.
    records[1].depth = 42.0f;
    count = 3;
    EXPECT_EQ(COLL_lineCapsuleContacts(records, l, c, &count), 1);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(records[1].depth, 42.0f);
}

}  // namespace
