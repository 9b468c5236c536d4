// Camera collision in a generated cell: the worked wall case, the strategies
// that keep no obstruction, the spring's decay and the arm of length zero.
#include "game/camera/camera_collision.h"

#include <gtest/gtest.h>

#include <cmath>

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
