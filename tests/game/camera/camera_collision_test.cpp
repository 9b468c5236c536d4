// Camera collision in a generated cell: the worked wall case, the strategies
// that keep no obstruction, the spring's decay and the arm of length zero; and the
// lines of the picture's grid a shape of his body can reach.
#include "game/camera/camera_collision.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "base/maths/vector.h"
#include "collide/line_tests.h"
#include "collide/primitive.h"
#include "game/camera/camera.h"
#include "game/collision/collision_fixture.h"
#include "game/core/person.h"
#include "game/player/player.h"
#include "game/player/player_fixture.h"
#include "physics/sim.h"

namespace {

using collision_test::appendWall;
using collision_test::WorldCollisionTest;

class CameraCollisionTest : public WorldCollisionTest {
protected:
    void SetUp() override {
        WorldCollisionTest::SetUp();
        buildRow(1);
        saved_ = *CAMERA_globalSettings();
        CAMERA_globalSettings()->obstructionResponseSpring = 2.0f;
        CAMERA_globalSettings()->obstructionResponseDamper = 0.5f;
        CAMERA_resetCollision(&camera.collision, 1);
        camera.collision.strategy = CAMERA_OBSTRUCTION_MAINTAIN_LENGTH;
        // A five-unit arm along -x from the look-at point.
        camera.lookAt = VEC3{2, 0, 1};
        camera.eye = VEC3{-3, 0, 1};
        camera.obstructionResponse[0] = 1.0f;
        camera.obstructionResponse[1] = 1.0f;
        // A mark the view's build overwrites (its translation row ends in 1).
        camera.transform.m[3][3] = 7.0f;
    }
    void TearDown() override {
        *CAMERA_globalSettings() = saved_;
        WorldCollisionTest::TearDown();
    }
    bool viewBuilt() const { return camera.transform.m[3][3] != 7.0f; }
    void addWallFacingTheLookAt() {
        tools::TriangleMesh mesh;
        appendWall(mesh, -1.0f, 3.0f, true);
        attachTree(cellAt(0), mesh);
    }

