/*
 * Turns the state of the playing buffers into one block of 16-bit output. For each buffer, mix()
 * fills a MixVoice, works out its gains from volume and either pan or 3D placement, lets the mixer
 * add it to a float accumulator, and stores the advanced cursor back. Only committed 3D values are
 * heard; commitDeferred() copies the pending ones over. The interface ids and a few argument
 * helpers for the COM objects are defined here too.
 */
#include "platform/dsound/device_core.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/dsound/mixer.h"

// A namespace-scope const is normally private to its source file; the extern declarations in
// dsound.h give these ids external linkage.
const GUID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const GUID IID_IDirectSound8 = {0xC50A7E93, 0xF395, 0x4834, {0x9E, 0xF6, 0x7F, 0xA9, 0x9D, 0xE5, 0x09, 0x66}};
const GUID IID_IDirectSoundBuffer = {0x279AFA85, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
const GUID IID_IDirectSoundBuffer8 = {0x6825A449, 0x7524, 0x4D82, {0x92, 0x0F, 0x50, 0xE3, 0x6A, 0xB3, 0xAB, 0x1E}};
const GUID IID_IDirectSound3DListener = {0x279AFA84, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
const GUID IID_IDirectSound3DBuffer = {0x279AFA86, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
// A reference to the same object, so either name matches in an id comparison.
const GUID& IID_IDirectSound3DListener8 = IID_IDirectSound3DListener;
const GUID& IID_IDirectSound3DBuffer8 = IID_IDirectSound3DBuffer;

namespace dsound {

namespace {

float dot3(const float* a, const float* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The listener's right-hand direction: top x front in the left-handed frame
// (front +z and top +y give +x).
void rightVector(const ListenerParams& l, float* right) {
    // With the default listener, top (0,1,0) and front (0,0,1), this gives 1*1 - 0*0 = 1, the +x
    // axis.
    right[0] = l.top[1] * l.front[2] - l.top[2] * l.front[1];
    right[1] = l.top[2] * l.front[0] - l.top[0] * l.front[2];
    right[2] = l.top[0] * l.front[1] - l.top[1] * l.front[0];
    const float length = std::sqrt(dot3(right, right));
    // Parallel or zero vectors give length 0. The negated test also catches NaN, so the division
    // below never sees either.
    if (!(length > 0.0f)) {
        right[0] = 1.0f;
        right[1] = right[2] = 0.0f;
        return;
    }
    for (int i = 0; i < 3; ++i) right[i] /= length;
}

// Per-channel gains of a buffer: its volume and the master volume, then either its
// pan or, for a 3D buffer, distance attenuation and a side bias that keeps at
// least half the level in the far ear.
void bufferGains(const BufferState& b, const DeviceCore& core, float* gain) {
    // Decibels add where gains multiply: two volumes of -600 give about 0.501 * 0.501 = 0.251.
    const float g = MIX_volumeToGain(b.volume) * MIX_volumeToGain(core.masterVolume);
    gain[0] = gain[1] = g;
    if ((b.flags & DSBCAPS_CTRL3D) == 0) {
        float left = 1.0f;
        float right = 1.0f;
        MIX_panGains(b.pan, &left, &right);
        // Mono output uses gain[0] alone, so applying pan there would wrongly quieten the whole
        // sound.
        if (core.channels == 2) {
            gain[0] = g * left;
            gain[1] = g * right;
        }
        return;
    }
    const Params3D& p = b.committed3D;
    // The gains set above stay as they are: volume applies, while distance and direction do not.
    if (p.mode == DS3DMODE_DISABLE) return;
    float rel[3];
    float side = 0.0f;
    if (p.mode == DS3DMODE_HEADRELATIVE) {
        std::memcpy(rel, p.position, sizeof rel);
        // A head-relative position is already in the listener's axes, so x is the sideways part
        // and the orientation is not needed.
        side = rel[0];
    } else {
        for (int i = 0; i < 3; ++i) rel[i] = p.position[i] - core.listener.position[i];
        float right[3];
        rightVector(core.listener, right);
        side = dot3(rel, right);
    }
    const float distance = std::sqrt(dot3(rel, rel));
    const float att = MIX_distanceGain(distance, p.minDistance, p.maxDistance, core.listener.rolloffFactor,
                                       (b.flags & DSBCAPS_MUTE3DATMAXDISTANCE) != 0);
    const float level = g * att;
    gain[0] = gain[1] = level;
    // A source exactly at the listener has no direction; it stays centred and 0/0 is avoided.
    if (core.channels == 2 && distance > 0.0f) {
        // The sine of the angle to the side. Rounding can push the ratio just past 1, hence the
        // clamp.
        const float s = std::clamp(side / distance, -1.0f, 1.0f);
        // A source fully to the right has s = 1, giving left 0.5 and right 1.0 of the level; at s
        // = 0.5 the left gets 0.75.
        gain[0] = level * (1.0f - 0.5f * std::max(s, 0.0f));
        gain[1] = level * (1.0f - 0.5f * std::max(-s, 0.0f));
    }
}

}  // namespace

void DeviceCore::mix(int16_t* out, uint32_t frames) {
    const size_t samples = static_cast<size_t>(frames) * channels;
    // Voices add to what is already there, so the previous block must be cleared first.
    accum.assign(samples, 0.0f);
    for (BufferState* b : buffers) {
        // A zero block align would divide by zero below.
        if (!b->playing || b->format.nBlockAlign == 0) continue;
        MixVoice v;
        v.data = b->data.data();
        // Rounds down, so a trailing partial frame is never read: 10 bytes of 4-byte frames count
        // as 2.
        v.frames = static_cast<uint32_t>(b->data.size() / b->format.nBlockAlign);
        v.channels = b->format.nChannels;
        v.bits = b->format.wBitsPerSample;
        v.looping = b->looping;
        v.position = b->position;
        v.step = MIX_stepFor(b->frequency != 0 ? b->frequency : b->format.nSamplesPerSec, rate);
        bufferGains(*b, *this, v.gain);
        if (b->lost) v.gain[0] = v.gain[1] = 0.0f;  // a lost buffer's data is gone, its clock runs on
        MIX_addVoice(v, accum.data(), frames, channels);
        // The voice is a copy, so without this the buffer would play the same block again.
        b->position = v.position;
        if (MIX_hasEnded(v)) {
            // A one-shot that played to its end stops with its cursor back at the start.
            b->playing = false;
            b->position = 0;
        }
    }
    MIX_toPcm16(accum.data(), out, samples);
    mixedFrames += frames;
}

void DeviceCore::commitDeferred() {
    // Listener and buffers change under one lock, so no block is mixed with half of the new scene.
    listener = listenerPending;
    for (BufferState* b : buffers) b->committed3D = b->pending3D;
}

HRESULT answerCaps(LPDSBCAPS caps, DWORD flags, DWORD bytes) {
    if (caps == nullptr || caps->dwSize != sizeof(DSBCAPS)) return DSERR_INVALIDPARAM;
    caps->dwFlags = flags;
    caps->dwBufferBytes = bytes;
    caps->dwUnlockTransferRate = 0;
    caps->dwPlayCpuOverhead = 0;
    return DS_OK;
}

HRESULT answerFormat(const WAVEFORMATEX& format, LPWAVEFORMATEX out, DWORD sizeAllocated, LPDWORD sizeWritten) {
    // A null destination asks only for the size, letting a caller allocate before a second call.
    if (out == nullptr) {
        if (sizeWritten == nullptr) return DSERR_INVALIDPARAM;
        *sizeWritten = sizeof(WAVEFORMATEX);
        return DS_OK;
    }
    // A short destination is refused rather than filled in part.
    if (sizeAllocated < sizeof(WAVEFORMATEX)) return DSERR_INVALIDPARAM;
    *out = format;
    if (sizeWritten) *sizeWritten = sizeof(WAVEFORMATEX);
    return DS_OK;
}

bool finite3(float x, float y, float z) {
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(z);
}

}  // namespace dsound
