// Camera collision in a generated cell: the worked wall case, the strategies
// that keep no obstruction, the spring's decay and the arm of length zero.
#include "game/collision/camera_collision.h"

#include <gtest/gtest.h>

#include <cmath>

#include "collision_fixture.h"
#include "physics/sim.h"

namespace {

using collision_test::appendWall;
using collision_test::WorldCollisionTest;

class CameraCollisionTest : public WorldCollisionTest {
protected:
    void SetUp() override {
        WorldCollisionTest::SetUp();
        buildRow(1);
        STANDIN_setCameraSettings(2.0f, 0.5f);
        CAMERA_resetCollision(&camera.collision, 1);
        camera.collision.strategy = CAMERA_OBSTRUCTION_MAINTAIN_LENGTH;
        // A five-unit arm along -x from the look-at point.
        camera.lookAt = VEC3{2, 0, 1};
        camera.eye = VEC3{-3, 0, 1};
        camera.obstructionResponse[0] = 1.0f;
        camera.obstructionResponse[1] = 1.0f;
    }
    void addWallFacingTheLookAt() {
        tools::TriangleMesh mesh;
        appendWall(mesh, -1.0f, 3.0f, true);
        attachTree(cellAt(0), mesh);
    }

    STANDIN_CAMERA camera;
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
    // The eye is drawn toward the look-at point by pull: the view's
    // translation puts the eye at x = -3 + 2.04.
    const MATRIX& m = camera.engineView;
    const float eyeX = -(m.m[3][0] * m.m[0][0] + m.m[3][1] * m.m[0][1] + m.m[3][2] * m.m[0][2]);
    EXPECT_NEAR(eyeX, -0.96f, 1e-3f);
    EXPECT_EQ(camera.viewBuilds, 1);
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
    EXPECT_EQ(camera.viewBuilds, 0);
    camera.collision.strategy = CAMERA_OBSTRUCTION_MAINTAIN_LENGTH;
    camera.eye = camera.lookAt;
    CAMERA_collide(&camera, &camera.collision, 0.02f);
    EXPECT_EQ(camera.viewBuilds, 0);
    EXPECT_FALSE(std::isnan(camera.collision.pull));
}

}  // namespace
