// Cutscene commands against a running sound system: StopAllSounds fades out every voice of the
// mixer, streamed or not, and a voice-over the speech bank lacks is said where it is read.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/sound/library.h"
#include "game/audio/game_audio_fixture.h"
#include "game/cutscene/cutscene.h"
#include "game/cutscene/cutscene_command.h"
#include "lib/ini_text_writer.h"

namespace {

using CutsceneStopAllSounds = GameAudioFixture;

TEST_F(CutsceneStopAllSounds, EveryVoiceFallsSilentAndAClosedLibraryIsLeftAlone) {
    CutsceneCommand stop(CUTSCENE_CMD_STOP_ALL_SOUNDS);
    stop.execute(nullptr, 1, 0, 0.0f);  // before the library opens: nothing to do

    startAudio();
    SOUND_BANK* effects = SOUND_findBank("GLOBAL_EFFECTS");
    SOUND_BANK* streams = SOUND_findBank("STREAMS");
    ASSERT_NE(effects, nullptr);
    ASSERT_NE(streams, nullptr);
    const int32_t voices[] = {SOUND_play2D(effects, SOUND_findSample(effects, "BANG")),
                              SOUND_play2D(effects, SOUND_findSample(effects, "ENGINE")),
                              SOUND_playPlain(streams, SOUND_findSample(streams, "WIND"))};
    frame();
    for (int32_t voice : voices) ASSERT_TRUE(SOUND_isPlaying(voice)) << voice;

    stop.execute(nullptr, 1, 0, 0.0f);
    for (int i = 0; i < 60; ++i) frame();
    for (int32_t voice : voices) EXPECT_FALSE(SOUND_isPlaying(voice)) << voice;
}

using CutsceneVoiceOver = GameAudioFixture;

// The lookup at play takes the name as spelt, so a wrong case is as silent as a wrong name.
TEST_F(CutsceneVoiceOver, ANameTheSpeechBankLacksIsSaidNamingTheFileAndLine) {
    writeGameBank("SPEECH", {"HELLO"}, AUDIO_GROUP_SPEECH);
    startAudio();
    ASSERT_NE(SOUND_loadBank("AUDIO/SPEECH"), nullptr);
    std::filesystem::create_directories(dir_ / "levels" / "CutScene");
    CUTSCENE_createManager();
    struct Case {
        const char* line;
        const char* said;  // after "line 3: "; empty for nothing
    };
    const Case cases[] = {
        {"PlayVoiceOver HELLO", ""},
        {"PlayVoiceOver NOSUCH", "voice-over 'NOSUCH' is no sound of the bank SPEECH; the step plays nothing"},
        {"PlayVoiceOver hello", "voice-over 'hello' is no sound of the bank SPEECH; the step plays nothing"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "voice" + std::to_string(n++) + ".ini";
        ASSERT_TRUE(tools::writeTextFile(hostPath("levels/CutScene/" + name), std::string("[0]\n\n") + c.line + "\n"));
        testing::internal::CaptureStderr();
        CUTSCENE* cutscene = CUTSCENE_load(("levels\\CutScene\\" + name).c_str());
        const std::string said = testing::internal::GetCapturedStderr();
        ASSERT_NE(cutscene, nullptr) << c.line;
        ASSERT_NE(cutscene->keyframes, nullptr) << c.line;
        EXPECT_NE(cutscene->keyframes->commands, nullptr) << "the step is kept: " << c.line;
        if (c.said[0] == '\0') {
            EXPECT_EQ(said, "") << c.line;
            continue;
        }
        EXPECT_EQ(said, "[CUTSCENE] levels\\CutScene\\" + name + " line 3: " + c.said + "\n") << said;
    }
    CUTSCENE_destroyAll();
}

}  // namespace
