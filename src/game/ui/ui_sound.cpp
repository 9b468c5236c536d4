#include "game/ui/ui_sound.h"

#include "game/audio/game_audio.h"

#include <cstdio>

namespace {

int32_t g_uiVoice = -1;
UI_SOUND_LOG g_uiSoundLog;

}  // namespace

int UI_effectPlaying() {
    return g_uiVoice >= 0 && AUDIO::IsHandleValid(static_cast<uint32_t>(g_uiVoice)) ? 1 : 0;
}

void UI_playEffect(const char* sample, int forced, float dt) {
    if (dt == 0.0f) return;
    if (!forced && UI_effectPlaying()) return;
    g_uiSoundLog.requests += 1;
    std::snprintf(g_uiSoundLog.last, sizeof g_uiSoundLog.last, "%s", sample);
    // Without audio or without the bank nothing plays and no voice is held.
    g_uiVoice = AUDIO::PlayEffect2D("GLOBAL_EFFECTS", sample);
}

UI_SOUND_LOG* UI_soundLog() {
    return &g_uiSoundLog;
}
