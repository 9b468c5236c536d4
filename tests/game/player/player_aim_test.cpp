// Arm aiming and the aim view: what each kind of weapon bends or twists, the arm chain kept
// together by TwistArm, the side turns, and the aim view's zoom with its reload and toggle rules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "../characters/char_body_support.h"
#include "anim/anm_system.h"
#include "base/maths/matrix.h"
#include "game/characters/char_model.h"
#include "game/core/game_state.h"
#include "game/entities/entity.h"
#include "game/player/aim_fixture.h"
#include "game/player/player_fixture.h"
#include "game/player/player_steps.h"
#include "game/weapons/armoury.h"
#include "game/weapons/inventory.h"
#include "game/weapons/weapon.h"

namespace {

constexpr float kArmFrame = 1.0f / 30.0f;
constexpr int kActionZoom = 55;

const char* const kAimArmoury = R"([gun pump]
clip_size 6
clips 3
class shotgun
hands HoldBothHanded
zoom 0.1 0.2 0.3 30 0
[gun pistol]
clip_size 15
clips 2
class pistol
zoom 0 0 0.2 40 0
cover_zoom 0 0.1 0 55
[melee knife]
)";

std::vector<std::string>* g_armSteps = nullptr;

class PlayerArms : public ::testing::Test {
protected:
    void SetUp() override {
        ARMOURY::Shutdown();
        ARMOURY::LoadText(kAimArmoury, std::strlen(kAimArmoury));
        GAME_STATE = GAME_STATE_RECORD{};
        GAME_STATE.frameTimeMs = 1000.0f * kArmFrame;
        ENTITY_setFrame(1, kArmFrame);
        player_ = playertest::makePlayer1();
        ASSERT_NE(player_, nullptr);
        player_->frameTime = kArmFrame;
        player_->stance = 0;
        g_armSteps = &steps_;
        PLAYER_setStepObserver([](const char* step) { g_armSteps->push_back(step); });
    }
    void TearDown() override {
        PLAYER_setStepObserver(nullptr);
        g_armSteps = nullptr;
        PLAYER::DestroyAll();
        ARMOURY::Shutdown();
        GAME_STATE = GAME_STATE_RECORD{};
    }
    void hold(const char* weapon) {
        playertest::readPlayerLine(("weapon_add " + std::string(weapon) + " 2").c_str());
        playertest::readPlayerLine("weapon_start 0");
        ASSERT_NE(player_->inventory->InHand(1), nullptr) << weapon;
    }
    GunInstance* gun() const { return static_cast<GunInstance*>(player_->inventory->InHand(1)); }
    bool noted(const char* step) const {
        for (const std::string& s : steps_) {
            if (s == step) return true;
        }
        return false;
    }
    void zoomFrames(int count) {
        for (int i = 0; i < count; ++i) {
            PLAYER::UpdateAimView(player_, 1);
            pad_.endFrame();
        }
    }

    aimtest::PadInput pad_;
    PLAYER* player_ = nullptr;
    std::vector<std::string> steps_;
};

TEST_F(PlayerArms, ABothHandedGunTwistsTheBodyWithinItsLimitsAndNeverBendsTheArms) {
    hold("pump");
    for (const float pitch : {30.0f, -80.0f, 80.0f}) {
        PLAYER::SetAimAngles(player_, pitch, pitch);
        EXPECT_EQ(player_->armPitch[0], 0.0f);
        EXPECT_EQ(player_->armPitch[1], 0.0f);
        EXPECT_EQ(player_->flags & PLAYER_ENTITY_AIM_BEND, 0u);
        EXPECT_GE(player_->lookValues[0], -45.0f);
        EXPECT_LE(player_->lookValues[0], 45.0f);
    }
    EXPECT_FLOAT_EQ(player_->lookValues[0], -45.0f) << "a wanted twist of -80 stops at the limit";
}

