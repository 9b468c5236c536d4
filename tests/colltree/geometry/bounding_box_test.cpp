/*
 * Checks the box helpers against hand-worked numbers and against rules rebuilt from geometry. The
 * first test pins the eight corners to literal coordinates. After that, cornerSide reads each
 * corner's side back from AABB_toCorners, and the normal, edge and silhouette checks derive their
 * expected values from it. A change in corner numbering therefore shows up in the first test and
 * can also upset those table checks. The remaining tests cover planes, merging, projection,
 * distances, transforms and capsules with small inputs.
 */
#include "colltree/geometry/bounding_box.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "colltree/tree/colltree_fixtures.h"

namespace {

using colltree_test::box;

// Which side of the box corner i lies on, per axis: -1 or +1.
int cornerSide(int corner, int axis) {
    // A unit box at the origin puts every corner coordinate at -1 or +1, so the sign alone gives
    // the side.
    float corners[8][3];
    AABB_toCorners(box({0, 0, 0}, {1, 1, 1}), corners);
    return corners[corner][axis] > 0 ? 1 : -1;
}

TEST(BoundingBox, CornerTablesFollowTheCornerNumbering) {
    float corners[8][3];
    ASSERT_TRUE(AABB_toCorners(box({10, 20, 30}, {1, 2, 3}), corners));
    // The numbering walks round the low z face and then repeats at high z; it is not a binary
    // count. Corner 2 is (+x, +y) and corner 3 is (-x, +y).
    const float expected[8][3] = {{9, 18, 27}, {11, 18, 27}, {11, 22, 27}, {9, 22, 27},
                                  {9, 18, 33}, {11, 18, 33}, {11, 22, 33}, {9, 22, 33}};
    for (int i = 0; i < 8; ++i)
        for (int a = 0; a < 3; ++a) EXPECT_EQ(corners[i][a], expected[i][a]) << i << " " << a;
    // A corner normal is the unit diagonal, each component being 1/sqrt(3) with the sign of the
    // corner's side.
    for (int i = 0; i < 8; ++i)
        for (int a = 0; a < 3; ++a) EXPECT_EQ(AABB_cornerNormals()[i][a], cornerSide(i, a) * 0.57735026f);
}

TEST(BoundingBox, EdgeTablesAreTheTwelveEdgesWithTheirFaceNormals) {
    std::set<std::pair<int, int>> seen;
    for (int e = 0; e < 12; ++e) {
        const int i = AABB_edges()[e][0], j = AABB_edges()[e][1];
        // Ordering the pair makes an edge listed backwards count as the same edge, so twelve
        // entries in the set mean no duplicates.
        seen.insert({std::min(i, j), std::max(i, j)});
        int differing = 0;
        float sum[3] = {0, 0, 0};
        // The edge normal is the normalised sum of its two face normals. Corners 0 and 1 differ
        // only in x, so the sum is (0, -1, -1), its length sqrt(2), and the normal about (0,
        // -0.7071, -0.7071).
        for (int a = 0; a < 3; ++a) {
            if (cornerSide(i, a) != cornerSide(j, a))
                ++differing;
            else
                sum[a] = float(cornerSide(i, a));  // a face both corners lie on
        }
        EXPECT_EQ(differing, 1) << "edge " << e << " joins neighbouring corners";
        const float length = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
        for (int a = 0; a < 3; ++a) EXPECT_NEAR(AABB_edgeNormals()[e][a], sum[a] / length, 1e-7f) << e;
    }
    EXPECT_EQ(seen.size(), 12u);
}

TEST(BoundingBox, FacePlanesBoundTheBox) {
    // Small whole numbers keep the plane arithmetic exact, which the comparison of d with zero
    // below relies on.
    const AABB b = box({1, -2, 3}, {2, 3, 4});
    Plane planes[6];
    ASSERT_TRUE(AABB_toPlanes(b, planes));
    float corners[8][3];
    AABB_toCorners(b, corners);
    for (int p = 0; p < 6; ++p) {
        const int axis = p / 2;
        EXPECT_EQ(planes[p].normal[axis], p % 2 == 0 ? 1.0f : -1.0f) << "order +x -x +y -y +z -z";
        int onPlane = 0;
        for (const auto& c : corners) {
            const float d =
                planes[p].normal[0] * c[0] + planes[p].normal[1] * c[1] + planes[p].normal[2] * c[2] + planes[p].w;
            // Normals point outward, so no corner may have a positive distance. For plane 0 the
            // box ends at x = 3, giving d = x - 3: zero for the four corners at 3, and -4 for
            // those at -1.
            EXPECT_LE(d, 0.0f);
            if (d == 0.0f) ++onPlane;
        }
        EXPECT_EQ(onPlane, 4) << "plane " << p;
    }
}

TEST(BoundingBox, ContainsAndMerge) {
    const AABB outer = box({0, 0, 0}, {2, 2, 2});
    struct Case {
        AABB inner;
        bool inside;
    } cases[] = {
        {outer, true},
        {box({1, 1, 1}, {1, 1, 1}), true},  // touching the faces from inside
        {box({1.5f, 0, 0}, {1, 1, 1}), false},
        {box({0, 0, 0}, {2, 2, 2.5f}), false},
        {box({0, 0, 0}, {0, 0, 0}), true},
    };
    for (const Case& c : cases) EXPECT_EQ(AABB_contains(outer, c.inner), c.inside);

    // In x the spans -1..1 and 3..5 join to -1..5, centre 2 and half extent 3. In z, -1..1 and
    // -2..0 join to -2..1, centre -0.5 and half extent 1.5.
    AABB merged = box({0, 0, 0}, {1, 1, 1});
    AABB_merge(merged, box({4, 0, -1}, {1, 0.5f, 1}));
    EXPECT_TRUE(AABB_contains(merged, box({0, 0, 0}, {1, 1, 1})));
    EXPECT_TRUE(AABB_contains(merged, box({4, 0, -1}, {1, 0.5f, 1})));
    EXPECT_EQ(merged.centre[0], 2.0f);
    EXPECT_EQ(merged.extents[0], 3.0f);
    EXPECT_EQ(merged.centre[2], -0.5f);
    EXPECT_EQ(merged.extents[2], 1.5f);
}

TEST(BoundingBox, CubeAndSphere) {
    AABB cube;
    // The cube keeps the centre and takes the largest half extent, 4, on all axes.
    AABB_toCube(box({1, 2, 3}, {0.5f, 4, 2}), cube);
    for (int a = 0; a < 3; ++a) EXPECT_EQ(cube.extents[a], 4.0f);
    EXPECT_EQ(cube.centre[1], 2.0f);
    Sphere sphere;
    AABB_toSphere(box({1, 2, 3}, {3, 4, 0}), sphere);
    // The half diagonal is sqrt(9 + 16 + 0) = 5, and the expected radius is slightly larger.
    // EXPECT_FLOAT_EQ allows only 4 units in the last place, so a plain 5 would fail.
    EXPECT_FLOAT_EQ(sphere.radius, 5.00005f);
    EXPECT_EQ(sphere.centre[2], 3.0f);
}

// The outline seen from outside a box runs through the corners that belong to both a face the eye
// sees and a face it does not.
TEST(BoundingBox, SilhouetteTableMatchesTheVisibleFaces) {
    const AABB b = box({0, 0, 0}, {1, 1, 1});
    int outlines = 0;
    for (int code = 0; code < 64; ++code) {
        // A value no outline can have shows that the call really writes the count, also when it
        // returns null.
        uint32_t count = 99;
        // Each axis owns two bits: the lower puts the eye beyond the minimum face, the higher
        // beyond the maximum face, and neither leaves it between them. Code 9 gives the eye (-5,
        // 5, 0).
        const float eye[3] = {code & 1 ? -5.0f : (code & 2 ? 5.0f : 0.0f), code & 4 ? -5.0f : (code & 8 ? 5.0f : 0.0f),
                              code & 16 ? -5.0f : (code & 32 ? 5.0f : 0.0f)};
        // An eye cannot be beyond both faces of one axis. That leaves 3 * 3 * 3 = 27 codes, and
        // dropping code 0 gives the 26 outlines counted at the end.
        const bool possible = !((code & 3) == 3 || (code & 12) == 12 || (code & 48) == 48);
        if (!possible) continue;
        const uint8_t* entry = AABB_outcode(b, eye, &count);
        if (code == 0) {
            EXPECT_EQ(entry, nullptr) << "an eye inside the box sees no outline";
            EXPECT_EQ(count, 0u);
            continue;
        }
        ASSERT_NE(entry, nullptr) << code;
        ++outlines;
        std::set<int> expected;
        for (int corner = 0; corner < 8; ++corner) {
            bool seesOne = false, missesOne = false;
            for (int a = 0; a < 3; ++a) {
                const int side = cornerSide(corner, a);
                // A corner touches one face per axis, the one on its own side. With code 1, corner
                // 0 sees -x but misses -y and -z, so it is on the outline; corner 1 misses all
                // three and is not.
                const bool faceVisible = side < 0 ? (code >> (2 * a)) & 1 : (code >> (2 * a)) & 2;
                (faceVisible ? seesOne : missesOne) = true;
            }
            if (seesOne && missesOne) expected.insert(corner);
        }
        EXPECT_EQ(count, expected.size()) << code;
        // The count is also stored in the entry's last byte. Outlines have four or six corners, so
        // the repeated first corner sits at index 6 at most and does not collide with it.
        EXPECT_EQ(entry[7], count);
        std::set<int> listed(entry, entry + count);
        EXPECT_EQ(listed, expected) << code;
        EXPECT_EQ(entry[count], entry[0]) << "the outline closes on its first corner";
        for (uint32_t k = 0; k < count; ++k) {
            int differing = 0;
            // The set comparison ignores order, so this step check is what proves that the list
            // follows box edges, including the closing step back to the first corner.
            for (int a = 0; a < 3; ++a) differing += cornerSide(entry[k], a) != cornerSide(entry[k + 1], a);
            EXPECT_EQ(differing, 1) << "code " << code << ": corners " << int(entry[k]) << " and " << int(entry[k + 1]);
        }
    }
    EXPECT_EQ(outlines, 26);
}

TEST(BoundingBox, ProjectsTheSilhouette) {
    Matrix4x4 identity{};
    for (int i = 0; i < 4; ++i) identity.m[i][i] = 1.0f;
    const AABB b = box({0, 0, 0}, {0.5f, 0.5f, 0.5f});
    const float eye[3] = {-3, 0, 0};  // code 1: the -x face, corners 0 4 7 3
    float points[7][3];
    uint32_t count = 0;
    // The outline order is 0 4 7 3, so points[2] is corner 7. The identity matrix leaves w at 1,
    // and 100 and 50 act as both the scale and the centre of the screen.
    ASSERT_EQ(AABB_projectSilhouette(eye, b, &count, identity, 100, 50, points), 4u);
    EXPECT_EQ(count, 4u);
    // Corner 7 = (-0.5, 0.5, 0.5): (100 - 50, 50 - 25, 0.5).
    EXPECT_EQ(points[2][0], 50.0f);
    // Screen y runs downwards, so a positive y lands above the centre line at 50.
    EXPECT_EQ(points[2][1], 25.0f);
    EXPECT_EQ(points[2][2], 0.5f);
    const float inside[3] = {0, 0, 0};
    EXPECT_EQ(AABB_projectSilhouette(inside, b, &count, identity, 100, 50, points), 0u);
    EXPECT_EQ(count, 0u);
}

TEST(BoundingBox, TriangleBoundsAndPointDistance) {
    const float a[3] = {1, 5, -1}, b[3] = {-2, 0, 4}, c[3] = {3, 2, 0};
    float minimum[3], maximum[3];
    AABB_triangleBounds(a, b, c, minimum, maximum);
    EXPECT_EQ(minimum[0], -2.0f);
    EXPECT_EQ(maximum[0], 3.0f);
    EXPECT_EQ(minimum[1], 0.0f);
    EXPECT_EQ(maximum[2], 4.0f);

    const AABB unit = box({0, 0, 0}, {1, 1, 1});
    const struct {
        float point[3];
        float distSq;
    } cases[] = {{{0, 0, 0}, 0}, {{1, 1, 1}, 0}, {{3, 0, 0}, 4}, {{-2, 3, 0}, 5}, {{2, 2, -2}, 3}};
    // Only the overshoot past a face counts, per axis, squared and summed. (-2, 3, 0) overshoots
    // by 1 and 2, giving 1 + 4 = 5; points inside or on the surface give 0.
    for (const auto& c2 : cases) EXPECT_EQ(AABB_pointDistSq(c2.point, unit), c2.distSq);
}

TEST(BoundingBox, TransformsAnOrientedBox) {
    // A quarter turn about z (x -> y) and a move by (10, 0, 0).
    Matrix4x4 m{};
    // Vectors are rows multiplied from the left, so row 0 is where the x axis goes, row 1 where y
    // goes, and row 3 holds the move.
    m.m[0][1] = 1;
    m.m[1][0] = -1;
    m.m[2][2] = 1;
    m.m[3][0] = 10;
    m.m[3][3] = 1;
    OBB in{{1, 2, 3}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {4, 5, 6}};
    OBB out;
    OBB_transform(in, m, out);
    EXPECT_EQ(out.centre[0], 8.0f);  // (1, 2) turns to (-2, 1), then + 10
    EXPECT_EQ(out.centre[1], 1.0f);
    EXPECT_EQ(out.centre[2], 3.0f);
    EXPECT_EQ(out.rotation[0][1], 1.0f);  // box axis x now points along world y
    EXPECT_EQ(out.rotation[1][0], -1.0f);
    // Half extents are measured along the box's own axes, so a rotation leaves them unchanged.
    EXPECT_EQ(out.extents[2], 6.0f);
}

TEST(BoundingBox, CapsuleContainment) {
    const Capsule capsule{{0, 0, 0}, {10, 0, 0}, 2};
    const struct {
        Sphere sphere;
        bool inside;
    } cases[] = {
        {{{5, 0, 0}, 2}, true},      {{{5, 0, 0}, 2.5f}, false},  // larger than the capsule's radius, whatever the distance
        {{{0, 0, 0}, 3}, false},     {{{5, 1, 0}, 1}, true},     {{{5, 1.5f, 0}, 1}, false},
        {{{-1, 0, 0}, 1}, true},      // around the start cap
        {{{11.5f, 0, 0}, 1}, false},  // beyond the end cap
    };
    // A sphere fits when its distance from the capsule's segment plus its radius is at most 2. At
    // (5, 1, 0) that is 1 + 1 = 2, which just fits; at (11.5, 0, 0) it is 1.5 + 1 = 2.5, which
    // does not.
    for (const auto& c : cases) EXPECT_EQ(AABBTREE_capsuleContainsSphere(capsule, c.sphere), c.inside);
    EXPECT_TRUE(AABBTREE_capsuleContainsCapsule(capsule, capsule));
    EXPECT_TRUE(AABBTREE_capsuleContainsCapsule(capsule, Capsule{{1, 0, 0}, {9, 0.5f, 0}, 1}));
    // The two failing capsules each stick out at a different end: 2 + 1 = 3 past the far end here,
    // and 3 + 1 = 4 past the start below, so both end points have to be considered.
    EXPECT_FALSE(AABBTREE_capsuleContainsCapsule(capsule, Capsule{{1, 0, 0}, {12, 0, 0}, 1}));
    EXPECT_FALSE(AABBTREE_capsuleContainsCapsule(capsule, Capsule{{-3, 0, 0}, {9, 0, 0}, 1}));
}

}  // namespace
