// What the service does to the mix: fades, volume groups, pauses, frequency,
// 3D positions and the listener, and recovery from lost buffers. Levels are read
// from the captured PCM of constant-level sources.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/sound/sound_test_support.h"

using soundtest::kRate;
using soundtest::SoundSpec;
using soundtest::SoundTest;

namespace {

constexpr int16_t kLevel = 16000;

double levelAt(int32_t hundredthsOfDb) {
    return kLevel * std::pow(10.0, hundredthsOfDb / 2000.0);
}

class SoundMix : public SoundTest {
protected:
    SOUND_BANK* load(const std::vector<SoundSpec>& specs, bool streamed = false) {
        const std::string prefix = writeBank("MIX", specs);
        return streamed ? SOUND_loadBank(prefix.c_str()) : SOUND_loadBankInMemory(prefix.c_str());
    }

    static tools::WaveList looping() {
        tools::WaveList l;
        l.looping = true;
        return l;
    }

    // A volume change reaches the buffer at the next service: one period, then measure.
    static int levelAfterService() {
        tick();
        return nextLevel();
    }

    // The level mixed during the next service period.
    static int nextLevel() {
        DSOUND_clearCapture();
        tick();
        const std::vector<int16_t> capture = DSOUND_getCapture();
        return std::abs(int{capture.at(capture.size() / 2)});
    }
};

TEST_F(SoundMix, FadeInRisesToTheTargetAndFadeOutEndsTheVoice) {
    open();
    tools::WaveList fades = looping();
    fades.fadeInMs = 500;   // 30 steps of 116
    fades.fadeOutMs = 250;  // 15 steps
    SOUND_BANK* bank = load({{"Wind", tools::makeConstant(kRate, 1, 1000, kLevel), soundtest::unattenuated(), fades}});
    const int32_t handle = SOUND_play2D(bank, 0);
    EXPECT_NEAR(nextLevel(), levelAt(-3500), 1.0);  // from the fade floor
    for (int i = 1; i < 10; ++i) tick();
    EXPECT_NEAR(nextLevel(), levelAt(-3500 + 10 * 116), 1.0);
    int previous = 0;
    for (int i = 11; i < 31; ++i) {
        const int level = nextLevel();
        EXPECT_GT(level, previous) << i;
        previous = level;
    }
    EXPECT_EQ(nextLevel(), kLevel);  // the rise stops at the target
    EXPECT_EQ(nextLevel(), kLevel);

    SOUND_stop(handle, 0);
    EXPECT_FALSE(SOUND_isPlaying(handle));  // the handle is gone at once
    EXPECT_EQ(nextLevel(), kLevel);         // the fade starts with the next service
    EXPECT_NEAR(nextLevel(), levelAt(-233), 1.0);
    previous = kLevel;
    int services = 2;
    while (DSOUND_getBufferCount() != 0 && services < 40) {
        const int level = nextLevel();
        EXPECT_LT(level, previous) << services;
        previous = level;
        ++services;
    }
    EXPECT_EQ(services, 16);  // 15 steps to the floor, the 16th stops and frees it
    EXPECT_EQ(nextLevel(), 0);
}

TEST_F(SoundMix, ImmediateStopSkipsTheFadeOut) {
    open();
    tools::WaveList fades = looping();
    fades.fadeOutMs = 1000;
    SOUND_BANK* bank = load({{"Wind", tools::makeConstant(kRate, 1, 1000, kLevel), soundtest::unattenuated(), fades}});
    const int32_t handle = SOUND_play2D(bank, 0);
    tick();
    SOUND_stop(handle, 1);
    EXPECT_EQ(nextLevel(), 0);
    EXPECT_EQ(DSOUND_getBufferCount(), 0u);
}

TEST_F(SoundMix, GroupVolumesShiftTheirStreams) {
    open();
    SOUND_BANK* bank =
        load({{"Two", tools::makeConstant(kRate, 1, 1000, kLevel), soundtest::unattenuated(2), looping()},
              {"Seven", tools::makeConstant(kRate, 1, 1000, kLevel), soundtest::unattenuated(7), looping()}});
    const int32_t two = SOUND_play2D(bank, 0);
    EXPECT_EQ(nextLevel(), kLevel);
    SOUND_setGroupVolume(-2000, 2);
    EXPECT_EQ(levelAfterService(), kLevel / 10);
    SOUND_setGroupVolume(-2000, 9);  // groups above 4 share entry 16: not group 2's
    EXPECT_EQ(levelAfterService(), kLevel / 10);
    SOUND_setGroupVolumePercent(2, 0);
    EXPECT_NEAR(levelAfterService(), levelAt(-6400), 1.0);
    SOUND_setGroupVolumePercent(2, 50);
    EXPECT_NEAR(levelAfterService(), levelAt(-900), 1.0);
    SOUND_setGroupVolume(0, 255);
    EXPECT_EQ(levelAfterService(), kLevel);
    SOUND_stop(two, 1);
    tick();

    SOUND_play2D(bank, 1);
    SOUND_setGroupVolume(-2000, 9);  // entry 16 again, which group 7 uses
    EXPECT_EQ(levelAfterService(), kLevel / 10);
    SOUND_setGroupVolume(-20000, 7);  // far below the floor: clamped, silent
    EXPECT_EQ(levelAfterService(), 0);
}

TEST_F(SoundMix, GroupVolumePercentWorkedValues) {
    open();
    struct Case {
        int percent;
        int clamped;
        int32_t offset;
    };
    const Case cases[] = {
        {100, 100, 0}, {0, 0, -6400}, {150, 100, 0}, {-5, 0, -6400}, {55, 55, -900}, {99, 99, -100}, {10, 10, -2600},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SOUND_setGroupVolumePercent(1, c.percent), c.clamped) << c.percent;
        EXPECT_EQ(SOUND_getGroupVolume(1), c.offset) << c.percent;
    }
    SOUND_setGroupVolumePercent(255, 0);
    for (int group : {0, 3, 4, 16}) EXPECT_EQ(SOUND_getGroupVolume(group), -6400) << group;
}

