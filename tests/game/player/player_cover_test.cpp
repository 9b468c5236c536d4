// The player's cover against generated walls: the wall probe's reach and tilt, the approach
// bands, the hold at the wall, the leave rules, the marker, and a whole visit from stepping in
// to leaning out at the wall's end and leaving.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "../characters/anim_db_support.h"
#include "../characters/char_body_support.h"
#include "anim/anm_system.h"
#include "base/system/clock.h"
#include "base/system/debug.h"
#include "game/camera/camera.h"
#include "game/characters/player_anim.h"
#include "game/collision/collision_fixture.h"
#include "game/common/target.h"
#include "game/core/constants.h"
#include "game/core/game_state.h"
#include "game/entities/entity.h"
#include "game/player/aim_fixture.h"
#include "game/player/player_steps.h"
#include "game/player/slow_motion.h"

namespace {

constexpr float kCoverFrame = 1.0f / 30.0f;
constexpr float kWallX = 6.0f;
constexpr float kFloorZ = -1.0f;
constexpr int kActionCoverButton = 56;
constexpr int kActionAimOut = 55;

std::vector<std::string>* g_coverSteps = nullptr;

// Cells c0 (x -5..5) and c1 (x 5..15). The aim point without a view is the origin, so a player
// standing at x > 6 looks along -x at the wall.
class PlayerCover : public collision_test::WorldCollisionTest {
protected:
    void SetUp() override {
        WorldCollisionTest::SetUp();
        GAME_STATE.frameTimeMs = 1000.0f * kCoverFrame;
        ENTITY_setFrame(1, kCoverFrame);
        buildRow(2);
        g_coverSteps = &steps_;
        PLAYER_setStepObserver([](const char* step) { g_coverSteps->push_back(step); });
    }
    void TearDown() override {
        PLAYER_setStepObserver(nullptr);
        g_coverSteps = nullptr;
        WorldCollisionTest::TearDown();
        GAME_STATE = GAME_STATE_RECORD{};
    }

    // An upright wall facing +x at x = 6, 6 wide and 6 high, or one leaning back by `tilt` degrees.
    void wall(float tilt = 0.0f) {
        tools::TriangleMesh mesh;
        const float t = std::tan(tilt * 0.017453292f);
        const float h = 3.0f;
        const auto x = [&](float z) { return kWallX - t * (z - (kFloorZ + 0.5f)); };
        const float a[3] = {x(-h), h, -h}, b[3] = {x(-h), -h, -h}, c[3] = {x(h), -h, h}, d[3] = {x(h), h, h};
        tree_test::appendQuad(mesh, a, d, c, b);
        attachTree(cellAt(1), std::move(mesh));
    }
    // Takes the wall away again (the cell lets go of its tree first).
    void noWall() {
        cellAt(1)->collision.tree = TREE_OWNER{};
        trees.clear();
    }
    PLAYER* playerAt(float x, float y = 0.0f) {
        PLAYER* p = addPlayer(cellAt(1), VEC3{x, y, kFloorZ});
        p->frameTime = kCoverFrame;
        p->heading = 270.0f;
        return p;
    }
    int sub() const { return PLAYER::CoverSubState(GAME_getPlayer1()); }
    // Cover frames as the player's state function runs them.
    void frames(int count) {
        PLAYER* p = GAME_getPlayer1();
        for (int i = 0; i < count && p->stateWord == PLAYER_STATE_COVER; ++i) {
            p->currentState(p, kCoverFrame);
            pad_.endFrame();
        }
    }
    std::vector<int> coverSteps() const {
        std::vector<int> out;
        for (const std::string& s : steps_) {
            if (s.rfind("cover ", 0) == 0) {
                const int n = std::stoi(s.substr(6));
                if (out.empty() || out.back() != n) out.push_back(n);
            }
        }
        return out;
    }

