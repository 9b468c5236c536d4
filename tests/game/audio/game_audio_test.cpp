// The game audio over a headless sound library: audio.ini cell records, stream
// selection, ducking, leased sound slots and the slow-motion sounds.
#include <gtest/gtest.h>

#include <string>

#include <memory>
#include "base/text/ini_file.h"
#include "base/text/name_hash.h"
#include "game/audio/game_audio_fixture.h"
#include "game/entities/level_selection.h"
#include "game/movie/movie_open_fixture.h"
#include "game/player/player_effects.h"
#include "game/player/player_fixture.h"
#include "lib/audio_ini_writer.h"
#include "lib/collis_ini_writer.h"
#include "physics/collision_material.h"

namespace {

class GameAudio : public GameAudioFixture {
protected:
    // Selects a level folder holding the given audio.ini and reads it.
    void loadLevelAudio(const std::vector<tools::AudioIniSection>& sections) {
        std::filesystem::create_directories(dir_ / "levels" / "one");
        ASSERT_TRUE(tools::writeTextFile(hostPath("levels/one/audio.ini"), tools::writeAudioIni(sections)));
        LEVEL::Select("levels/one", 0, LEVEL_MODE_CHECKPOINT_RESTART);
        LEVEL_FLAGS.store(0);
        AUDIO::LoadSettings();
    }

