// The aim step: the response curve with its dead zone and acceleration, the one-frame kick, the
// pitch limits and the view held still in cover, against a real player and camera.
#include <gtest/gtest.h>

#include <cmath>

#include "base/system/clock.h"
#include "game/camera/camera.h"
#include "game/common/target.h"
#include "game/core/game_state.h"
#include "game/entities/entity.h"
#include "game/player/aim_fixture.h"
#include "game/player/player_fixture.h"
#include "game/view/crosshair.h"

namespace {

constexpr float kAimFrame = 1.0f / 30.0f;
constexpr float kAimDegrees = 0.017453292f;

// A straight curve of slope 1 with breakpoints every quarter, gain 3 after 0.5 s.
TARGET tunedTarget() {
    TARGET t{};
    const float breakpoints[5] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
    for (int k = 0; k < 5; ++k) {
        t.breakpoints[k] = breakpoints[k];
        t.slopes[k] = 1.0f;
    }
    t.accelerationGain = 3.0f;
    t.accelerationRate = 1.0f;
    t.accelerationTime = 0.5f;
    t.verticalScale = 0.5f;
    t.frameTime = kAimFrame;
    return t;
}

TEST(TargetShape, TheDeadZoneSwallowsSmallValuesOnEachAxisAlone) {
    TARGET t = tunedTarget();
    float x = 0.0f, y = 0.0f;
    TARGET::ShapeAxes(&t, 0.1f, -0.1f, kAimFrame, &x, &y);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.0f);
    TARGET::ShapeAxes(&t, 0.13f, 0.1f, kAimFrame, &x, &y);
    EXPECT_GT(x, 0.0f);
    EXPECT_EQ(y, 0.0f);
    TARGET::ShapeAxes(&t, -0.13f, -0.5f, kAimFrame, &x, &y);
    EXPECT_LT(x, 0.0f);
    EXPECT_LT(y, 0.0f);
}

TEST(TargetShape, TheCurveAddsTheSegmentsBelowAndKeepsTheSign) {
    TARGET t = tunedTarget();
    const float slopes[5] = {0.5f, 1.0f, 2.0f, 4.0f, 8.0f};
    for (int k = 0; k < 5; ++k) t.slopes[k] = slopes[k];
    struct Case {
        float in, out;
    };
    // 0.25 x 0.5 = 0.125 at breakpoint 1, + 0.25 at 2, + 0.5 at 3, + 1.0 at 4, then slope 8.
    const Case cases[] = {{0.1f, 0.05f},  {0.25f, 0.125f}, {0.4f, 0.275f}, {0.6f, 0.575f},  {0.75f, 0.875f},
                          {0.9f, 1.475f}, {1.0f, 1.875f},  {1.2f, 3.475f}, {-0.6f, -0.575f}};
    for (const Case& c : cases) EXPECT_NEAR(TARGET::Curve(&t, c.in), c.out, 1e-5f) << c.in;
}

TEST(TargetShape, FullDeflectionBuildsTheBoostToTheGainAndFallsBackAtHalfTheRate) {
    TARGET t = tunedTarget();
    float x = 0.0f, y = 0.0f;
    TARGET::ShapeAxes(&t, 0.5f, 0.0f, kAimFrame, &x, &y);
    EXPECT_EQ(t.accelerationTimer, 0.0f) << "below full deflection nothing builds";
    const float plain = x;
    EXPECT_NEAR(plain, 2.0f * 60.0f * kAimFrame * 0.5f, 1e-5f);
    // Held well past the acceleration time the timer stays at it and the boost at the gain.
    int frames = 0;
    for (; frames < 60; ++frames) TARGET::ShapeAxes(&t, 1.0f, 0.0f, kAimFrame, &x, &y);
    EXPECT_FLOAT_EQ(t.accelerationTimer, 0.5f);
    EXPECT_NEAR(x, (3.0f + 2.0f) * 60.0f * kAimFrame * 1.0f, 1e-4f);
    // Vertical deflection gets the boost at its scale.
    TARGET::ShapeAxes(&t, 0.0f, 1.0f, kAimFrame, &x, &y);
    const float timer = t.accelerationTimer;
    EXPECT_NEAR(y, (0.5f * 3.0f * timer / 0.5f + 2.0f) * 60.0f * kAimFrame, 1e-4f);
    // Released: 0.5 s to build up, about 1 s to fall back.
    t.accelerationTimer = 0.5f;
    int release = 0;
    while (t.accelerationTimer > 0.0f && release < 100) {
        TARGET::ShapeAxes(&t, 0.0f, 0.0f, kAimFrame, &x, &y);
        ++release;
    }
    EXPECT_NEAR(release * kAimFrame, 1.0f, 2.0f * kAimFrame);
}

TEST(TargetShape, NoAccelerationTimeGivesNoBoost) {
    TARGET t = tunedTarget();
    t.accelerationTime = 0.0f;
    float x = 0.0f, y = 0.0f;
    for (int i = 0; i < 10; ++i) TARGET::ShapeAxes(&t, 1.0f, 0.0f, kAimFrame, &x, &y);
    EXPECT_TRUE(std::isfinite(x));
    EXPECT_NEAR(x, 2.0f * 60.0f * kAimFrame, 1e-5f);
}