// The base animation's own twist (its slot's first value) is the goal the body turns to while a
// both-handed gun is raised, and the tilt a single-handed gun takes in the aim view; the wanted
// twist lets go by a tenth a frame.
TEST_F(PlayerArms, TheBaseAnimationsOwnTwistIsTheTwistGoalAndTheTilt) {
    hold("pump");
    player_->anim.base.orientation.x = 20.0f;
    player_->weaponState = 5;
    PLAYER::SetAimAngles(player_, 10.0f, 10.0f);
    EXPECT_FLOAT_EQ(player_->animationTwist, 20.0f);
    EXPECT_FLOAT_EQ(player_->twistGoal, 20.0f);
    EXPECT_FLOAT_EQ(player_->twistFollower, 16.0f) << "480 degrees a second towards the goal";
    EXPECT_FLOAT_EQ(player_->lookValues[0], -26.0f);
    PLAYER::SetAimAngles(player_, -1.0f, -1.0f);
    EXPECT_FLOAT_EQ(player_->twistWanted, -9.0f);
    EXPECT_FLOAT_EQ(player_->lookValues[0], -29.0f);

    PLAYER::DestroyAll();
    player_ = playertest::makePlayer1();
    player_->frameTime = kArmFrame;
    hold("pistol");
    player_->anim.base.orientation.x = 12.0f;
    player_->aimView = 1;
    player_->aimInput = 1;
    PLAYER::SetAimAngles(player_, 5.0f, 0.0f);
    EXPECT_FLOAT_EQ(player_->armTiltTarget, 12.0f);
    player_->aimView = 0;
}

TEST_F(PlayerArms, AMeleeWeaponTwistsOnlyBetweenMinusTwentyAndZero) {
    hold("knife");
    PLAYER::SetAimAngles(player_, 10.0f, 0.0f);
    EXPECT_EQ(player_->lookValues[0], 0.0f) << "a melee weapon bends the arms, not the body";
    EXPECT_FLOAT_EQ(player_->armPitch[0], 10.0f);
    EXPECT_NE(player_->flags & PLAYER_ENTITY_AIM_BEND, 0u);
    // Pitches left to fade shrink by 0.97 a frame until the flag goes.
    PLAYER::SetAimAngles(player_, -1.0f, -1.0f);
    EXPECT_FLOAT_EQ(player_->armPitch[0], 9.7f);
}

TEST_F(PlayerArms, TwistArmKeepsTheForearmAndHandAtTheirDistances) {
    MATRIX m1{}, m2{}, m3{};
    MAT_fromEuler(&m1, 0.3f, 0.1f, 1.2f);
    m1.m[3][0] = 0.2f, m1.m[3][1] = 0.1f, m1.m[3][2] = 1.4f;
    MAT_fromEuler(&m2, 0.5f, -0.2f, 0.9f);
    m2.m[3][0] = 0.45f, m2.m[3][1] = 0.05f, m2.m[3][2] = 1.35f;
    MAT_fromEuler(&m3, 0.1f, 0.4f, 0.7f);
    m3.m[3][0] = 0.7f, m3.m[3][1] = 0.02f, m3.m[3][2] = 1.3f;
    const auto distance = [](const MATRIX& a, const MATRIX& b) {
        const float dx = a.m[3][0] - b.m[3][0], dy = a.m[3][1] - b.m[3][1], dz = a.m[3][2] - b.m[3][2];
        return std::sqrt(dx * dx + dy * dy + dz * dz);
    };
    const float d12 = distance(m1, m2), d13 = distance(m1, m3), d23 = distance(m2, m3);
    const MATRIX before2 = m2;
    ASSERT_EQ(PLAYER::TwistArm(20.0f, 35.0f, &m1, &m2, &m3), 1);
    EXPECT_NEAR(distance(m1, m2), d12, 1e-4f);
    EXPECT_NEAR(distance(m1, m3), d13, 1e-4f);
    EXPECT_NEAR(distance(m2, m3), d23, 1e-4f);
    EXPECT_GT(distance(m2, MATRIX(before2)), 1e-3f) << "the forearm moved with the upper arm";
    // A bone that cannot be inverted leaves the chain as it was.
    MATRIX flat{};
    const MATRIX keep2 = m2, keep3 = m3;
    EXPECT_EQ(PLAYER::TwistArm(20.0f, 35.0f, &flat, &m2, &m3), 0);
    EXPECT_EQ(std::memcmp(&m2, &keep2, sizeof m2), 0);
    EXPECT_EQ(std::memcmp(&m3, &keep3, sizeof m3), 0);
}