    static int32_t musicSample(const char* name) { return SOUND_findSample(AUDIO::GetBank(2), name); }
    static int32_t ambienceSample(const char* name) { return SOUND_findSample(AUDIO::GetBank(1), name); }
};

TEST_F(GameAudio, StartUpLoadsTheThreeBanksAndFindsTheSlowMotionSounds) {
    startAudio();
    EXPECT_NE(AUDIO::GetBank(0), nullptr);
    EXPECT_FALSE(SOUND_isBankStreamed(AUDIO::GetBank(0)));
    EXPECT_TRUE(SOUND_isBankStreamed(AUDIO::GetBank(1)));
    EXPECT_TRUE(SOUND_isBankStreamed(AUDIO::GetBank(2)));
    EXPECT_EQ(AUDIO::GetBank(3), nullptr);
    EXPECT_EQ(AUDIO::GetSlowMotionSound(0)->sample, musicSample("SLOWDOWN"));
    EXPECT_EQ(AUDIO::GetSlowMotionSound(2)->bank, AUDIO::GetBank(2));
}

TEST_F(GameAudio, WithoutTheSoundSystemNothingLoadsOrPlays) {
    SETTINGS_get()->audio = 0;
    startAudio();
    EXPECT_EQ(AUDIO::GetBank(0), nullptr);
    GAMESOUND ref;
    AUDIO::FindEffect("GLOBAL_EFFECTS", "BANG", &ref);
    EXPECT_EQ(ref.bank, nullptr);
    EXPECT_EQ(AUDIO::PlayEffect2D("GLOBAL_EFFECTS", "BANG"), -1);
    EXPECT_EQ(AUDIO::GetSlowMotionSound(0)->bank, nullptr);
}

// The front end's loops: each plays once however often it is asked for while it still plays,
// the menu's and the pause page's side by side, and the stop ends both; without the music
// bank nothing plays, but the request is still recorded.
TEST_F(GameAudio, FrontEndLoopsPlayOnceEachAndStopTogether) {
    startAudio();
    MUSIC_playFrontendLoop(0);
    const int32_t menu = MUSIC_frontendLoopVoice(0);
    ASSERT_GE(menu, 0);
    EXPECT_EQ(MUSIC_frontendMusicAsked(), 1);
    MUSIC_playFrontendLoop(0);
    EXPECT_EQ(MUSIC_frontendLoopVoice(0), menu);
    MUSIC_playFrontendLoop(1);
    const int32_t pause = MUSIC_frontendLoopVoice(1);
    ASSERT_GE(pause, 0);
    EXPECT_NE(pause, menu);
    EXPECT_NE(SOUND_isPlaying(menu), 0);
    MUSIC_stopFrontendLoops();
    EXPECT_EQ(MUSIC_frontendLoopVoice(0), -1);
    EXPECT_EQ(MUSIC_frontendLoopVoice(1), -1);
    EXPECT_EQ(SOUND_isPlaying(menu), 0);
    EXPECT_EQ(SOUND_isPlaying(pause), 0);
    MUSIC_stopFrontendLoops();  // nothing left to stop

    AUDIO::UnloadBanks();
    SETTINGS_get()->audio = 0;
    startAudio();
    MUSIC_playFrontendLoop(0);
    EXPECT_EQ(MUSIC_frontendLoopVoice(0), -1);
    EXPECT_EQ(MUSIC_frontendMusicAsked(), 1);
}

// The finder the game registers with the collision materials: their impact and footstep
// sounds come from the banks the game audio loaded, and none while sound is off.
TEST_F(GameAudio, CollisionMaterialsFindTheirSoundsThroughTheGameAudio) {
    for (const int audio : {1, 0}) {
        SETTINGS_get()->audio = audio;
        startAudio();
        const COLLISMATERIAL_SERVICES services = {AUDIO::FindMaterialEffect, nullptr, nullptr, nullptr, nullptr};
        COLLISMATERIAL_setServices(&services);
        tools::CollisMaterial m;
        m.name = "CRATE";
        m.bulletSoundBank = "GLOBAL_EFFECTS";
        m.bulletSounds = {"ENGINE", "MISSING", "BANG"};
        m.footstepSoundBank = "GLOBAL_EFFECTS";
        m.footstepSound = "BANG";
        const std::string text = tools::writeCollisIni({m});
        std::unique_ptr<BinifileClass> ini(INIFILE_openMemory(text.data(), text.size()));
        COLLISMATERIAL_readIni(ini.get());
        const COLLISMATERIAL* read = COLLISMATERIAL_get(0);
        SOUND_BANK* bank = audio != 0 ? AUDIO::GetBank(0) : nullptr;
        EXPECT_EQ(read->impactSoundCount, 3) << audio;
        EXPECT_EQ(read->impactSounds[0].bank, bank) << audio;
        EXPECT_EQ(read->impactSounds[0].sample, audio != 0 ? 1 : -1) << audio;
        EXPECT_EQ(read->impactSounds[1].bank, nullptr) << "a sample the bank lacks";
        EXPECT_EQ(read->impactSounds[2].bank, bank) << audio;
        EXPECT_EQ(read->footstepSound.bank, bank) << audio;
        EXPECT_EQ(read->footstepSound.sample, audio != 0 ? 0 : -1) << audio;
        COLLISMATERIAL_free();
        COLLISMATERIAL_setServices(nullptr);
        AUDIO::Shutdown();
        AUDIO::UnloadBanks();
    }
}

TEST_F(GameAudio, AudioIniGivesEachCellItsRecordOverTheDefaults) {
    startAudio();
    tools::AudioIniSection defaults;
    defaults.misc = "LEVELMISC";
    defaults.speech = "LEVELSPEECH";
    defaults.ambient = "WIND";
    defaults.music = "CALM";
    defaults.reverb = "cave";
    tools::AudioIniSection hall;
    hall.head = "cell";
    hall.cells = {"hall", "lobby"};
    hall.music = "FIGHT";
    hall.misc = "GLOBAL_EFFECTS";  // only the default section loads banks
    tools::AudioIniSection roof;
    roof.head = "swap";
    roof.cells = {"roof"};
    roof.ambient = "RAIN";
    roof.reverb = "no such preset";
    loadLevelAudio({defaults, hall, roof});

    EXPECT_NE(AUDIO::GetBank(3), nullptr);
    EXPECT_EQ(AUDIO::GetBank(3), SOUND_findBank("LEVELMISC"));
    EXPECT_EQ(AUDIO::GetBank(4), SOUND_findBank("LEVELSPEECH"));
    EXPECT_EQ(AUDIO::GetCellRecordCount(), 4);
    const AUDIO_CELL_RECORD* base = AUDIO::FindCellRecord(STRING_hashNoCase(0, "cellar"));
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->ambience, ambienceSample("WIND"));
    EXPECT_EQ(base->music, musicSample("CALM"));
    EXPECT_EQ(base->reverb, SOUND_findReverbPreset("cave"));
    EXPECT_GE(base->reverb, 0);
    for (const char* name : {"HALL", "lobby"}) {
        const AUDIO_CELL_RECORD* record = AUDIO::FindCellRecord(STRING_hashNoCase(0, name));
        EXPECT_EQ(record->ambience, ambienceSample("WIND")) << name;  // copied from the defaults
        EXPECT_EQ(record->music, musicSample("FIGHT")) << name;
    }
    const AUDIO_CELL_RECORD* top = AUDIO::FindCellRecord(STRING_hashNoCase(0, "roof"));
    EXPECT_EQ(top->ambience, ambienceSample("RAIN"));
    EXPECT_EQ(top->reverb, -1);
}

