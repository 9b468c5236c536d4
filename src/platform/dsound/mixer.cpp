/*
 * Resamples voices to the output rate and sums them as floats, then rounds the sum to 16-bit.
 * Positions and steps are 32.32 fixed point: the high half is the frame, the low half the fraction
 * used to interpolate linearly between neighbours. MIX_addVoice adds to the accumulator, so the
 * caller clears it first and calls MIX_toPcm16 once after the last voice.
 */
#include "platform/dsound/mixer.h"
#include "platform/little_endian.h"

#include <cmath>

namespace dsound {

namespace {

constexpr LONG kVolumeMin = -10000;
constexpr float kScale16 = 1.0f / 32768.0f;

float sampleAt(const MixVoice& v, uint32_t frame, uint32_t channel) {
    // A mono source answers for both output channels.
    const uint32_t c = v.channels == 2 ? channel : 0;
    const size_t index = static_cast<size_t>(frame) * v.channels + c;
    // 8-bit PCM is unsigned around 128: byte 0 gives -1.0 and 128 gives 0.
    if (v.bits == 8) return static_cast<float>(static_cast<int>(v.data[index]) - 128) * (1.0f / 128.0f);
    const auto s = static_cast<int16_t>(LE_getU16(v.data + index * 2));
    return static_cast<float>(s) * kScale16;
}

}  // namespace

uint64_t MIX_stepFor(uint32_t sourceRate, uint32_t outputRate) {
    if (outputRate == 0) return 0;
    // 22050 Hz into 44100 Hz gives 0x80000000, half a frame per output frame.
    return (static_cast<uint64_t>(sourceRate) << 32) / outputRate;
}

uint32_t MIX_addVoice(MixVoice& v, float* accum, uint32_t frames, uint32_t outputChannels) {
    if (v.frames == 0 || v.data == nullptr) return 0;
    const uint64_t end = static_cast<uint64_t>(v.frames) << 32;
    uint32_t mixed = 0;
    for (; mixed < frames; ++mixed) {
        if (v.position >= end) {
            if (!v.looping) break;
            // The remainder keeps the overshoot and fraction, so loops do not drift, even when a
            // step is longer than the buffer.
            v.position %= end;
        }
        const auto frame = static_cast<uint32_t>(v.position >> 32);
        const float frac = static_cast<float>(static_cast<uint32_t>(v.position)) * (1.0f / 4294967296.0f);
        uint32_t next = frame + 1;
        // The last frame blends into the first when looping; a one-shot holds it instead of
        // reading past the end.
        if (next >= v.frames) next = v.looping ? 0 : frame;
        float* out = accum + static_cast<size_t>(mixed) * outputChannels;
        if (outputChannels == 1) {
            float s = sampleAt(v, frame, 0);
            float n = sampleAt(v, next, 0);
            if (v.channels == 2) {
                s = 0.5f * (s + sampleAt(v, frame, 1));
                n = 0.5f * (n + sampleAt(v, next, 1));
            }
            out[0] += (s + (n - s) * frac) * v.gain[0];
        } else {
            for (uint32_t c = 0; c < 2; ++c) {
                const float s = sampleAt(v, frame, c);
                const float n = sampleAt(v, next, c);
                out[c] += (s + (n - s) * frac) * v.gain[c];
            }
        }
        v.position += v.step;
    }
    return mixed;
}

void MIX_toPcm16(const float* accum, int16_t* out, size_t samples) {
    for (size_t i = 0; i < samples; ++i) {
        float v = std::nearbyint(accum[i] * 32768.0f);
        if (v > 32767.0f) v = 32767.0f;
        if (v < -32768.0f) v = -32768.0f;
        // NaN passes both clamps, and converting it to an integer is undefined.
        if (v != v) v = 0.0f;
        out[i] = static_cast<int16_t>(v);
    }
}

float MIX_volumeToGain(LONG hundredthsOfDb) {
    if (hundredthsOfDb <= kVolumeMin) return 0.0f;
    if (hundredthsOfDb >= 0) return 1.0f;
    // -600 is -6 dB: 10^-0.3, about 0.501.
    return std::pow(10.0f, static_cast<float>(hundredthsOfDb) / 2000.0f);
}

void MIX_panGains(LONG pan, float* left, float* right) {
    *left = pan > 0 ? MIX_volumeToGain(-pan) : 1.0f;
    *right = pan < 0 ? MIX_volumeToGain(pan) : 1.0f;
}

float MIX_distanceGain(float distance, float minDistance, float maxDistance, float rolloff, bool muteAtMax) {
    // The negated tests also send NaN here.
    if (!(distance > minDistance) || !(minDistance > 0.0f)) return 1.0f;
    if (distance > maxDistance) {
        if (muteAtMax) return 0.0f;
        distance = maxDistance;
        if (!(distance > minDistance)) return 1.0f;
    }
    // With minimum 1 and rolloff 1, distance 4 gives 0.25.
    return std::pow(minDistance / distance, rolloff);
}

}  // namespace dsound
