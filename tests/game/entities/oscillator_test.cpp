// Transform oscillators: sine and constant-rate channels, "transform" lines, pause and sync.
#include "game/entities/oscillator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/maths/matrix.h"
#include "base/text/ini_file.h"

namespace {

// The tokens of one "transform" line.
struct Line {
    // The token block points into this object's own vector, so the vector is filled before the
    // block is made: a later push_back could move the storage. A copied Line would still point at
    // the first one's words.
    explicit Line(std::vector<const char*> words) {
        for (const char* w : words) pointers.push_back(const_cast<char*>(w));
        tokens = INIFILE_TOKENS{static_cast<uint32_t>(pointers.size()), pointers.data(), nullptr, 0, 0};
    }
    std::vector<char*> pointers;
    INIFILE_TOKENS tokens;
};

MATRIX translation(float x, float y, float z) {
    MATRIX m;
    MAT_translation(&m, x, y, z);
    return m;
}

TEST(Oscillator, WithoutChannelsTheOutputIsLeftAlone) {
    OSCILLATOR o;
    const MATRIX base = translation(1, 2, 3);
    OSCILLATOR_init(&base, &o);
    MATRIX out = translation(7, 7, 7);
    // With no channel set the update moves the clock but does not write the matrix, not even the
    // base: x stays 7, where the base has 1.
    OSCILLATOR_update(&o, &out, 0.5f);
    EXPECT_EQ(out.m[3][0], 7.0f);
    EXPECT_FLOAT_EQ(o.time, 0.5f);
    OSCILLATOR_init(nullptr, &o);
    EXPECT_EQ(MAT_isIdentity(&o.base), 1);
}

TEST(Oscillator, ASineChannelOfPeriodTwoRepeatsEveryFourSeconds) {
    OSCILLATOR o;
    const MATRIX base = translation(1, 2, 3);
    OSCILLATOR_init(&base, &o);
    // A period of 2 is stored as frequency 0.5 / 2 = 0.25, one cycle in four seconds. The sine is
    // added to the base's y, so at t = 1 the result is 2 + 10 = 12.
    Line line({"transform", "ty", "10", "2"});
    OSCILLATOR_readChannel(0, &o, &line.tokens);
    EXPECT_EQ(o.channelMask, 1u << 4);
    MATRIX out;
    float t = 0.0f;
    // Twenty steps of 0.25 make five seconds, which runs past one whole cycle and shows the
    // repeat.
    for (int step = 0; step < 20; ++step) {
        OSCILLATOR_update(&o, &out, 0.25f);
        t += 0.25f;
        EXPECT_NEAR(out.m[3][1], 2.0f + 10.0f * std::sin(2.0f * 3.14159265f * t / 4.0f), 1e-4f) << t;
        EXPECT_FLOAT_EQ(out.m[3][0], 1.0f);
        EXPECT_FLOAT_EQ(out.m[3][2], 3.0f);
    }
}

TEST(Oscillator, AConstantRateTurnStandsStillWhilePaused) {
    OSCILLATOR o;
    const MATRIX base = translation(4, 5, 6);
    OSCILLATOR_init(&base, &o);
    Line line({"transform", "RZ", "90"});  // names ignore case; no period: a constant rate
    OSCILLATOR_readChannel(0, &o, &line.tokens);
    MATRIX out;
    // Ten steps of 0.1 at 90 degrees a second add up to 90.
    for (int i = 0; i < 10; ++i) OSCILLATOR_update(&o, &out, 0.1f);
    // A quarter turn about z: x goes to y; the place stays.
    EXPECT_NEAR(out.m[0][0], 0.0f, 1e-5f);
    EXPECT_NEAR(out.m[0][1], 1.0f, 1e-5f);
    EXPECT_NEAR(out.m[2][2], 1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(out.m[3][0], 4.0f);
    o.paused = 1;
    // A paused update sets the step to 0, so the half second adds nothing and the angle stays at
    // 90 instead of reaching 135.
    OSCILLATOR_update(&o, &out, 0.5f);
    EXPECT_EQ(o.step, 0.0f);
    EXPECT_NEAR(o.value[2], 90.0f, 1e-3f);
    EXPECT_NEAR(out.m[0][1], 1.0f, 1e-5f);
}

TEST(Oscillator, LineValuesChannelNamesAndPhases) {
    struct Case {
        std::vector<const char*> words;
        int channel;
        float amplitude, frequency, time;
    } cases[] = {
        {{"transform", "tx", "2", "0.5", "0.25"}, 3, 2.0f, 1.0f, 0.25f},
        {{"transform", "wobble", "3", "1"}, 0, 3.0f, 0.5f, 0.0f},  // an unknown name is "rx"
        {{"transform", "tz"}, 5, 0.0f, 0.0f, 0.0f},                // missing values are 0
        {{"transform"}, 0, 0.0f, 0.0f, 0.0f},
    };
    // The stored frequency is half the inverse of the period: 0.5 gives 1 and 1 gives 0.5. A
    // missing period gives frequency 0, the constant rate, and not a division by zero.
    for (const Case& c : cases) {
        OSCILLATOR o;
        OSCILLATOR_init(nullptr, &o);
        Line line(c.words);
        OSCILLATOR_readChannel(0, &o, &line.tokens);
        EXPECT_EQ(o.channelMask, 1u << c.channel) << c.words.size();
        EXPECT_FLOAT_EQ(o.amplitude[c.channel], c.amplitude);
        EXPECT_FLOAT_EQ(o.frequency[c.channel], c.frequency);
        EXPECT_FLOAT_EQ(o.time, c.time);
    }
    // A phase on a later line resets the time every channel shares; a constant-rate channel
    // starts at amplitude x phase.
    OSCILLATOR o;
    OSCILLATOR_init(nullptr, &o);
    OSCILLATOR_setChannel(4, &o, 0.0f, 2.0f, 1.0f);
    MATRIX out;
    // The clock is at 3 before the second channel is set, so the 0.5 read next must come from that
    // channel's phase. Its value is 40 x 0.5 = 20.
    OSCILLATOR_update(&o, &out, 3.0f);
    OSCILLATOR_setChannel(2, &o, 0.5f, 0.0f, 40.0f);
    EXPECT_FLOAT_EQ(o.time, 0.5f);
    EXPECT_FLOAT_EQ(o.value[2], 20.0f);
    OSCILLATOR_clearChannel(&o, 4);
    EXPECT_EQ(o.channelMask, 1u << 2);
}

TEST(Oscillator, SyncTakesTheSourcesClockAndStaysPaused) {
    OSCILLATOR o;
    OSCILLATOR_init(nullptr, &o);
    OSCILLATOR_setChannel(2, &o, 0.0f, 0.0f, 10.0f);
    // The clock becomes the sum 5 + 0.5, but the constant-rate value starts from the second number
    // alone: 10 x 0.5 = 5, not 55.
    OSCILLATOR_sync(&o, 5.0f, 0.5f);
    EXPECT_FLOAT_EQ(o.time, 5.5f);
    EXPECT_FLOAT_EQ(o.value[2], 5.0f);
    EXPECT_EQ(o.paused, 1u);
    MATRIX out;
    OSCILLATOR_update(&o, &out, 1.0f);
    EXPECT_FLOAT_EQ(o.time, 5.5f);
}

}  // namespace
