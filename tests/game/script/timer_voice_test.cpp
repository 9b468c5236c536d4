// A timer that waits for a voice: it starts in the update after the voice has ended.
#include <gtest/gtest.h>

#include <string>

#include "base/sound/library.h"
#include "game/audio/game_audio_fixture.h"
#include "game/characters/char_anim.h"
#include "game/characters/character.h"
#include "game/entities/entity_manager.h"
#include "game/npc/npc_actions.h"
#include "game/npc/npc_brain.h"
#include "game/player/player_fixture.h"
#include "game/script/script.h"
#include "game/script/timer.h"
#include "lib/script_writer.h"

namespace {

// Steps single timers by hand against voices played through the audio fixture. Each test loads a
// one-record timers file from text, finds the record by name, then calls TIMER::Update and reads
// the RUNNING and FINISHED flags. After starting or stopping a voice the tests run frame() before
// asking about it. TearDown unloads the timers while the script system still stands, and takes the
// audio down last.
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
    // The voice handle is written into the record by hand, so condition 4 has something to wait
    // for; -1 would mean that no voice was started.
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
    // The first update after the end only starts the timer. It takes one more update to finish it,
    // so RUNNING and FINISHED never first appear in the same update here.
    TIMER::Update(reply, 1.0f / 30.0f);
    EXPECT_NE(reply->flags & TIMER_FLAG_RUNNING, 0u);
    EXPECT_EQ(reply->flags & TIMER_FLAG_FINISHED, 0u);
    TIMER::Update(reply, 1.0f / 30.0f);
    EXPECT_NE(reply->flags & TIMER_FLAG_FINISHED, 0u);
}

// Condition 3 holds while a voice a script gave the NPC plays, and player1 lives.
TEST_F(TimerVoice, ConditionThreeWatchesTheNpcsSpeech) {
    startAudio();
    ASSERT_NE(playertest::makePlayer1(), nullptr);
    GAME_getPlayer1()->health = 100.0f;
    NPCS_init();
    CHARACTER* guard = ENTITY_MANAGER_new<CHARACTER>(ENTITY_MANAGER::Find(NPCS_MANAGER_NAME), "guard");
    NPC_initBrainEmpty(&guard->brain, guard);
    // NPC_say and NPC_updateSpeech show their effect in this animation's head, so the guard needs
    // one before it speaks.
    guard->animation = new CHARANIM();
    const std::string text = tools::writeTimersFile({{.name = "talk", .armed = 1, .condition = 3, .npc = "guard"}});
    TIMER::LoadText(text.c_str(), static_cast<uint32_t>(text.size()));
    TIMER_RECORD* talk = TIMER::FindByName("talk");
    ASSERT_NE(talk, nullptr);
    // Guard and living player are both in place, so only the missing voice keeps the timer from
    // starting.
    TIMER::Update(talk, 1.0f / 30.0f);
    EXPECT_EQ(talk->flags & TIMER_FLAG_RUNNING, 0u) << "silent";

    SOUND_BANK* bank = SOUND_findBank("GLOBAL_EFFECTS");
    ASSERT_NE(bank, nullptr);
    const int32_t voice = SOUND_play2D(bank, SOUND_findSample(bank, "BANG"));
    ASSERT_NE(voice, -1);
    frame();
    NPC_say(&guard->brain, voice);
    EXPECT_EQ(guard->brain.speechVoice, voice);
    EXPECT_EQ(guard->animation->model.head.talking, 1u) << "the head talks while the voice plays";
    TIMER::Update(talk, 1.0f / 30.0f);
    EXPECT_NE(talk->flags & TIMER_FLAG_RUNNING, 0u) << "speaking";
    SOUND_stop(voice, 1);
    frame();
    // Stopping the sound does not itself clear the guard's speech; this call notices the end,
    // returns 0 and resets the voice to -1.
    EXPECT_EQ(NPC_updateSpeech(&guard->brain), 0);
    EXPECT_EQ(guard->brain.speechVoice, -1) << "an ended voice is let go";
    EXPECT_EQ(guard->animation->model.head.talking, 0u) << "and the mouth closes";
    NPCS_free();
    PLAYER::DestroyAll();
}

}  // namespace
