// Writers of the sound banks: ".wwb" wave banks (PCM waves under a bank name) and
// ".wsb" sound tables (named sounds, their alternatives and wave lists). Every
// field is written at its offset, little-endian; every stored offset counts from
// the start of the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "wav.h"

namespace tools {

struct BankWave {
    PcmSound sound;
    uint32_t loopStart = 0;  // recorded in the entry; playback loops the whole wave
    uint32_t loopLength = 0;
};

// A ".wwb" file: 32-byte name, wave count, resident flag (non-zero: the bank may only
// be streamed), 24-byte wave entries, then the wave data (each wave 4-byte aligned).
std::vector<uint8_t> writeWaveBank(const std::string& bankName, const std::vector<BankWave>& waves,
                                   uint32_t streamOnlyFlag = 0);

// Whether the game's sound library plays the sound as a bank wave (whole frames,
// at least one, a rate it takes); false with the library's reason otherwise.
bool checkBankWave(const PcmSound& sound, std::string* error);

// A wave of a wave bank, found by the bank's name (hashed with its case kept).
struct WaveRef {
    std::string bank;
    uint32_t index = 0;
};

struct WaveList {
    std::vector<WaveRef> waves;
    uint32_t pitchDown = 0;  // steps of 1/1200 of the base rate
    uint32_t pitchUp = 0;
    uint32_t fadeInMs = 0;
    uint32_t fadeOutMs = 0;
    bool looping = false;
};

// An alternative of a sound (table A). The first wave list is the one played.
struct SoundAlternative {
    uint32_t group = 0;
    bool positional = false;
    bool noAttenuation = false;
    int32_t volume = 0;   // hundredths of a decibel
    uint32_t mode3D = 0;  // DirectSound 3D buffer mode
    float minDistance = 1.0f;
    float maxDistance = 100.0f;
    float distanceScale = 1.0f;
    std::vector<WaveList> waveLists;
};

// A named sound (table B) choosing among alternatives by their index in table A.
struct SoundEntry {
    std::string name;  // hashed with its case kept
    std::vector<uint32_t> alternatives;
};

struct SoundTable {
    std::vector<SoundAlternative> alternatives;
    std::vector<SoundEntry> sounds;
};

std::vector<uint8_t> writeSoundTable(const SoundTable& table);

// The hash under which a bank or sound name is stored (case kept).
uint32_t soundNameHash(const std::string& name);

// A table with one sound per wave of a bank: sound i is named names[i], plays wave i
// alone, and takes its settings from the template alternative.
SoundTable soundTableForWaves(const std::string& bankName, const std::vector<std::string>& names,
                              const SoundAlternative& settings, const WaveList& listSettings);

}  // namespace tools