constexpr float kArmRad = 0.017453292f;
constexpr float kHandReach = 0.53f;

// An arm as the sample character's aim pose holds it: each bone hangs down its -z, turned a
// quarter about x so that it points ahead (+y), then by the arm's heading (degrees) about the
// vertical; the forearm and hand follow along it from the shoulder.
void armChain(MATRIX* chain, const VEC3& shoulder, float heading) {
    const float lengths[3] = {0.0f, 0.28f, kHandReach};
    const float h = heading * kArmRad;
    for (int b = 0; b < 3; ++b) {
        MAT_fromEuler(&chain[b], 1.5707964f, 0.0f, h);
        chain[b].m[3][0] = shoulder.x - std::sin(h) * lengths[b];
        chain[b].m[3][1] = shoulder.y + std::cos(h) * lengths[b];
        chain[b].m[3][2] = shoulder.z;
    }
}

// How far (degrees) the line from the shoulder to the hand is off the heading raised by the pitch.
float armOffAim(const MATRIX& hand, const VEC3& shoulder, float heading, float pitch) {
    const float h = heading * kArmRad, p = pitch * kArmRad;
    const VEC3 want{-std::sin(h) * std::cos(p), std::cos(h) * std::cos(p), std::sin(p)};
    const VEC3 got{hand.m[3][0] - shoulder.x, hand.m[3][1] - shoulder.y, hand.m[3][2] - shoulder.z};
    const float length = std::sqrt(got.x * got.x + got.y * got.y + got.z * got.z);
    const float cosine = (got.x * want.x + got.y * want.y + got.z * want.z) / length;
    return std::acos(std::fmin(1.0f, cosine)) / kArmRad;
}

// After the twist the arm points along its heading turned by the first angle about the vertical
// and raised by the second, and the hand keeps its reach.
TEST_F(PlayerArms, TheTwistedArmPointsAlongItsHeadingRaisedByThePitch) {
    struct Case {
        float heading;  // the arm's own turn about the vertical before the twist
        float first, second;
    };
    const Case cases[] = {{0, 0, 30}, {0, 0, -25}, {0, 20, 0}, {0, 15, 40}, {35, 0, 30}, {-50, 10, -20}};
    for (const Case& c : cases) {
        const VEC3 shoulder{0.3f, 0.02f, 0.5f};
        MATRIX chain[3];
        armChain(chain, shoulder, c.heading);
        ASSERT_EQ(PLAYER::TwistArm(c.first, c.second, &chain[0], &chain[1], &chain[2]), 1);
        EXPECT_LT(armOffAim(chain[2], shoulder, c.heading + c.first, c.second), 1.0f)
            << c.heading << " " << c.first << " " << c.second;
        const float dx = chain[2].m[3][0] - shoulder.x, dy = chain[2].m[3][1] - shoulder.y,
                    dz = chain[2].m[3][2] - shoulder.z;
        EXPECT_NEAR(std::sqrt(dx * dx + dy * dy + dz * dz), kHandReach, 1e-4f);
        EXPECT_NEAR(chain[0].m[3][2], shoulder.z, 1e-6f) << "the shoulder stays where it was";
    }
}