    aimtest::PadInput pad_;
    std::vector<std::string> steps_;
};

TEST_F(PlayerCover, AWallSixUnitsAheadIsFoundAndOneSevenAwayIsNot) {
    wall();
    PLAYER* p = playerAt(kWallX + 6.0f);
    PLAYER::TestCoverAvailable(p, kCoverFrame);
    EXPECT_EQ(p->coverAvailable, 1);
    EXPECT_NEAR(p->wallPoint.x, kWallX + 0.02f, 1e-3f);
    EXPECT_NEAR(p->wallHeading, 270.0f, 1e-3f) << "the reversed normal points along -x";
    p->SetModelPosition(VEC3{kWallX + 7.0f, 0.0f, kFloorZ});
    PLAYER::TestCoverAvailable(p, kCoverFrame);
    EXPECT_EQ(p->coverAvailable, 0);
    EXPECT_EQ(p->coverTimer, 0.0f);
}

TEST_F(PlayerCover, AWallLeaningMoreThanThirtyDegreesIsRefused) {
    for (const float tilt : {29.0f, 31.0f}) {
        trees.clear();
        wall(tilt);
        PLAYER* p = playerAt(kWallX + 3.0f);
        PLAYER::TestCoverAvailable(p, kCoverFrame);
        EXPECT_EQ(p->coverAvailable, tilt < 30.0f ? 1 : 0) << tilt;
        PLAYER::DestroyAll();
    }
}

TEST_F(PlayerCover, ThereIsNoCoverInWaterAndTheMarkerFadesInWithTheTimer) {
    wall();
    PLAYER* p = playerAt(kWallX + 3.0f);
    p->inWater = 1;
    PLAYER::TestCoverAvailable(p, kCoverFrame);
    EXPECT_EQ(p->coverAvailable, 0);
    p->inWater = 0;
    for (int i = 0; i < 10; ++i) PLAYER::TestCoverAvailable(p, kCoverFrame);
    EXPECT_NEAR(p->coverTimer, 1.0f, 1e-4f);
    // Settled on the wall point, flat against the wall, at full size.
    EXPECT_NEAR(p->coverMarker.size, 5.0f, 1e-3f);
    EXPECT_NEAR(p->coverMarker.position.x, p->wallPoint.x, 1e-4f);
    EXPECT_NEAR(p->coverMarker.position.z, p->wallPoint.z, 1e-4f);
    EXPECT_NEAR(p->coverMarker.normal.x, 1.0f, 1e-4f);
    EXPECT_NEAR(p->coverMarker.corners[0].x, p->wallPoint.x + 0.01f, 1e-4f) << "its quad lies on the wall";
    p->coverTimer = 0.5f;
    EXPECT_EQ(PLAYER::DrawCoverMarker(p), 64);
    p->coverAvailable = 0;
    EXPECT_EQ(PLAYER::DrawCoverMarker(p), 0) << "nothing to mark outside cover";
    struct Case {
        float timer, alpha;
    };
    const Case cases[] = {{0.0f, 0.0f}, {0.5f, 64.0f}, {1.0f, 128.0f}, {3.0f, 108.0f}, {6.0f, 78.0f}, {20.0f, 0.0f}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(PLAYER::CoverMarkerAlpha(c.timer), c.alpha) << c.timer;
}

TEST_F(PlayerCover, TheDistanceToTheWallChoosesTheApproach) {
    wall();
    struct Band {
        float distance;  // from the point 0.25 off the wall
        int subState;
    };
    const Band bands[] = {{0.5f, 6}, {1.0f, 2}, {2.5f, 4}, {5.0f, 3}};
    for (const Band& band : bands) {
        PLAYER* p = playerAt(kWallX + 0.25f + band.distance);
        steps_.clear();
        PLAYER::EnterCover(p);
        ASSERT_EQ(p->stateWord, PLAYER_STATE_COVER) << band.distance;
        ASSERT_FALSE(coverSteps().empty());
        EXPECT_EQ(coverSteps().at(1), band.subState) << band.distance;
        EXPECT_NEAR(p->heading, 90.0f, 1e-3f) << "facing away from the wall";
        // Without an animation database the run and slide have no length: the approach goes on
        // at once instead of dividing by it.
        frames(3);
        EXPECT_TRUE(std::isfinite(p->ModelPosition().x)) << band.distance;
        if (band.subState != 2) {
            EXPECT_NE(sub(), band.subState) << band.distance;
        }
        PLAYER::DestroyAll();
    }
    // Beyond 6.6 the wall is too far: the probe ran from where the test was made, the player
    // has since moved away.
    PLAYER* p = playerAt(kWallX + 6.0f);
    PLAYER::TestCoverAvailable(p, kCoverFrame);
    p->SetModelPosition(VEC3{kWallX + 7.5f, 0.0f, kFloorZ});
    p->stateWord = PLAYER_STATE_COVER;
    p->currentState = p->stateFunctions[PLAYER_STATE_COVER];
    p->coverFlags = PLAYER_COVER_BIT;
    steps_.clear();
    frames(1);
    EXPECT_EQ(sub(), 1);
}

TEST_F(PlayerCover, HalfAUnitFromTheWallStaysAndPointSixIsPulledIn) {
    wall();
    const VEC3 onWall{kWallX, 0.0f, kFloorZ};
    PLAYER* p = playerAt(kWallX + 0.5f);
    PLAYER::HoldWallDistance(p, onWall, kCoverFrame);
    EXPECT_FLOAT_EQ(p->ModelPosition().x, kWallX + 0.5f);
    p->SetModelPosition(VEC3{kWallX + 0.6f, 0.0f, kFloorZ});
    PLAYER::HoldWallDistance(p, onWall, kCoverFrame);
    EXPECT_LT(p->ModelPosition().x, kWallX + 0.6f);
    EXPECT_GT(p->ModelPosition().x, kWallX + 0.45f);
    p->SetModelPosition(VEC3{kWallX + 0.3f, 0.0f, kFloorZ});
    PLAYER::HoldWallDistance(p, onWall, kCoverFrame);
    EXPECT_GT(p->ModelPosition().x, kWallX + 0.3f) << "too near: pushed off";
}

TEST_F(PlayerCover, PushingTheStickAwayWhileTooFarLeavesCoverOnlyBeyondTheUnstickDistance) {
    wall();
    for (const float push : {1.0f, 0.7f}) {
        PLAYER* p = playerAt(kWallX + 6.0f);
        p->stateWord = PLAYER_STATE_COVER;
        p->currentState = p->stateFunctions[PLAYER_STATE_COVER];
        p->coverFlags = PLAYER_COVER_BIT | (1u << 21) | (1u << 13);
        pad_.set(ACTION_RIGHT, push);
        for (int i = 0; i < 3; ++i) p->currentState(p, 0.05f);
        EXPECT_EQ(p->stateWord, push > 0.8f ? PLAYER_STATE_NORMAL : PLAYER_STATE_COVER) << push;
        for (int i = 0; i < 30; ++i) p->currentState(p, 0.05f);
        EXPECT_EQ(p->stateWord, push > 0.8f ? PLAYER_STATE_NORMAL : PLAYER_STATE_COVER) << push;
        pad_.set(ACTION_RIGHT, 0.0f);
        PLAYER::DestroyAll();
    }
}

TEST_F(PlayerCover, AfterAResetTheCoverButtonWaitsToBeReleasedOnce) {
    wall();
    PLAYER* p = playerAt(kWallX + 0.75f);
    PLAYER::TestCoverAvailable(p, kCoverFrame);
    PLAYER::LatchButtons();
    pad_.press(kActionCoverButton);
    PLAYER::CoverButton(p);
    EXPECT_EQ(p->stateWord, PLAYER_STATE_NORMAL);
    pad_.endFrame();
    pad_.set(kActionCoverButton, 0.0f);
    PLAYER::CoverButton(p);
    pad_.press(kActionCoverButton);
    PLAYER::CoverButton(p);
    EXPECT_EQ(p->stateWord, PLAYER_STATE_COVER);
}

TEST_F(PlayerCover, AVisitStepsInShufflesToTheEndLeansOutAndLeaves) {
    wall();
    PLAYER* p = playerAt(kWallX + 0.75f);
    PLAYER::EnterCover(p);
    frames(15);
    EXPECT_EQ(sub(), 9) << "settled against the wall";
    EXPECT_NEAR(p->ModelPosition().x - kWallX, 0.45f, 0.08f);
    pad_.set(ACTION_RIGHT, 1.0f);
    frames(120);
    EXPECT_EQ(sub(), 14) << "at the wall's end";
    EXPECT_LT(p->ModelPosition().y, -2.5f);
    pad_.set(ACTION_RIGHT, 0.0f);
    pad_.set(kActionAimOut, 1.0f);
    frames(2);
    EXPECT_EQ(sub(), 18);
    pad_.set(kActionAimOut, 0.0f);
    frames(3);
    EXPECT_EQ(sub(), 14);
    pad_.press(kActionCoverButton);
    frames(1);
    EXPECT_EQ(p->stateWord, PLAYER_STATE_NORMAL);
    EXPECT_EQ(p->coverFlags & PLAYER_COVER_BIT, 0u);
    const std::vector<int> want{0, 6, 7, 9, 12, 14, 18, 20, 14, 22};
    EXPECT_EQ(coverSteps(), want);
}

// Standing along the wall (sub-state 8, his side the way he last went), a push the way he faces
// shuffles on; a push the other way turns him round first (16 right, 17 left) and then shuffles.
TEST_F(PlayerCover, APushBackAlongTheWallTurnsBeforeItShuffles) {
    wall();
    struct Case {
        float first, second;  // the stick's two pushes, with a rest in between
        std::vector<int> want;
    };
    const Case cases[] = {
        {1.0f, 1.0f, {12, 8, 12}},
        {1.0f, -1.0f, {12, 8, 17, 11}},
        {-1.0f, 1.0f, {11, 8, 16, 12}},
    };
    for (const Case& c : cases) {
        PLAYER* p = playerAt(kWallX + 0.75f);
        PLAYER::EnterCover(p);
        frames(15);
        ASSERT_EQ(sub(), 9);
        steps_.clear();
        for (const float push : {c.first, 0.0f, c.second}) {
            pad_.set(ACTION_RIGHT, push > 0.0f ? push : 0.0f);
            pad_.set(ACTION_LEFT, push < 0.0f ? -push : 0.0f);
            frames(4);
        }
        pad_.set(ACTION_RIGHT, 0.0f);
        pad_.set(ACTION_LEFT, 0.0f);
        EXPECT_EQ(coverSteps(), c.want) << c.first << " then " << c.second;
        PLAYER::DestroyAll();
    }
}

// The turn along the wall lasts its animation: the cover button pressed while it plays leaves
// cover rather than being lost.
TEST_F(PlayerCover, TheCoverButtonLeavesDuringATurn) {
    wall();
    PLAYER* p = playerAt(kWallX + 0.75f);
    PLAYER::EnterCover(p);
    frames(15);
    p->coverFlags = (p->coverFlags & ~PLAYER_COVER_SUBSTATE_MASK) | (17u << 21);
    p->coverAnimLeft = 1.0f;
    pad_.press(kActionCoverButton);
    frames(1);
    EXPECT_EQ(p->stateWord, PLAYER_STATE_NORMAL);
}

// Settled, the view turns by itself from the wall behind him to look along it towards his right
// end (both ends are open here), 12 degrees out into the room, smoothly: no more than 4.5 degrees
// a frame, the most the view turns in a frame the mouse does not turn it. The stick turns it from
// there.
TEST_F(PlayerCover, SettledTheViewTurnsToLookAlongTheWall) {
    wall();
    SYS_FRAME_VALUES values = SYS_getFrameValues();
    values.dt = kCoverFrame;
    SYS_setFrameValues(values);
    CAMERA camera{nullptr, CAMERA_SETTINGS{}};
    camera.settings.sourceOffset[2] = 4.0f;
    CAMERA::SetCurrent(&camera);
    PLAYER* p = playerAt(kWallX + 0.75f);
    camera.source.smoothedOffset.x = 90.0f / CAMERA_RADIANS_TO_DEGREES;  // at the wall, along -x
    camera.source.desiredOffset = camera.source.smoothedOffset;
    PLAYER::EnterCover(p);
    const auto viewNow = [&camera] {
        return std::fmod(camera.source.smoothedOffset.x * CAMERA_RADIANS_TO_DEGREES + 360.0f, 360.0f);
    };
    float mostInAFrame = 0.0f;
    for (int i = 0; i < 35; ++i) {
        const float before = viewNow();
        frames(1);
        mostInAFrame = std::max(mostInAFrame, TARGET::AngleBetween(before, viewNow()));
    }
    ASSERT_EQ(sub(), 9);
    EXPECT_LE(mostInAFrame, 4.5f) << "degrees the view turned in one frame";
    // His back to the wall (which faces +x), his right is -y; 12 degrees out is towards +x.
    const float out = 12.0f / CAMERA_RADIANS_TO_DEGREES;
    const float along = TARGET::HeadingFromVector(std::sin(out), -std::cos(out));
    const float view = std::fmod(camera.source.smoothedOffset.x * CAMERA_RADIANS_TO_DEGREES + 360.0f, 360.0f);
    EXPECT_NEAR(TARGET::AngleBetween(view, along), 0.0f, 0.5f) << view << " against " << along;
    PLAYER::DestroyAll();
    CAMERA::SetCurrent(nullptr);
}

// Settled against the wall, the view turned with the aim stick through the aim step (which
// writes the wall's heading into the aim heading every frame in cover) picks the side he leans out
// on: turned right, past his left (side 0), turned left, past his right (side 1).
TEST_F(PlayerCover, AnAimFromSettledCoverLeansOutOnTheSideItTurnsTo) {
    wall();
    SYS_FRAME_VALUES values = SYS_getFrameValues();
    values.dt = kCoverFrame;
    SYS_setFrameValues(values);
    CAMERA camera{nullptr, CAMERA_SETTINGS{}};
    camera.settings.sourceOffset[2] = 4.0f;
    CAMERA::SetCurrent(&camera);
    for (const int stick : {ACTION_AIM_RIGHT, ACTION_AIM_LEFT}) {
        PLAYER* p = playerAt(kWallX + 0.75f);
        p->spawned = 1;
        p->target.owner = p;
        p->target.frameTime = kCoverFrame;
        for (int k = 0; k < 5; ++k) {
            p->target.breakpoints[k] = 0.25f * static_cast<float>(k);
            p->target.slopes[k] = 1.0f;
        }
        p->coverViewLimits[0] = p->coverViewLimits[1] = 60.0f;
        PLAYER::EnterCover(p);
        const auto frame = [&] {
            TARGET::Update(&p->target);
            frames(1);
        };
        // Past settling and the half second in which the view turns itself along the wall.
        for (int i = 0; i < 35; ++i) frame();
        ASSERT_EQ(sub(), 9);
        // Settled, the view looks straight at the wall, then the stick turns it.
        camera.source.smoothedOffset.x = p->coverHeading / CAMERA_RADIANS_TO_DEGREES;
        camera.source.desiredOffset = camera.source.smoothedOffset;
        pad_.set(stick, 1.0f);
        for (int i = 0; i < 8; ++i) frame();
        pad_.set(stick, 0.0f);
        EXPECT_FLOAT_EQ(p->aimHeading, p->coverHeading) << "the aim step holds the aim heading at the wall's";
        pad_.set(kActionAimOut, 1.0f);
        frame();
        EXPECT_EQ(sub(), 10) << stick;
        EXPECT_EQ(p->coverSide, stick == ACTION_AIM_RIGHT ? 0 : 1) << stick;
        pad_.set(kActionAimOut, 0.0f);
        PLAYER::DestroyAll();
    }
    CAMERA::SetCurrent(nullptr);
}

// The view's own turn along the wall gives way to the player: a turn of the aim stick while it
// runs ends it, and the view stays where the stick left it.
TEST_F(PlayerCover, TheAimStickTakesTheSettledViewsTurnOver) {
    wall();
    SYS_FRAME_VALUES values = SYS_getFrameValues();
    values.dt = kCoverFrame;
    SYS_setFrameValues(values);
    CAMERA camera{nullptr, CAMERA_SETTINGS{}};
    camera.settings.sourceOffset[2] = 4.0f;
    CAMERA::SetCurrent(&camera);
    PLAYER* p = playerAt(kWallX + 0.75f);
    p->spawned = 1;
    p->target.owner = p;
    p->target.frameTime = kCoverFrame;
    for (int k = 0; k < 5; ++k) {
        p->target.breakpoints[k] = 0.25f * static_cast<float>(k);
        p->target.slopes[k] = 1.0f;
    }
    p->coverViewLimits[0] = p->coverViewLimits[1] = 120.0f;
    camera.source.smoothedOffset.x = 90.0f / CAMERA_RADIANS_TO_DEGREES;  // at the wall, along -x
    camera.source.desiredOffset = camera.source.smoothedOffset;
    PLAYER::EnterCover(p);
    const auto viewNow = [&camera] {
        return std::fmod(camera.source.smoothedOffset.x * CAMERA_RADIANS_TO_DEGREES + 360.0f, 360.0f);
    };
    const auto frame = [&] {
        TARGET::Update(&p->target);
        frames(1);
    };
    // Settled, and the view a few frames into its turn.
    for (int i = 0; i < 35 && (sub() != 9 || TARGET::AngleBetween(viewNow(), 90.0f) < 8.0f); ++i) frame();
    ASSERT_EQ(sub(), 9);
    pad_.set(ACTION_AIM_LEFT, 1.0f);
    frame();
    pad_.set(ACTION_AIM_LEFT, 0.0f);
    frame();
    const float left = viewNow();
    for (int i = 0; i < 30; ++i) frame();
    EXPECT_NEAR(TARGET::AngleBetween(viewNow(), left), 0.0f, 0.01f) << left << " then " << viewNow();
    PLAYER::DestroyAll();
    CAMERA::SetCurrent(nullptr);
}

// Settled at a tall wall the body rises to stand (the rise rate of 4.8 a second within the wall
// timer's 0.3 s), and the animation object's upper-body layer follows the stand factor.
TEST_F(PlayerCover, SettledAtATallWallTheBodyRises) {
    wall();
    PLAYER* p = playerAt(kWallX + 0.75f);
    PLAYER::EnterCover(p);
    frames(15);
    ASSERT_EQ(sub(), 9);
    EXPECT_FLOAT_EQ(p->coverRates[0], 4.8f);
    EXPECT_FLOAT_EQ(p->coverRates[1], 1.92f);
    EXPECT_GT(p->coverHeight, 1.2f);
    EXPECT_GT(p->standFactor, 0.4f);
    EXPECT_FLOAT_EQ(p->anim.layerWeight, p->standFactor);
}

// Entering cover fills the cover slots afresh: a player who crouched since they were filled steps
// in with the crouched animation of his hold mode.
TEST_F(PlayerCover, EnteringCoverCrouchedStepsInCrouched) {
    wall();
    for (const int crouched : {0, 1}) {
        PLAYER* p = playerAt(kWallX + 0.75f);
        p->crouched = crouched;
        PLAYER::EnterCover(p);
        frames(2);
        EXPECT_EQ(p->coverSingles[8], crouched != 0 ? 52 : 51) << crouched;
        EXPECT_EQ(p->holdMode, 1);
        PLAYER::DestroyAll();
    }
}

// The slow-motion button starts a run from cover as it does in the open.
TEST_F(PlayerCover, TheSlowMotionButtonStartsARunFromCover) {
    wall();
    const float full = CONSTANTS.fullCount, primary = CONSTANTS.primaryTimer;
    CONSTANTS.fullCount = 100.0f;
    CONSTANTS.primaryTimer = 10.0f;
    SLOWMOTION_setMeter(100.0f);
    PLAYER* p = playerAt(kWallX + 0.75f);
    PLAYER::EnterCover(p);
    frames(15);
    ASSERT_EQ(sub(), 9);
    pad_.press(ACTION_SLOW_MOTION);
    frames(1);
    EXPECT_GT(p->slowMotion.remaining, 0.0f);
    SLOWMOTION::Reset(&p->slowMotion);
    SLOWMOTION_setMeter(0.0f);
    CONSTANTS.fullCount = full;
    CONSTANTS.primaryTimer = primary;
}

// At either end of the wall the lean value holds at its end's offset, less the frame's decay: +0.5
// at the right end (14), -0.5 at the left (15), each adding to the stand factor; along the wall
// again it falls back to 0.
TEST_F(PlayerCover, TheLeanOffsetHoldsAtEitherEndOfTheWall) {
    wall();
    for (const uint32_t end : {14u, 15u}) {
        PLAYER* p = playerAt(kWallX + 0.75f);
        PLAYER::EnterCover(p);
        frames(15);
        ASSERT_EQ(sub(), 9);
        p->coverFlags = (p->coverFlags & ~PLAYER_COVER_SUBSTATE_MASK) | (end << 21);
        frames(30);
        ASSERT_EQ(sub(), static_cast<int>(end));
        const float want = (end == 14u ? 0.5f : -0.5f) - (end == 14u ? 2.0f : -2.0f) * kCoverFrame;
        EXPECT_NEAR(p->coverLean, want, 0.02f) << end;
        p->coverFlags = (p->coverFlags & ~PLAYER_COVER_SUBSTATE_MASK) | (8u << 21);
        frames(30);
        EXPECT_EQ(p->coverLean, 0.0f) << end;
        PLAYER::DestroyAll();
    }
}

// Aiming from the wall, a push along it shuffles towards an open side, and at the wall's end
// (the left end, side 0, lies towards +y) he stays aiming.
TEST_F(PlayerCover, AimingFromTheWallShufflesOnlyTowardsAnOpenSide) {
    wall();
    struct Case {
        float y;
        int push;
        int want;
    };
    for (const Case& c : {Case{2.8f, ACTION_LEFT, 10}, Case{2.8f, ACTION_RIGHT, 12}, Case{0.0f, ACTION_LEFT, 11}}) {
        PLAYER* p = playerAt(kWallX + 0.75f, c.y);
        PLAYER::EnterCover(p);
        frames(15);
        ASSERT_EQ(sub(), 9) << c.y;
        pad_.set(kActionAimOut, 1.0f);
        frames(1);
        ASSERT_EQ(sub(), 10) << c.y;
        pad_.set(c.push, 1.0f);
        frames(1);
        EXPECT_EQ(sub(), c.want) << c.y << " " << c.push;
        pad_.set(c.push, 0.0f);
        pad_.set(kActionAimOut, 0.0f);
        PLAYER::DestroyAll();
    }
}

// The player camera at the wall: its look-at moves along the view's right by his lean, which
// starts at -0.26 on entering and springs to the sub-state's offset (-0.32 along the wall, +0.5 at
// the right end), 0.1 below his eyes; the gun's camera value sets how far the look-at closes in.
// Leaving hands the camera back with no offset.
TEST_F(PlayerCover, TheCameraLooksPastHisSideAndOpensAtTheWallsEnd) {
    wall();
    CAMERA camera{nullptr, CAMERA_SETTINGS{}};
    CAMERA::SetCurrent(&camera);
    for (const float value : {0.075f, 0.1f}) {
        PLAYER* p = playerAt(kWallX + 0.75f);
        p->cameraValue = value;
        PLAYER::EnterCover(p);
        const VEC3& lean = camera.dest.localOffset;
        EXPECT_NEAR(lean.x, -0.27f, 0.005f) << "one spring step from -0.26 towards -0.32";
        EXPECT_FLOAT_EQ(lean.y, 0.0f);
        EXPECT_FLOAT_EQ(lean.z, -0.1f);
        EXPECT_FLOAT_EQ(camera.easeTarget, 1.0f - (1.0f - value) * 0.6f) << value;
        frames(15);
        ASSERT_EQ(sub(), 9);
        EXPECT_NEAR(lean.x, -0.32f, 0.01f);
        p->coverFlags = (p->coverFlags & ~PLAYER_COVER_SUBSTATE_MASK) | (14u << 21);
        frames(30);
        ASSERT_EQ(sub(), 14);
        EXPECT_NEAR(lean.x, 0.5f, 0.02f) << "the view opens past the right end";
        EXPECT_FLOAT_EQ(lean.z, -0.1f);
        pad_.press(kActionCoverButton);
        frames(1);
        ASSERT_EQ(p->stateWord, PLAYER_STATE_NORMAL);
        EXPECT_FLOAT_EQ(lean.x, 0.0f);
        EXPECT_FLOAT_EQ(lean.z, 0.0f);
        EXPECT_EQ(camera.cameraFlags & CAMERA_FLAG_COVER, 0u);
        pad_.endFrame();
        PLAYER::DestroyAll();
    }
    CAMERA::SetCurrent(nullptr);
}

// At the wall's end the stick pushed back along the wall turns him only while nothing else of his
// runs: a throw, a blow or a reload holds him at the end.
TEST_F(PlayerCover, TheWallsEndTurnsOnlyWhenNoOtherActionRuns) {
    wall();
    struct Case {
        const char* busy;
        void (*set)(PLAYER*);
        int want;
    };
    const Case cases[] = {
        {"nothing", [](PLAYER*) {}, 17},
        {"a throw", [](PLAYER* p) { p->throwPhase = 1; }, 14},
        {"a blow", [](PLAYER* p) { p->meleeState = PLAYER_MELEE_RUNNING; }, 14},
        {"a reload", [](PLAYER* p) { p->weaponState = 12; }, 14},
    };
    for (const Case& c : cases) {
        PLAYER* p = playerAt(kWallX + 0.75f);
        PLAYER::EnterCover(p);
        frames(15);
        ASSERT_EQ(sub(), 9);
        p->coverFlags = (p->coverFlags & ~PLAYER_COVER_SUBSTATE_MASK) | (14u << 21);
        c.set(p);
        pad_.set(ACTION_LEFT, 1.0f);
        frames(1);
        EXPECT_EQ(sub(), c.want) << c.busy;
        pad_.set(ACTION_LEFT, 0.0f);
        PLAYER::DestroyAll();
    }
}

// While the aim is enabled a press of the cover button ends the movement input whatever comes of
// it: cover where a wall is in reach, and no run that frame either way. With the aim not enabled
// the button takes no cover and he runs on.
TEST_F(PlayerCover, TheCoverButtonTakesCoverOnlyWithTheAimEnabledAndEndsTheMovementInput) {
    struct Case {
        const char* what;
        bool aimEnabled, wall;
        bool takesCover, runs;
    };
    const Case cases[] = {
        {"aim enabled, a wall in reach", true, true, true, false},
        {"aim enabled, no wall", true, false, false, false},
        {"aim not enabled, a wall in reach", false, true, false, true},
    };
    for (const Case& c : cases) {
        noWall();
        if (c.wall) wall();
        PLAYER* p = playerAt(kWallX + 0.75f);
        PLAYER::SetAimEnable(p, c.aimEnabled ? 1 : 0);
        p->coverLatch = 0;
        p->stance = PLAYER_STANCE_STANDING;
        PLAYER::TestCoverAvailable(p, kCoverFrame);
        ASSERT_EQ(p->coverAvailable, c.wall ? 1 : 0) << c.what;
        pad_.set(ACTION_FORWARD, 1.0f);
        pad_.press(kActionCoverButton);
        PLAYER::MovementInput(p);
        EXPECT_EQ(p->stateWord == PLAYER_STATE_COVER, c.takesCover) << c.what;
        EXPECT_EQ(p->stance == PLAYER_STANCE_RUNNING, c.runs) << c.what;
        pad_.endFrame();
        pad_.set(ACTION_FORWARD, 0.0f);
        pad_.set(kActionCoverButton, 0.0f);
        PLAYER::DestroyAll();
    }
}

// The arms aim from the way the body faces along the wall: standing along it (8) and shuffling
// left (11) or right (12), an aim along that facing is straight ahead of the arms (angle 0), and
// an aim straight out from the wall is turned from it by the facing. Out of cover the facing is 0
// again.
TEST_F(PlayerCover, InCoverTheArmsAimFromTheFacingAlongTheWall) {
    wall();
    struct Case {
        int subState;
        std::vector<float> pushes;  // the stick's x, four frames each
        float facing;
    };
    const Case cases[] = {
        {8, {1.0f, 0.0f}, 270.0f},
        {11, {-1.0f}, 90.0f},
        {12, {1.0f}, 270.0f},
    };
    const auto near = [](float angle, float want) { return std::fabs(std::remainder(angle - want, 360.0f)) < 0.01f; };
    for (const Case& c : cases) {
        PLAYER* p = playerAt(kWallX + 0.75f);
        PLAYER::EnterCover(p);
        frames(15);
        ASSERT_EQ(sub(), 9);
        for (const float push : c.pushes) {
            pad_.set(ACTION_RIGHT, push > 0.0f ? push : 0.0f);
            pad_.set(ACTION_LEFT, push < 0.0f ? -push : 0.0f);
            frames(4);
        }
        ASSERT_EQ(sub(), c.subState);
        EXPECT_FLOAT_EQ(p->facingAngle, c.facing) << c.subState;
        // The aim's headings point from the aim point back at him.
        const float along = std::fmod(p->heading + c.facing + 180.0f, 360.0f);
        const float out = std::fmod(p->heading + 180.0f, 360.0f);
        EXPECT_TRUE(near(PLAYER::GetAimTargetAngle(p, along), 0.0f)) << c.subState;
        PLAYER::AimAtHeading(p, along);
        EXPECT_TRUE(near(p->aimTargetAngle, 0.0f)) << c.subState << ": " << p->aimTargetAngle;
        EXPECT_TRUE(near(PLAYER::GetAimTargetAngle(p, out), 360.0f - c.facing)) << c.subState;
        pad_.set(ACTION_RIGHT, 0.0f);
        pad_.set(ACTION_LEFT, 0.0f);
        pad_.press(kActionCoverButton);
        frames(1);
        pad_.endFrame();
        EXPECT_TRUE(near(PLAYER::GetAimTargetAngle(p, std::fmod(p->heading + 180.0f, 360.0f)), 0.0f)) << "out of cover";
        PLAYER::DestroyAll();
    }
}

// Running on to a wall too far away, the arms take the running pose set.
TEST_F(PlayerCover, TooFarFromTheWallTheRunningPoseSetIsChosen) {
    wall();
    PLAYER* p = playerAt(kWallX + 6.0f);
    PLAYER::TestCoverAvailable(p, kCoverFrame);
    p->SetModelPosition(VEC3{kWallX + 7.5f, 0.0f, kFloorZ});
    p->setMode = 0;
    p->stateWord = PLAYER_STATE_COVER;
    p->currentState = p->stateFunctions[PLAYER_STATE_COVER];
    p->coverFlags = PLAYER_COVER_BIT;
    frames(2);
    ASSERT_EQ(sub(), 1);
    EXPECT_EQ(p->setMode, 3);
}

// A turn on the spot that was under way when he took cover goes on to its end in cover, and ends
// there, rather than holding his heading for the whole visit.
TEST_F(PlayerCover, ATurnPendingFromBeforeCoverRunsToItsEndInCover) {
    wall();
    PLAYER* p = playerAt(kWallX + 0.75f);
    PLAYER::EnterCover(p);
    frames(15);
    ASSERT_EQ(sub(), 9);
    const float from = p->heading;
    p->lookHeading = std::fmod(from + 40.0f, 360.0f);
    p->lookRate = 400.0f;
    p->lookFlags = 0x3u;
    frames(1);
    EXPECT_NEAR(TARGET::AngleBetween(p->heading, from), 400.0f * kCoverFrame, 0.1f) << "the turn goes on";
    frames(10);
    EXPECT_NEAR(TARGET::AngleBetween(p->heading, p->lookHeading), 0.0f, 0.1f);
    EXPECT_EQ(p->lookFlags & 0x1u, 0u) << "and ends";
}

// Cover with an animation database behind it and a body to play it on: the animations' lengths
// time the sub-states that wait for them.
class PlayerCoverAnimated : public PlayerCover {
protected:
    static constexpr int32_t kStepIn = 51;
    static constexpr int32_t kStand = 153;  // the no-wall stand, which also ends a visit
    static constexpr float kStepInFrames = 16.0f;
    static constexpr float kStandFrames = 25.0f;

    void SetUp() override {
        PlayerCover::SetUp();
        std::vector<tools::AnimDbEntry> entries(240);
        for (size_t i = 0; i < entries.size(); ++i)
            entries[i] = animdbtest::stillEntry("unused_" + std::to_string(i), 30.0f);
        entries[kStepIn] = animdbtest::stillEntry("step_in", kStepInFrames);
        entries[kStand] = animdbtest::stillEntry("stand_up", kStandFrames);
        animdbtest::loadGlobal(dataRoot(), entries);
        ANM_getSystem()->frameTime = kCoverFrame;
    }
    void TearDown() override {
        PLAYER::DestroyAll();
        ANIMDB_shutdown();
        ANM_shutdown();
        PlayerCover::TearDown();
    }
    PLAYER* animatedAt(float x) {
        PLAYER* p = playerAt(x);
        // The body's instance brings its own world matrix: the player is put back in his place.
        CHARMODEL_setBody(&p->anim.model, body_.instance());
        p->SetModelPosition(VEC3{x, 0.0f, kFloorZ});
        return p;
    }
    // Frames the player spends in the sub-state once it has been reached (at most `limit`).
    int framesIn(int subState, int limit) {
        int n = 0;
        PLAYER* p = GAME_getPlayer1();
        while (n < limit && p->stateWord == PLAYER_STATE_COVER && sub() == subState) {
            p->currentState(p, kCoverFrame);
            pad_.endFrame();
            ++n;
        }
        return n;
    }

    chartest::BareTemplate body_;  // outlives the player, which TearDown destroys
};

// Taking cover drops the weapon's pose held over the arms and starts the body on its stand (34)
// with the upper body's neutral pose (35) over it.
TEST_F(PlayerCoverAnimated, EnteringEndsTheHeldPoseAndStartsTheStandWithTheUpperBodyNeutral) {
    wall();
    PLAYER* p = animatedAt(kWallX + 0.5f);
    ANIM_setLayerBlend(&p->anim, 1, 223, 223, 1.0f);
    ASSERT_NE(p->anim.layers[1].blend, nullptr);
    PLAYER::EnterCover(p);
    ASSERT_EQ(sub(), 6) << "steps in next: nothing of the approach plays yet";
    EXPECT_EQ(p->anim.layers[1].blend, nullptr);
    // Playing, coming in, or waiting in the slot's queue.
    const auto playsOrComes = [](const ANIMSLOT& slot, int32_t id) {
        const ANIM_REQUEST_RING& q = slot.queue;
        return slot.idA == id || slot.idB == id || (q.read != q.write && q.entries[q.read].id == id);
    };
    EXPECT_TRUE(playsOrComes(p->anim.base, 34)) << p->anim.base.idA << " " << p->anim.base.idB;
    EXPECT_TRUE(playsOrComes(p->anim.layers[0], 35)) << p->anim.layers[0].idA << " " << p->anim.layers[0].idB;
}

// The sub-states that wait for their animation: the step in (7) places him before he settles, and
// leaving (22) stands him up from the wall before he has control again; the stand-up is not cut
// short, and both hands' layers are let go of when he leaves.
TEST_F(PlayerCoverAnimated, TheStepInAndTheStandUpPlayToTheirEnd) {
    wall();
    PLAYER* p = animatedAt(kWallX + 0.5f);
    PLAYER::EnterCover(p);
    frames(1);
    ASSERT_EQ(sub(), 7);
    const int stepping = framesIn(7, 100);
    EXPECT_GE(stepping, static_cast<int>(kStepInFrames) - 2) << "the step in plays";
    EXPECT_LE(stepping, static_cast<int>(kStepInFrames) + 1);
    ASSERT_EQ(sub(), 9);
    EXPECT_NEAR(p->ModelPosition().x - kWallX, 0.45f, 0.08f) << "placed at the wall";
    frames(15);
    ANIM_setLayerBlend(&p->anim, 1, 223, 223, 1.0f);
    pad_.press(kActionCoverButton);
    frames(1);
    pad_.endFrame();
    ASSERT_EQ(sub(), 22);
    EXPECT_EQ(p->anim.layers[1].blend, nullptr);
    EXPECT_EQ(p->anim.base.idA == kStand || p->anim.base.idB == kStand, true);
    const VEC3 at = p->ModelPosition();
    const int standing = framesIn(22, 100);
    EXPECT_GE(standing, static_cast<int>(kStandFrames) - 3) << "control comes back only once he stands";
    EXPECT_LE(standing, static_cast<int>(kStandFrames) + 1);
    EXPECT_EQ(p->stateWord, PLAYER_STATE_NORMAL);
    EXPECT_EQ(p->stance, PLAYER_NO_STANCE);
    EXPECT_FLOAT_EQ(p->ModelPosition().x, at.x) << "he stands up where he was";
    const std::vector<int> want{0, 6, 7, 9, 22};
    EXPECT_EQ(coverSteps(), want);
}

// With no wall where the availability test last saw one, the stand carries him on towards that
// point for as long as it plays (5 x 30 / (0.62 x the run's length) a second), and then he leaves
// cover with no second stand-up.
TEST_F(PlayerCoverAnimated, WithoutAWallTheStandCarriesHimTowardsWhereItWas) {
    wall();
    PLAYER* p = animatedAt(kWallX + 3.0f);
    PLAYER::TestCoverAvailable(p, kCoverFrame);
    ASSERT_EQ(p->coverAvailable, 1);
    // The wall goes between the availability test and the approach.
    noWall();
    p->stateWord = PLAYER_STATE_COVER;
    p->currentState = p->stateFunctions[PLAYER_STATE_COVER];
    p->coverFlags = PLAYER_COVER_BIT;
    frames(1);
    ASSERT_EQ(sub(), 5);
    const float x = p->ModelPosition().x;
    frames(3);
    const float speed = 5.0f * 30.0f / (0.62f * 29.0f);  // the run (single 18) is 30 frames long
    EXPECT_NEAR(x - p->ModelPosition().x, 3.0f * kCoverFrame * speed, 0.05f);
    EXPECT_NEAR(p->ModelPosition().y, 0.0f, 1e-3f) << "straight at the point";
    const int rest = framesIn(5, 100);
    EXPECT_NEAR(3 + rest, kStandFrames - 1.0f, 2.0f) << "the stand plays once";
    EXPECT_EQ(p->stateWord, PLAYER_STATE_NORMAL) << "that stand stood him up: he has control at once";
}

TEST_F(PlayerCover, AProbeModeOtherThanZeroOrOneEndsTheProgram) {
    wall();
    PLAYER* p = playerAt(kWallX + 3.0f);
    VEC3 point{}, normal{};
    EXPECT_EXIT(PLAYER::ProbeWall(p, VEC3{9.0f, 0.0f, -0.5f}, VEC3{-1.0f, 0.0f, 0.0f}, 6.5f, 2, 0, &point, &normal),
                testing::ExitedWithCode(DEBUG_ABORT_EXIT_CODE), "Find Cover Type not defined!");
}

}  // namespace