class TargetStep : public ::testing::Test {
protected:
    void SetUp() override {
        GAME_STATE = GAME_STATE_RECORD{};
        GAME_STATE.frameTimeMs = 1000.0f * kAimFrame;
        ENTITY_setFrame(1, kAimFrame);
        SYS_FRAME_VALUES values = SYS_getFrameValues();
        values.dt = kAimFrame;
        SYS_setFrameValues(values);
        player_ = playertest::makePlayer1();
        ASSERT_NE(player_, nullptr);
        player_->spawned = 1;
        player_->target = tunedTarget();
        player_->target.owner = player_;
        camera_.settings.sourceOffset[2] = 4.0f;
        CAMERA::SetCurrent(&camera_);
    }
    void TearDown() override {
        CAMERA::SetCurrent(nullptr);
        PLAYER::DestroyAll();
        GAME_STATE = GAME_STATE_RECORD{};
    }
    float azimuth() const { return camera_.source.smoothedOffset.x; }
    float polar() const { return camera_.source.smoothedOffset.y; }
    void step() { TARGET::Update(&player_->target); }

    aimtest::PadInput pad_;
    CAMERA camera_{nullptr, CAMERA_SETTINGS{}};
    PLAYER* player_ = nullptr;
};

TEST_F(TargetStep, TheStickTurnsTheOrbitAndThePitchStaysWithinItsLimits) {
    const float start = azimuth();
    pad_.set(ACTION_AIM_RIGHT, 1.0f);
    step();
    EXPECT_GT(player_->target.yawDelta, 0.0f);
    EXPECT_NE(azimuth(), start);
    pad_.set(ACTION_AIM_RIGHT, 0.0f);
    for (int action : {38, 39}) {
        pad_.set(38, 0.0f);
        pad_.set(39, 0.0f);
        pad_.set(action, 1.0f);
        for (int i = 0; i < 120; ++i) {
            step();
            EXPECT_GE(polar(), -60.0f * kAimDegrees - 1e-5f);
            EXPECT_LE(polar(), 50.0f * kAimDegrees + 1e-5f);
        }
    }
    // Aiming down (action 39) held last lifts the orbit to its upper limit.
    EXPECT_NEAR(polar(), 50.0f * kAimDegrees, 1e-4f);
}

TEST_F(TargetStep, AKickTurnsTheViewForOneFrameAndIsTakenBackOnTheNext) {
    step();
    const float start = azimuth();
    player_->kickStrength = 0.5f;
    player_->kickVector = VEC3{4.0f, 0.0f, 0.0f};
    step();
    EXPECT_FLOAT_EQ(player_->target.yawDelta, 4.0f);
    player_->kickStrength = 0.0f;
    step();
    EXPECT_FLOAT_EQ(player_->target.yawDelta, -4.0f);
    EXPECT_NEAR(azimuth(), start, 1e-5f);
    step();
    EXPECT_FLOAT_EQ(player_->target.yawDelta, 0.0f);
    // A kick of 0.3 or less is no kick.
    player_->kickStrength = 0.3f;
    step();
    EXPECT_FLOAT_EQ(player_->target.yawDelta, 0.0f);
}

TEST_F(TargetStep, InCoverWithoutTheAimBitTheStickDoesNotTurnTheView) {
    player_->stateWord = PLAYER_STATE_COVER;
    player_->coverHeading = 90.0f;
    player_->coverViewLimits[0] = 40.0f;
    player_->coverViewLimits[1] = 40.0f;
    pad_.set(ACTION_AIM_RIGHT, 1.0f);
    step();
    EXPECT_EQ(player_->target.yawDelta, 0.0f);
    EXPECT_EQ(player_->aimHeading, 90.0f);
    player_->coverFlags |= 32;
    step();
    EXPECT_GT(player_->target.yawDelta, 0.0f);
}

// In cover the orbit's ease runs on the aim record's frame time: the look-at closes in towards
// the cover's framing frame by frame, never past it, and out of cover it goes back out.
TEST_F(TargetStep, InCoverTheLookAtClosesInOnTheFrameTimeAndGoesBackOutOfIt) {
    constexpr float kCoverEase = 0.46f;
    constexpr float kLookAtReach = 0.6f;
    camera_.settings.destOffset[2] = kLookAtReach;
    camera_.cameraFlags |= CAMERA_FLAG_COVER;
    camera_.easeTarget = kCoverEase;
    camera_.previousEaseTarget = kCoverEase;
    player_->stateWord = PLAYER_STATE_COVER;
    player_->target.frameTime = kAimFrame;
    float before = camera_.orbitEase;
    ASSERT_FLOAT_EQ(before, 1.0f);
    for (int frame = 0; frame < 90; ++frame) {
        step();
        if (frame < 20) {
            EXPECT_LT(camera_.orbitEase, before) << frame;
        }
        EXPECT_GE(camera_.orbitEase, kCoverEase) << frame;
        before = camera_.orbitEase;
    }
    EXPECT_LT(camera_.orbitEase, kCoverEase + 0.05f) << "three seconds in, the ease has all but arrived";
    EXPECT_LT(camera_.dest.desiredOffset.z, kLookAtReach - 0.2f) << "the look-at's reach from his anchor";
    // A frame of no time moves nothing.
    player_->target.frameTime = 0.0f;
    step();
    EXPECT_EQ(camera_.orbitEase, before);
    // Out of cover it eases back out to the full reach.
    camera_.cameraFlags &= ~CAMERA_FLAG_COVER;
    player_->stateWord = PLAYER_STATE_NORMAL;
    player_->target.frameTime = kAimFrame;
    for (int frame = 0; frame < 150; ++frame) step();
    EXPECT_NEAR(camera_.orbitEase, 1.0f, 0.01f);
    EXPECT_NEAR(camera_.dest.desiredOffset.z, kLookAtReach, 0.01f);
}