TEST_F(GameAudio, AFileThatOpensWithACellLeavesRecordZeroEmpty) {
    startAudio();
    tools::AudioIniSection first;
    first.head = "cell";
    first.cells = {"hall"};
    first.music = "FIGHT";
    tools::AudioIniSection second = first;
    second.cells = {"yard"};
    second.music = "CALM";
    loadLevelAudio({first, second});
    EXPECT_EQ(AUDIO::GetCellRecordCount(), 3);  // records 1 and 2 and the defaults
    const AUDIO_CELL_RECORD* base = AUDIO::FindCellRecord(STRING_hashNoCase(0, "elsewhere"));
    EXPECT_EQ(base->ambience, -1);
    EXPECT_EQ(base->music, -1);
    EXPECT_EQ(base->reverb, -1);
    EXPECT_EQ(AUDIO::FindCellRecord(STRING_hashNoCase(0, "yard"))->music, musicSample("CALM"));
    EXPECT_EQ(AUDIO::FindCellRecord(STRING_hashNoCase(0, "hall"))->music, musicSample("FIGHT"));
}

// A cell line naming a reverb preset or a stream sample there is none of leaves the cell without
// it, as the file asks, and says so naming the file, line and section: a misspelt name is not a
// silent or dry cell without a word.
TEST_F(GameAudio, ANameThatNamesNothingIsSaidNamingTheLine) {
    startAudio();
    struct Case {
        const char* key;
        const char* value;
        const char* what;  // empty when taken
    };
    const Case cases[] = {
        {"reverb", "Hallway", ""},
        {"reverb", "Nosuch", "reverb preset"},
        {"ambient", "RAIN", ""},
        {"ambient", "nosuch", "sample of the streams bank"},
        {"music", "nosuch", "sample of the music bank"},
    };
    for (const Case& c : cases) {
        tools::AudioIniSection defaults;
        defaults.ambient = "WIND";
        defaults.music = "CALM";
        defaults.reverb = "cave";
        tools::AudioIniSection hall;
        hall.head = "cell";
        hall.cells = {"hall"};
        const std::string key = c.key;
        (key == "reverb" ? hall.reverb : key == "ambient" ? hall.ambient : hall.music) = c.value;
        testing::internal::CaptureStderr();
        loadLevelAudio({defaults, hall});
        const std::string said = testing::internal::GetCapturedStderr();
        const AUDIO_CELL_RECORD* record = AUDIO::FindCellRecord(STRING_hashNoCase(0, "hall"));
        ASSERT_NE(record, nullptr) << c.value;
        if (c.what[0] == '\0') {
            EXPECT_EQ(said, "") << c.value;
            continue;
        }
        EXPECT_NE(said.find("audio.ini line "), std::string::npos) << said;
        EXPECT_NE(said.find(": [cell] " + key + " " + c.value + " names no " + c.what + "; the cell has none\n"),
                  std::string::npos)
            << said;
        EXPECT_EQ(key == "reverb"    ? record->reverb
                  : key == "ambient" ? record->ambience
                                     : record->music,
                  -1)
            << c.value;
    }
}

