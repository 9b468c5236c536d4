// A timer that waits for a voice: it starts in the update after the voice has ended.
#include <gtest/gtest.h>

#include <string>

#include "base/sound/library.h"
#include "game/audio/game_audio_fixture.h"
#include "game/script/script.h"
#include "game/script/timer.h"
#include "lib/script_writer.h"

namespace {

class TimerVoice : public GameAudioFixture {
protected:
    void SetUp() override {
        GameAudioFixture::SetUp();
        SCRIPT::Init();
    }
    void TearDown() override {
        TIMER::Unload();
        SCRIPT::Shutdown();
        GameAudioFixture::TearDown();
    }
};

TEST_F(TimerVoice, ConditionFourStartsTheUpdateAfterItsVoiceEnds) {
    startAudio();
    const std::string text = tools::writeTimersFile({{.name = "reply", .armed = 1, .condition = 4}});
    TIMER::LoadText(text.c_str(), static_cast<uint32_t>(text.size()));
    TIMER_RECORD* reply = TIMER::FindByName("reply");
    ASSERT_NE(reply, nullptr);
    SOUND_BANK* bank = SOUND_findBank("GLOBAL_EFFECTS");
    ASSERT_NE(bank, nullptr);
    reply->voice = SOUND_play2D(bank, SOUND_findSample(bank, "BANG"));
    ASSERT_NE(reply->voice, -1);
    frame();
    ASSERT_TRUE(SOUND_isPlaying(reply->voice));

    for (int i = 0; i < 3; ++i) {
        TIMER::Update(reply, 1.0f / 30.0f);
        frame();
    }
    EXPECT_EQ(reply->flags & TIMER_FLAG_RUNNING, 0u);
    SOUND_stop(reply->voice, 1);
    frame();
    ASSERT_FALSE(SOUND_isPlaying(reply->voice));
    TIMER::Update(reply, 1.0f / 30.0f);
    EXPECT_NE(reply->flags & TIMER_FLAG_RUNNING, 0u);
    EXPECT_EQ(reply->flags & TIMER_FLAG_FINISHED, 0u);
    TIMER::Update(reply, 1.0f / 30.0f);
    EXPECT_NE(reply->flags & TIMER_FLAG_FINISHED, 0u);
}

}  // namespace
