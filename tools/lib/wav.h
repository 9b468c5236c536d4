// PCM sounds and their WAV files: the input of the sound bank writer, and a few
// generated signals for tests and sample data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

// Interleaved little-endian PCM: 8-bit unsigned or 16-bit signed, 1 or 2 channels.
struct PcmSound {
    uint32_t rate = 22050;
    uint16_t channels = 1;
    uint16_t bits = 16;
    std::vector<uint8_t> data;

    uint32_t blockAlign() const { return channels * bits / 8u; }
    uint32_t frames() const { return blockAlign() != 0 ? static_cast<uint32_t>(data.size() / blockAlign()) : 0; }
};

// A canonical PCM WAV file of the sound.
std::vector<uint8_t> encodeWav(const PcmSound& sound);

// Reads a PCM WAV file (8 or 16 bits, 1 or 2 channels; other chunks skipped).
// Every chunk size is checked against the file; false with a message otherwise. Samples
// that end in a partial frame (a data size that is no whole number of frames, or a file
// cut short in its data) give the whole frames before it, and *warning says what was
// dropped (it is cleared when nothing was); a file cut short before its samples is refused.
bool decodeWav(const std::vector<uint8_t>& file, PcmSound* sound, std::string* error, std::string* warning = nullptr);
bool loadWav(const std::string& path, PcmSound* sound, std::string* error, std::string* warning = nullptr);
bool saveWav(const std::string& path, const PcmSound& sound);

// 16-bit signals. A sine of the given period; a ramp whose every frame differs
// from its neighbours (value = start + frame * step, wrapping in 16 bits), so a
// gap or a repeat in a played copy shows; a constant level.
PcmSound makeSine(uint32_t rate, uint16_t channels, uint32_t frames, int16_t amplitude, uint32_t periodFrames);
PcmSound makeRamp(uint32_t rate, uint16_t channels, uint32_t frames, int16_t start, int16_t step);
PcmSound makeConstant(uint32_t rate, uint16_t channels, uint32_t frames, int16_t value);
// White noise within +-amplitude from a small generator seeded with seed: the same seed
// gives the same samples on every machine.
PcmSound makeNoise(uint32_t rate, uint16_t channels, uint32_t frames, int16_t amplitude, uint32_t seed);

// The 16-bit samples of a 16-bit sound, interleaved.
std::vector<int16_t> samples16(const PcmSound& sound);

}  // namespace tools
