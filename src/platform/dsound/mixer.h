// The software mixer's kernels: plain functions over one voice's PCM and a float
// accumulator, so they are tested and benchmarked without a device.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win_types.h"

namespace dsound {

// A PCM source being mixed. position and step are frames in 32.32 fixed point,
// so the same calls always give the same samples.
struct MixVoice {
    const uint8_t* data = nullptr;
    uint32_t frames = 0;    // whole frames in data
    uint16_t channels = 1;  // 1 or 2
    uint16_t bits = 16;     // 8 (unsigned) or 16 (signed)
    bool looping = false;
    uint64_t position = 0;         // read position, frames << 32
    uint64_t step = 1ull << 32;    // frames read per output frame
    float gain[2] = {1.0f, 1.0f};  // left and right (a mono output uses gain[0])
};

// 32.32 step that plays a source of sourceRate frames a second at outputRate.
uint64_t MIX_stepFor(uint32_t sourceRate, uint32_t outputRate);

// Adds up to frames output frames of the voice into accum (interleaved, 1 or 2
// output channels), reading with linear interpolation, and advances the position.
// A looping voice wraps; a one-shot stops at its end. Returns the frames mixed
// (fewer than asked only when a one-shot ended; its position is then at or past
// its end, which MIX_hasEnded tells).
uint32_t MIX_addVoice(MixVoice& voice, float* accum, uint32_t frames, uint32_t outputChannels);

// Whether a one-shot voice has played its last frame.
inline bool MIX_hasEnded(const MixVoice& voice) {
    return !voice.looping && voice.position >= (static_cast<uint64_t>(voice.frames) << 32);
}

// Converts the accumulator (1.0 = full scale) to 16-bit samples with clipping.
void MIX_toPcm16(const float* accum, int16_t* out, size_t samples);

// Linear gain of a volume in hundredths of a decibel (DSBVOLUME_MIN and below: 0).
float MIX_volumeToGain(LONG hundredthsOfDb);

// Left and right gains of a pan in hundredths of a decibel: the far side is cut.
void MIX_panGains(LONG pan, float* left, float* right);

// Distance attenuation of a 3D source: 1 up to the minimum distance, then
// (min / d) ^ rolloff (6 dB per doubling of the distance for a rolloff of 1), held
// at its maximum-distance value beyond it, or 0 there when muteAtMax.
float MIX_distanceGain(float distance, float minDistance, float maxDistance, float rolloff, bool muteAtMax);

}  // namespace dsound
