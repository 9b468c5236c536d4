// Oriented boxes, matrices, triangles and random numbers of the collision library.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "colltree/geometry/indexed_triangle.h"
#include "colltree/geometry/oriented_box.h"
#include "colltree/geometry/transform_matrix.h"
#include "colltree/support/random.h"

namespace {

constexpr float kPi = 3.14159265f;

Matrix4x4 identity() {
    Matrix4x4 m{};
    for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
    return m;
}

// A rotation of `angle` about z followed by a move.
Matrix4x4 rigid(float angle, float tx, float ty, float tz) {
    Matrix4x4 m = identity();
    // Points are treated as rows: row i holds the image of axis i and row 3 the move. With angle
    // pi/2, row 0 becomes (0, 1, 0), so x turns onto y.
    m.m[0][0] = std::cos(angle);
    m.m[0][1] = std::sin(angle);
    m.m[1][0] = -std::sin(angle);
    m.m[1][1] = std::cos(angle);
    m.m[3][0] = tx;
    m.m[3][1] = ty;
    m.m[3][2] = tz;
    return m;
}

void expectIdentity(const Matrix4x4& m, float tolerance) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(m.m[r][c], r == c ? 1.0f : 0.0f, tolerance) << r << "," << c;
}

// The generator's state is program-wide, so the draws that depend on the start state run in a
// fresh process of their own; other tests of this binary may have drawn already.
TEST(CollisionRandom, FirstDrawsFromStart) {
    // One step from the start gives the state 694878739, and 694878739 % 100 = 39. The exit code
    // carries the comparison out of the child process, whose draw leaves the state of this process
    // alone.
    EXPECT_EXIT(std::exit(AABBTREE_random(100) == 39u ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

TEST(CollisionRandom, ZeroRangeGivesTheStateInsteadOfDividingByZero) {
    // 42 x 0x7FF8A3ED + 0x2AA01D31
    EXPECT_EXIT(std::exit(AABBTREE_random(0) == 694878739u ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

TEST(CollisionRandom, EachDrawAdvancesTheStateOnce) {
    // A range of 0 returns the whole state, so the test can read where the generator stands and
    // needs no fixed start. Reading is itself a draw and moves the state on.
    const uint32_t state = AABBTREE_random(0);
    const uint32_t next = state * 0x7FF8A3EDu + 0x2AA01D31u;
    EXPECT_EQ(AABBTREE_random(1000), next % 1000u);
    // The remainder shapes the return value alone: the state carried on is the full next, not next
    // % 1000.
    EXPECT_EQ(AABBTREE_random(0), next * 0x7FF8A3EDu + 0x2AA01D31u);
}

TEST(TransformMatrix, RigidInverseUndoesTheTransform) {
    const Matrix4x4 m = rigid(0.7f, 3, -4, 5);
    Matrix4x4 inverse, product;
    AABBTREE_invertTransform(m, inverse);
    AABBTREE_multiplyMatrix(m, inverse, product);
    expectIdentity(product, 1e-6f);
    EXPECT_EQ(inverse.m[0][3], 0.0f);
    EXPECT_EQ(inverse.m[3][3], 1.0f);
}

TEST(TransformMatrix, GeneralInverseAndDeterminant) {
    Matrix4x4 m = rigid(0.3f, 1, 2, 3);
    m.m[0][0] *= 2.0f;  // scale and shear: not rigid
    m.m[2][0] = 0.5f;
    m.m[2][2] = 3.0f;
    Matrix4x4 diagonal{};
    diagonal.m[0][0] = 2;
    diagonal.m[1][1] = 3;
    diagonal.m[2][2] = 4;
    diagonal.m[3][3] = 1;
    EXPECT_FLOAT_EQ(AABBTREE_matrixDeterminant(diagonal), 24.0f);
    const Matrix4x4 original = m;
    ASSERT_TRUE(AABBTREE_invertMatrix(m));
    Matrix4x4 product;
    AABBTREE_multiplyMatrix(original, m, product);
    expectIdentity(product, 1e-5f);
    AABBTREE_multiplyMatrix(m, original, product);
    expectIdentity(product, 1e-5f);
}

TEST(TransformMatrix, SingularMatrixStaysAsItWas) {
    Matrix4x4 m = identity();
    // This makes the determinant 1 * 1 * 0 * 1 = 0. The inversion works in place, so a refusal
    // must not leave it half written.
    m.m[2][2] = 0.0f;
    const Matrix4x4 before = m;
    EXPECT_FALSE(AABBTREE_invertMatrix(m));
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(m.m[r][c], before.m[r][c]);
}

// A box turned a quarter about z: its x axis points along world y.
OBB turnedBox() {
    // Centre, then one axis per row, then the half extent along each axis. In world terms the box
    // reaches 2 to each side in x, 1 in y and 3 in z, as axis 1 lies along -x.
    return OBB{{10, 0, 0}, {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}, {1, 2, 3}};
}

TEST(OrientedBox, CornersPlanesAndDirections) {
    const OBB b = turnedBox();
    float corners[8][3];
    ASSERT_TRUE(OBB_corners(b, corners));
    // Corner 1 is (+x, -y, -z) in box terms: centre + 1 * (0, 1, 0) - 2 * (-1, 0, 0) - 3 * (0, 0, 1).
    EXPECT_EQ(corners[1][0], 12.0f);
    EXPECT_EQ(corners[1][1], 1.0f);
    EXPECT_EQ(corners[1][2], -3.0f);
    Plane planes[6];
    ASSERT_TRUE(OBB_facePlanes(b, planes));
    for (int p = 0; p < 6; ++p)
        for (const auto& c : corners) {
            const float d =
                planes[p].normal[0] * c[0] + planes[p].normal[1] * c[1] + planes[p].normal[2] * c[2] + planes[p].w;
            EXPECT_LE(d, 1e-5f) << "plane " << p;
        }
    EXPECT_EQ(planes[0].normal[1], 1.0f);  // +axis 0 first
    EXPECT_EQ(planes[1].normal[1], -1.0f);
    float normal[3], directions[8][3];
    // With s = 0.7071, -s * (-1, 0, 0) - s * (0, 0, 1) gives (s, 0, -s) in world terms.
    ASSERT_TRUE(OBB_edgeNormal(b, 0, normal));  // (0, -s, -s) in box terms
    EXPECT_NEAR(normal[0], 0.70710677f, 1e-7f);
    EXPECT_NEAR(normal[1], 0.0f, 1e-7f);
    EXPECT_NEAR(normal[2], -0.70710677f, 1e-7f);
    EXPECT_FALSE(OBB_edgeNormal(b, 12, normal));
    ASSERT_TRUE(OBB_cornerDirections(b, directions));
    for (int i = 0; i < 8; ++i)
        for (int a = 0; a < 3; ++a) {
            const float toCorner = corners[i][a] - b.centre[a];
            EXPECT_TRUE(toCorner == 0 || (toCorner > 0) == (directions[i][a] > 0)) << i;
        }
    EXPECT_FALSE(OBB_corners(b, nullptr));
    EXPECT_FALSE(OBB_facePlanes(b, nullptr));
    EXPECT_FALSE(OBB_cornerDirections(b, nullptr));
}

TEST(OrientedBox, AsCapsule) {
    Capsule capsule;
    OBB cube{{1, 2, 3}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {2, 2, 2}};
    // The radius is the mean of the two shorter half extents, and the ends lie longest - radius to
    // either side of the centre along the longest axis. For the cube that is 2 - 2 = 0, so both
    // ends fall on the centre.
    ASSERT_TRUE(OBB_toCapsule(cube, &capsule));
    EXPECT_EQ(capsule.radius, 2.0f);
    EXPECT_EQ(capsule.start[0], 1.0f);  // longest half extent - radius = 0
    EXPECT_EQ(capsule.end[0], 1.0f);
    OBB rod = turnedBox();  // longest axis z (3), radius (1 + 2) / 2
    ASSERT_TRUE(OBB_toCapsule(rod, &capsule));
    EXPECT_EQ(capsule.radius, 1.5f);
    EXPECT_EQ(capsule.start[2], 1.5f);
    EXPECT_EQ(capsule.end[2], -1.5f);
    OBB tie{{0, 0, 0}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {1, 3, 3}};  // y and z tie: y wins
    ASSERT_TRUE(OBB_toCapsule(tie, &capsule));
    // Radius (1 + 3) / 2 = 2 leaves 3 - 2 = 1 along y. Had z won, start[1] would be 0.
    EXPECT_EQ(capsule.start[1], 1.0f);
    EXPECT_FALSE(OBB_toCapsule(tie, nullptr));
}

TEST(OrientedBox, PointInsideIsStrict) {
    // A point is inside when its offset along each box axis is smaller than the half extent; equal
    // counts as outside. (11.9, 0, 0) lies 1.9 from the centre along axis 1, under 2, but would be
    // outside if the turn were ignored, since the first half extent is 1.
    const OBB b = turnedBox();
    const struct {
        float p[3];
        bool inside;
    } cases[] = {{{10, 0, 0}, true},  {{10, 0.99f, 0}, true}, {{10, 1, 0}, false}, {{11.9f, 0, 0}, true},
                 {{12, 0, 0}, false}, {{10, 0, -3}, false},   {{10, 2, 0}, false}};
    for (const auto& c : cases) EXPECT_EQ(OBB_containsPoint(b, c.p), c.inside) << c.p[0] << " " << c.p[1];
}

TEST(OrientedBox, FromAxisAlignedBoxAndMatrix) {
    const Matrix4x4 m = rigid(kPi / 2, 5, 0, 0);
    OBB out;
    ASSERT_TRUE(OBB_fromAabb(AABB{{1, 0, 0}, {1, 2, 3}}, m, &out));
    // The centre (1, 0, 0) turns to (0, 1, 0) and moves to (5, 1, 0). Half extents are measured
    // along the turned axes, so they stay as they were.
    EXPECT_NEAR(out.centre[0], 5.0f, 1e-6f);
    EXPECT_NEAR(out.centre[1], 1.0f, 1e-6f);
    EXPECT_EQ(out.rotation[0][1], m.m[0][1]);
    EXPECT_EQ(out.extents[1], 2.0f);
    EXPECT_FALSE(OBB_fromAabb(AABB{}, m, nullptr));
}

TEST(IndexedTriangle, EdgesCornersAndWinding) {
    IndexedTriangle t{{7, 3, 9}};
    uint32_t p, q, o;
    // Edge 0 joins corners 0 and 1, edge 1 corners 0 and 2, edge 2 corners 1 and 2; the third
    // number is the corner left over.
    const uint32_t expected[3][3] = {{7, 3, 9}, {7, 9, 3}, {3, 9, 7}};
    for (uint32_t k = 0; k < 3; ++k) {
        ASSERT_TRUE(t.edge(k, &p, &q, &o));
        EXPECT_EQ(p, expected[k][0]);
        EXPECT_EQ(q, expected[k][1]);
        EXPECT_EQ(o, expected[k][2]);
        // Asked with the ends swapped, since the lookup must not depend on an edge's direction.
        EXPECT_EQ(t.edgeNumber(q, p), int(k));
        EXPECT_EQ(t.oppositeVertex(q, p), o);
    }
    EXPECT_FALSE(t.edge(3, &p, &q, &o));
    EXPECT_EQ(t.edgeNumber(7, 8), -1);
    EXPECT_EQ(t.oppositeVertex(7, 8), TRIANGLE_NO_VERTEX);
    uint32_t corner = 5;
    EXPECT_TRUE(t.cornerOf(9, &corner));
    EXPECT_EQ(corner, 2u);
    EXPECT_FALSE(t.cornerOf(4, &corner));
    EXPECT_TRUE(t.hasVertex(3));
    EXPECT_FALSE(t.isDegenerate());
    EXPECT_TRUE((IndexedTriangle{{1, 2, 1}}).isDegenerate());
    EXPECT_TRUE(t.sameVertices(IndexedTriangle{{9, 7, 3}}));
    EXPECT_FALSE(t.sameVertices(IndexedTriangle{{9, 7, 4}}));
    // Flipping swaps corners 1 and 2, which reverses the winding. It changes t, so it comes after
    // the checks that rely on {7, 3, 9}.
    t.flip();
    EXPECT_EQ(t.vref[1], 9u);
    EXPECT_EQ(t.vref[2], 3u);
}

TEST(IndexedTriangle, NormalsAndSides) {
    const float vertices[] = {0, 0, 0, 2, 0, 0, 0, 2, 0, 5, 5, 5};
    const IndexedTriangle t{{0, 1, 2}};
    float n[3];
    ASSERT_TRUE(t.unnormalisedNormal(vertices, n));
    // (2, 0, 0) x (0, 2, 0) = (0, 0, 4), whose length is twice the area.
    EXPECT_EQ(n[2], 4.0f);
    ASSERT_TRUE(t.normal(vertices, n));
    EXPECT_EQ(n[0], 0.0f);
    EXPECT_EQ(n[2], 1.0f);
    const IndexedTriangle degenerate{{0, 1, 1}};
    // A triangle without area has no direction: the call still succeeds and yields the zero
    // vector.
    ASSERT_TRUE(degenerate.normal(vertices, n));
    EXPECT_EQ(n[0], 0.0f);
    EXPECT_EQ(n[1], 0.0f);
    EXPECT_EQ(n[2], 0.0f);
    float centre[3], lifted[3];
    ASSERT_TRUE(t.centroid(vertices, centre));
    EXPECT_FLOAT_EQ(centre[0], 2.0f / 3.0f);
    ASSERT_TRUE(t.centroidPlusNormal(vertices, lifted));
    EXPECT_FLOAT_EQ(lifted[2], 1.0f);
    const float above[3] = {0.2f, 0.2f, 1}, below[3] = {0.2f, 0.2f, -1}, on[3] = {7, -3, 0};
    EXPECT_TRUE(t.pointInFront(vertices, above));
    EXPECT_FALSE(t.pointInFront(vertices, below));
    // A point on the plane counts as in front. (7, -3, 0) is far outside the triangle, so the test
    // is against the plane alone.
    EXPECT_TRUE(t.pointInFront(vertices, on));
    const float up[3] = {0, 0, 1}, down[3] = {0, 0, -1};
    EXPECT_TRUE(t.facing(vertices, up));
    EXPECT_FALSE(t.facing(vertices, down));
    const IndexedTriangle wall{{0, 1, 3}};
    // The wall's normal runs along (2, 0, 0) x (5, 5, 5) = (0, -10, 10), which makes pi/4 with +z.
    EXPECT_NEAR(t.angleTo(vertices, wall), std::acos(5.0f / std::sqrt(50.0f)), 1e-6f);
    EXPECT_FLOAT_EQ(t.angleTo(vertices, IndexedTriangle{{0, 2, 1}}), kPi);
    EXPECT_EQ(t.angleTo(nullptr, wall), 0.0f);
    EXPECT_FALSE(t.normal(nullptr, n));
    EXPECT_FALSE(t.pointInFront(nullptr, above));
}

TEST(IndexedTriangle, BarycentricAndRandomPoints) {
    const float vertices[] = {0, 0, 0, 4, 0, 0, 0, 4, 0};
    const IndexedTriangle t{{0, 1, 2}};
    float p[3];
    uint32_t nearest = 99;
    ASSERT_TRUE(t.barycentricPoint(vertices, 0.25f, 0.6f, p, &nearest));
    EXPECT_EQ(p[0], 1.0f);
    EXPECT_FLOAT_EQ(p[1], 2.4f);
    // p is (1, 2.4, 0). Its squared distances to the corners are 6.76, 14.76 and 3.56, so corner 2
    // is nearest.
    EXPECT_EQ(nearest, 2u);
    ASSERT_TRUE(t.barycentricPoint(vertices, 0.25f, 0.5f, p, &nearest));  // (1, 2): as far from corner 0 as from 2
    EXPECT_EQ(p[1], 2.0f);
    EXPECT_EQ(nearest, 0u) << "ties go to the earlier corner";

    std::vector<uint32_t> indices = {0, 1, 2};
    MeshInterface mesh{1, 3, indices.data(), const_cast<float*>(vertices)};
    ASSERT_TRUE(MESH_barycentricPoint(mesh, 0, 0.0f, 1.0f, p));
    EXPECT_EQ(p[1], 4.0f);
    EXPECT_FALSE(MESH_barycentricPoint(mesh, 1, 0.0f, 1.0f, p)) << "no triangle 1";

    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(t.randomPoint(vertices, p));
        EXPECT_GE(p[0], 0.0f);
        EXPECT_GE(p[1], 0.0f);
        // Inside this triangle means x >= 0, y >= 0 and x + y <= 4, so the checks hold whichever
        // points are drawn; 0.0001 allows for rounding.
        EXPECT_LE(p[0] + p[1], 4.0001f);
        EXPECT_EQ(p[2], 0.0f);
    }
}

TEST(TriangleMeasures, OfAThreeFourFiveTriangle) {
    const float points[9] = {0, 0, 0, 3, 0, 0, 0, 4, 0};
    EXPECT_FLOAT_EQ(AABBTREE_trianglePerimeter(points), 12.0f);
    EXPECT_FLOAT_EQ(AABBTREE_triangleLongestEdge(points), 5.0f);
    EXPECT_FLOAT_EQ(AABBTREE_triangleShortestEdge(points), 3.0f);
    EXPECT_FLOAT_EQ(AABBTREE_triangleArea(points), 6.0f);
    // Compactness is 4 * pi * area / perimeter squared, about 0.52 here. A triangle shrunk to a
    // point has perimeter 0 and is given 0 rather than 0 / 0.
    EXPECT_FLOAT_EQ(AABBTREE_triangleCompactness(points), 4.0f * kPi * 6.0f / 144.0f);
    const float point[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(AABBTREE_triangleCompactness(point), 0.0f);
    EXPECT_EQ(AABBTREE_trianglePerimeter(nullptr), 0.0f);
    EXPECT_EQ(AABBTREE_triangleLongestEdge(nullptr), 0.0f);
}

TEST(TriangleMeasures, VectorAngle) {
    // Lengths other than 1 must not matter, obtuse angles must come out as such, and a zero
    // vector, which has no direction, gives 0.
    const struct {
        float u[3], v[3], angle;
    } cases[] = {
        {{1, 0, 0}, {0, 2, 0}, kPi / 2}, {{1, 0, 0}, {1, 1, 0}, kPi / 4}, {{1, 0, 0}, {-1, 1, 0}, 3 * kPi / 4},
        {{1, 0, 0}, {-3, 0, 0}, kPi},    {{1, 0, 0}, {0, 0, 0}, 0},       {{0, 0, 0}, {0, 0, 1}, 0},
    };
    for (const auto& c : cases) EXPECT_NEAR(AABBTREE_vectorAngle(c.u, c.v), c.angle, 1e-6f);
}

}  // namespace
