// The game's reference to one sound effect: the bank and the sample it plays and
// the voice it last started. Collision materials, furniture and the game audio
// all hold these, so the record sits with the sound library below all of them.
// Destroying one does not stop its voice.
#pragma once

#include <cstdint>

struct SOUND_BANK;

struct GAMESOUND {
    const void* identity;  // the module that resolved it; null: never resolved
    SOUND_BANK* bank;      // null: none
    int32_t sample;        // -1: none
    int32_t voice;         // -1: none started
};

// Constructs a reference: no bank, no sample, no voice.
void GAMESOUND_init(GAMESOUND* sound);
