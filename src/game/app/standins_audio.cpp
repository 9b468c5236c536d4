// Stand-ins for the game audio (banks, groups, ducking, streams).
#include "game/app/call_trace.h"
#include "game/app/standins.h"

// Each function only notes its call under a fixed label; the update passes its time step along,
// and the playing switch picks between two labels.
void STANDIN_audioInit() {
    GAME_noteCall("AUDIO::Init");
}

void STANDIN_audioUpdate(float dt) {
    GAME_noteCall("AUDIO::Update", dt);
}

void STANDIN_audioSetPlaying(int on) {
    GAME_noteCall(on ? "sound on" : "sound off");
}

void STANDIN_audioStopGroups() {
    GAME_noteCall("AUDIO::StopGroups");
}

void STANDIN_audioUnloadBanks() {
    GAME_noteCall("AUDIO::UnloadBanks");
}
