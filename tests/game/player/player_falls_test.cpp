// The player's ground in a cell: standing on the floor keeps the last safe place, a step off a
// ledge is forgiven, a fall of more than a second and a half ends back at the safe place with no
// health, the walls hold the body, and water under the feet changes the animation set.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../collision/collision_fixture.h"
#include "../effects/effect_files.h"
#include "game/cells/cell.h"
#include "game/cells/portal.h"
#include "game/core/constants.h"
#include "game/core/game_state.h"
#include "game/entities/entity_flags.h"
#include "game/player/player.h"
#include "game/player/player_steps.h"
#include "physics/collision_material.h"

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

// The fidget step's space test: the sphere around the spine bone (at the origin for a body without
// a model) meets the floor here, so only the first fidget ever plays.
TEST_F(PlayerFalls, WithoutFreeSpaceAroundTheSpineOnlyTheFirstFidgetPlays) {
    player_->stance = PLAYER_STANCE_STANDING;
    PLAYER::ChooseIdle(player_);
    ANIM_REQUEST_RING& queue = player_->anim.base.queue;
    for (int i = 0; i < 40; ++i) {
        queue.read = queue.write;
        player_->idleTime = 2.5f;
        PLAYER::StandingStep(player_);
        ASSERT_NE(queue.read, queue.write);
        EXPECT_EQ(queue.entries[(queue.write + ANIM_REQUEST_RING_SIZE - 1) % ANIM_REQUEST_RING_SIZE].id,
                  player_->fidgets[0]);
    }
}

// Floors of three materials side by side: water from x -4 to 0 and again from 0 to 2, rock from 2
// to 4, and a moving floor from 4 to 6.
std::vector<std::string>* g_waterSteps = nullptr;

class PlayerWater : public WorldCollisionTest {
protected:
    void SetUp() override {
        WorldCollisionTest::SetUp();
        buildRow(1);
        // After the level, which reads the tree's own (empty) table.
        writeHostFile("mats/collis.ini", "[WATER]\n[MOVING]\n[ROCK]\n");
        COLLISMATERIAL_readFile("mats");
        ASSERT_EQ(COLLISMATERIAL_count(), 3u);
        tools::TriangleMesh mesh;
        const float xs[5] = {-4.0f, 0.0f, 2.0f, 4.0f, 6.0f};
        for (int i = 0; i < 4; ++i) {
            const float a[3] = {xs[i], -4.0f, 0.0f}, b[3] = {xs[i + 1], -4.0f, 0.0f}, c[3] = {xs[i + 1], 4.0f, 0.0f},
                        d[3] = {xs[i], 4.0f, 0.0f};
            tree_test::appendQuad(mesh, a, b, c, d);
        }
        attachTree(cellAt(0), std::move(mesh));
        cellAt(0)->collision.triangleMaterials = materials_;
        // The splash and the ripple, written by the project's effect writer.
        for (const char* effect : {"effects/weapons/Body-splash.pea", "effects/m26/bodyripple.pea"}) {
            effects_test::plantEffectFile(dataRoot(), effect);
        }
        ASSERT_EQ(PARTICLES_init(nullptr), 1);
        PARTICLES_loadingGlobals = 1;
        player_ = addPlayer(cellAt(0), VEC3{-1.0f, 0.0f, 0.0f});
        ASSERT_NE(player_, nullptr);
        playertest::readPlayerLine("water_level 0.4");
        g_waterSteps = &steps_;
        PLAYER_setStepObserver([](const char* step) { g_waterSteps->push_back(step); });
    }
    void TearDown() override {
        PLAYER_setStepObserver(nullptr);
        g_waterSteps = nullptr;
        cellAt(0)->collision.triangleMaterials = nullptr;
        PLAYER::DestroyAll();
        PARTICLES_loadingGlobals = 0;
        PARTICLES_shutdown();
        WorldCollisionTest::TearDown();
        COLLISMATERIAL_free();
    }
    int count(const std::string& step) const {
        return static_cast<int>(std::count(steps_.begin(), steps_.end(), step));
    }
    void standAt(float x, float z = 0.0f) {
        player_->SetModelPosition(VEC3{x, 0.0f, z});
        PLAYER::UpdateWater(player_);
    }
    const uint16_t materials_[8] = {0, 0, 0, 0, 2, 2, 1, 1};
    PLAYER* player_ = nullptr;
    std::vector<std::string> steps_;
};

TEST_F(PlayerWater, WaterSplashesOnceSwapsTheAnimationsAndLeavingTakesTheRippleAway) {
    standAt(-1.0f);
    EXPECT_EQ(player_->inWater, 1);
    EXPECT_EQ(player_->stanceAnims[PLAYER_STANCE_WALK], 185);
    const PARTICLES_HANDLE ripple = player_->rippleEffect;
    ASSERT_NE(PARTICLES_fromHandle(ripple), nullptr);
    EXPECT_EQ(effects_test::effectsPlaying(), 2) << "the splash and the ripple";
    EXPECT_FLOAT_EQ(player_->rippleWorld.m[3][2], 0.4f) << "the ripple lies on the surface";
    standAt(1.0f);  // the next stretch of water
    EXPECT_EQ(count("M26_WATER_DROP"), 1);
    EXPECT_EQ(count("effects\\weapons\\Body-splash.pea"), 1);
    EXPECT_EQ(effects_test::effectsPlaying(), 2);
    EXPECT_FLOAT_EQ(player_->rippleWorld.m[3][0], 1.0f) << "the ripple follows";
    EXPECT_FLOAT_EQ(PARTICLES_fromHandle(ripple)->position.x, 1.0f);
    standAt(1.0f, 3.0f);  // in the air over the water
    EXPECT_EQ(player_->inWater, 1);
    standAt(3.0f);
    EXPECT_EQ(player_->inWater, 0);
    EXPECT_EQ(player_->rippleEffect, 0u);
    EXPECT_EQ(count("delete effect"), 1);
    ASSERT_NE(PARTICLES_fromHandle(ripple), nullptr);
    EXPECT_NE(PARTICLES_fromHandle(ripple)->flags & ENTITY_FLAG_DELETE_REQUESTED, 0u) << "the ripple goes";
    EXPECT_EQ(player_->stanceAnims[PLAYER_STANCE_WALK], 173);
    standAt(-1.0f);
    EXPECT_EQ(count("M26_WATER_DROP"), 2) << "in again, a new splash";
}

// Standing in a portal the ground below is another cell's: nothing changes until the crossing
// is done, not even the moving-floor note beyond its clearing.
TEST_F(PlayerWater, WhileCrossingAPortalTheWaterStateWaits) {
    standAt(-1.0f);
    ASSERT_EQ(player_->inWater, 1);
    PORTAL crossing{};
    player_->portal = &crossing;
    player_->onMovingSurface = 1;
    standAt(3.0f);
    EXPECT_EQ(player_->inWater, 1) << "rock under the feet, but the crossing is not done";
    EXPECT_EQ(player_->onMovingSurface, 0);
    EXPECT_EQ(count("delete effect"), 0);
    player_->portal = nullptr;
    standAt(3.0f);
    EXPECT_EQ(player_->inWater, 0) << "through the portal, out of the water";
}

TEST_F(PlayerWater, AMovingFloorKeepsThePlayerFromIdling) {
    player_->idleTime = 1.5f;
    standAt(5.0f);
    EXPECT_EQ(player_->onMovingSurface, 1);
    EXPECT_EQ(player_->idleTime, 0.0f);
    standAt(3.0f);
    EXPECT_EQ(player_->onMovingSurface, 0);
}

}  // namespace