    CAMERA_GLOBAL_SETTINGS saved_ = {};
    CAMERA camera{nullptr, CAMERA_SETTINGS{}};
};

TEST_F(CameraCollisionTest, WallThreeUnitsAlongAFiveUnitArm) {
    addWallFacingTheLookAt();
    CAMERA_collide(&camera, &camera.collision, 0.02f);
    // The hit point lies 0.04 in front of the wall, 2.96 from the look-at point.
    EXPECT_NE(camera.collision.result, uint32_t(CAMERA_COLLISION_NOTHING));
    EXPECT_NEAR(camera.collision.obstruction, 2.04f, 1e-3f);
    EXPECT_NEAR(camera.collision.pull, 2.04f, 1e-3f);
    EXPECT_EQ(camera.collision.hitCell, cellAt(0));
    EXPECT_NEAR(camera.collision.direction.x, 1.0f, 1e-5f);
    // The eye is drawn toward the look-at point by pull: x = -3 + 2.04.
    ASSERT_TRUE(viewBuilt());
    EXPECT_NEAR(camera.transform.m[3][0], -0.96f, 1e-3f);
    // Obstructed: the response values are left alone.
    EXPECT_FLOAT_EQ(camera.obstructionResponse[0], 1.0f);
}

TEST_F(CameraCollisionTest, ClearViewDecaysThePull) {
    camera.collision.pull = 1.0f;
    CAMERA_collide(&camera, &camera.collision, 0.1f);
    EXPECT_EQ(camera.collision.result, uint32_t(CAMERA_COLLISION_NOTHING));
    EXPECT_FLOAT_EQ(camera.collision.obstruction, 0.0f);
    EXPECT_NEAR(camera.collision.pull, 1.0f - 0.1f * 2.0f, 1e-5f);
    EXPECT_FLOAT_EQ(camera.obstructionResponse[0], 0.99f);
    EXPECT_FLOAT_EQ(camera.obstructionResponse[1], 0.0f);
}

TEST_F(CameraCollisionTest, OtherStrategiesKeepNoObstruction) {
    addWallFacingTheLookAt();
    for (uint32_t strategy : {uint32_t(CAMERA_OBSTRUCTION_DEST_SIDE), uint32_t(CAMERA_OBSTRUCTION_ANGLE_BOUNCE)}) {
        camera.collision.strategy = strategy;
        camera.collision.pull = 0.0f;
        CAMERA_collide(&camera, &camera.collision, 0.02f);
        EXPECT_EQ(camera.collision.result, uint32_t(CAMERA_COLLISION_NOTHING));
        EXPECT_FLOAT_EQ(camera.collision.obstruction, 0.0f);
        EXPECT_FLOAT_EQ(camera.collision.pull, 0.0f);
    }
}

TEST_F(CameraCollisionTest, NoneLeavesEverythingAndZeroArmBuildsNoView) {
    addWallFacingTheLookAt();
    camera.collision.strategy = CAMERA_OBSTRUCTION_NONE;
    SIM_world->contactCount = 3;
    CAMERA_collide(&camera, &camera.collision, 0.02f);
    EXPECT_EQ(SIM_world->contactCount, 3);
    EXPECT_FALSE(viewBuilt());
    camera.collision.strategy = CAMERA_OBSTRUCTION_MAINTAIN_LENGTH;
    camera.eye = camera.lookAt;
    CAMERA_collide(&camera, &camera.collision, 0.02f);
    EXPECT_FALSE(viewBuilt());
    EXPECT_FALSE(std::isnan(camera.collision.pull));
}

// A view placed from his body (his head at origin) with a wall behind him across a five-unit arm:
// the eye stands the probe's reach in front of the wall at once, looking along the aim as before
// however close it came. Out of the wall's way again the eye is let out by the spring, not at once.
// A look-at beyond the wall from his head is kept on his side of it, and the eye with it.
TEST_F(CameraCollisionTest, AViewPlacedFromHisHeadStandsInFrontOfTheWallAlongItsAim) {
    addWallFacingTheLookAt();
    // The sample's view: 1.2 radians across, the near plane 0.1 out (the fixture puts both back).
    CAMERA_globalSettings()->fov = 68.754936f;
    CAMERA_globalSettings()->nearClip = 0.1f;
    const float reach = CAMERA_probeRadius();
    EXPECT_GT(reach, 0.12f) << "the near plane's corner, not its middle";
    const VEC3 head{2.3f, 0.0f, 1.0f};
    CAMERA_collideFromBody(&camera, &camera.collision, head, true, 0.02f);
    ASSERT_TRUE(viewBuilt());
    EXPECT_NEAR(camera.transform.m[3][0], -1.0f + reach, 0.02f);
    EXPECT_GE(camera.transform.m[3][0], -1.0f + reach - 1e-3f);
    EXPECT_NEAR(camera.transform.m[2][0], 1.0f, 1e-5f) << "along the aim";
    EXPECT_NEAR(camera.collision.pull, camera.collision.obstruction, 1e-5f) << "in at once";
    const float pulled = camera.collision.pull;

    // A short arm the wall does not reach: the pull eases off.
    camera.lookAt = VEC3{2.0f, 0.0f, 1.0f};
    camera.eye = VEC3{0.5f, 0.0f, 1.0f};
    CAMERA_collideFromBody(&camera, &camera.collision, head, true, 0.1f);
    EXPECT_FLOAT_EQ(camera.collision.obstruction, 0.0f);
    EXPECT_GT(camera.collision.pull, 0.0f);
    EXPECT_LT(camera.collision.pull, pulled);

    // The look-at point beyond the wall: kept 0.3 off it on his side, the eye as well.
    CAMERA_resetCollision(&camera.collision, 0);
    camera.lookAt = VEC3{-2.0f, 0.0f, 1.0f};
    camera.eye = VEC3{-2.0f, -4.0f, 1.0f};
    CAMERA_collideFromBody(&camera, &camera.collision, VEC3{0.0f, 0.0f, 1.0f}, true, 0.02f);
    EXPECT_NEAR(camera.lookAt.x, -0.7f, 0.02f);
    EXPECT_GT(camera.transform.m[3][0], -1.0f + reach - 1e-3f);
    EXPECT_NEAR(camera.transform.m[2][1], 1.0f, 1e-5f) << "along the aim";
}

// The frame he stands up, his body is upright at once while his anchor is still low: an eye a wall
// brings in close behind him at his standing head's height is against him, and comes in over his
// shoulder rather than standing in his head.
TEST_F(CameraCollisionTest, TheFrameHeStandsUpAnEyeAtHisHeadComesInOverHisShoulder) {
    tools::TriangleMesh mesh;
    appendWall(mesh, -0.5f, 3.0f, true);
    attachTree(cellAt(0), mesh);
    PLAYER* player = playertest::makePlayer1();
    ASSERT_NE(player, nullptr);
    player->SetModelPosition(VEC3{0.0f, 0.0f, 0.0f});
    player->footOffset = 0.0f;
    player->eyeHeight = 1.6f;
    player->crouched = 0;
    // The sample's view (the fixture puts it back).
    CAMERA_globalSettings()->fov = 68.754936f;
    CAMERA_globalSettings()->nearClip = 0.1f;
    // Looking along +x from behind his head; the anchor still at his crouched eyes' height.
    camera.lookAt = VEC3{3.0f, 0.0f, 1.7f};
    camera.eye = VEC3{-3.0f, 0.0f, 1.7f};
    const VEC3 anchor{0.0f, 0.0f, 1.0f};
    CAMERA_collideFromBody(&camera, &camera.collision, anchor, true, 1.0f / 30.0f);
    ASSERT_TRUE(viewBuilt());
    const float across = std::hypot(camera.transform.m[3][0], camera.transform.m[3][1]);
    EXPECT_GE(across, PERSON_BODY_RADIUS + CAMERA_probeRadius() - 0.01f)
        << "the eye stands " << across << " from his axis, at " << camera.transform.m[3][0] << " "
        << camera.transform.m[3][1] << " " << camera.transform.m[3][2];
    PLAYER::DestroyAll();
}

}  // namespace