// A cell key without its name is refused naming the file, line and section, and the cell keeps
// what it took from [default]: read as none, a line cut short would silence the cell.
TEST_F(GameAudio, AKeyWithoutItsNameIsRefusedAndTheCellKeepsTheDefaults) {
    startAudio();
    for (const char* key : {"reverb", "ambient", "music"}) {
        std::filesystem::create_directories(dir_ / "levels" / "one");
        ASSERT_TRUE(tools::writeTextFile(
            hostPath("levels/one/audio.ini"),
            "[default]\nambient WIND\nmusic CALM\nreverb cave\n[cell hall]\n" + std::string(key) + "\n"));
        LEVEL::Select("levels/one", 0, LEVEL_MODE_CHECKPOINT_RESTART);
        LEVEL_FLAGS.store(0);
        testing::internal::CaptureStderr();
        AUDIO::LoadSettings();
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("audio.ini line 6: [cell] " + std::string(key) +
                            " (no value) is refused: it takes a name; the cell keeps what it had\n"),
                  std::string::npos)
            << said;
        const AUDIO_CELL_RECORD* record = AUDIO::FindCellRecord(STRING_hashNoCase(0, "hall"));
        ASSERT_NE(record, nullptr) << key;
        EXPECT_EQ(record->ambience, ambienceSample("WIND")) << key;
        EXPECT_EQ(record->music, musicSample("CALM")) << key;
        EXPECT_EQ(record->reverb, SOUND_findReverbPreset("cave")) << key;
    }
}

// A head or a key the file has no use for is named with its file and line and left out: the level
// starts, and the cells the file does name keep their sounds.
TEST_F(GameAudio, AnUnknownSectionOrKeyIsNamedWithItsLineAndLeftOut) {
    startAudio();
    struct Case {
        const char* text;
        const char* said;  // after "audio.ini line "
    };
    const Case cases[] = {
        {"[bogus yard]\nmusic CALM\n[cell hall]\nreverb Hallway\n",
         "1: [bogus yard] is no section of the file (default, cell, swap); it is left out\n"},
        {"[default]\nreverb cave\n[zone]\nmusic CALM\n[cell hall]\nreverb Hallway\n",
         "3: [zone] is no section of the file (default, cell, swap); it is left out\n"},
        {"[cell hall]\nambiance yardhum\nreverb Hallway\n",
         "2: [cell] ambiance yardhum is no key of the file (misc, speech, ambient, music, reverb); it is passed "
         "over\n"},
        {"[default]\nreverb cave\n[default]\nmusic CALM\n[cell hall]\nreverb Hallway\n",
         "3: [default] is given a second time (first at line 1); it and its lines are passed over\n"},
        {"\x89PNG\xff\xfe\nmusic CALM\n[cell hall]\nreverb Hallway\n",
         "1: '?PNG?"
         "?' stands before any section; the line is passed over\n"},
    };
    for (const Case& c : cases) {
        std::filesystem::create_directories(dir_ / "levels" / "one");
        ASSERT_TRUE(tools::writeTextFile(hostPath("levels/one/audio.ini"), c.text));
        LEVEL::Select("levels/one", 0, LEVEL_MODE_CHECKPOINT_RESTART);
        LEVEL_FLAGS.store(0);
        testing::internal::CaptureStderr();
        AUDIO::LoadSettings();
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("audio.ini line " + std::string(c.said)), std::string::npos) << said;
        const AUDIO_CELL_RECORD* hall = AUDIO::FindCellRecord(STRING_hashNoCase(0, "hall"));
        ASSERT_NE(hall, nullptr) << c.text;
        EXPECT_EQ(hall->reverb, SOUND_findReverbPreset("Hallway")) << c.text;
        EXPECT_GE(hall->reverb, 0);
        // The left-out section's music went nowhere: neither the cell it names nor any other has it.
        EXPECT_EQ(hall->music, -1) << c.text;
        const AUDIO_CELL_RECORD* yard = AUDIO::FindCellRecord(STRING_hashNoCase(0, "yard"));
        ASSERT_NE(yard, nullptr) << "a cell no section names has the defaults";
        EXPECT_EQ(yard->music, -1) << c.text;
    }
}

