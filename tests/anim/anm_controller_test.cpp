// The leaf controller's clock and the blend nodes' poses and fades.
#include "anim_fixture.h"

#include "base/maths/matrix.h"
#include "base/maths/quaternion.h"
#include "base/system/debug.h"

namespace {

using AnimControllerTest = AnimTest;

// A step that crosses the loop end sets its wrap flag for that one update, and the next update
// clears it, so code that reacts to a wrap has to look after every step.
TEST_F(AnimControllerTest, LoopingLeafWrapsAndFlagsOnlyThatStep) {
    ANM_FILECONTROLLER* file = load(chainAni(1, 90.0f, 30.0f));
    ASSERT_NE(file, nullptr);
    ANM_SKELETON* skeleton = ANM_createSkeleton(1, 0);
    ANIMCTRL leaf(skeleton, file);
    EXPECT_FLOAT_EQ(leaf.GetSpeed(), 30.0f);
    // Without the loop flag the last reachable time is the length minus 1, here 30 - 1 = 29; with
    // it the end is the full length.
    EXPECT_FLOAT_EQ(leaf.GetEnd(), 29.0f);
    leaf.SetFlags(ANIMCTRL_LOOP);
    EXPECT_FLOAT_EQ(leaf.GetEnd(), 30.0f);  // at once
    // 29.5 plus a step of 1 passes the end at 30, and the excess carries over: 30.5 - 30 = 0.5.
    // The previous time keeps the unwrapped start of the step.
    leaf.SetTime(29.5f);
    ANM_getSystem()->frameTime = 1.0f / 30.0f;  // a step of 1 frame
    leaf.Update();
    EXPECT_NEAR(leaf.GetTime(), 0.5f, 1e-5f);
    EXPECT_FLOAT_EQ(leaf.GetPrevTime(), 29.5f);
    EXPECT_EQ(leaf.GetFlags() & (ANIMCTRL_WRAPPED_FORWARD | ANIMCTRL_WRAPPED_BACK), ANIMCTRL_WRAPPED_FORWARD);
    leaf.Update();
    EXPECT_NEAR(leaf.GetTime(), 1.5f, 1e-5f);
    EXPECT_EQ(leaf.GetFlags() & (ANIMCTRL_WRAPPED_FORWARD | ANIMCTRL_WRAPPED_BACK), 0u);
    // Backward from 1.5 it takes two steps to wrap: 0.5, then -0.5, which becomes 29.5.
    leaf.SetSpeed(-30.0f);
    leaf.Update();
    leaf.Update();
    EXPECT_NEAR(leaf.GetTime(), 29.5f, 1e-5f);
    EXPECT_EQ(leaf.GetFlags() & ANIMCTRL_WRAPPED_BACK, ANIMCTRL_WRAPPED_BACK);
}

// Length 10 puts the end at 9. The finish test looks one step ahead, so it turns true while the
// leaf still has a step to play.
TEST_F(AnimControllerTest, NonLoopingLeafStopsAtItsEndAndFinishesOneStepBefore) {
    ANM_FILECONTROLLER* file = load(chainAni(1, 90.0f, 10.0f));
    ANM_SKELETON* skeleton = ANM_createSkeleton(1, 0);
    ANIMCTRL leaf(skeleton, file);
    ANM_getSystem()->frameTime = 2.0f / 30.0f;  // 2 frames a step
    leaf.SetTime(6.0f);
    EXPECT_FLOAT_EQ(ANIMCTRL_getStep(&leaf), 2.0f);
    EXPECT_EQ(ANIMCTRL_isFinished(&leaf), 0);
    // From 6 with a step of 2 the reachable span is above 6 and up to 8: its end counts, the
    // present time does not.
    EXPECT_EQ(ANIMCTRL_willReach(&leaf, 8.0f), 1);
    EXPECT_EQ(ANIMCTRL_willReach(&leaf, 8.5f), 0);
    EXPECT_EQ(ANIMCTRL_willReach(&leaf, 6.0f), 0);
    leaf.Update();
    EXPECT_FLOAT_EQ(leaf.GetTime(), 8.0f);
    EXPECT_EQ(ANIMCTRL_isFinished(&leaf), 1);  // 8 + 2 >= 9
    leaf.Update();
    // 8 + 2 would be 10 and is held at 9; the second update shows that the time then stays there.
    leaf.Update();
    EXPECT_FLOAT_EQ(leaf.GetTime(), 9.0f);
    // Paused: the step is 0, the time stays and the finish test reads the time itself.
    leaf.SetTime(8.0f);
    leaf.Pause();
    EXPECT_FLOAT_EQ(ANIMCTRL_getStep(&leaf), 0.0f);
    leaf.Update();
    EXPECT_FLOAT_EQ(leaf.GetTime(), 8.0f);
    EXPECT_EQ(ANIMCTRL_isFinished(&leaf), 0);
    // With the step back at 2, 8 + 2 reaches 9 again, so the answer changes although the time has
    // not moved.
    leaf.Resume();
    EXPECT_EQ(ANIMCTRL_isFinished(&leaf), 1);
}

// A leaf playing one bone that turns about z from `from` to `to` degrees (constant when equal).
struct OneBone {
    // Not owned here: the library holds it until the fixture's shutdown.
    ANM_FILECONTROLLER* file;
    // Blend nodes take this leaf by raw pointer, so a OneBone has to outlive any node built on it.
    // Moving the struct leaves the leaf's address unchanged.
    std::unique_ptr<ANIMCTRL> leaf;
};

// The leaves used here hold a constant pose, so a blended angle or position depends on the weights
// alone and never on the time.
class AnimBlendTest : public AnimTest {
protected:
    // A single key on each track gives the same value at any time, so the leaf needs no SetTime
    // before an evaluation.
    OneBone turning(ANM_SKELETON* skeleton, float degrees, float position = 0.0f) {
        tools::AniDescription d;
        d.length = 30.0f;
        tools::AniBone bone;
        bone.rotations = {rotKey(0.0f, degrees)};
        bone.positions = {vecKey(0.0f, position, 0.0f, 0.0f)};
        d.bones = {bone};
        OneBone result{load(d), nullptr};
        // The ASSERT macros return without a value and so can't be used in a function that returns
        // one; this check records the failure and goes on.
        EXPECT_NE(result.file, nullptr);
        result.leaf = std::make_unique<ANIMCTRL>(skeleton, result.file);
        return result;
    }
    // Bone 0's rotation angle about z, in degrees, after an evaluation.
    static float angleOf(ANM_SKELETON* skeleton) {
        MATRIX m;
        ANM_getBoneMatrix(skeleton, 0, &m);
        // atan2 gives -180 to 180 degrees, which covers the 10 to 80 degrees that the tests blend
        // between.
        return std::atan2(m.m[1][0], m.m[0][0]) * 180.0f / 3.14159265f;
    }
};

// The fade value is the share of the first child. At 0.5 the angle is 20 + (60 - 20) * 0.5 = 40
// and x is 0 + 4 * 0.5 = 2; at 0 and 1 one child's pose comes through alone.
TEST_F(AnimBlendTest, CrossFadeAtItsEndsKeepsOrTakesTheLeaf) {
    ANM_SKELETON* skeleton = ANM_createSkeleton(1, 0);
    OneBone in = turning(skeleton, 60.0f, 4.0f);
    OneBone under = turning(skeleton, 20.0f, 0.0f);
    struct Case {
        float start, angle, x;
    } cases[] = {{0.0f, 20.0f, 0.0f}, {1.0f, 60.0f, 4.0f}, {0.5f, 40.0f, 2.0f}};
    for (const Case& c : cases) {
        // Nothing calls Update on the node, so the fade stays at its start value and the target of
        // 1 and the duration of 10 have no effect.
        ANM_BLENDCONTROLLER blend(in.leaf.get(), 0, under.leaf.get(), c.start, 1.0f, 10.0f);
        EXPECT_EQ(blend.IsBlend(), 1);
        skeleton->rootController = &blend;
        ANM_evaluateSkeleton(skeleton);
        EXPECT_NEAR(angleOf(skeleton), c.angle, 1e-3f) << c.start;
        MATRIX m;
        ANM_getBoneMatrix(skeleton, 0, &m);
        EXPECT_NEAR(m.m[3][0], c.x, 1e-5f) << c.start;
        // The weight goes to the leaf by the fade value.
        EXPECT_FLOAT_EQ(in.leaf->weight, c.start);
        // The two weights add up to 1.
        EXPECT_FLOAT_EQ(under.leaf->weight, 1.0f - c.start);
    }
}

// A bone's layer weight decides how far the fade value can pull it to the second child. With
// weight 0 the result stays at 80 degrees for any value; with weight 1 and value 0.5 it is 10 + 70
// * 0.5 = 45.
TEST_F(AnimBlendTest, LayerWeightZeroGivesTheFirstChildsPose) {
    ANM_SKELETON* skeleton = ANM_createSkeleton(1, 0);
    OneBone upper = turning(skeleton, 80.0f);
    OneBone lower = turning(skeleton, 10.0f);
    // One weight for each possible bone, zero to begin with; the skeleton has one bone, so just
    // entry 0 matters.
    float weights[ANM_MAX_BONES] = {};
    for (float value : {0.0f, 0.5f, 1.0f}) {
        for (float weight : {0.0f, 1.0f}) {
            weights[0] = weight;
            // Start and end are equal, which holds the fade at `value`.
            ANIMLAYERBLEND layer(upper.leaf.get(), 0, lower.leaf.get(), value, value, 10.0f, weights);
            skeleton->rootController = &layer;
            ANM_evaluateSkeleton(skeleton);
            // f = 1 - weight (1 - value): 0 goes toward the second child, 1 is the first child.
            const float f = 1.0f - weight * (1.0f - value);
            EXPECT_NEAR(angleOf(skeleton), 10.0f + 70.0f * f, 1e-3f) << value << " " << weight;
        }
    }
}

// The leaves' poses don't matter here; the test reads the fade itself. From 0 to 1 over 4 frames,
// each one-frame update adds 0.25.
TEST_F(AnimBlendTest, FadeRunsOverItsDurationAndAZeroDurationStaysAtItsStart) {
    ANM_SKELETON* skeleton = ANM_createSkeleton(1, 0);
    OneBone a = turning(skeleton, 0.0f);
    OneBone b = turning(skeleton, 0.0f);
    ANM_getSystem()->frameTime = 1.0f / 30.0f;  // one frame at speed 30
    ANM_CONTROLLER mixer(a.leaf.get(), 0, b.leaf.get(), 0.0f, 1.0f, 4.0f);
    EXPECT_EQ(mixer.IsMixer(), 1);
    // A mixer answers for its first child when asked for a file, and gives -1 as its time.
    EXPECT_EQ(mixer.GetFileController(), a.file);
    EXPECT_FLOAT_EQ(mixer.GetTime(), -1.0f);
    // The constructor links both children back to the node.
    EXPECT_EQ(a.leaf->parent, &mixer);
    EXPECT_EQ(b.leaf->parent, &mixer);
    // Four updates complete the fade; the fifth shows that the value is held at 1 and does not run
    // past it.
    for (float expected : {0.25f, 0.5f, 0.75f, 1.0f, 1.0f}) {
        mixer.Update();
        EXPECT_NEAR(mixer.fade.value, expected, 1e-6f);
    }
    EXPECT_EQ(mixer.fade.finished, 1u);
    EXPECT_EQ(mixer.fade.flags & ANM_FADE_RUNNING, 0u);
    // A falling fade counts down from 1.
    ANM_CONTROLLER falling(a.leaf.get(), 0, b.leaf.get(), 1.0f, 0.0f, 4.0f);
    falling.Update();
    EXPECT_NEAR(falling.fade.value, 0.75f, 1e-6f);
    falling.SetTime(1.0f);
    EXPECT_NEAR(falling.fade.value, 0.25f, 1e-6f);
    // No duration: rate 0, the start value throughout, also after SetTime.
    ANM_CONTROLLER instant(a.leaf.get(), 0, b.leaf.get(), 0.3f, 1.0f, 0.0f);
    // Dividing by a duration of 0 would give no finite rate, so the node keeps 0 and never leaves
    // 0.3, although its target is 1.
    EXPECT_EQ(instant.fade.rate, 0.0f);
    instant.Update();
    EXPECT_FLOAT_EQ(instant.fade.value, 0.3f);
    instant.SetTime(2.0f);
    EXPECT_FLOAT_EQ(instant.fade.value, 0.3f);
    EXPECT_EQ(instant.fade.rate, 0.0f);
}

TEST_F(AnimBlendTest, ASpeedRatioFadeStepsByTheLeafsSpeedOverTheRecordedOne) {
    ANM_SKELETON* skeleton = ANM_createSkeleton(1, 0);
    OneBone a = turning(skeleton, 0.0f);
    OneBone b = turning(skeleton, 0.0f);
    // The node records the leaf's speed, 30, as it is built, so it must exist before SetSpeed
    // changes it. Then 60 / 30 = 2 frames a step, and 2 of 4 frames bring the fade to 0.5.
    ANM_CONTROLLER mixer(a.leaf.get(), ANM_FADE_BY_SPEED_RATIO, b.leaf.get(), 0.0f, 1.0f, 4.0f);
    a.leaf->SetSpeed(60.0f);  // twice the speed at construction: 2 frames a step
    mixer.Update();
    EXPECT_NEAR(mixer.fade.value, 0.5f, 1e-6f);
}

// Three leaves over a 3-bone chain, mixed by two levels of nodes, against poses computed
// straight from the keys.
TEST_F(AnimBlendTest, TwoLevelTreeMatchesPosesComputedFromTheKeys) {
    ANM_SKELETON* skeleton = ANM_createSkeleton(3, 0);
    // Different turns and, below, different offsets of 1, 2 and 3 make a mix-up of leaves or
    // weights show in the result.
    const float turns[3] = {90.0f, -40.0f, 150.0f};
    std::unique_ptr<ANIMCTRL> leaves[3];
    for (int i = 0; i < 3; ++i) {
        ANM_FILECONTROLLER* file = load(chainAni(3, turns[i], 30.0f, 1.0f + static_cast<float>(i)));
        ASSERT_NE(file, nullptr);
        leaves[i] = std::make_unique<ANIMCTRL>(skeleton, file);
        leaves[i]->SetTime(12.0f);
    }
    // Fade values weigh the first child: inner is 0.25 of leaf 0 and 0.75 of leaf 1, and outer is
    // 0.6 of inner and 0.4 of leaf 2.
    ANM_CONTROLLER inner(leaves[0].get(), 0, leaves[1].get(), 0.25f, 0.25f, 10.0f);
    ANM_CONTROLLER outer(&inner, 0, leaves[2].get(), 0.6f, 0.6f, 10.0f);
    skeleton->rootController = &outer;
    ANM_evaluateSkeleton(skeleton);

    // Each leaf turns every bone between its keys (0 and turns[i] about z) at 12 / 30 and places it
    // offset_i along x.
    QUAT q[3];
    float offset[3];
    for (int i = 0; i < 3; ++i) {
        const QUAT from = quatOf(rotKey(0.0f, 0.0f).q);
        const QUAT to = quatOf(rotKey(30.0f, turns[i]).q);
        // The factor runs from the last quaternion argument toward the first, with the result in
        // the second. At 0.4 of the way the leaves stand at 36, -16 and 60 degrees.
        QUAT_slerp(&to, &q[i], &from, 12.0f / 30.0f);
        offset[i] = 1.0f + static_cast<float>(i);
    }
    QUAT innerQ, outerQ;
    // The same order as the nodes, first child as the target: -16 + 52 * 0.25 = -3 degrees, then
    // 60 - 63 * 0.6 = 22.2.
    QUAT_slerp(&q[0], &innerQ, &q[1], 0.25f);
    QUAT_slerp(&innerQ, &outerQ, &q[2], 0.6f);
    // Positions blend linearly with the same factors: 2 - 1 * 0.25 = 1.75, then 3 - 1.25 * 0.6 =
    // 2.25.
    const float innerX = offset[1] + (offset[0] - offset[1]) * 0.25f;
    const float outerX = offset[2] + (innerX - offset[2]) * 0.6f;
    MATRIX expected[3];
    // Parents come first, because each bone's expected matrix is built on the finished one before
    // it.
    for (int b = 0; b < 3; ++b) {
        MATRIX local;
        QUAT_toMatrix(&outerQ, &local);
        // Bone 0 sits at x 0 in all three files, so no mix can move it.
        local.m[3][0] = b == 0 ? 0.0f : outerX;
        if (b == 0)
            expected[b] = local;
        else
            MAT_multiply(&expected[b - 1], &local, &expected[b]);
        MATRIX actual;
        ASSERT_EQ(ANM_getBoneMatrix(skeleton, b, &actual), 1);
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) EXPECT_NEAR(actual.m[r][c], expected[b].m[r][c], 1e-5f) << b << r << c;
        }
    }
    // The evaluation ended with exactly the result area in use.
    int inUse = 0;
    // An owner of 0 marks a free area.
    for (ANM_WORKAREA* area : ANM_getSystem()->workAreas) inUse += area->owner != 0;
    EXPECT_EQ(inUse, 1);
}

