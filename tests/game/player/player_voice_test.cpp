// The player's own sounds and his talking head with the sound library running: a grunt or a
// blow's swing waits for his last sound to end rather than stacking on it, and the mouth follows
// the level of the line he speaks.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/sound/library.h"
#include "game/audio/game_audio_fixture.h"
#include "game/characters/char_anim.h"
#include "game/player/player.h"
#include "game/player/player_effects.h"
#include "game/player/player_fixture.h"
#include "game/player/player_steps.h"
#include "game/player/player_weapon.h"

namespace {

std::vector<std::string> g_voiceSteps;

class PlayerVoice : public GameAudioFixture {
protected:
    void SetUp() override {
        GameAudioFixture::SetUp();
        // His grunts and the whoosh of a swing or a throw are in the bank, so each one that sounds
        // has a voice to keep.
        globalEffects_.insert(globalEffects_.end(),
                              {"THROW_SLOW", "M1_VOCAL_GUTS", "BULLETHITFLESH", "BULLETHITFLESH2", "BULLETHITFLESH3"});
        writeGameBank("WHISPERS", {"QUIET"}, AUDIO_GROUP_SPEECH, true, 300, true);
        startAudio();
        ASSERT_NE(SOUND_loadBankInMemory("AUDIO/WHISPERS"), nullptr);
        player_ = playertest::makePlayer1();
        ASSERT_NE(player_, nullptr);
        player_->health = 100.0f;
        player_->bodyFlags |= 1u;
        g_voiceSteps.clear();
        PLAYER_setStepObserver([](const char* step) { g_voiceSteps.emplace_back(step); });
    }
    void TearDown() override {
        PLAYER_setStepObserver(nullptr);
        PLAYER::DestroyAll();
        GameAudioFixture::TearDown();
    }
    bool noted(const char* step) const {
        return std::find(g_voiceSteps.begin(), g_voiceSteps.end(), step) != g_voiceSteps.end();
    }

    PLAYER* player_ = nullptr;
};

// A hit's grunt, a punch's and a kick's swing, a throw's whoosh: each sounds while his own voice
// is silent (none yet, or the last one over) and waits while it still plays, whatever his talk
// voice does; one that sounds becomes his voice.
TEST_F(PlayerVoice, AGruntOrASwingSoundsOnlyWhileHisOwnVoiceIsSilent) {
    struct Case {
        const char* what;
        const char* voice;  // his own sound playing before, or none
        bool talking;       // a line on his talk voice at the same time
        bool sounds;
    };
    const Case cases[] = {
        {"hit", nullptr, false, true},    {"hit", "ENGINE", false, false},   {"hit", nullptr, true, true},
        {"punch", nullptr, false, true},  {"punch", "ENGINE", false, false}, {"kick", nullptr, false, true},
        {"kick", "ENGINE", false, false}, {"kick", "ENGINE", true, false},   {"throw", nullptr, false, true},
        {"throw", nullptr, true, true},   {"throw", "ENGINE", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.what << (c.voice != nullptr ? ", his voice playing" : "")
                                        << (c.talking ? ", talking" : ""));
        player_->health = 100.0f;
        const std::string what = c.what;
        if (what == "punch" || what == "kick") {
            // The blow starts (with its own cry) before the frame of its hit window.
            player_->meleeState = PLAYER_MELEE_NONE;
            PLAYER::StartMelee(player_);
            ASSERT_EQ(player_->meleeState, PLAYER_MELEE_RUNNING);
        }
        player_->voice = c.voice != nullptr ? AUDIO::PlayEffectOnEntity("GLOBAL_EFFECTS", c.voice, player_) : -1;
        if (c.voice != nullptr) {
            ASSERT_GE(player_->voice, 0);
        }
        player_->talkVoice = c.talking ? AUDIO::PlayEffect2D("GLOBAL_EFFECTS", "BANG") : -1;
        frame();
        const int32_t before = player_->voice;
        g_voiceSteps.clear();
        if (what == "hit") {
            PLAYER::OnHit(player_, VEC3{-10.0f, 0.0f, 0.0f}, VEC3{}, VEC3{-1.0f, 0.0f, 0.0f}, VEC3{1.0f, 0.0f, 0.0f},
                          5.0f, 0.0f, 0.0f, 0);
            ASSERT_LT(player_->health, 100.0f) << "the hit took health";
            const bool grunted = noted("M1_VOCAL_GUTS") || noted("BULLETHITFLESH") || noted("BULLETHITFLESH2") ||
                                 noted("BULLETHITFLESH3");
            EXPECT_EQ(grunted, c.sounds);
        } else if (what == "throw") {
            // The throw window's frame for the whoosh is reached at its start.
            player_->throwSoundPlayed = 0;
            player_->throwPhase = 0;
            player_->throwWindow = PLAYER_WINDOW{0.0f, 10.0f};
            player_->throwSoundFrame = 0.0f;
            player_->weaponTimer = player_->weaponTimerLength = 1.0f;
            PLAYER_throwState(player_, 0.0f);
            EXPECT_EQ(noted("THROW_SLOW"), c.sounds);
            EXPECT_EQ(player_->throwSoundPlayed, c.sounds ? 1 : 0) << "a throw waiting on his voice may sound later";
        } else {
            // The first frame of the blow's hit window.
            player_->meleeKind = what == "punch" ? PLAYER_BLOW_PUNCH : PLAYER_BLOW_KICK;
            player_->blowCount = 0;
            player_->blowOpen = 0;
            player_->swingStage = 0;
            player_->anim.flags |= CHARANIM_EVENT_MARK;
            PLAYER::UpdateMelee(player_);
            EXPECT_EQ(noted("THROW_SLOW"), c.sounds);
            EXPECT_EQ(player_->swingStage, 1) << "the swing is spent, sounded or not";
        }
        if (!c.sounds) {
            EXPECT_EQ(player_->voice, before) << "his sound plays on alone";
        } else {
            EXPECT_GE(player_->voice, 0) << "what sounded is his voice now";
            EXPECT_NE(player_->voice, before);
        }
        if (player_->voice >= 0 && player_->voice != before) SOUND_stop(player_->voice, 0);
        if (before >= 0) SOUND_stop(before, 0);
        if (player_->talkVoice >= 0) SOUND_stop(player_->talkVoice, 0);
        player_->talkVoice = -1;
        frame();
    }
}

// While he speaks a line the head's mouth takes the line's level each frame (a quiet line keeps
// it shut); when the line is over the head goes back to rest.
TEST_F(PlayerVoice, TheMouthFollowsTheLevelOfHisLine) {
    const struct {
        const char* bank;
        const char* sample;
        uint32_t level;
    } cases[] = {{"GLOBAL_EFFECTS", "ENGINE", 8000u}, {"WHISPERS", "QUIET", 300u}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sample);
        const int32_t line = AUDIO::PlayEffect2D(c.bank, c.sample);
        ASSERT_GE(line, 0);
        frame();
        PLAYER::SetTalkVoice(line);
        EXPECT_EQ(player_->anim.model.head.talking, 1u);
        PLAYER::UpdateTalk(player_);
        EXPECT_EQ(player_->voiceLevel, c.level);
        EXPECT_EQ(player_->anim.model.head.soundLevel, c.level);
        SOUND_stop(line, 0);
        frame();
        PLAYER::UpdateTalk(player_);
        EXPECT_EQ(player_->talkVoice, -1);
        PLAYER::UpdateTalk(player_);
        EXPECT_EQ(player_->anim.model.head.talking, 0u);
    }
}

}  // namespace