TEST_F(GameAudio, StreamsFollowTheCurrentCellAndWaitOutTheChangeDelay) {
    startAudio();
    tools::AudioIniSection defaults;
    defaults.ambient = "WIND";
    defaults.music = "CALM";
    tools::AudioIniSection hall;
    hall.head = "cell";
    hall.cells = {"hall"};
    hall.ambient = "RAIN";  // same music as the defaults
    loadLevelAudio({defaults, hall});

    frame();
    EXPECT_EQ(AUDIO::GetStreamVoice(0), -1);  // no current cell yet
    AUDIO::SetCurrentCell(STRING_hashNoCase(0, "yard"));
    frame();
    // Ambience is selected first; the music waits out the delay its start set.
    EXPECT_EQ(AUDIO::GetStreamSample(0), ambienceSample("WIND"));
    EXPECT_EQ(AUDIO::GetStreamVoice(1), -1);
    frame();
    EXPECT_EQ(AUDIO::GetStreamVoice(1), -1);
    frame();
    const int32_t music = AUDIO::GetStreamVoice(1);
    ASSERT_GE(music, 0);
    EXPECT_TRUE(SOUND_isPlaying(music));

    // Into the hall within the delay: the switch waits, then happens.
    AUDIO::SetCurrentCell(STRING_hashNoCase(0, "hall"));
    frame(0.01f);
    EXPECT_EQ(AUDIO::GetStreamSample(0), ambienceSample("WIND"));
    for (int i = 0; i < 10 && AUDIO::GetStreamSample(0) != ambienceSample("RAIN"); ++i) frame(0.01f);
    EXPECT_EQ(AUDIO::GetStreamSample(0), ambienceSample("RAIN"));
    // The music is the same sample in both cells and is not restarted.
    EXPECT_EQ(AUDIO::GetStreamVoice(1), music);
    EXPECT_TRUE(SOUND_isPlaying(music));

    // A movie stops both streams; they come back after it.
    {
        const MovieHeldOpen movie;
        frame();
        EXPECT_EQ(AUDIO::GetStreamVoice(0), -1);
        EXPECT_EQ(AUDIO::GetStreamVoice(1), -1);
        EXPECT_FALSE(SOUND_isPlaying(music));
    }
    for (int i = 0; i < 10; ++i) frame();
    EXPECT_GE(AUDIO::GetStreamVoice(0), 0);
    EXPECT_GE(AUDIO::GetStreamVoice(1), 0);
}

TEST_F(GameAudio, SpeechDucksEffectsAndMusic) {
    startAudio(80, 60);
    // The loudness the library gives each percentage, read back from the groups themselves.
    SOUND_setGroupVolumePercent(4, 80);
    const int32_t at80 = SOUND_getGroupVolume(4);
    SOUND_setGroupVolumePercent(0, 40);
    const int32_t at40 = SOUND_getGroupVolume(0);
    SOUND_setGroupVolumePercent(1, 21);
    const int32_t at21 = SOUND_getGroupVolume(1);
    SOUND_setGroupVolumePercent(4, 100);

    frame();
    EXPECT_EQ(AUDIO::GetAppliedEffectVolume(), 80);
    EXPECT_EQ(AUDIO::GetAppliedMusicVolume(), 60);

    tools::AudioIniSection defaults;
    defaults.speech = "LEVELSPEECH";
    loadLevelAudio({defaults});
    GAMESOUND line;
    AUDIO::PlaySpeech("levelspeech", "hello", &line);
    ASSERT_NE(line.bank, nullptr);
    AUDIO::PlayHandle2D(&line);
    ASSERT_GE(line.voice, 0);
    frame();
    EXPECT_EQ(AUDIO::GetAppliedEffectVolume(), 40);
    EXPECT_EQ(AUDIO::GetAppliedMusicVolume(), 21);
    EXPECT_EQ(SOUND_getGroupVolume(4), at80);
    EXPECT_EQ(SOUND_getGroupVolume(0), at40);
    EXPECT_EQ(SOUND_getGroupVolume(2), at40);
    EXPECT_EQ(SOUND_getGroupVolume(1), at21);
    EXPECT_EQ(SOUND_getGroupVolume(3), at21);

    SOUND_stop(line.voice, 1);
    tick();
    frame();
    EXPECT_EQ(AUDIO::GetAppliedEffectVolume(), 80);
    EXPECT_EQ(AUDIO::GetAppliedMusicVolume(), 60);
}

