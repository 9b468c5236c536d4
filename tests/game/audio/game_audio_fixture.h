// A headless sound library (memory output, no thread) under the game audio,
// banks written by the tools' writers into "AUDIO" of a fresh data tree, a game
// clock the test moves, and the level state the audio reads put back after.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/sound/library.h"
#include "base/sound/sound_test_support.h"
#include "game/app/game_main.h"
#include "game/app/game_update.h"
#include "game/audio/game_audio.h"
#include "game/core/settings.h"
#include "game/entities/entity.h"
#include "game/entities/level_flags.h"
#include "lib/byte_writer.h"
#include "lib/ini_text_writer.h"
#include "lib/sound_bank_writer.h"
#include "platform/dsound/dsound_sim.h"

class GameAudioFixture : public soundtest::SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        SETTINGS_reset();
        LEVEL_FLAGS.store(0);
        clock_.gameTime = 10.0f;
        GAME_STATE.instance = &clock_;
        GAME_STATE.paused = 0;
        std::filesystem::create_directories(dir_ / "AUDIO");
    }
    void TearDown() override {
        AUDIO::Shutdown();
        AUDIO::UnloadBanks();
        GAME_STATE.instance = nullptr;
        LEVEL_FLAGS.store(0);
        SETTINGS_reset();
        SoundTest::TearDown();
    }

    // A bank in AUDIO/ with looping constant-level sounds, one per name, in the given volume group.
    void writeGameBank(const std::string& bank, const std::vector<std::string>& sounds, uint32_t group = 0,
                       bool looping = true, int16_t level = 8000, bool positional = false) {
        std::vector<tools::BankWave> waves;
        for (size_t i = 0; i < sounds.size(); ++i) {
            waves.push_back(tools::BankWave{tools::makeConstant(soundtest::kRate, 1, 500, level), 0, 0});
        }
        tools::WaveList list;
        list.looping = looping;
        tools::SoundAlternative settings = soundtest::unattenuated(group);
        settings.positional = positional;
        const std::string base = hostPath("AUDIO/" + bank);
        ASSERT_TRUE(tools::writeFile(base + ".wwb", tools::writeWaveBank(bank, waves)));
        ASSERT_TRUE(tools::writeFile(base + ".wsb",
                                     tools::writeSoundTable(tools::soundTableForWaves(bank, sounds, settings, list))));
    }

    // The standard banks and the audio opened on them.
    void startAudio(int sfx = 100, int music = 100) {
        writeGameBank("GLOBAL_EFFECTS", globalEffects_);
        writeGameBank("STREAMS", {"WIND", "RAIN"}, 1);
        writeGameBank("MUSICBANK", {"CALM", "FIGHT", "SLOWDOWN", "SLOWAMBIENCE", "SPEEDUP", "EYE4EYE", "PAUSELOOP"}, 3);
        writeGameBank("LEVELMISC", {"CREAK"});
        writeGameBank("LEVELSPEECH", {"HELLO"}, AUDIO_GROUP_SPEECH);
        SETTINGS_get()->sfxvol = sfx;
        SETTINGS_get()->musicvol = music;
        DSOUND_setOutput(DSOUND_OUTPUT_MEMORY);
        ASSERT_TRUE(DSOUND_setOutputFormat(soundtest::kRate, 1));
        DSOUND_setCaptureLimit(uint64_t{soundtest::kRate} * 120);
        SOUND_setEnabled(1);
        SOUND_setThreadless(1);
        AUDIO::Init();
        ASSERT_TRUE(SOUND_isOpen());
    }

    // One frame of game time: the clock, the audio update, a service of the voices.
    void frame(float dt = 1.0f / 30.0f) {
        clock_.gameTime += dt;
        AUDIO::Update(dt);
        tick();
    }

    GAMEINST clock_{};
    // The sounds of the standard "GLOBAL_EFFECTS" bank; a test may add its own before startAudio.
    std::vector<std::string> globalEffects_ = {"BANG", "ENGINE"};
};
