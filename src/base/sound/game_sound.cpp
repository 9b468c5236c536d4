/*
 * Puts a sound reference into its empty state before use.
 */
#include "base/sound/game_sound.h"

void GAMESOUND_init(GAMESOUND* sound) {
    sound->identity = nullptr;
    sound->bank = nullptr;
    sound->sample = -1;
    sound->voice = -1;
}