TEST_F(GameAudio, ALeasedSlotEndsUnlessItsOwnerExtendsIt) {
    startAudio();
    GAMESOUND engine;
    AUDIO::FindEffect("GLOBAL_EFFECTS", "ENGINE", &engine);
    const float at[3] = {0.0f, 0.0f, 0.0f};

    const uint32_t kept = AUDIO::PlayEffect(&engine, at);
    const uint32_t dropped = AUDIO::PlayEffect(&engine, at);
    ASSERT_NE(kept, 0u);
    ASSERT_NE(dropped, 0u);
    EXPECT_NE(kept, dropped);
    const int32_t droppedVoice = AUDIO::GetSlotVoice(dropped);
    for (int i = 0; i < 20; ++i) {
        AUDIO::ExtendSound(kept, 0.225f, 0);
        frame();
        EXPECT_EQ(AUDIO::IsHandleValid(kept), 1) << i;
        EXPECT_EQ(AUDIO::IsHandleValid(dropped), 0) << i;  // gone at the first update past its start
    }
    EXPECT_FALSE(SOUND_isPlaying(droppedVoice));
    const int32_t keptVoice = AUDIO::GetSlotVoice(kept);
    EXPECT_TRUE(SOUND_isPlaying(keptVoice));
    // The owner stops extending: the lease runs out 0.225 s later.
    for (int i = 0; i < 5; ++i) frame();
    EXPECT_EQ(AUDIO::IsHandleValid(kept), 1);
    frame();
    EXPECT_EQ(AUDIO::IsHandleValid(kept), 0);
    EXPECT_FALSE(SOUND_isPlaying(keptVoice));
    // A stale handle is ignored everywhere.
    AUDIO::ExtendSound(kept, 5.0f, 1);
    AUDIO::StopSound(kept);
    AUDIO::ReleaseSound(0);
}

TEST_F(GameAudio, SixteenSlotsAtMostAndHandlesOfReusedSlotsGoStale) {
    startAudio();
    GAMESOUND engine;
    AUDIO::FindEffect("GLOBAL_EFFECTS", "ENGINE", &engine);
    const float at[3] = {0.0f, 0.0f, 0.0f};
    uint32_t handles[AUDIO_SOUND_SLOTS];
    for (uint32_t& handle : handles) {
        handle = AUDIO::PlayEffect(&engine, at);
        ASSERT_NE(handle, 0u);
    }
    EXPECT_EQ(AUDIO::PlayEffect(&engine, at), 0u);
    AUDIO::StopSound(handles[3]);
    const uint32_t again = AUDIO::PlayEffect(&engine, at);
    EXPECT_EQ(again >> 16, handles[3] >> 16);  // the freed slot, with a new serial
    EXPECT_EQ(AUDIO::IsHandleValid(handles[3]), 0);
    EXPECT_EQ(AUDIO::IsHandleValid(again), 1);
    AUDIO::StopGroups(0, 0, 1, 0);
    EXPECT_EQ(AUDIO::IsHandleValid(again), 0);

    // Nothing to play: no slot is kept.
    GAMESOUND none;
    AUDIO::FindEffect("GLOBAL_EFFECTS", "MISSING", &none);
    EXPECT_EQ(none.bank, nullptr);
    EXPECT_EQ(AUDIO::PlayEffect(&none, at), 0u);
    AUDIO::SetPlaying(0);
    EXPECT_EQ(AUDIO::PlayEffect(&engine, at), 0u);
    EXPECT_EQ(AUDIO::PlayEffect2D("GLOBAL_EFFECTS", "BANG"), -1);
}

TEST_F(GameAudio, SlowMotionSoundsFollowTheirStates) {
    startAudio();
    AUDIO::SetSlowMotionState(AUDIO_SLOWMO_SLOWED);  // only from slowing
    EXPECT_EQ(AUDIO::GetSlowMotionState(), AUDIO_SLOWMO_NONE);
    EXPECT_EQ(AUDIO::GetSlowMotionSound(1)->voice, -1);

    AUDIO::SetSlowMotionState(AUDIO_SLOWMO_SLOWING);
    EXPECT_EQ(AUDIO::GetSlowMotionState(), AUDIO_SLOWMO_SLOWING);
    const int32_t slowdown = AUDIO::GetSlowMotionSound(0)->voice;
    ASSERT_GE(slowdown, 0);
    AUDIO::SetSlowMotionState(AUDIO_SLOWMO_SLOWED);  // "SLOWDOWN" still plays (it loops)
    EXPECT_EQ(AUDIO::GetSlowMotionState(), AUDIO_SLOWMO_SLOWING);
    SOUND_stop(slowdown, 1);
    AUDIO::SetSlowMotionState(AUDIO_SLOWMO_SLOWED);
    EXPECT_EQ(AUDIO::GetSlowMotionState(), AUDIO_SLOWMO_SLOWED);
    const int32_t ambience = AUDIO::GetSlowMotionSound(1)->voice;
    EXPECT_TRUE(SOUND_isPlaying(ambience));

    AUDIO::SetSlowMotionState(AUDIO_SLOWMO_SPEEDING_UP);
    EXPECT_EQ(AUDIO::GetSlowMotionState(), AUDIO_SLOWMO_NONE);
    EXPECT_FALSE(SOUND_isPlaying(ambience));
    EXPECT_TRUE(SOUND_isPlaying(AUDIO::GetSlowMotionSound(2)->voice));
    AUDIO::SetSlowMotionState(7);
    EXPECT_EQ(AUDIO::GetSlowMotionState(), 7);
    EXPECT_EQ(AUDIO::GetSlowMotionSound(2)->voice, -1);
}