TEST_F(TargetStep, NothingMovesWhileBlockedOrBeforeSpawning) {
    const float start = azimuth();
    pad_.set(ACTION_AIM_RIGHT, 1.0f);
    player_->spawned = 0;
    step();
    player_->spawned = 1;
    player_->target.wumoBlock = 1;
    step();
    EXPECT_EQ(player_->target.yawDelta, 0.0f);
    EXPECT_EQ(azimuth(), start);
}

// The drawn crosshair goes where the aim's line is cast through: moved off the middle, it eases
// there over a few frames (a sixth of the way a frame at 30 frames a second), never past it, and a
// mark drawn off an aim in the middle comes back to the middle.
TEST_F(TargetStep, TheCrosshairEasesToTheAimsScreenOffsets) {
    player_->aimScreen[0] = 0.3f;
    player_->aimScreen[1] = -0.15f;
    step();
    EXPECT_EQ(player_->target.targetX, 0.3f);
    EXPECT_EQ(player_->target.targetY, -0.15f);
    EXPECT_GT(player_->target.x, 0.0f) << "the first frame moves the mark towards the aim";
    EXPECT_LT(player_->target.x, 0.3f) << "but eases it rather than cutting";
    for (int frame = 0; frame < 60; ++frame) {
        step();
        ASSERT_LE(player_->target.x, 0.3f + 1e-5f) << frame;
        ASSERT_GE(player_->target.y, -0.15f - 1e-5f) << frame;
    }
    EXPECT_NEAR(player_->target.x, 0.3f, 1e-3f);
    EXPECT_NEAR(player_->target.y, -0.15f, 1e-3f);
    EXPECT_EQ(player_->target.previousX, 0.3f) << "the last frame's target";
    player_->aimScreen[0] = player_->aimScreen[1] = 0.0f;
    for (int frame = 0; frame < 60; ++frame) step();
    EXPECT_NEAR(player_->target.x, 0.0f, 1e-3f);
    EXPECT_NEAR(player_->target.y, 0.0f, 1e-3f);
}

TEST_F(TargetStep, AimingSlowsTheTurnAndTheZoomScalesItByTheFieldOfView) {
    pad_.set(ACTION_AIM_RIGHT, 0.5f);
    step();
    const float plain = player_->target.yawDelta;
    player_->aimView = 1;
    step();
    EXPECT_NEAR(player_->target.yawDelta, plain * 0.22f, 1e-5f);
    player_->aimView = 0;
    player_->target.zoom = 1;
    player_->target.magnification = 10.0f;
    CAMERA_globalSettings()->fov = 65.0f;
    step();
    EXPECT_NEAR(player_->target.yawDelta, plain * 6.5f / 65.0f, 1e-5f);
    CAMERA_globalSettings()->fov = 0.0f;
    step();
    EXPECT_NEAR(player_->target.yawDelta, plain, 1e-5f) << "no field of view: no zoom scaling";
}

}  // namespace

// The arms-raised flag the aim posture sets on the player camera does not change what the stick
// means: a player who has just fired and walks on still walks along the view, not along the
// world's axes.
TEST_F(TargetStep, WithTheArmsRaisedTheWalkStillTurnsTheBodyAlongTheView) {
    camera_.controlMode = CAMERA_CONTROL_SYSTEM_1;
    camera_.eye = VEC3{0.0f, 0.0f, 1.5f};
    camera_.lookAt = VEC3{3.0f, 1.0f, 1.5f};
    const float view = TARGET::HeadingFromVector(3.0f, 1.0f);
    ASSERT_GT(std::fabs(view), 10.0f);
    player_->stance = PLAYER_STANCE_WALKING;
    for (const bool raised : {false, true}) {
        camera_.cameraFlags = raised ? CAMERA_FLAG_ARMS_RAISED : 0u;
        CAMERA::ControlModeStep(&camera_, kAimFrame);
        player_->turnTargetHeading = -1.0f;
        PLAYER::BodyTurn(player_, 0.0f, -1.0f);  // the stick straight ahead
        EXPECT_NEAR(player_->turnTargetHeading, view, 1e-3f) << (raised ? "arms raised" : "arms lowered");
    }
}
