/*
 * Checks the software mixer by feeding it small hand-made PCM buffers and comparing the results
 * with values worked out by hand. The gain helpers are tested as plain functions. The mixing tests
 * then run the full path: MIX_addVoice adds a voice into a float accumulator and advances its
 * position, and MIX_toPcm16 turns the sum into 16-bit samples. The accumulator has to start at
 * zero, and a finished one-shot has to be rewound before it can be mixed again.
 */
#include "platform/dsound/mixer.h"

#include <gtest/gtest.h>

#include <vector>

#include "dsound_test_support.h"

using namespace dsound;

TEST(DsoundMixer, VolumeInHundredthsOfDecibelsBecomesGain) {
    struct Case {
        LONG volume;
        float gain;
    };
    // Gain is 10^(volume / 2000): -600 gives 10^-0.3 = 0.50119. Volumes above 0 are held at unity,
    // so 300 does not amplify.
    const Case cases[] = {
        {0, 1.0f}, {-600, 0.50119f}, {-2000, 0.1f}, {-4000, 0.01f}, {-10000, 0.0f}, {-12000, 0.0f}, {300, 1.0f},
    };
    for (const Case& c : cases) EXPECT_NEAR(MIX_volumeToGain(c.volume), c.gain, 1e-4f) << c.volume;
}

TEST(DsoundMixer, PanCutsOnlyTheFarSide) {
    float left = 0.0f;
    float right = 0.0f;
    // A negative pan leans left, so the right side loses 20 dB and drops to 0.1.
    MIX_panGains(-2000, &left, &right);
    EXPECT_FLOAT_EQ(left, 1.0f);
    EXPECT_NEAR(right, 0.1f, 1e-5f);
    MIX_panGains(DSBPAN_RIGHT, &left, &right);
    EXPECT_FLOAT_EQ(left, 0.0f);
    EXPECT_FLOAT_EQ(right, 1.0f);
}

TEST(DsoundMixer, DistanceGainFollowsRolloffAndMaximumDistance) {
    struct Case {
        float distance, minDistance, maxDistance, rolloff;
        bool mute;
        float gain;
    };
    // Past the minimum, gain is (minDistance / distance)^rolloff, with distance first capped at
    // maxDistance: 50 capped to 10 gives 1 / 10 = 0.1.
    const Case cases[] = {
        {0.5f, 1.0f, 100.0f, 1.0f, false, 1.0f},  // inside the minimum distance
        {2.0f, 1.0f, 100.0f, 1.0f, false, 0.5f},  // 6 dB per doubling
        {4.0f, 1.0f, 100.0f, 1.0f, false, 0.25f},
        {2.0f, 1.0f, 100.0f, 2.0f, false, 0.25f},  // twice the rolloff, twice the decibels
        {20.0f, 5.0f, 100.0f, 0.0f, false, 1.0f},  // no rolloff
        {50.0f, 1.0f, 10.0f, 1.0f, false, 0.1f},   // held at the maximum distance's level
        {50.0f, 1.0f, 10.0f, 1.0f, true, 0.0f},    // or muted beyond it
        {3.0f, 0.0f, 10.0f, 1.0f, false, 1.0f},    // a zero minimum distance never divides
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(MIX_distanceGain(c.distance, c.minDistance, c.maxDistance, c.rolloff, c.mute), c.gain, 1e-5f)
            << c.distance << " " << c.minDistance << " " << c.maxDistance << " " << c.rolloff;
    }
}

TEST(DsoundMixer, UnitStepCopiesSamplesExactlyAndLoopsWrap) {
    // Both 16-bit extremes are included, so the trip through float must lose nothing at either
    // end.
    const std::vector<int16_t> src = {100, -200, 300, 32767, -32768};
    const std::vector<uint8_t> bytes = dstest::pcm16Bytes(src);
    MixVoice v;
    v.data = bytes.data();
    v.frames = 5;
    v.looping = true;
    std::vector<float> accum(12, 0.0f);
    EXPECT_EQ(MIX_addVoice(v, accum.data(), 12, 1), 12u);
    std::vector<int16_t> out(12);
    MIX_toPcm16(accum.data(), out.data(), out.size());
    for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], src[i % 5]) << i;
    // The upper 32 bits of position hold the whole source frame: 12 frames over a loop of 5 leave
    // it at 2.
    EXPECT_EQ(v.position >> 32, 2u);
}

TEST(DsoundMixer, OneShotStopsAtItsEnd) {
    const std::vector<uint8_t> bytes = dstest::pcm16Bytes({1000, 1000, 1000});
    MixVoice v;
    v.data = bytes.data();
    v.frames = 3;
    std::vector<float> accum(8, 0.0f);
    EXPECT_EQ(MIX_addVoice(v, accum.data(), 8, 1), 3u);
    EXPECT_TRUE(MIX_hasEnded(v));
    // The first frame past the end gets nothing added.
    EXPECT_FLOAT_EQ(accum[3], 0.0f);
}

TEST(DsoundMixer, HalfStepInterpolatesAndStereoFollowsChannels) {
    // Mono at half speed: every second output frame is the midpoint of two samples.
    const std::vector<uint8_t> mono = dstest::pcm16Bytes({0, 1000, 2000});
    MixVoice v;
    v.data = mono.data();
    v.frames = 3;
    // 11025 / 22050 advances half a source frame per output frame, reading at 0, 0.5, 1 and 1.5.
    v.step = MIX_stepFor(11025, 22050);
    std::vector<float> accum(4, 0.0f);
    MIX_addVoice(v, accum.data(), 4, 1);
    std::vector<int16_t> out(4);
    MIX_toPcm16(accum.data(), out.data(), 4);
    EXPECT_EQ(out, (std::vector<int16_t>{0, 500, 1000, 1500}));

    // Stereo source: each channel to its side; to a mono output the two are averaged.
    const std::vector<uint8_t> stereo = dstest::pcm16Bytes({4000, -2000});
    MixVoice s;
    s.data = stereo.data();
    s.frames = 1;
    s.channels = 2;
    s.gain[0] = 0.5f;
    std::vector<float> two(2, 0.0f);
    MIX_addVoice(s, two.data(), 1, 2);
    EXPECT_FLOAT_EQ(two[0] * 32768.0f, 2000.0f);
    EXPECT_FLOAT_EQ(two[1] * 32768.0f, -2000.0f);
    // The first mix used up the only frame; without rewinding, the second would add nothing.
    s.position = 0;
    s.gain[0] = 1.0f;
    std::vector<float> one(1, 0.0f);
    MIX_addVoice(s, one.data(), 1, 1);
    EXPECT_FLOAT_EQ(one[0] * 32768.0f, 1000.0f);
}

TEST(DsoundMixer, EightBitSamplesAreUnsignedAndTheSumClips) {
    const std::vector<uint8_t> bytes = {128, 255, 0};
    MixVoice v;
    v.data = bytes.data();
    v.frames = 3;
    v.bits = 8;
    std::vector<float> accum(3, 0.0f);
    MIX_addVoice(v, accum.data(), 3, 1);
    // Rewinding lets the second pass add to the same accumulator, which holds sums beyond full
    // scale until MIX_toPcm16 clips them.
    v.position = 0;
    MIX_addVoice(v, accum.data(), 3, 1);  // twice: 255 twice is past full scale
    std::vector<int16_t> out(3);
    MIX_toPcm16(accum.data(), out.data(), 3);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 32767);
    EXPECT_EQ(out[2], -32768);
}