// A dead player falls silent: his own sound and his talk voice fade out, and every line of speech
// (sound group 4) stops with him.
TEST_F(GameAudio, ADeadPlayerFallsSilent) {
    startAudio();
    tools::AudioIniSection defaults;
    defaults.speech = "LEVELSPEECH";
    loadLevelAudio({defaults});
    PLAYER* player = playertest::makePlayer1();
    ASSERT_NE(player, nullptr);
    PLAYER_playSound(player, "BANG");
    const int32_t own = player->voice;
    ASSERT_GE(own, 0);
    player->talkVoice = AUDIO::PlayEffect2D("GLOBAL_EFFECTS", "ENGINE");
    const int32_t talk = player->talkVoice;
    ASSERT_GE(talk, 0);
    GAMESOUND line;
    AUDIO::PlaySpeech("levelspeech", "hello", &line);
    AUDIO::PlayHandle2D(&line);
    ASSERT_GE(line.voice, 0);
    frame();
    ASSERT_TRUE(SOUND_isPlaying(own) && SOUND_isPlaying(talk) && SOUND_isPlaying(line.voice));
    player->health = 0.0f;
    PLAYER::Die(0);
    EXPECT_EQ(player->talkVoice, -1);
    for (int i = 0; i < 60; ++i) frame();
    EXPECT_FALSE(SOUND_isPlaying(own));
    EXPECT_FALSE(SOUND_isPlaying(talk));
    EXPECT_FALSE(SOUND_isPlaying(line.voice));
    PLAYER::DestroyAll();
    GAME_STATE.playerDied = 0;
}

}  // namespace

// A sound looked up and not found is named once in the log with its bank, whether the bank lacks
// it or no bank of that name is loaded; names are taken as spelt, so a sound or bank in another
// case is not the one the bank holds. A found sound says nothing.
TEST_F(GameAudio, ALookupThatFindsNothingIsNamedOnceWithItsBankAndSound) {
    startAudio();
    GAMESOUND ref;
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) {
        AUDIO::FindEffect("GLOBAL_EFFECTS", "WHISTLE_ONCE", &ref);
        AUDIO::FindEffect("GLOBAL_EFFECTS", "bang", &ref);
        AUDIO::FindEffect("global_effects", "BANG", &ref);
        EXPECT_EQ(AUDIO::PlayEffect2D("GLOBAL_EFFECTS", "WHISTLE_ONCE"), -1);
    }
    AUDIO::FindEffect("GLOBAL_EFFECTS", "BANG", &ref);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(ref.bank, nullptr);
    const auto count = [&said](const std::string& line) {
        size_t n = 0;
        for (size_t at = said.find(line); at != std::string::npos; at = said.find(line, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("AUDIO > the bank \"GLOBAL_EFFECTS\" has no sound \"WHISTLE_ONCE\""), 1u) << said;
    EXPECT_EQ(count("AUDIO > the bank \"GLOBAL_EFFECTS\" has no sound \"bang\""), 1u) << said;
    EXPECT_EQ(count("AUDIO > no bank \"global_effects\" is loaded: its sound \"BANG\""), 1u) << said;
    EXPECT_EQ(count("AUDIO > "), 3u) << said;

    // The quiet lookup (a default the data may replace) says nothing.
    testing::internal::CaptureStderr();
    AUDIO::FindEffectQuietly("GLOBAL_EFFECTS", "WHISTLE_QUIET", &ref);
    EXPECT_EQ(ref.bank, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}