// The aim bend on the skeleton's own pose: with a pitch for each arm, both arms of a pair rise
// towards the aim, the left one as much as the right.
TEST_F(PlayerArms, TheAimBendRaisesBothArmsOfThePoseTowardsTheAim) {
    chartest::BareTemplate body;
    CHARMODEL_setBody(&player_->anim.model, body.instance());
    ANM_SKELETON* skeleton = CHARMODEL_skeleton(&player_->anim.model);
    ASSERT_NE(skeleton, nullptr);
    MATRIX* pose = skeleton->pose[skeleton->current & 1];
    const VEC3 right{0.3f, 0.02f, 0.5f}, left{-0.3f, 0.02f, 0.5f};
    MATRIX chain[3];
    armChain(chain, right, 0.0f);
    pose[11] = chain[0], pose[13] = chain[1], pose[14] = chain[2];
    armChain(chain, left, 0.0f);
    pose[3] = chain[0], pose[5] = chain[1], pose[6] = chain[2];
    player_->armTilt = player_->armTiltTarget = 0.0f;
    player_->armPitch[0] = 25.0f;
    player_->armPitch[1] = 25.0f;
    player_->flags |= PLAYER_ENTITY_AIM_BEND;
    PLAYER::UpdateAimBend(player_);
    EXPECT_LT(armOffAim(pose[14], right, 0.0f, 25.0f), 1.0f);
    EXPECT_LT(armOffAim(pose[6], left, 0.0f, 25.0f), 1.0f);
    CHARMODEL_setBody(&player_->anim.model, nullptr);
}

// A pistol's aim step lays the arm from wherever the pose holds it onto the line from the shoulder
// to the aim point: a level arm, one the pose holds low and one turned off the body's facing, at
// points below, above and to either side, near and far. Raised by the tangent of the line's height
// the arm went past a low point, and unturned it pointed ahead of the body whatever lay to the side.
TEST_F(PlayerArms, APistolArmIsLaidOnTheLineToTheAimPointFromWhereverThePoseHoldsIt) {
    hold("pistol");
    chartest::BareTemplate body;
    CHARMODEL_setBody(&player_->anim.model, body.instance());
    ANM_SKELETON* skeleton = CHARMODEL_skeleton(&player_->anim.model);
    ASSERT_NE(skeleton, nullptr);
    const MATRIX* world = CHARMODEL_world(&player_->anim.model);
    ASSERT_NE(world, nullptr);
    ASSERT_TRUE(MAT_isIdentity(world)) << "the skeleton's frame is the world's";
    MATRIX* pose = skeleton->pose[skeleton->current & 1];
    const VEC3 shoulder{0.3f, 0.02f, 1.4f};
    struct Case {
        float heading, droop;  // the posed arm's turn off ahead (+y) and how low the pose holds it
        VEC3 to;               // the aim point from the shoulder
    };
    const Case cases[] = {{0, 0, {1.1f, 1.9f, -1.4f}},
                          {0, 0, {-0.8f, 6.0f, 3.0f}},
                          {0, -15, {0.0f, 2.0f, -2.0f}},
                          {25, -10, {0.5f, 4.0f, 0.3f}},
                          {-30, 0, {-0.5f, 3.0f, -1.0f}}};
    for (const Case& c : cases) {
        MATRIX chain[3];
        armChain(chain, shoulder, c.heading);
        if (c.droop != 0.0f) {
            ASSERT_EQ(PLAYER::TwistArm(0.0f, c.droop, &chain[0], &chain[1], &chain[2]), 1);
        }
        player_->armPosed[0] = VEC3{};
        player_->weaponState = PLAYER_WEAPON_IDLE;
        player_->wumoStarted = 1;  // aims at its own point, not the crosshair's
        player_->wumoTarget = VEC3{shoulder.x + c.to.x, shoulder.y + c.to.y, shoulder.z + c.to.z};
        // Two frames: the aim step then the bend, on a pose the animation puts back each frame.
        for (int frame = 0; frame < 2; ++frame) {
            pose[11] = chain[0], pose[13] = chain[1], pose[14] = chain[2];
            PLAYER::UpdateAimTarget(player_, 1);
            PLAYER::UpdateAimBend(player_);
        }
        const VEC3 got{pose[14].m[3][0] - shoulder.x, pose[14].m[3][1] - shoulder.y, pose[14].m[3][2] - shoulder.z};
        const float lengths = std::sqrt((got.x * got.x + got.y * got.y + got.z * got.z) *
                                        (c.to.x * c.to.x + c.to.y * c.to.y + c.to.z * c.to.z));
        const float off = std::acos(std::fmin(1.0f, (got.x * c.to.x + got.y * c.to.y + got.z * c.to.z) / lengths));
        EXPECT_LT(off / kArmRad, 1.0f) << c.heading << " " << c.droop << " at " << c.to.x << " " << c.to.y << " "
                                       << c.to.z;
    }
    player_->wumoStarted = 0;
    CHARMODEL_setBody(&player_->anim.model, nullptr);
}

