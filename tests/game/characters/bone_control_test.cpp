// The procedural spine turn: the strength split between the two bones, the flinch curve and its
// refractory time, the force limit and the self-disabling at the end of a flinch.
#include "game/characters/bone_control.h"

#include <gtest/gtest.h>

#include <cmath>

#include "anim/anm_system.h"
#include "base/maths/matrix.h"

namespace {

class BoneControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        skeleton = ANM_createSkeleton(ANM_MAX_BONES, 0);
        ASSERT_NE(skeleton, nullptr);
        BONECTRL_init(&control);
        BONECTRL_attachSkeleton(&control, skeleton);
        ANM_getSystem()->frameTime = 0.01f;
    }
    void TearDown() override {
        BONECTRL_detach(&control);
        ANM_freeSkeleton(skeleton);
        ANM_shutdown();
    }

    // Both bones as the animation left them, then their callbacks in skeleton order.
    void evaluate() {
        for (int bone : {BONECTRL_FIRST_BONE, BONECTRL_SECOND_BONE}) {
            MAT_identity(&skeleton->pose[skeleton->current][bone]);
            skeleton->callbacks[bone](skeleton, bone, skeleton->contexts[bone]);
        }
    }
    // The turn about x a bone got, in degrees.
    float turnX(int bone) const {
        const MATRIX& m = skeleton->pose[skeleton->current][bone];
        return std::atan2(m.m[1][2], m.m[1][1]) * 57.2957795f;
    }

    ANM_SKELETON* skeleton = nullptr;
    BONECTRL control{};
};

TEST_F(BoneControlTest, TheStrengthSplitsTheTurnBetweenTheTwoBones) {
    struct Case {
        float strength;
        float first;
        float second;
    };
    for (const Case& c :
         {Case{100.0f, 20.0f, 0.0f}, Case{0.0f, 0.0f, 20.0f}, Case{25.0f, 5.0f, 15.0f}, Case{250.0f, 20.0f, 0.0f}}) {
        BONECTRL_setStrength(&control, c.strength);
        BONECTRL_setAngles(&control, 20.0f, 0.0f);
        evaluate();
        EXPECT_NEAR(std::fabs(turnX(BONECTRL_FIRST_BONE)), c.first, 1e-3f) << c.strength;
        EXPECT_NEAR(std::fabs(turnX(BONECTRL_SECOND_BONE)), c.second, 1e-3f) << c.strength;
    }
}

TEST_F(BoneControlTest, AnglesEnableAndZeroAnglesDisable) {
    BONECTRL_setAngles(&control, 0.0f, 5.0f);
    EXPECT_EQ(control.enabled, 1u);
    BONECTRL_setAngles(&control, 0.0f, 0.0f);
    EXPECT_EQ(control.enabled, 0u);
    evaluate();
    EXPECT_TRUE(MAT_isIdentity(&skeleton->pose[skeleton->current][BONECTRL_FIRST_BONE]));
}

TEST_F(BoneControlTest, HitForceBecomesAFlinchStrengthOfAtMostThirty) {
    struct Case {
        float force;
        float strength;
        uint32_t enabled;
    };
    for (const Case& c : {Case{10.0f, 30.0f, 1u}, Case{2.0f, 10.0f, 1u}, Case{0.0f, 0.0f, 0u}, Case{-3.0f, 0.0f, 0u}}) {
        BONECTRL_init(&control);
        BONECTRL_addHitFlinch(&control, 0.0f, 1.0f, c.force, 0.0f);
        EXPECT_FLOAT_EQ(control.flinchStrength, c.strength) << c.force;
        EXPECT_EQ(control.enabled, c.enabled) << c.force;
    }
    // A hit travelling along the heading throws the spine back: the whole strength on x.
    BONECTRL_init(&control);
    BONECTRL_addHitFlinch(&control, 0.0f, 1.0f, 10.0f, 0.0f);
    EXPECT_NEAR(control.flinchPeakX, -30.0f, 1e-4f);
    EXPECT_NEAR(control.flinchPeakY, 0.0f, 1e-4f);
}

