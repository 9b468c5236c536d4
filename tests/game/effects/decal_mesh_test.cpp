// Cutting mesh decals out of triangles: a floor under the square gives one quadrilateral of two
// fan triangles with texture coordinates 0 to 1, steep faces and the wall beside it give none,
// the box's depth and turn, and the build buffers' limit.
#include "game/effects/decal_mesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr float kPi = 3.14159265f;

DECAL_FRAME floorFrame(float angle = 0.0f) {
    DECAL_FRAME frame;
    DECAL_frame(VEC3{0, 0, 0.03f}, VEC3{0, 0, 1}, 1.0f, angle, &frame);
    return frame;
}

TEST(DecalMesh, AFloorUnderTheSquareGivesOneQuadrilateralWithCoordinatesZeroToOne) {
    DECAL_BUILD build = {};
    const DECAL_FRAME frame = floorFrame();
    ASSERT_EQ(DECAL_clipTriangle(&build, frame, VEC3{-10, -10, 0}, VEC3{10, -10, 0}, VEC3{0, 10, 0}), 4);
    EXPECT_EQ(build.vertexCount, 4);
    ASSERT_EQ(build.triangleCount, 2);
    EXPECT_EQ(build.triangles[0][0], 0);
    EXPECT_EQ(build.triangles[1][2], 3);
    float lowU = 2, highU = -2, lowV = 2, highV = -2;
    for (int i = 0; i < build.vertexCount; ++i) {
        float u, v;
        DECAL_projectUV(frame, build.positions[i], &u, &v);
        lowU = std::min(lowU, u), highU = std::max(highU, u), lowV = std::min(lowV, v), highV = std::max(highV, v);
        EXPECT_NEAR(build.positions[i].z, 0.0f, 1e-6f);
    }
    EXPECT_NEAR(lowU, 0.0f, 1e-5f);
    EXPECT_NEAR(highU, 1.0f, 1e-5f);
    EXPECT_NEAR(lowV, 0.0f, 1e-5f);
    EXPECT_NEAR(highV, 1.0f, 1e-5f);
    // The wall beside the floor decal faces away from its normal: no piece.
    EXPECT_EQ(DECAL_clipTriangle(&build, frame, VEC3{0.3f, -1, -1}, VEC3{0.3f, 1, -1}, VEC3{0.3f, 0, 1}), 0);
    // The same floor seen from below (its corners the other way round) is not cut either.
    EXPECT_EQ(DECAL_clipTriangle(&build, frame, VEC3{-10, -10, 0}, VEC3{0, 10, 0}, VEC3{10, -10, 0}), 0);
    EXPECT_EQ(build.triangleCount, 2);
}

TEST(DecalMesh, FacesTurnedMoreThanAbout75DegreesAwayTakeNoPiece) {
    const struct {
        float degrees;
        bool kept;
    } cases[] = {{0, true}, {60, true}, {75, true}, {76, false}, {89, false}};
    for (const auto& c : cases) {
        const float a = c.degrees * kPi / 180.0f;
        // A big triangle through the centre, its normal (sin a, 0, cos a).
        const VEC3 along = {std::cos(a), 0, -std::sin(a)};
        const VEC3 side = {0, 1, 0};
        auto at = [&](float x, float y) {
            return VEC3{along.x * x + side.x * y, along.y * x + side.y * y, 0.03f + along.z * x + side.z * y};
        };
        DECAL_BUILD build = {};
        const int32_t kept = DECAL_clipTriangle(&build, floorFrame(), at(-5, -5), at(5, -5), at(0, 5));
        EXPECT_EQ(kept > 0, c.kept) << c.degrees;
    }
}