TEST_F(PlayerArms, TheSideTurnDependsOnTheGunAndTheAngle) {
    struct Case {
        const char* weapon;
        float angle;
        int turn;
    };
    const Case cases[] = {{"pump", 20.0f, 0},      {"pump", 100.0f, 90}, {"pump", 150.0f, 180}, {"pump", 180.0f, 180},
                          {"pump", 200.0f, -90},   {"pump", 270.0f, 0},  {"pistol", 90.0f, 0},  {"pistol", 120.0f, 90},
                          {"pistol", 269.0f, -90}, {"pistol", 270.0f, 0}};
    for (const Case& c : cases) {
        PLAYER::DestroyAll();
        player_ = playertest::makePlayer1();
        player_->stance = 0;
        hold(c.weapon);
        PLAYER::ChooseSideTurn(player_, c.angle);
        EXPECT_EQ(player_->turnStarted, c.turn) << c.weapon << " " << c.angle;
    }
    // In cover nothing turns.
    player_->turnStarted = 0;
    player_->stateWord = PLAYER_STATE_COVER;
    PLAYER::ChooseSideTurn(player_, 120.0f);
    EXPECT_EQ(player_->turnStarted, 0);
}

TEST_F(PlayerArms, TheZoomReachesItsEndInAboutAThirdOfASecond) {
    hold("pistol");
    pad_.press(kActionZoom);
    zoomFrames(1);
    EXPECT_EQ(player_->aimView, 1);
    EXPECT_EQ(player_->aimViewPhase, 1);
    int frames = 0;
    while (player_->aimViewTime < 0.3f && frames < 30) {
        zoomFrames(1);
        ++frames;
    }
    EXPECT_EQ(player_->aimViewPhase, 2);
    EXPECT_NEAR(frames * kArmFrame, 0.3f, 2.0f * kArmFrame);
    EXPECT_NEAR(player_->aimCameraOffset.z, 0.2f, 1e-5f);
    EXPECT_FLOAT_EQ(PLAYER::GetRaiseValue(player_), 0.01f) << "the arms stay raised while zoomed";
}

// In cover the zoom takes the gun's cover values: its own offset, and its own field of view.
TEST_F(PlayerArms, InCoverTheZoomTakesTheGunsCoverValues) {
    hold("pistol");
    player_->stateWord = PLAYER_STATE_COVER;
    pad_.press(kActionZoom);
    zoomFrames(15);
    EXPECT_EQ(player_->aimViewPhase, 2);
    EXPECT_NEAR(player_->aimCameraOffset.y, 0.1f, 1e-5f);
    EXPECT_NEAR(player_->aimCameraOffset.z, 0.0f, 1e-5f);
    player_->stateWord = PLAYER_STATE_NORMAL;
}

TEST_F(PlayerArms, TheZoomKeyDoesNothingOnTheFrameTheViewTurnedOnOrWhileZoomingOut) {
    hold("pistol");
    pad_.press(kActionZoom);
    zoomFrames(1);
    pad_.press(kActionZoom);
    player_->aimViewPhase = 1;
    PLAYER::UpdateAimView(player_, 1);
    pad_.endFrame();
    EXPECT_EQ(player_->aimView, 1) << "pressed again on the frame it turned on";
    zoomFrames(12);
    pad_.press(kActionZoom);
    zoomFrames(1);
    EXPECT_EQ(player_->aimView, 0);
    EXPECT_EQ(player_->aimViewPhase, 3);
    pad_.press(kActionZoom);
    zoomFrames(1);
    EXPECT_EQ(player_->aimView, 0) << "zooming out";
    zoomFrames(10);
    EXPECT_EQ(player_->aimViewPhase, 0);
}