TEST_F(BoneControlTest, TheFlinchRisesToItsPeakThenFallsFromJustOverHalf) {
    struct Case {
        float dt;
        float share;
    };
    // One step from the start to each time.
    for (const Case& c :
         {Case{0.025f, 0.5f}, Case{0.0499f, 0.998f}, Case{0.05f, 0.55f}, Case{0.3f, 0.3f}, Case{0.59f, 0.01f}}) {
        BONECTRL_init(&control);
        BONECTRL_addHitFlinch(&control, 0.0f, 1.0f, 10.0f, 0.0f);
        ANM_getSystem()->frameTime = c.dt;
        BONECTRL_setStrength(&control, 100.0f);
        control.skeleton = skeleton;
        evaluate();
        EXPECT_NEAR(control.flinchOffsetX, -30.0f * c.share, 1e-3f) << c.dt;
        EXPECT_NEAR(turnX(BONECTRL_FIRST_BONE), -30.0f * c.share, 1e-2f) << c.dt;
    }
}

// At 30 frames a second no frame lands on the top of the 0.05 s rise: the first frame past it
// shows the full peak (a flinch drawn at two thirds of it at most could not be seen), and the
// frames after fall as before.
TEST_F(BoneControlTest, AtThirtyFramesASecondTheFramePastTheRiseShowsThePeak) {
    BONECTRL_addHitFlinch(&control, 0.0f, 1.0f, 10.0f, 0.0f);
    BONECTRL_setStrength(&control, 100.0f);
    control.skeleton = skeleton;
    ANM_getSystem()->frameTime = 1.0f / 30.0f;
    for (float share : {2.0f / 3.0f, 1.0f, 0.55f - (3.0f / 30.0f - 0.05f)}) {
        evaluate();
        EXPECT_NEAR(control.flinchOffsetX, -30.0f * share, 1e-3f) << control.flinchTime;
    }
}

TEST_F(BoneControlTest, ASecondHitRestartsTheFlinchOnlyAfterAFifthOfASecond) {
    BONECTRL_addHitFlinch(&control, 0.0f, 1.0f, 10.0f, 0.0f);
    ANM_getSystem()->frameTime = 0.1f;
    evaluate();
    BONECTRL_addHitFlinch(&control, 1.0f, 0.0f, 1.0f, 0.0f);
    EXPECT_FLOAT_EQ(control.flinchTime, 0.1f);
    EXPECT_FLOAT_EQ(control.flinchStrength, 30.0f);
    evaluate();
    evaluate();
    BONECTRL_addHitFlinch(&control, 1.0f, 0.0f, 1.0f, 0.0f);
    EXPECT_EQ(control.flinchTime, 0.0f);
    EXPECT_FLOAT_EQ(control.flinchStrength, 5.0f);
}

TEST_F(BoneControlTest, AFlinchEndsAfterSixTenthsAndDisablesOnlyWithoutAngles) {
    for (float angle : {0.0f, 10.0f}) {
        BONECTRL_init(&control);
        control.skeleton = skeleton;
        BONECTRL_setAngles(&control, angle, 0.0f);
        BONECTRL_addHitFlinch(&control, 0.0f, 1.0f, 10.0f, 0.0f);
        ANM_getSystem()->frameTime = 0.25f;
        evaluate();
        evaluate();
        EXPECT_EQ(control.enabled, 1u) << angle;
        evaluate();
        EXPECT_EQ(control.flinchStrength, 0.0f) << angle;
        EXPECT_EQ(control.flinchOffsetX, 0.0f) << angle;
        EXPECT_EQ(control.enabled, angle != 0.0f ? 1u : 0u) << angle;
    }
}

TEST_F(BoneControlTest, DetachClearsBothCallbacks) {
    BONECTRL_detach(&control);
    EXPECT_EQ(skeleton->callbacks[BONECTRL_FIRST_BONE], nullptr);
    EXPECT_EQ(skeleton->callbacks[BONECTRL_SECOND_BONE], nullptr);
    EXPECT_EQ(control.skeleton, nullptr);
}

}  // namespace

