// The player's ground in a cell with a ledge: standing on the floor keeps the last safe place, a
// step off the edge is forgiven, a fall of more than a second and a half ends back at the safe place
// with no health, and the walls hold the body.
#include <gtest/gtest.h>

#include "../collision/collision_fixture.h"
#include "game/app/constants.h"
#include "game/cells/cell.h"
#include "game/core/game_state.h"
#include "game/player/player.h"

namespace {

using collision_test::appendWall;
using collision_test::WorldCollisionTest;

constexpr float kFallStep = 1.0f / 30.0f;

class PlayerFalls : public WorldCollisionTest {
protected:
    void SetUp() override {
        WorldCollisionTest::SetUp();
        CONSTANTS.healthInitial = 100.0f;
        GAME_STATE.frameTimeMs = 1000.0f * kFallStep;
        buildRow(1);
        // A floor at height 0 from x -4 to 1: its edge is a ledge over nothing; a wall at x -3.
        tools::TriangleMesh mesh;
        const float a[3] = {-4.0f, -4.0f, 0.0f}, b[3] = {1.0f, -4.0f, 0.0f}, c[3] = {1.0f, 4.0f, 0.0f},
                    d[3] = {-4.0f, 4.0f, 0.0f};
        tree_test::appendQuad(mesh, a, b, c, d);
        appendWall(mesh, -3.0f, 4.0f, true);
        attachTree(cellAt(0), std::move(mesh));
        player_ = addPlayer(cellAt(0), VEC3{0.0f, 0.0f, 0.0f});
        ASSERT_NE(player_, nullptr);
    }
    void TearDown() override {
        CONSTANTS_reset();
        GAME_STATE = GAME_STATE_RECORD{};
        WorldCollisionTest::TearDown();
    }
    void steps(int count) {
        for (int i = 0; i < count; ++i) PLAYER::FallStep(player_, kFallStep);
    }
    PLAYER* player_ = nullptr;
};

TEST_F(PlayerFalls, OffTheLedgeForMoreThanASecondAndAHalfTheSafePlaceTakesThePlayerBackDead) {
    player_->SetModelPosition(VEC3{0.5f, 0.0f, 0.2f});
    steps(1);
    EXPECT_NEAR(player_->ModelPosition().z, 0.0f, 1e-4f) << "the feet come down on the floor";
    EXPECT_EQ(player_->lastSafeKnown, 1);
    EXPECT_NEAR(player_->lastSafePosition.x, 0.5f, 1e-4f);

    // Just past the edge, within 0.15 of the safe place: held at the ground's height.
    player_->lastSafePosition = VEC3{1.05f, 0.0f, 0.0f};
    player_->SetModelPosition(VEC3{1.1f, 0.0f, 0.0f});
    steps(1);
    EXPECT_EQ(player_->falling, 0);
    EXPECT_NEAR(player_->ModelPosition().z, 0.0f, 1e-4f);

    // Well past it: gravity takes the player, and 1.5 s later he is back, dead.
    player_->SetModelPosition(VEC3{3.0f, 0.0f, 0.0f});
    steps(10);
    EXPECT_EQ(player_->falling, 1);
    EXPECT_LT(player_->ModelPosition().z, -0.1f);
    EXPECT_GT(player_->health, 0.0f);
    steps(36);
    EXPECT_FLOAT_EQ(player_->health, 0.0f);
    EXPECT_NEAR(player_->ModelPosition().x, 1.05f, 1e-4f);
    EXPECT_EQ(player_->stateWord, PLAYER_STATE_DEAD);
}

TEST_F(PlayerFalls, AWallHoldsTheBody) {
    player_->SetModelPosition(VEC3{-2.0f, 0.0f, 0.0f});
    steps(1);
    for (int i = 0; i < 10; ++i) {
        const VEC3 at = player_->ModelPosition();
        player_->SetModelPosition(VEC3{at.x - 0.2f, at.y, at.z});
        steps(1);
    }
    EXPECT_GT(player_->ModelPosition().x, -3.0f + player_->body.capsule.radius * 0.9f);
    EXPECT_NEAR(player_->ModelPosition().z, 0.0f, 1e-3f);
}

}  // namespace