TEST_F(PlayerArms, AReloadDropsTheAimViewAndItComesBackByItself) {
    hold("pistol");
    pad_.press(kActionZoom);
    zoomFrames(5);
    ASSERT_EQ(player_->aimView, 1);
    player_->weaponState = 12;
    zoomFrames(1);
    EXPECT_EQ(player_->aimView, 0);
    EXPECT_EQ(player_->aimResume, 1);
    EXPECT_TRUE(noted("PLAYER::ResetAim"));
    zoomFrames(3);
    EXPECT_EQ(player_->aimView, 0) << "still reloading";
    player_->weaponState = PLAYER_WEAPON_IDLE;
    zoomFrames(1);
    EXPECT_EQ(player_->aimView, 1);
    EXPECT_EQ(player_->aimResume, 0);
    // No gun: the view ends and does not come back.
    player_->inventory->Holster(1);
    zoomFrames(1);
    EXPECT_EQ(player_->aimView, 0);
    EXPECT_EQ(player_->aimResume, 0);
}

// The aim's headings point from the aim point back at the player: an aim straight ahead of him
// is angle 0, and one 20 degrees round from where he faces is 20, across the circle's end.
TEST_F(PlayerArms, TheAimTargetAngleIsTheHeadingFromTheBodyTurnedIntoOneCircle) {
    player_->heading = 350.0f;
    EXPECT_FLOAT_EQ(PLAYER::GetAimTargetAngle(player_, 170.0f), 0.0f) << "straight ahead";
    EXPECT_FLOAT_EQ(PLAYER::GetAimTargetAngle(player_, 190.0f), 20.0f);
    player_->aimOffset = 350.0f;
    PLAYER::SetAimTargetAngle(player_, 20.0f);
    EXPECT_FLOAT_EQ(player_->aimTargetDifference, 30.0f);
    player_->aimOffset = -1.0f;
    PLAYER::SetAimTargetAngle(player_, 20.0f);
    EXPECT_EQ(player_->aimTargetDifference, -1.0f);
}

}  // namespace

