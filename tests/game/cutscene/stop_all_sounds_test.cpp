// StopAllSounds from a cutscene fades out every voice of the mixer, streamed or not.
#include <gtest/gtest.h>

#include "base/sound/library.h"
#include "game/audio/game_audio_fixture.h"
#include "game/cutscene/cutscene_command.h"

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

}  // namespace