TEST(DecalMesh, TheBoxIsTurnedByTheAngleAndReachesPointTwoEitherSide) {
    DECAL_BUILD build = {};
    // Turned by 45 degrees the square's corners lie on the axes, 0.707 out.
    const DECAL_FRAME turned = floorFrame(kPi / 4);
    ASSERT_EQ(DECAL_clipTriangle(&build, turned, VEC3{-10, -10, 0}, VEC3{10, -10, 0}, VEC3{0, 10, 0}), 4);
    float reach = 0;
    for (int i = 0; i < build.vertexCount; ++i) reach = std::max(reach, std::fabs(build.positions[i].x));
    EXPECT_NEAR(reach, std::sqrt(0.5f), 1e-5f);
    // A floor 0.25 below the centre is outside the box.
    EXPECT_EQ(
        DECAL_clipTriangle(&build, floorFrame(), VEC3{-10, -10, -0.22f}, VEC3{10, -10, -0.22f}, VEC3{0, 10, -0.22f}),
        0);
}

TEST(DecalMesh, APieceThatWouldReach256VerticesIsDropped) {
    DECAL_BUILD build = {};
    build.vertexCount = 252;
    EXPECT_EQ(DECAL_clipTriangle(&build, floorFrame(), VEC3{-10, -10, 0}, VEC3{10, -10, 0}, VEC3{0, 10, 0}), 0);
    build.vertexCount = 251;
    EXPECT_EQ(DECAL_clipTriangle(&build, floorFrame(), VEC3{-10, -10, 0}, VEC3{10, -10, 0}, VEC3{0, 10, 0}), 4);
    EXPECT_EQ(build.vertexCount, 255);
}

TEST(DecalMesh, ClippingByOnePlaneKeepsTheInsideAndAddsTheCrossings) {
    const VEC3 square[4] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    VEC3 out[8];
    // x <= 0.5 keeps a rectangle cut at 0.5.
    const DECAL_PLANE cut = {VEC3{-1, 0, 0}, 0.5f};
    ASSERT_EQ(DECAL_clipPolygon(square, 4, cut, out), 4);
    for (int i = 0; i < 4; ++i) EXPECT_LE(out[i].x, 0.5f + 1e-6f);
    const DECAL_PLANE away = {VEC3{-1, 0, 0}, -2.0f};
    EXPECT_EQ(DECAL_clipPolygon(square, 4, away, out), 0);
    const DECAL_PLANE all = {VEC3{-1, 0, 0}, 2.0f};
    EXPECT_EQ(DECAL_clipPolygon(square, 4, all, out), 4);
}

TEST(DecalMesh, ABloodPoolSpreadsFrom3Point5ToFullSizeAndASpatterIsOpaqueAQuarterSecondAfterItsBuild) {
    // The pool: grow time 7.5 in age units, twice the seconds drawn.
    EXPECT_FLOAT_EQ(DECAL_meshGrowScale(0.0f, 7.5f), 3.5f);
    EXPECT_GT(DECAL_meshGrowScale(7.4f, 7.5f), 1.0f);
    EXPECT_FLOAT_EQ(DECAL_meshGrowScale(7.5f, 7.5f), 1.0f);
    EXPECT_FLOAT_EQ(DECAL_meshGrowScale(12.0f, 7.5f), 1.0f);
    EXPECT_FLOAT_EQ(DECAL_meshGrowScale(3.0f, 0.0f), 1.0f);
    float age = 0.0f;
    for (int frame = 0; frame < 75; ++frame) age = DECAL_meshAge(age, 0.05f);
    EXPECT_NEAR(age, 7.5f, 1e-4f) << "3.75 s of drawing";
    // The spatter (fade-in 0.5): 0.25 s later its age is 0.5.
    float spatter = 0.0f;
    for (int frame = 0; frame < 5; ++frame) spatter = DECAL_meshAge(spatter, 0.05f);
    EXPECT_EQ(DECAL_meshAlpha(spatter + 1e-6f, 0.5f), 255u);
    EXPECT_LT(DECAL_meshAlpha(DECAL_meshAge(0.0f, 0.2f), 0.5f), 255u);
    // The age stops growing at 15.
    EXPECT_EQ(DECAL_meshAge(15.0f, 1.0f), 15.0f);
}

}  // namespace
