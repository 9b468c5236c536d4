// Interface sounds: samples of the "GLOBAL_EFFECTS" bank played flat, one UI voice at a time.
#pragma once

#include <cstdint>

// Plays a UI sound: nothing with dt 0; unless forced, nothing while the last UI sound plays.
void UI_playEffect(const char* sample, int forced, float dt);
// Whether the last UI sound still plays.
int UI_effectPlaying();

// What the UI asked to play, for tests: every request that got past dt and the voice check.
struct UI_SOUND_LOG {
    uint32_t requests;
    char last[32];
};
UI_SOUND_LOG* UI_soundLog();