TEST_F(AnimBlendTest, AFourthWorkAreaEndsTheProgram) {
    ANM_SKELETON* skeleton = ANM_createSkeleton(1, 0);
    OneBone leaves[4] = {turning(skeleton, 1.0f), turning(skeleton, 2.0f), turning(skeleton, 3.0f),
                         turning(skeleton, 4.0f)};
    // Each level adds one leaf to the chain: level2 mixes three leaves and level3 four, which is
    // one pose more than there are work areas.
    ANM_CONTROLLER level1(leaves[0].leaf.get(), 0, leaves[1].leaf.get(), 0.5f, 0.5f, 1.0f);
    ANM_CONTROLLER level2(&level1, 0, leaves[2].leaf.get(), 0.5f, 0.5f, 1.0f);
    ANM_CONTROLLER level3(&level2, 0, leaves[3].leaf.get(), 0.5f, 0.5f, 1.0f);
    skeleton->rootController = &level2;
    ANM_evaluateSkeleton(skeleton);  // three areas: fine
    skeleton->rootController = &level3;
    // The death test evaluates in a child process, so the abort ends that process and the test run
    // goes on.
    EXPECT_EXIT(ANM_evaluateSkeleton(skeleton), testing::ExitedWithCode(DEBUG_ABORT_EXIT_CODE), "No work areas left");
}

TEST_F(AnimBlendTest, NodesRefuseAMissingChildAndACrossFadeOverANode) {
    ANM_SKELETON* skeleton = ANM_createSkeleton(1, 0);
    OneBone a = turning(skeleton, 1.0f);
    OneBone b = turning(skeleton, 2.0f);
    EXPECT_EXIT(ANM_CONTROLLER(a.leaf.get(), 0, nullptr, 0.0f, 1.0f, 1.0f),
                testing::ExitedWithCode(DEBUG_ABORT_EXIT_CODE), "both children");
    // A mixer is a valid child for another mixer, as in the two-level tree above, but not as the
    // first child of a cross-fade.
    ANM_CONTROLLER mixer(a.leaf.get(), 0, b.leaf.get(), 0.0f, 1.0f, 1.0f);
    EXPECT_EXIT(ANM_BLENDCONTROLLER(&mixer, 0, b.leaf.get(), 0.0f, 1.0f, 1.0f),
                testing::ExitedWithCode(DEBUG_ABORT_EXIT_CODE), "must be a leaf");
}

}  // namespace