namespace {

TEST_F(PlayerArms, TheCrosshairStateFollowsTheWeaponItsReloadAndCover) {
    EXPECT_EQ(PLAYER::CrosshairRenderState(player_), 5) << "no weapon";
    hold("pistol");
    EXPECT_EQ(PLAYER::CrosshairRenderState(player_), 0);
    EXPECT_EQ(player_->lowAmmo, 0);
    gun()->clip = 5;
    PLAYER::CrosshairRenderState(player_);
    EXPECT_EQ(player_->lowAmmo, 1) << "a third of the clip or less";
    player_->inventory->SetReloadTimer(1, 1.0f);
    EXPECT_EQ(PLAYER::CrosshairRenderState(player_), 2);
    player_->stateWord = PLAYER_STATE_COVER;
    EXPECT_EQ(PLAYER::CrosshairRenderState(player_), 4);
    player_->coverFlags |= 32;
    EXPECT_EQ(PLAYER::CrosshairRenderState(player_), 2) << "aiming out of cover";
    player_->inventory->ClearReloadTimer(1);
    player_->coverFlags = 0;
    EXPECT_EQ(PLAYER::CrosshairRenderState(player_), 3);
    PLAYER::DestroyAll();
    player_ = playertest::makePlayer1();
    hold("knife");
    EXPECT_EQ(PLAYER::CrosshairRenderState(player_), 5);
}

// The aim offset picks the pair of aim poses it lies between and the first one's weight: ahead
// and to the right A and B (B taking over by 90 degrees), to the left C and A (A taking over from
// 270 degrees); A, B and C are the pose set's three poses.
TEST_F(PlayerArms, TheAimOffsetChoosesThePairOfAimPosesAndTheirWeight) {
    player_->poseSet.poseIds[0] = 11;
    player_->poseSet.poseIds[1] = 12;
    player_->poseSet.poseIds[2] = 13;
    const struct {
        float offset;
        int32_t first, second;
        float factor;
    } cases[] = {
        {-1.0f, 11, 12, 1.0f},  // none yet: ahead
        {0.0f, 11, 12, 1.0f},   {45.0f, 11, 12, 0.5f},  {90.0f, 11, 12, 0.0f},  {135.0f, 11, 12, 0.0f},
        {180.0f, 13, 11, 1.0f}, {269.0f, 13, 11, 1.0f}, {270.0f, 13, 11, 1.0f}, {315.0f, 13, 11, 0.5f},
    };
    for (const auto& c : cases) {
        player_->aimOffset = c.offset;
        PLAYER::ChooseAimPoses(player_);
        EXPECT_EQ(player_->aimPosePair[0], c.first) << c.offset;
        EXPECT_EQ(player_->aimPosePair[1], c.second) << c.offset;
        EXPECT_FLOAT_EQ(player_->aimPoseFactor, c.factor) << c.offset;
    }
}

// While the WUMO move runs the arms aim at its victim, not at what the crosshair covers.
// A WUMO move keeps the arms up (a finished one fully, a started one as the aim view does), shuts
// the aim view while it has started, and a far one aims the arms even at rest.
TEST_F(PlayerArms, TheWumoMoveRaisesTheArmsShutsTheAimViewAndAFarOneAims) {
    hold("pistol");
    player_->wumoFinished = 1;
    EXPECT_FLOAT_EQ(PLAYER::GetRaiseValue(player_), 1.0f);
    player_->wumoBlock = 1;
    player_->aimPostureTimer = 0.0f;
    EXPECT_FLOAT_EQ(PLAYER::GetRaiseValue(player_), 0.0f) << "finished, but its word still runs";
    player_->wumoBlock = 0;
    player_->wumoFinished = 0;
    player_->wumoStarted = 1;
    EXPECT_FLOAT_EQ(PLAYER::GetRaiseValue(player_), 0.01f);
    EXPECT_FLOAT_EQ(player_->aimPostureTimer, 0.01f);

    player_->aimView = 1;
    PLAYER::UpdateAimView(player_, 1);
    EXPECT_EQ(player_->aimView, 0) << "no aim view while the move has started";

    player_->weaponState = PLAYER_WEAPON_IDLE;
    for (const int32_t far : {0, 1}) {
        player_->wumoFar = far;
        player_->aimTargetAngle = 123.0f;
        PLAYER::UpdateAimTarget(player_, 0);
        EXPECT_EQ(player_->aimTargetAngle != 123.0f, far != 0) << far;
    }
    player_->wumoStarted = 0;
    player_->wumoFar = 0;
}

TEST_F(PlayerArms, TheWumoMoveAimsAtItsTarget) {
    hold("pistol");
    float h = 0.0f, pitch = 0.0f;
    PLAYER::ComputeAimAngles(player_, &h, &pitch);
    const VEC3 crosshair = player_->shotTarget;
    player_->wumoStarted = 1;
    const VEC3 at = player_->ModelPosition();
    // Straight ahead along +y and as high again above the shoulder as it is away.
    player_->wumoTarget = VEC3{at.x, at.y + 10.0f, at.z + 1.4f + 10.0f};
    PLAYER::ComputeAimAngles(player_, &h, &pitch);
    EXPECT_FLOAT_EQ(player_->shotTarget.y, player_->wumoTarget.y);
    EXPECT_FLOAT_EQ(player_->shotTarget.z, player_->wumoTarget.z);
    EXPECT_NEAR(pitch, std::tan(0.70710678f) * 57.29578f, 1e-3f) << "the tangent of the vertical share";
    EXPECT_FALSE(crosshair.y == player_->wumoTarget.y && crosshair.z == player_->wumoTarget.z);
    player_->wumoStarted = 0;
}

}  // namespace
