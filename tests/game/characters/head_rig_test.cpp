// The head rig's bone modifier: the mouth channel turns and flattens, the
// blink pulse swells one pair of bones, a second channel scales three more.
#include "game/characters/head_rig.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/maths/math_types.h"

namespace {

// Each case starts from the identity, so any changed element comes from the modifier alone.
MATRIX headRigIdentity() {
    MATRIX m = {};
    for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
    return m;
}

// The pulse starts at 10: the scale reaches 2 after 1/12, is back to 1 after 1/6 and stays there;
// 9.9 is before the start.
TEST(HeadRig, PulseBonesPeakAtOneTwelfthAndSettleFromOneSixth) {
    const struct {
        float t;
        float scale;
    } cases[] = {{10.0f + 1.0f / 12.0f, 2.0f}, {10.0f + 1.0f / 6.0f, 1.0f}, {10.5f, 1.0f}, {9.9f, 1.0f}};
    for (const auto& c : cases) {
        for (int bone : {6, 15}) {
            MATRIX m = headRigIdentity();
            HEADRIG_CHANNEL mouth = {0.0f, 0.0f, 0.0f, 0.0f};
            // Holding 1 keeps this channel's scaling neutral.
            HEADRIG_CHANNEL second = {1.0f, 1.0f, 0.0f, 0.0f};
            HEADRIG_modifyBone(&m, bone, c.t, &mouth, &second, 10.0f);
            EXPECT_NEAR(m.m[2][2], c.scale, 1e-4f) << c.t;
            EXPECT_EQ(m.m[1][1], 1.0f);
        }
    }
}

// All three inputs are active at 0.5: the mouth is at 0.5, the second channel at 1.5 and the pulse
// 0.05 old. Exact equality means these bones are not even multiplied.
TEST(HeadRig, UntouchedBonesNeverChange) {
    for (int bone : {0, 2, 5, 7, 11, 14, 16, 18}) {
        MATRIX m = headRigIdentity();
        HEADRIG_CHANNEL mouth = {0.0f, 1.0f, 0.0f, 1.0f};
        HEADRIG_CHANNEL second = {0.0f, 3.0f, 0.0f, 1.0f};
        HEADRIG_modifyBone(&m, bone, 0.5f, &mouth, &second, 0.45f);
        const MATRIX identity = headRigIdentity();
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) EXPECT_EQ(m.m[r][c], identity.m[r][c]) << bone;
    }
}

TEST(HeadRig, MouthValueTurnsAndFlattensItsBones) {
    // Halfway through a glide from 0 to 1: v = 0.5.
    MATRIX jaw = headRigIdentity();
    MATRIX lip = headRigIdentity();
    MATRIX cheek = headRigIdentity();
    HEADRIG_CHANNEL mouth = {0.0f, 1.0f, 1.0f, 2.0f};
    HEADRIG_CHANNEL second = {1.0f, 1.0f, 0.0f, 0.0f};
    HEADRIG_modifyBone(&jaw, 9, 2.0f, &mouth, &second, -5.0f);
    HEADRIG_modifyBone(&lip, 12, 2.0f, &mouth, &second, -5.0f);
    HEADRIG_modifyBone(&cheek, 8, 2.0f, &mouth, &second, -5.0f);
    // The angle itself passes through a sine: v = 0.5 gives sin(0.19635), about 0.1951 radians.
    const float jawAngle = std::sin(0.5f * 0.3926991f);
    EXPECT_NEAR(jaw.m[1][1], std::cos(jawAngle), 1e-5f);
    // Only the size of the off-diagonal term is checked, not the direction of the turn.
    EXPECT_NEAR(std::fabs(jaw.m[1][2]), std::sin(jawAngle), 1e-5f);
    // The lip both turns and flattens, so its diagonal is the cosine times 0.9625, about 0.954.
    EXPECT_NEAR(lip.m[2][2], std::cos(std::sin(-0.5f * 0.2617994f)) * (1.0f - 0.075f * 0.5f), 1e-5f);
    EXPECT_NEAR(cheek.m[2][2], 1.0f - 0.075f, 1e-6f);
    EXPECT_EQ(mouth.from, 0.0f);  // still gliding
}

TEST(HeadRig, FinishedOrInstantChannelsHoldTheirTargetAndStartFromIt) {
    HEADRIG_CHANNEL done = {0.0f, 0.8f, 1.0f, 0.5f};
    // Reading at 2.0, past the end at 1.5, also copies the target into from.
    EXPECT_EQ(HEADRIG_channelValue(&done, 2.0f), 0.8f);
    EXPECT_EQ(done.from, 0.8f);
    // Retargeting relies on that copy: halfway from 0.8 to 0 is 0.4, where a stale from of 0 would
    // give 0.
    done.to = 0.0f;
    done.start = 2.0f;
    EXPECT_FLOAT_EQ(HEADRIG_channelValue(&done, 2.25f), 0.4f);
    // No duration at its very start: the target at once, no 0/0.
    HEADRIG_CHANNEL instant = {0.2f, 0.6f, 3.0f, 0.0f};
    EXPECT_EQ(HEADRIG_channelValue(&instant, 3.0f), 0.6f);
}

TEST(HeadRig, SecondChannelScalesItsBonesAndNothingMovesBeforeTheClockStarts) {
    MATRIX m = headRigIdentity();
    HEADRIG_CHANNEL mouth = {0.0f, 1.0f, 0.0f, 0.0f};
    HEADRIG_CHANNEL second = {0.5f, 0.5f, 0.0f, 0.0f};
    HEADRIG_modifyBone(&m, 13, 1.0f, &mouth, &second, -5.0f);
    EXPECT_EQ(m.m[2][0], 0.0f);
    EXPECT_EQ(m.m[2][2], 0.5f);
    MATRIX early = headRigIdentity();
    // The channel already holds 0.5 here, so an unchanged matrix shows that time 0 skips the
    // modifier.
    HEADRIG_modifyBone(&early, 13, 0.0f, &mouth, &second, -5.0f);
    EXPECT_EQ(early.m[2][2], 1.0f);
}

}  // namespace
