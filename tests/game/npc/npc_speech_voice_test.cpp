// An NPC's line as it plays: the voice goes where the NPC goes, and the talking head reads the
// voice's level at a steady rate, so a loud line opens the mouth and a quiet one keeps it shut.
#include <gtest/gtest.h>

#include "base/sound/library.h"
#include "base/sound/state.h"
#include "game/audio/game_audio_fixture.h"
#include "game/characters/char_anim.h"
#include "game/characters/character.h"
#include "game/entities/entity_manager.h"
#include "game/npc/npc_actions.h"
#include "game/npc/npc_brain.h"
#include "game/player/player_fixture.h"

namespace {

// Plays speech through the game's audio on a guard and checks what NPC_updateSpeech does with the
// voice. SetUp writes a loud and a quiet bank, starts the audio, loads both and makes the guard.
// sayAtGuard starts a sample and hands its voice to the guard's brain; from then on the updates
// move the voice with the guard and copy its level into the head. The tests advance the audio with
// frame() before they update the speech.
class NpcSpeechVoice : public GameAudioFixture {
protected:
    void SetUp() override {
        GameAudioFixture::SetUp();
        writeGameBank("MURMURS", {"LOUD"}, AUDIO_GROUP_SPEECH, true, 8000, true);
        writeGameBank("WHISPERS", {"QUIET"}, AUDIO_GROUP_SPEECH, true, 300, true);
        startAudio();
        ASSERT_NE(SOUND_loadBankInMemory("AUDIO/MURMURS"), nullptr);
        ASSERT_NE(SOUND_loadBankInMemory("AUDIO/WHISPERS"), nullptr);
        ASSERT_NE(playertest::makePlayer1(), nullptr);
        GAME_getPlayer1()->health = 100.0f;
        NPCS_init();
        // The guard is made in the NPC manager, so NPCS_init has to come first.
        guard_ = ENTITY_MANAGER_new<CHARACTER>(ENTITY_MANAGER::Find(NPCS_MANAGER_NAME), "guard");
        NPC_initBrainEmpty(&guard_->brain, guard_);
        // The talking head is part of the animation's model, so head() cannot work without this.
        guard_->animation = new CHARANIM();
        CHAR_setPosition(guard_, 1.0f, 2.0f, 0.0f);
    }
    void TearDown() override {
        // Comes before NPCS_free because it still uses the guard's brain.
        NPC_stopSpeech(&guard_->brain);
        NPCS_free();
        PLAYER::DestroyAll();
        GameAudioFixture::TearDown();
    }

    // Returns -1 when the bank is missing, and the callers assert against it. EXPECT is used
    // because the function returns a value.
    int32_t sayAtGuard(const char* bankName, const char* sample) {
        SOUND_BANK* bank = SOUND_findBank(bankName);
        EXPECT_NE(bank, nullptr) << bankName;
        if (bank == nullptr) return -1;
        const float at[3] = {1.0f, 2.0f, 0.0f};
        const int32_t voice = SOUND_play(at, bank, SOUND_findSample(bank, sample), 0);
        frame();
        NPC_say(&guard_->brain, voice);
        return voice;
    }

    HEAD_STATE& head() { return guard_->animation->model.head; }

    CHARACTER* guard_ = nullptr;
};

TEST_F(NpcSpeechVoice, TheVoiceFollowsTheNpcWhileItPlays) {
    const int32_t voice = sayAtGuard("MURMURS", "LOUD");
    ASSERT_NE(voice, -1);
    // Both targets differ from the starting place and from each other on all three axes, so a
    // position left over from before cannot pass.
    for (const VEC3 to : {VEC3{4.0f, -3.0f, 0.5f}, VEC3{-2.0f, 6.0f, 1.0f}}) {
        CHAR_setPosition(guard_, to.x, to.y, to.z);
        frame();
        ASSERT_EQ(NPC_updateSpeech(&guard_->brain), 1);
        const SOUND_VOICE* v = SOUND_voiceOf(voice);
        ASSERT_NE(v, nullptr);
        EXPECT_FLOAT_EQ(v->position[0], to.x);
        EXPECT_FLOAT_EQ(v->position[1], to.y);
        EXPECT_FLOAT_EQ(v->position[2], to.z);
    }
}

TEST_F(NpcSpeechVoice, TheHeadReadsTheVoicesLevelEveryFifteenthOfASecond) {
    struct Case {
        const char* bank;
        const char* sample;
        uint32_t level;
    };
    for (const Case& c : {Case{"MURMURS", "LOUD", 8000u}, Case{"WHISPERS", "QUIET", 300u}}) {
        ASSERT_NE(sayAtGuard(c.bank, c.sample), -1) << c.bank;
        EXPECT_EQ(head().talking, 1u);
        // This is hexadecimal, 32768, and not the loud sample's 8000. In the second round it also
        // shows that a new line resets the level the first one left.
        EXPECT_EQ(head().soundLevel, 0x8000u) << "the level a head starts talking at";
        ASSERT_EQ(NPC_updateSpeech(&guard_->brain), 1);
        EXPECT_EQ(head().soundLevel, c.level) << "read at once: " << c.bank;
        // Until the step has passed the level read stays.
        head().soundLevel = 1u;
        // 0.03 s is short of the step of 1/15 s, about 0.067 s, so the marker level 1, which
        // neither sample has, must survive.
        frame(0.03f);
        NPC_updateSpeech(&guard_->brain);
        EXPECT_EQ(head().soundLevel, 1u) << c.bank;
        // 0.03 + 0.04 = 0.07 s is just past the step, so the voice is read again and the marker
        // replaced.
        frame(0.04f);
        NPC_updateSpeech(&guard_->brain);
        EXPECT_EQ(head().soundLevel, c.level) << c.bank;
    }
}

}  // namespace