TEST_F(SoundMix, PausedVoicesFallSilentAndResumeWhereTheyStopped) {
    open();
    const tools::PcmSound ramp = tools::makeRamp(kRate, 1, 20000, 1, 1);
    SOUND_BANK* bank = load({{"Tape", ramp, soundtest::unattenuated(4), looping()},
                             {"Hum", tools::makeConstant(kRate, 1, 1000, 5), soundtest::unattenuated(1), looping()}});
    const int32_t tape = SOUND_play2D(bank, 0);
    tick(4);
    SOUND_pauseVoice(tape);
    EXPECT_TRUE(SOUND_isPlaying(tape));
    EXPECT_FALSE(SOUND_isGroupPlaying(4));
    EXPECT_EQ(nextLevel(), 0);
    tick(40);  // long enough that an unpaused stream would have refilled
    SOUND_resumeVoice(tape);
    DSOUND_clearCapture();
    tick();
    const std::vector<int16_t> after = DSOUND_getCapture();
    const int resumedAt = after.front();
    EXPECT_GT(resumedAt, 1);
    for (size_t i = 1; i < after.size(); ++i) ASSERT_EQ(after[i], resumedAt + static_cast<int>(i)) << i;

    // Pause-all leaves a voice paused on its own alone at resume-all.
    const int32_t hum = SOUND_play2D(bank, 1);
    SOUND_pauseVoice(tape);
    SOUND_pauseAll();
    EXPECT_EQ(nextLevel(), 0);
    SOUND_resumeAll();
    EXPECT_EQ(nextLevel(), 5);
    EXPECT_TRUE(SOUND_isGroupPlaying(1));
    EXPECT_FALSE(SOUND_isGroupPlaying(4));
    SOUND_resumeVoice(hum);  // not paused on its own: nothing to do
    SOUND_resumeVoice(tape);
    EXPECT_TRUE(SOUND_isGroupPlaying(4));
}

TEST_F(SoundMix, FrequencyScaleChangesTheReadRate) {
    open();
    SOUND_BANK* bank = load({{"Ramp", tools::makeRamp(kRate, 1, 20000, 0, 3), soundtest::unattenuated(), looping()}});
    SOUND_play2D(bank, 0);
    auto slope = [] {
        DSOUND_clearCapture();
        tick();
        const std::vector<int16_t> c = DSOUND_getCapture();
        return c[101] - c[100];
    };
    EXPECT_EQ(slope(), 3);
    SOUND_scaleFrequencyAll(2.0f);
    EXPECT_EQ(slope(), 6);
    SOUND_scaleFrequencyAll(1.0f);
    EXPECT_EQ(slope(), 3);
}