// A guard's gun arm: raised, the upper arm points straight ahead of the body, pitched up or down
// at the target, whatever swing the animation gave it; not raised, it is left as animated. The
// raise eases up and down at its rate and the pitch is held within reach of a shoulder.
class GunArmTest : public ::testing::Test {
protected:
    static constexpr int kUpperArm = 11;
    void SetUp() override {
        skeleton = ANM_createSkeleton(ANM_MAX_BONES, 0);
        ASSERT_NE(skeleton, nullptr);
        GUNARM_attach(&arm, skeleton, kUpperArm);
    }
    void TearDown() override {
        GUNARM_detach(&arm);
        ANM_freeSkeleton(skeleton);
        ANM_shutdown();
    }
    // The arm's direction in the body's frame (it hangs along -z before any turn) once the
    // animation has posed it swung `swing` degrees about x and the callback has run.
    VEC3 pointing(float swing) {
        MATRIX& pose = skeleton->pose[skeleton->current][kUpperArm];
        MAT_identity(&pose);
        MAT_rotateX(&pose, swing * 0.017453292f, &pose);
        EXPECT_NE(skeleton->callbacks[kUpperArm], nullptr);
        if (skeleton->callbacks[kUpperArm] == nullptr) return VEC3{};
        skeleton->callbacks[kUpperArm](skeleton, kUpperArm, skeleton->contexts[kUpperArm]);
        return VEC3{-pose.m[2][0], -pose.m[2][1], -pose.m[2][2]};
    }
    ANM_SKELETON* skeleton = nullptr;
    GUNARM arm{};
};

TEST_F(GunArmTest, RaisedTheArmPointsAheadAtThePitchWhateverTheAnimationSwungIt) {
    const struct {
        float raise, pitch, swing;
        float ahead, up;  // the arm's direction: along +y and +z
    } cases[] = {
        {1.0f, 0.0f, 0.0f, 1.0f, 0.0f},          {1.0f, 0.0f, 25.0f, 1.0f, 0.0f},
        {1.0f, 30.0f, -25.0f, 0.8660254f, 0.5f}, {1.0f, -20.0f, 0.0f, 0.9396926f, -0.3420201f},
        {0.0f, 0.0f, 0.0f, 0.0f, -1.0f},
    };
    for (const auto& c : cases) {
        arm.raise = c.raise;
        arm.pitch = c.pitch;
        const VEC3 d = pointing(c.swing);
        SCOPED_TRACE(testing::Message() << "raise " << c.raise << " pitch " << c.pitch << " swing " << c.swing);
        EXPECT_NEAR(d.x, 0.0f, 1e-4f);
        EXPECT_NEAR(d.y, c.ahead, 1e-4f);
        EXPECT_NEAR(d.z, c.up, 1e-4f);
    }
    // Not raised, a swung arm keeps its swing.
    arm.raise = 0.0f;
    const VEC3 swung = pointing(25.0f);
    EXPECT_GT(std::fabs(swung.y), 0.3f);
}

TEST_F(GunArmTest, TheRaiseEasesAtItsRateAndThePitchStaysWithinReach) {
    GUNARM_step(&arm, true, 10.0f, 0.05f, 10.0f);
    EXPECT_FLOAT_EQ(arm.raise, 0.5f);
    GUNARM_step(&arm, true, 90.0f, 0.1f, 10.0f);
    EXPECT_FLOAT_EQ(arm.raise, 1.0f);
    EXPECT_FLOAT_EQ(arm.pitch, 60.0f);
    GUNARM_step(&arm, false, -90.0f, 0.03f, 10.0f);
    EXPECT_NEAR(arm.raise, 0.7f, 1e-5f);
    EXPECT_FLOAT_EQ(arm.pitch, -60.0f);
    GUNARM_step(&arm, false, 0.0f, 1.0f, 10.0f);
    EXPECT_FLOAT_EQ(arm.raise, 0.0f);
    // Detached, the skeleton's bone has no callback left.
    GUNARM_detach(&arm);
    EXPECT_EQ(skeleton->callbacks[kUpperArm], nullptr);
}
