/*
 * Checks the geometry helpers behind pair collision tests: ray against triangle, box corners,
 * closest points of two lines, and the building of perpendicular frames. Hand-worked cases pin the
 * exact conventions, such as winding, corner order, handedness and sign, which callers may rely
 * on. Random sweeps then check properties that hold whatever the input, such as unit length and
 * orthogonality. Degenerate input gets its own cases, because the helpers answer it with fixed or
 * zero values instead of NaN. The tests share no state and can run in any order.
 */
#include "collide/pair_geometry.h"

#include <gtest/gtest.h>

#include "base/maths/quaternion.h"
#include "shape_fixtures.h"

namespace {

using namespace collide_test;

TEST(PairGeometry, RayTriangleHitsAlongTheNormalOnly) {
    // Normal (V1 - V0) x (V2 - V0) = +z.
    const VEC3 v0 = v3(0, 0, 0);
    const VEC3 v1 = v3(1, 0, 0);
    const VEC3 v2 = v3(0, 1, 0);
    struct Case {
        const char* name;
        VEC3 origin, direction;
        int hit;
        float t, w2, w1;
    };
    // The result t counts in lengths of the direction, not in distance: for V2 the ray starts at z
    // = -1 with direction (0, 0, 2), so t = 0.5. The weights belong to V2 and V1 in that order, so
    // the point (0.25, 0.5) gives w2 = 0.5 and w1 = 0.25. Borders count as hits, but w1 + w2 =
    // 1.01 misses. A negative t is still a hit, so a caller that wants only points ahead must
    // check the sign itself.
    const Case cases[] = {
        {"interior", v3(0.25f, 0.5f, -1), v3(0, 0, 1), 1, 1.0f, 0.5f, 0.25f},
        {"vertex V0", v3(0, 0, -2), v3(0, 0, 1), 1, 2.0f, 0.0f, 0.0f},
        {"vertex V1", v3(1, 0, -1), v3(0, 0, 1), 1, 1.0f, 0.0f, 1.0f},
        {"vertex V2", v3(0, 1, -1), v3(0, 0, 2), 1, 0.5f, 1.0f, 0.0f},
        {"hypotenuse", v3(0.5f, 0.5f, -1), v3(0, 0, 1), 1, 1.0f, 0.5f, 0.5f},
        {"behind the origin", v3(0.25f, 0.25f, 1), v3(0, 0, 1), 1, -1.0f, 0.25f, 0.25f},
        {"just outside the hypotenuse", v3(0.5f, 0.51f, -1), v3(0, 0, 1), 0, 0, 0, 0},
        {"outside an edge", v3(-0.01f, 0.5f, -1), v3(0, 0, 1), 0, 0, 0, 0},
        {"against the normal", v3(0.25f, 0.25f, 1), v3(0, 0, -1), 0, 0, 0, 0},
        {"in the plane", v3(-1, 0.25f, 0), v3(1, 0, 0), 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Starting at 9, which no case expects, exposes a hit that leaves an output unwritten. On
        // a miss the outputs are not compared.
        float t = 9.0f;
        float w2 = 9.0f;
        float w1 = 9.0f;
        EXPECT_EQ(COLL_rayTriangle(v0, v1, v2, c.direction, c.origin, &t, &w2, &w1), c.hit) << c.name;
        if (c.hit) {
            EXPECT_FLOAT_EQ(t, c.t) << c.name;
            EXPECT_FLOAT_EQ(w2, c.w2) << c.name;
            EXPECT_FLOAT_EQ(w1, c.w1) << c.name;
        }
    }
    // Reversed winding: the same line misses.
    float t = 0.0f;
    float w2 = 0.0f;
    float w1 = 0.0f;
    EXPECT_EQ(COLL_rayTriangle(v0, v2, v1, v3(0, 0, 1), v3(0.25f, 0.25f, -1), &t, &w2, &w1), 0);
}

TEST(PairGeometry, BoxCornersInFaceOrder) {
    VEC3 rows[3];
    rotationRows(v3(1, 2, 3), 0.7f, rows);
    const CBoxPrimitive b = box(v3(1, 2, 3), v3(0.5f, 1.0f, 1.5f), rows);
    VEC3 corners[8];
    COLSHAPE_boxCorners(b, corners);
    // The order goes round the local -z face and then the +z face, so corner i + 4 is corner i
    // with its local z flipped. The three half extents differ, so mixed-up axes show.
    const float signs[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                               {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
    for (int i = 0; i < 8; ++i) {
        const VEC3 local = v3(signs[i][0] * 0.5f, signs[i][1] * 1.0f, signs[i][2] * 1.5f);
        EXPECT_VEC_NEAR(boxPoint(b, local), corners[i], 1e-5f) << "corner " << i;
    }
}

TEST(PairGeometry, ClosestLineParams) {
    float s = 5.0f;
    float t = 5.0f;
    // The x axis and the line through (1, 1, 1) along y come closest at (1, 0, 0) and (1, 0, 1).
    // That is s = 1 on the first line and t = -1 on the second.
    EXPECT_EQ(COLL_closestLineParams(v3(0, 0, 0), v3(1, 0, 0), v3(1, 1, 1), v3(0, 1, 0), &s, &t), 1);
    EXPECT_FLOAT_EQ(s, 1.0f);
    EXPECT_FLOAT_EQ(t, -1.0f);
    // Opposite directions count as parallel too. The return value is 0 and both parameters are
    // overwritten with 0, replacing the 1 and -1 of the call before.
    EXPECT_EQ(COLL_closestLineParams(v3(0, 0, 0), v3(1, 0, 0), v3(1, 1, 1), v3(-1, 0, 0), &s, &t), 0);
    EXPECT_EQ(s, 0.0f);
    EXPECT_EQ(t, 0.0f);
}

TEST(PairGeometry, PerpendicularBasis) {
    VEC3 a;
    VEC3 b;
    PHYS_perpendicularBasis(v3(0, 0, 1), &a, &b);
    EXPECT_VEC_NEAR(v3(0, -1, 0), a, 0.0f);
    EXPECT_VEC_NEAR(v3(1, 0, 0), b, 0.0f);

    Random random(77);
    for (int i = 0; i < 200; ++i) {
        const VEC3 n = random.direction();
        PHYS_perpendicularBasis(n, &a, &b);
        EXPECT_NEAR(len(a), 1.0f, 1e-5f);
        EXPECT_NEAR(len(b), 1.0f, 1e-5f);
        EXPECT_NEAR(dot(a, n), 0.0f, 1e-5f);
        EXPECT_NEAR(dot(b, n), 0.0f, 1e-5f);
        // The order matters: a x b gives n, not -n, so (a, b, n) is right-handed.
        EXPECT_VEC_NEAR(n, cross(a, b), 1e-5f);
    }

    // The zero vector has no perpendicular plane: a fixed frame, never NaN.
    PHYS_perpendicularBasis(v3(0, 0, 0), &a, &b);
    EXPECT_VEC_NEAR(v3(1, 0, 0), a, 0.0f);
    EXPECT_VEC_NEAR(v3(0, 1, 0), b, 0.0f);
}

// The quaternion must carry each local axis onto its row.
void expectQuaternionCarriesAxesToRows(const QUAT& q, const VEC3 rows[3]) {
    // The length is checked apart from the rotation, since a scaled quaternion might still turn
    // the axes correctly, depending on the rotation formula.
    EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 1e-5f);
    const VEC3 axes[3] = {v3(1, 0, 0), v3(0, 1, 0), v3(0, 0, 1)};
    for (int k = 0; k < 3; ++k) {
        VEC3 turned;
        QUAT_rotateVector(&q, &turned, &axes[k]);
        EXPECT_VEC_NEAR(rows[k], turned, 1e-5f) << "axis " << k;
    }
}

TEST(PairGeometry, BasisFromDirOrthonormalisesAndGivesItsQuaternion) {
    // Row 0 gives the direction to keep, row 1 is only a hint, and row 2 is pure output: (0, 1, 0)
    // x (-1, 0, 0) = (0, 0, 1).
    VEC3 rows[3] = {v3(0, 2, 0), v3(-1, 0, 0), v3(0, 0, 0)};
    QUAT q;
    PHYS_basisFromDir(rows, &q);
    EXPECT_VEC_NEAR(v3(0, 1, 0), rows[0], 1e-6f);
    EXPECT_VEC_NEAR(v3(-1, 0, 0), rows[1], 1e-6f);
    EXPECT_VEC_NEAR(v3(0, 0, 1), rows[2], 1e-6f);
    EXPECT_LE(q.w, 0.0f);  // the trace branch picks the quaternion with w <= 0
    expectQuaternionCarriesAxesToRows(q, rows);

    Random random(4242);
    for (int i = 0; i < 300; ++i) {
        const VEC3 keep = random.vector(0.5f, 3.0f);
        VEC3 r[3] = {keep, random.vector(0.5f, 3.0f), v3(9, 9, 9)};
        // The call rewrites the rows in place, so the hint must be saved first. The new row 1 may
        // turn away from it but must stay on its side.
        const VEC3 hint = r[1];
        PHYS_basisFromDir(r, &q);
        EXPECT_VEC_NEAR(unit(keep), r[0], 1e-5f);
        EXPECT_GT(dot(r[1], hint), 0.0f);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(len(r[k]), 1.0f, 1e-5f);
        }
        EXPECT_NEAR(dot(r[0], r[1]), 0.0f, 1e-5f);
        EXPECT_VEC_NEAR(r[2], cross(r[0], r[1]), 1e-5f);
        expectQuaternionCarriesAxesToRows(q, r);
    }
}

TEST(PairGeometry, BasisFromDirWithAParallelHintLeavesZeroRows) {
    // The hint lies along row 0, so nothing is left of it once that part is removed. Rows 1 and 2
    // become zero, and the quaternion need only be finite.
    VEC3 rows[3] = {v3(-2, 0, 0), v3(3, 0, 0), v3(1, 1, 1)};
    QUAT q;
    PHYS_basisFromDir(rows, &q);
    EXPECT_VEC_NEAR(v3(-1, 0, 0), rows[0], 0.0f);
    EXPECT_VEC_NEAR(v3(0, 0, 0), rows[1], 0.0f);
    EXPECT_VEC_NEAR(v3(0, 0, 0), rows[2], 0.0f);
    EXPECT_TRUE(std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w));
}

TEST(PairGeometry, DegenerateNormalIsUnitPerpendicularAndLeansUp) {
    struct Case {
        const char* name;
        VEC3 a, b, expected;
    };
    // Swapping the axes would flip a plain cross product, yet both orders expect +z. For the axis
    // (1, 0, 1), up without its part along the axis is (-0.5, 0, 0.5), which normalises to the
    // expected value. A vertical axis leaves no upward part, so the answer is +x.
    const Case cases[] = {
        {"crossing axes", v3(1, 0, 0), v3(0, 1, 0), v3(0, 0, 1)},
        {"crossing axes, other order", v3(0, 1, 0), v3(1, 0, 0), v3(0, 0, 1)},
        {"one horizontal axis", v3(2, 0, 0), v3(0, 0, 0), v3(0, 0, 1)},
        {"one vertical axis", v3(0, 0, 1), v3(0, 0, 0), v3(1, 0, 0)},
        {"parallel axes", v3(1, 0, 0), v3(-3, 0, 0), v3(0, 0, 1)},
        {"no axes", v3(0, 0, 0), v3(0, 0, 0), v3(0, 0, 1)},
        {"tilted axis", v3(1, 0, 1), v3(0, 0, 0), unit(v3(-1, 0, 1))},
    };
    for (const Case& c : cases) {
        EXPECT_VEC_NEAR(c.expected, COLL_degenerateNormal(c.a, c.b), 1e-6f) << c.name;
    }
    Random random(99);
    for (int i = 0; i < 100; ++i) {
        const VEC3 a = random.direction();
        // Even rounds pass a parallel pair, where a x b vanishes. There b has length 2, which
        // doubles any error in the dot product, hence the wider tolerance for b below.
        const VEC3 b = (i % 2) ? random.direction() : a * -2.0f;
        const VEC3 n = COLL_degenerateNormal(a, b);
        EXPECT_NEAR(len(n), 1.0f, 1e-5f);
        EXPECT_NEAR(dot(n, a), 0.0f, 1e-5f);
        EXPECT_NEAR(dot(n, b), 0.0f, 2e-5f);
        EXPECT_GE(n.z, 0.0f);
    }
}

}  // namespace