TEST_F(SoundMix, PositionalVoiceFollowsItsTrackedVectorAndDistance) {
    open();
    tools::SoundAlternative positional = soundtest::unattenuated();
    positional.positional = true;
    positional.minDistance = 1.0f;
    positional.maxDistance = 100.0f;
    SOUND_BANK* bank = load({{"Bird", tools::makeConstant(kRate, 1, 1000, kLevel), positional, looping()}});
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    const float front[3] = {0.0f, 0.0f, 1.0f};
    const float top[3] = {0.0f, 1.0f, 0.0f};
    SOUND_setListener(origin, front, top);  // the listener stands at z + 3
    float tracked[3] = {0.0f, 0.0f, 3.0f};
    const int32_t handle = SOUND_play(tracked, bank, 0, 1);
    ASSERT_NE(handle, SOUND_NO_HANDLE);
    tick();
    EXPECT_EQ(nextLevel(), kLevel);
    tracked[2] = 5.0f;  // two units away, rolloff 2: a quarter
    tick();
    EXPECT_EQ(nextLevel(), kLevel / 4);
    tracked[1] = NAN;  // skipped: the voice stays where it was
    tick();
    EXPECT_EQ(nextLevel(), kLevel / 4);
    tracked[1] = 0.0f;
    tracked[2] = 7.0f;
    tick();
    EXPECT_EQ(nextLevel(), kLevel / 16);

    // An untracked voice moves only when told.
    const float at[3] = {0.0f, 0.0f, 5.0f};
    const int32_t fixed = SOUND_play(at, bank, 0, 0);
    SOUND_stop(handle, 1);
    tick();
    EXPECT_EQ(nextLevel(), kLevel / 4);
    const float near[3] = {0.0f, 0.0f, 3.5f};
    EXPECT_EQ(SOUND_setPosition(fixed, near), 0);
    tick();
    EXPECT_EQ(nextLevel(), kLevel);
}

TEST_F(SoundMix, ListenerIsCommittedByTheService) {
    open();
    DSOUND_LISTENER_STATE l{};
    tick();
    ASSERT_TRUE(DSOUND_getListenerState(&l));
    EXPECT_EQ(l.position[2], 3.0f);
    EXPECT_EQ(l.rolloffFactor, 2.0f);
    const float position[3] = {10.0f, 1.0f, -2.0f};
    const float front[3] = {1.0f, 0.0f, 0.0f};
    const float top[3] = {0.0f, 1.0f, 0.0f};
    SOUND_setListener(position, front, top);
    ASSERT_TRUE(DSOUND_getListenerState(&l));
    EXPECT_EQ(l.position[0], 0.0f);  // deferred
    SOUND_serviceVoices();
    ASSERT_TRUE(DSOUND_getListenerState(&l));
    EXPECT_EQ(l.position[0], 10.0f);
    EXPECT_EQ(l.position[1], 1.0f);
    EXPECT_EQ(l.position[2], 1.0f);
    EXPECT_EQ(l.front[0], 1.0f);
    EXPECT_EQ(l.velocity[0], 0.0f);
}

TEST_F(SoundMix, LostBufferIsRestoredAndTheStreamCarriesOn) {
    open();
    const tools::PcmSound ramp = tools::makeRamp(kRate, 1, 15000, 1, 3);
    SOUND_BANK* bank = load({{"Music", ramp, soundtest::unattenuated(), looping()}}, true);
    const int32_t handle = SOUND_play2D(bank, 0);
    tick(20);
    DSOUND_loseBuffers();
    tick(80);  // the next refill meets the loss, restores and refills
    EXPECT_TRUE(SOUND_isPlaying(handle));
    const std::vector<int16_t> capture = DSOUND_getCapture();
    const std::vector<int16_t> src = tools::samples16(ramp);
    // Silence from the loss until the cursor reaches the refilled half, then the
    // stream continues exactly where it would have been.
    const size_t lost = 20 * 16 * kRate / 1000;
    EXPECT_EQ(soundtest::peakOf(capture, lost + 1, kRate / 2), 0);
    size_t resumed = soundtest::firstSound(capture, lost + 1);
    ASSERT_LT(resumed, capture.size());
    EXPECT_EQ(resumed, size_t{kRate});  // the start of the second full buffer: the refilled half
    size_t mismatches = 0;
    for (size_t i = resumed; i < capture.size(); ++i) mismatches += capture[i] != src[i % src.size()];
    EXPECT_EQ(mismatches, 0u);
}

}  // namespace