// The picture's grid tests a line against one of his shapes only where the shape's span says the
// line may reach it: a line left out that the shape's own test meets would change the share of
// the picture his body takes, and with it where the eye steps. Shapes anywhere about the eye
// (ahead, beside, behind, about it) and shapes each line's neighbours only just graze.
TEST(CameraPictureGridTest, LeavesOutOnlyLinesThatPassTheShapeBy) {
    constexpr int n = CAMERA_PICTURE_LINES;
    constexpr float kLength = 20.0f;
    uint32_t seed = 12345u;
    const auto random = [&seed](float lo, float hi) {
        seed = seed * 1664525u + 1013904223u;
        return lo + (hi - lo) * static_cast<float>(seed >> 8) / static_cast<float>(1u << 24);
    };
    int checked = 0;
    int met = 0;
    int leftOut = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        const VEC3 eye{random(-5.0f, 5.0f), random(-5.0f, 5.0f), random(0.0f, 3.0f)};
        VEC3 aim{random(-1.0f, 1.0f), random(-1.0f, 1.0f), random(-0.6f, 0.6f)};
        VEC_normalise(&aim, &aim);
        VEC3 right{-aim.y, aim.x, 0.0f};
        VEC3_normalizeXY(&right);
        VEC3 up;
        VEC_cross(&aim, right.x, right.y, right.z, &up);
        const float tanHigh = random(0.3f, 0.7f);
        const float halfHigh = (trial % 2 == 0 ? 0.2f : 1.0f) * tanHigh;
        const float halfWide = halfHigh * 4.0f / 3.0f;
        VEC3 through[n * n];
        for (int row = 0; row < n; ++row) {
            for (int column = 0; column < n; ++column) {
                const float u = ((static_cast<float>(column) + 0.5f) / n * 2.0f - 1.0f) * halfWide;
                const float v = ((static_cast<float>(row) + 0.5f) / n * 2.0f - 1.0f) * halfHigh;
                VEC3& d = through[row * n + column];
                d = VEC3{aim.x + right.x * u + up.x * v, aim.y + right.y * u + up.y * v,
                         aim.z + right.z * u + up.z * v};
                VEC_normalise(&d, &d);
            }
        }
        // A ball or a capsule: mostly ahead, some about or behind the eye, a third of them placed
        // to graze one line from beside it.
        const float radius = random(0.03f, 0.3f);
        const float depth = trial % 10 == 0 ? random(-1.0f, 0.5f) : random(0.3f, 6.0f);
        VEC3 from{eye.x + aim.x * depth + random(-2.0f, 2.0f), eye.y + aim.y * depth + random(-2.0f, 2.0f),
                  eye.z + aim.z * depth + random(-1.5f, 1.5f)};
        if (trial % 3 == 0) {
            const VEC3& d = through[static_cast<int>(random(0.0f, n * n - 0.01f))];
            VEC3 side;
            VEC_cross(&d, 0.0f, 0.0f, 1.0f, &side);
            VEC_normalise(&side, &side);
            const float off = radius * (1.0f + random(-1e-5f, 1e-5f));
            from = VEC3{eye.x + d.x * depth + side.x * off, eye.y + d.y * depth + side.y * off,
                        eye.z + d.z * depth + side.z * off};
        }
        const float length = trial % 4 == 0 ? 0.0f : random(0.0f, 0.7f);
        VEC3 axis{random(-1.0f, 1.0f), random(-1.0f, 1.0f), random(-1.0f, 1.0f)};
        VEC_normalise(&axis, &axis);
        CCapsulePrimitive capsule;
        COLSHAPE_initCapsule(&capsule, from, radius, length, nullptr);
        capsule.axis = axis;
        const VEC3 to{from.x + axis.x * length, from.y + axis.y * length, from.z + axis.z * length};
        const uint64_t lines = CAMERA_pictureLinesNear(eye, aim, right, up, halfWide, halfHigh, from, to, radius);
        for (int line = 0; line < n * n; ++line) {
            CLinePrimitive probe;
            COLSHAPE_initLineFromDir(&probe, eye, through[line], kLength);
            const bool meets = COLL_lineCapsuleOverlap(capsule, probe) != 0;
            const bool kept = (lines >> line & 1u) != 0;
            ++checked;
            met += meets ? 1 : 0;
            leftOut += kept ? 0 : 1;
            ASSERT_TRUE(kept || !meets) << "trial " << trial << " line " << line << " left out though it meets";
        }
    }
    // The test saw both meetings and lines left out, and the span leaves out most lines (a span
    // that kept every line would be right and save nothing).
    EXPECT_GT(met, checked / 50);
    EXPECT_GT(leftOut, checked / 2);
}
