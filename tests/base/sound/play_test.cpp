// Playing sounds from generated banks and checking the captured mix: one-shots end
// and free their voices, looping streams refill both halves without gaps or
// repeats, and stale handles are ignored.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/sound/sound_test_support.h"

using soundtest::kRate;
using soundtest::SoundSpec;
using soundtest::SoundTest;

namespace {

class SoundPlay : public SoundTest {
protected:
    SOUND_BANK* load(const std::string& name, const std::vector<SoundSpec>& specs, bool streamed) {
        const std::string prefix = writeBank(name, specs);
        return streamed ? SOUND_loadBank(prefix.c_str()) : SOUND_loadBankInMemory(prefix.c_str());
    }

    // Checks that the capture from start holds the source once, then silence to its end.
    static void expectPlayedOnce(const std::vector<int16_t>& capture, size_t start, const std::vector<int16_t>& src) {
        ASSERT_GE(capture.size(), start + src.size());
        size_t mismatches = 0;
        for (size_t i = 0; i < src.size(); ++i) mismatches += capture[start + i] != src[i];
        EXPECT_EQ(mismatches, 0u);
        EXPECT_EQ(soundtest::peakOf(capture, start + src.size(), capture.size()), 0);
    }
};

TEST_F(SoundPlay, OneShotPlaysOnceThenFreesItsVoice) {
    open();
    for (const bool streamed : {false, true}) {
        SCOPED_TRACE(streamed ? "streamed" : "resident");
        // A fifth of a second: shorter than half the buffer.
        const tools::PcmSound pcm = tools::makeRamp(kRate, 1, 4410, 100, 7);
        SOUND_BANK* bank =
            load(streamed ? "SHORT_S" : "SHORT_R", {{"Beep", pcm, soundtest::unattenuated(), {}}}, streamed);
        ASSERT_NE(bank, nullptr);
        DSOUND_clearCapture();
        const int32_t handle = SOUND_play2D(bank, 0);
        ASSERT_NE(handle, SOUND_NO_HANDLE);
        EXPECT_TRUE(SOUND_isPlaying(handle));
        EXPECT_EQ(DSOUND_getBufferCount(), 1u);
        // The voice lives until the cursor has left the half holding the data.
        tick(31);
        EXPECT_TRUE(SOUND_isPlaying(handle));
        tick(2);
        EXPECT_FALSE(SOUND_isPlaying(handle));
        EXPECT_EQ(DSOUND_getBufferCount(), 0u);
        tick(10);
        expectPlayedOnce(DSOUND_getCapture(), 0, tools::samples16(pcm));
    }
}

TEST_F(SoundPlay, EightBitOneShotEndsInTrueSilence) {
    open();
    // 8-bit samples are unsigned: the silence after the sound is 0x80, not 0.
    tools::PcmSound pcm;
    pcm.rate = kRate;
    pcm.bits = 8;
    pcm.data.assign(3000, 0xC0);
    SOUND_BANK* bank = load("BYTES", {{"Click", pcm, soundtest::unattenuated(), {}}}, true);
    ASSERT_NE(bank, nullptr);
    SOUND_play2D(bank, 0);
    tick(40);
    const std::vector<int16_t> capture = DSOUND_getCapture();
    EXPECT_EQ(capture.at(0), 0x40 * 256);
    EXPECT_EQ(capture.at(2999), 0x40 * 256);
    EXPECT_EQ(soundtest::peakOf(capture, 3000, capture.size()), 0);
}

TEST_F(SoundPlay, LongStreamedOneShotPlaysWholeThroughTheHalves) {
    open();
    // 1.7 s: more than the one-second buffer, ending inside a half.
    const tools::PcmSound pcm = tools::makeRamp(kRate, 1, 37485, 5, 3);
    SOUND_BANK* bank = load("LONG", {{"Speech", pcm, soundtest::unattenuated(), {}}}, true);
    ASSERT_NE(bank, nullptr);
    const int32_t handle = SOUND_play2D(bank, 0);
    ASSERT_NE(handle, SOUND_NO_HANDLE);
    int ticks = 0;
    while (SOUND_isPlaying(handle) && ticks < 400) {
        tick();
        ++ticks;
    }
    EXPECT_GT(ticks, 106);  // at least the sound's length
    EXPECT_LT(ticks, 170);  // and stopped within about a half after it
    tick(5);
    expectPlayedOnce(DSOUND_getCapture(), 0, tools::samples16(pcm));
}

TEST_F(SoundPlay, LoopingStreamRefillsBothHalvesWithoutGapsOrRepeats) {
    open();
    // 15000 frames: a length that shares no boundary with the halves, every sample distinct.
    const tools::PcmSound pcm = tools::makeRamp(kRate, 1, 15000, 1, 3);
    tools::WaveList loop;
    loop.looping = true;
    for (const bool streamed : {true, false}) {
        SCOPED_TRACE(streamed ? "streamed" : "resident");
        SOUND_BANK* bank =
            load(streamed ? "LOOP_S" : "LOOP_R", {{"Engine", pcm, soundtest::unattenuated(), loop}}, streamed);
        ASSERT_NE(bank, nullptr);
        DSOUND_clearCapture();
        const int32_t handle = SOUND_play2D(bank, 0);
        tick(220);  // 3.5 s: seven halves refilled, the wave wrapped four times
        EXPECT_TRUE(SOUND_isPlaying(handle));
        const std::vector<int16_t> capture = DSOUND_getCapture();
        const std::vector<int16_t> src = tools::samples16(pcm);
        ASSERT_GT(capture.size(), 3 * src.size());
        size_t firstBad = capture.size();
        for (size_t i = 0; i < capture.size() && firstBad == capture.size(); ++i) {
            if (capture[i] != src[i % src.size()]) firstBad = i;
        }
        EXPECT_EQ(firstBad, capture.size());
        SOUND_stop(handle, 1);
        tick();
    }
}

TEST_F(SoundPlay, PlayingMeansTheStreamIsActiveWhateverTheSampleValue) {
    open();
    // A level of -1 everywhere: the sample at the cursor plus one would be 0.
    SOUND_BANK* bank =
        load("LOW", {{"Hum", tools::makeConstant(kRate, 1, 20000, -1), soundtest::unattenuated(), {}}}, false);
    const int32_t handle = SOUND_play2D(bank, 0);
    tick(3);
    EXPECT_EQ(SOUND_isPlaying(handle), 1);
    EXPECT_EQ(SOUND_isPlaying(SOUND_NO_HANDLE), 0);
    EXPECT_EQ(SOUND_isPlaying(0x7FFFFF5F), 0);  // a slot beyond the table
}

TEST_F(SoundPlay, StaleHandleIsIgnoredEvenAfterItsSlotIsReused) {
    open();
    tools::WaveList loop;
    loop.looping = true;
    SOUND_BANK* bank = load("FX",
                            {{"Blip", tools::makeConstant(kRate, 1, 500, 100), soundtest::unattenuated(3), {}},
                             {"Loop", tools::makeConstant(kRate, 1, 500, 200), soundtest::unattenuated(3), loop}},
                            false);
    const int32_t old = SOUND_play2D(bank, 0);
    tick(40);
    ASSERT_FALSE(SOUND_isPlaying(old));
    const int32_t fresh = SOUND_play2D(bank, 1);
    ASSERT_NE(fresh, SOUND_NO_HANDLE);
    EXPECT_EQ(fresh & 0xFF, old & 0xFF);  // the same slot, another serial
    EXPECT_NE(fresh, old);

    const float there[3] = {1.0f, 2.0f, 3.0f};
    EXPECT_EQ(SOUND_isPlaying(old), 0);
    EXPECT_EQ(SOUND_getGroup(old), -1);
    EXPECT_EQ(SOUND_setPosition(old, there), -1);
    SOUND_pauseVoice(old);
    SOUND_randomizePitch(old);
    SOUND_stop(old, 1);
    SOUND_releaseHandle(old);
    tick(2);
    EXPECT_TRUE(SOUND_isPlaying(fresh));
    EXPECT_TRUE(SOUND_isGroupPlaying(3));
    EXPECT_EQ(SOUND_getGroup(fresh), 3);
    DSOUND_clearCapture();
    tick();
    EXPECT_EQ(soundtest::peakOf(DSOUND_getCapture(), 0, 100), 200);

    // A released handle leaves the voice playing, out of reach.
    SOUND_releaseHandle(fresh);
    EXPECT_FALSE(SOUND_isPlaying(fresh));
    EXPECT_TRUE(SOUND_isGroupPlaying(3));
}

TEST_F(SoundPlay, StopAllStopsEveryVoiceAndNoHandleStopsNothing) {
    open();
    tools::WaveList loop;
    loop.looping = true;
    SOUND_BANK* bank =
        load("FX", {{"Loop", tools::makeConstant(kRate, 1, 500, 50), soundtest::unattenuated(), loop}}, false);
    std::vector<int32_t> handles;
    for (int i = 0; i < 3; ++i) handles.push_back(SOUND_play2D(bank, 0));
    SOUND_stop(SOUND_NO_HANDLE, 1);
    tick();
    for (int32_t h : handles) EXPECT_TRUE(SOUND_isPlaying(h));
    SOUND_stop(SOUND_ALL_HANDLES, 1);
    for (int32_t h : handles) EXPECT_FALSE(SOUND_isPlaying(h));
    tick();
    EXPECT_EQ(DSOUND_getBufferCount(), 0u);
    DSOUND_clearCapture();
    tick();
    EXPECT_EQ(soundtest::peakOf(DSOUND_getCapture(), 0, SIZE_MAX), 0);
}

TEST_F(SoundPlay, SixtyFifthPositionalSoundFailsWhilePlainVoicesRemain) {
    open();
    tools::SoundAlternative positional = soundtest::unattenuated();
    positional.positional = true;
    tools::WaveList loop;
    loop.looping = true;
    SOUND_BANK* bank = load("FX",
                            {{"Pos", tools::makeConstant(kRate, 1, 100, 10), positional, loop},
                             {"Flat", tools::makeConstant(kRate, 1, 100, 10), soundtest::unattenuated(), loop}},
                            false);
    const float at[3] = {0.0f, 0.0f, 0.0f};
    for (int i = 0; i < SOUND_POSITIONAL_VOICES; ++i) ASSERT_NE(SOUND_play(at, bank, 0, 0), SOUND_NO_HANDLE) << i;
    EXPECT_EQ(SOUND_play(at, bank, 0, 0), SOUND_NO_HANDLE);
    EXPECT_EQ(DSOUND_getBufferCount(), 64u);  // the refused stream was released at once
    const int32_t plain = SOUND_play(at, bank, 1, 0);
    ASSERT_NE(plain, SOUND_NO_HANDLE);
    EXPECT_GE(plain & 0xFF, SOUND_POSITIONAL_VOICES);
    for (int i = 1; i < SOUND_PLAIN_VOICES; ++i) ASSERT_NE(SOUND_play2D(bank, 1), SOUND_NO_HANDLE) << i;
    EXPECT_EQ(SOUND_play2D(bank, 1), SOUND_NO_HANDLE);
}

TEST_F(SoundPlay, PositionalSoundNeedsAFinitePosition) {
    open();
    tools::SoundAlternative positional = soundtest::unattenuated();
    positional.positional = true;
    SOUND_BANK* bank = load("FX", {{"Pos", tools::makeConstant(kRate, 1, 100, 10), positional, {}}}, false);
    const float nan[3] = {0.0f, NAN, 0.0f};
    const float inf[3] = {INFINITY, 0.0f, 0.0f};
    EXPECT_EQ(SOUND_play(nan, bank, 0, 0), SOUND_NO_HANDLE);
    EXPECT_EQ(SOUND_play(inf, bank, 0, 0), SOUND_NO_HANDLE);
    EXPECT_EQ(SOUND_play(nullptr, bank, 0, 0), SOUND_NO_HANDLE);
    EXPECT_EQ(DSOUND_getBufferCount(), 0u);
    const float at[3] = {1.0f, 0.0f, 0.0f};
    const int32_t handle = SOUND_play(at, bank, 0, 0);
    ASSERT_NE(handle, SOUND_NO_HANDLE);
    EXPECT_EQ(SOUND_setPosition(handle, inf), -1);
    EXPECT_EQ(SOUND_setPosition(handle, at), 0);
}

TEST_F(SoundPlay, PreparedVoiceWaitsForItsStart) {
    open();
    SOUND_BANK* bank =
        load("FX", {{"Cue", tools::makeConstant(kRate, 1, 3000, 900), soundtest::unattenuated(), {}}}, false);
    const int32_t handle = SOUND_prepare(bank, 0);
    ASSERT_NE(handle, SOUND_NO_HANDLE);
    // A second voice does not take the prepared one's slot.
    const int32_t other = SOUND_prepare(bank, 0);
    EXPECT_NE(other & 0xFF, handle & 0xFF);
    tick(5);
    EXPECT_FALSE(SOUND_isPlaying(handle));
    EXPECT_EQ(soundtest::peakOf(DSOUND_getCapture(), 0, SIZE_MAX), 0);
    EXPECT_EQ(SOUND_startVoice(handle), S_OK);
    EXPECT_EQ(SOUND_startVoice(handle), E_FAIL);  // already started
    tick();
    EXPECT_TRUE(SOUND_isPlaying(handle));
    EXPECT_EQ(soundtest::peakOf(DSOUND_getCapture(), 0, SIZE_MAX), 900);
    // Stopping a prepared voice gives its buffer back at once.
    SOUND_stop(other, 1);
    EXPECT_EQ(DSOUND_getBufferCount(), 1u);
    EXPECT_EQ(SOUND_startVoice(other), E_FAIL);
}

TEST_F(SoundPlay, GroupAndBankStopsReachOnlyTheirVoices) {
    open();
    tools::WaveList loop;
    loop.looping = true;
    SOUND_BANK* a = load("A",
                         {{"One", tools::makeConstant(kRate, 1, 100, 10), soundtest::unattenuated(1), loop},
                          {"Two", tools::makeConstant(kRate, 1, 100, 10), soundtest::unattenuated(2), loop}},
                         false);
    SOUND_BANK* b =
        load("B", {{"Three", tools::makeConstant(kRate, 1, 100, 10), soundtest::unattenuated(2), loop}}, false);
    const int32_t one = SOUND_play2D(a, 0);
    const int32_t two = SOUND_play2D(a, 1);
    const int32_t three = SOUND_play2D(b, 0);
    SOUND_stopGroup(1);
    EXPECT_FALSE(SOUND_isPlaying(one));
    EXPECT_TRUE(SOUND_isPlaying(two));
    EXPECT_TRUE(SOUND_isPlaying(three));
    SOUND_stopBank(b);
    EXPECT_TRUE(SOUND_isPlaying(two));
    EXPECT_FALSE(SOUND_isPlaying(three));
    tick();
    EXPECT_EQ(DSOUND_getBufferCount(), 1u);
    EXPECT_TRUE(SOUND_isGroupPlaying(2));
    EXPECT_FALSE(SOUND_isGroupPlaying(1));
}

TEST_F(SoundPlay, DefaultAttenuationAndAlternativeVolumeApply) {
    open();
    tools::SoundAlternative attenuated;  // 600 hundredths below its volume
    attenuated.volume = -400;
    tools::WaveList loop;
    loop.looping = true;
    SOUND_BANK* bank = load("FX", {{"Quiet", tools::makeConstant(kRate, 1, 100, 16000), attenuated, loop}}, false);
    const int32_t handle = SOUND_play2D(bank, 0);
    tick();
    EXPECT_NEAR(soundtest::peakOf(DSOUND_getCapture(), 0, SIZE_MAX), 16000.0 * std::pow(10.0, -1000 / 2000.0), 1.0);
    EXPECT_TRUE(SOUND_isPlaying(handle));
}

}  // namespace
