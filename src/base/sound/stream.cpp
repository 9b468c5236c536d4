// Streams: every sound plays through a one-second looping buffer split in two
// halves. The half the play cursor is not in is refilled from the wave (resident
// memory or the open .wwb file) while the other plays; a one-shot ends once the
// cursor has played its last data and entered a silent half.
#include <algorithm>
#include <cstring>

#include "base/maths/random.h"
#include "base/sound/state.h"

namespace {

// Fades start from or end at this level, 35 dB down, rather than at DirectSound's full silence.
constexpr int32_t kFadeFloor = -3500;
constexpr int32_t kDefaultAttenuation = 600;
constexpr DWORD kPlainFlags = DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME | DSBCAPS_GLOBALFOCUS;
// Pan control is left out because DirectSound does not allow it together with 3D control.
constexpr DWORD k3DFlags =
    DSBCAPS_CTRL3D | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLVOLUME | DSBCAPS_GLOBALFOCUS | DSBCAPS_MUTE3DATMAXDISTANCE;

// Fade steps happen at the service rate, counted as 60 a second.
int32_t fadeSteps(uint32_t milliseconds) {
    // 500 ms gives 30 steps; 10 ms gives 0, raised to 1 because callers divide by the result. The
    // 64-bit product keeps long times from overflowing.
    const auto steps = static_cast<int32_t>(static_cast<uint64_t>(milliseconds) * 60 / 1000);
    return steps < 1 ? 1 : steps;
}

// 8-bit PCM is unsigned with its midpoint at 0x80, while 16-bit PCM is signed around 0.
uint8_t silenceByte(const SOUND_WAVE* wave) {
    return wave->bits == 8 ? 0x80 : 0x00;
}

// Copies count bytes of the wave from position into destination; a short file
// read leaves silence.
void readWave(const SOUND_STREAM* s, uint32_t position, uint8_t* destination, uint32_t count) {
    const SOUND_WAVE* w = s->wave;
    // The resident copy has no bounds check of its own: SOUND_fillHalf keeps position plus count
    // within the wave's end. dataOffset counts from the start of the file in both branches, as the
    // resident data is the whole file image.
    if (!s->fromFile) {
        std::memcpy(destination, s->waveBank->data + w->dataOffset + position, count);
        return;
    }
    const uint32_t got = SOUNDSVC_readAt(s->waveBank->file, w->dataOffset + position, destination, count);
    if (got < count) std::memset(destination + got, silenceByte(w), count - got);
}

// Locks a half, restoring a lost buffer once.
HRESULT lockHalf(SOUND_STREAM* s, int half, void** pointer, DWORD* bytes) {
    // A half never wraps past the end of the buffer, so the second pointer pair of Lock is not
    // needed.
    const DWORD offset = half == 0 ? 0 : s->halfSize[0];
    HRESULT hr = s->buffer->Lock(offset, s->halfSize[half], pointer, bytes, nullptr, nullptr, 0);
    if (hr == DSERR_BUFFERLOST) {
        s->buffer->Restore();
        hr = s->buffer->Lock(offset, s->halfSize[half], pointer, bytes, nullptr, nullptr, 0);
    }
    return hr;
}

// Advances readPosition through the wave and then through the two end marks. For a one-shot of
// 120000 bytes with halves of 44100, the fills hold 44100, 44100 and 31800 bytes of data, the last
// padded with silence and marked SOUND_READ_END. The next fill is all silence and sets
// SOUND_READ_DONE.
void SOUND_fillHalf(SOUND_STREAM* s, int half) {
    void* pointer = nullptr;
    DWORD bytes = 0;
    // Cleared first, so a half that cannot be locked counts as holding no data.
    s->filled[half] = 0;
    if (FAILED(lockHalf(s, half, &pointer, &bytes))) return;
    auto* out = static_cast<uint8_t*>(pointer);
    const uint8_t silence = silenceByte(s->wave);
    if (s->readPosition == SOUND_READ_DONE) {
        // Past the silent half: nothing is written; the buffer stops before it plays here.
    } else if (s->readPosition == SOUND_READ_END) {
        std::memset(out, silence, bytes);
        s->readPosition = SOUND_READ_DONE;
    } else {
        uint32_t written = 0;
        uint32_t data = 0;
        // A loop shorter than a half is repeated within it: a 10000-byte wave goes into 44100
        // bytes four times, followed by its first 4100 bytes, and the next fill continues from
        // there.
        while (written < bytes) {
            if (s->readPosition >= s->end) {
                if (!s->looping) {
                    std::memset(out + written, silence, bytes - written);
                    s->readPosition = SOUND_READ_END;
                    break;
                }
                s->readPosition = 0;  // looping sounds restart from the start of the data
            }
            const auto position = static_cast<uint32_t>(s->readPosition);
            const uint32_t chunk = std::min<uint32_t>(bytes - written, s->end - position);
            readWave(s, position, out + written, chunk);
            written += chunk;
            data += chunk;
            s->readPosition += chunk;
        }
        s->filled[half] = data;
    }
    s->buffer->Unlock(pointer, bytes, nullptr, 0);
}

// Fills the next half once the cursor has left it; stops the buffer when the half
// that is next then holds no data.
void SOUND_refillStream(SOUND_STREAM* s) {
    DWORD play = 0;
    if (FAILED(s->buffer->GetCurrentPosition(&play, nullptr))) return;
    // With halves of 44100 and nextHalf 1, a cursor at 10000 lies outside that half, so it is
    // filled and nextHalf becomes 0. Nothing more is written until the cursor reaches 44100. One
    // call fills at most one half, so calls must come more often than every half second.
    const uint32_t start = s->nextHalf == 0 ? 0 : s->halfSize[0];
    if (play < start || play >= start + s->halfSize[s->nextHalf]) {
        SOUND_fillHalf(s, s->nextHalf);
        s->nextHalf ^= 1;
    }
    // After the step above, nextHalf names the half the cursor is in. Finding no data there means
    // the last data has been played.
    if (s->filled[s->nextHalf] == 0) {
        s->buffer->Stop();
        s->state = SOUND_STREAM_STOPPING;
    }
}

void applyFade(SOUND_STREAM* s) {
    if (s->fadeStep == 0) return;
    // The last step may overshoot, so the volume is set to the target exactly. A fade up then
    // plays on, while a fade down is a stop in progress and ends the buffer.
    s->volume += s->fadeStep;
    if (s->fadeStep > 0 && s->volume >= s->fadeTarget) {
        s->volume = s->fadeTarget;
        s->fadeStep = 0;
    } else if (s->fadeStep < 0 && s->volume <= s->fadeTarget) {
        s->volume = s->fadeTarget;
        s->fadeStep = 0;
        s->buffer->Stop();
        s->state = SOUND_STREAM_STOPPING;
    }
}

SOUND_STREAM* freeStream() {
    SOUND_DEVICE& d = g_sound.device;
    for (int i = 0; i < d.streamCount; ++i) {
        // The state stays free until SOUND_createBuffer has succeeded, so the buffer test keeps a
        // stream still being built from being handed out.
        if (d.streams[i].state == SOUND_STREAM_FREE && d.streams[i].buffer == nullptr) return &d.streams[i];
    }
    return nullptr;
}

// On failure the interfaces obtained so far stay in the stream, and SOUND_createVoiceStream
// releases them through SOUND_releaseStream.
HRESULT SOUND_createBuffer(SOUND_STREAM* s, int kind) {
    const SOUND_WAVE* w = s->wave;
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = w->channels;
    format.nSamplesPerSec = w->rate;
    format.wBitsPerSample = w->bits;
    format.nBlockAlign = static_cast<WORD>(w->bits * w->channels / 8);
    format.nAvgBytesPerSec = format.nBlockAlign * w->rate;
    // DirectSound 3D buffers must be mono, so a stereo wave gets a plain buffer even when its
    // alternative is positional.
    const bool plain = kind != SOUND_KIND_BY_ALTERNATIVE || s->alternative.positional == 0 || w->channels != 1;
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = plain ? kPlainFlags : k3DFlags;
    // One second of sound: 22050 Hz, 16-bit mono has 2-byte blocks and takes 44100 bytes.
    desc.dwBufferBytes = format.nAvgBytesPerSec;
    desc.lpwfxFormat = &format;
    IDirectSoundBuffer* base = nullptr;
    if (FAILED(g_sound.device.directSound->CreateSoundBuffer(&desc, &base, nullptr))) return E_FAIL;
    const HRESULT hr = base->QueryInterface(IID_IDirectSoundBuffer8, reinterpret_cast<void**>(&s->buffer));
    // QueryInterface took its own reference, so the first one is dropped whether or not it
    // succeeded.
    base->Release();
    if (FAILED(hr)) return E_FAIL;
    if (!plain && FAILED(s->buffer->QueryInterface(IID_IDirectSound3DBuffer8, reinterpret_cast<void**>(&s->buffer3D))))
        return E_FAIL;
    if (s->waveList.pitchDown != 0 || s->waveList.pitchUp != 0) s->buffer->SetFrequency(SOUND_pitchedRate(s));
    s->bufferSize = format.nAvgBytesPerSec;
    s->halfSize[0] = s->bufferSize / 2;
    s->halfSize[1] = s->bufferSize - s->halfSize[0];
    s->readPosition = 0;
    s->end = w->size;
    s->loopStart = w->loopStart;
    s->loopLength = w->loopLength;
    // Half 0 is ready before playback starts. Half 1 is filled by the first service pass, while
    // the cursor is still in half 0.
    SOUND_fillHalf(s, 0);
    s->nextHalf = 1;
    return S_OK;
}

}  // namespace

uint32_t SOUND_pitchedRate(const SOUND_STREAM* s) {
    const int64_t base = s->wave->rate;
    const int64_t down = s->waveList.pitchDown;
    const int64_t up = s->waveList.pitchUp;
    // With pitchDown and pitchUp both 100, span is 201 and steps runs from -100 to 100. At 44100
    // Hz, 100 steps add 3675 and give 47775. The scale is linear: 1200 steps up double the rate,
    // and 1200 down would give 0, which the clamp raises to the DirectSound minimum.
    const int64_t span = down + up + 1;
    const int64_t steps = static_cast<int64_t>(RAND_next() % static_cast<uint64_t>(span)) - down;
    const int64_t rate = base + steps * base / 1200;
    return static_cast<uint32_t>(std::clamp<int64_t>(rate, DSBFREQUENCY_MIN, DSBFREQUENCY_MAX));
}

int SOUND_groupEntry(int group) {
    return group >= 0 && group <= 4 ? group : 16;
}

void SOUND_applyVolume(SOUND_STREAM* s) {
    // The sum is 64-bit so it cannot overflow before the clamp. DirectSound cannot amplify: offset
    // 800 with volume -600 gives 200 and is set as 0. The stream's own volume is left unclamped,
    // so fades go on from the true value.
    const int64_t v = int64_t{g_sound.device.groupVolume[SOUND_groupEntry(s->group)]} + s->volume;
    s->buffer->SetVolume(static_cast<LONG>(std::clamp<int64_t>(v, DSBVOLUME_MIN, DSBVOLUME_MAX)));
}

SOUND_WAVEBANK* SOUND_findWaveBank(uint32_t nameHash) {
    for (SOUND_WAVEBANK_NODE* n = g_sound.device.waveBanks; n != nullptr; n = n->next) {
        if (n->nameHash == nameHash) return n->waveBank;
    }
    return nullptr;
}

HRESULT SOUND_createVoiceStream(SOUND_BANK* bank, int index, SOUND_STREAM** stream, int kind) {
    *stream = nullptr;
    if (bank == nullptr || !bank->hasTable || index < 0 || static_cast<uint32_t>(index) >= bank->table.soundCount)
        return E_FAIL;
    const SOUND_TABLE* t = &bank->table;
    const auto sound = static_cast<uint32_t>(index);
    // Two random picks are made: an alternative of the sound, then a wave from that alternative's
    // list.
    const uint32_t pick = SOUND_tableAlternativeIndex(t, sound, RAND_next() % SOUND_tableAlternativeCount(t, sound));
    SOUND_ALTERNATIVE alternative;
    SOUND_tableAlternative(t, pick, &alternative);
    SOUND_WAVELIST list;
    SOUND_tableWaveList(t, alternative.waveListOffset, &list);
    uint32_t bankHash = 0;
    uint32_t waveIndex = 0;
    SOUND_tableWaveRef(t, &list, RAND_next() % list.waveCount, &bankHash, &waveIndex);
    // The wave is found by bank hash among all registered wave banks, so it need not belong to the
    // bank holding the sound table.
    SOUND_WAVEBANK* waveBank = SOUND_findWaveBank(bankHash);
    if (waveBank == nullptr || waveIndex >= waveBank->waveCount) return E_FAIL;
    SOUND_STREAM* s = freeStream();
    if (s == nullptr) return E_FAIL;
    *s = SOUND_STREAM{};
    s->soundIndex = index;
    s->waveBank = waveBank;
    // Points into the bank's own array, so the stream must be released before that array is freed.
    s->wave = &waveBank->waves[waveIndex];
    s->fromFile = waveBank->streamed;
    s->alternative = alternative;
    s->waveList = list;
    s->attenuation = alternative.noAttenuation != 0 ? 0 : kDefaultAttenuation;
    s->looping = list.looping != 0;
    s->group = static_cast<int>(alternative.group);
    s->fadeOutMs = list.fadeOutMs;
    s->voice = -1;
    if (FAILED(SOUND_createBuffer(s, kind))) {
        SOUND_releaseStream(s);
        return E_FAIL;
    }
    // SOUND_updateStreams passes over streams in this state, so a prepared sound waits untouched
    // until SOUND_startStream.
    s->state = SOUND_STREAM_CREATED;
    *stream = s;
    return S_OK;
}

HRESULT SOUND_startStream(int voice, int kind, SOUND_STREAM* s) {
    (void)kind;
    if (s->buffer3D != nullptr && FAILED(s->buffer3D->SetMode(s->alternative.mode3D, DS3D_DEFERRED))) {
        SOUND_stopStream(s, SOUND_STOP_IMMEDIATE);
        return E_FAIL;
    }
    s->fadeStep = 0;
    const int32_t target = s->alternative.volume - s->attenuation;
    // A fade-in rises from the fade floor; a target at or below it needs none.
    if (s->waveList.fadeInMs != 0 && target > kFadeFloor) {
        s->volume = kFadeFloor;
        s->fadeTarget = target;
        // From -3500 to a target of -600 in 1000 ms is 2900 over 60 steps, or 48 a pass; applyFade
        // trims the final one. A very long fade rounds to 0, which applyFade takes as no fade and
        // would leave the sound at the floor, so 10 is used instead.
        s->fadeStep = (target - kFadeFloor) / fadeSteps(s->waveList.fadeInMs);
        if (s->fadeStep == 0) s->fadeStep = 10;
    } else {
        s->volume = target;
    }
    // Set before Play, so the sound does not start at the buffer's default volume.
    SOUND_applyVolume(s);
    SOUND_VOICE* v = voice >= 0 ? &g_sound.voices[voice] : nullptr;
    if (v != nullptr && s->buffer3D != nullptr && v->params3D.kind == 3) {
        v->params3D.buffer = s->buffer3D;
        // The voice's stored position must be set before this call. These 3D settings are deferred
        // and take effect at the next commit.
        SOUND_set3DPosition(v, DS3D_DEFERRED, v->position[0], v->position[1], v->position[2]);
        s->buffer3D->SetMinDistance(s->alternative.minDistance * s->alternative.distanceScale, DS3D_DEFERRED);
        s->buffer3D->SetMaxDistance(s->alternative.maxDistance * s->alternative.distanceScale, DS3D_DEFERRED);
    }
    // One-shots loop too, because the buffer is a ring; SOUND_refillStream is what ends them. If
    // Play fails, the stopping state lets the next service pass release the stream.
    if (FAILED(s->buffer->Play(0, 0, DSBPLAY_LOOPING))) {
        s->state = SOUND_STREAM_STOPPING;
        return E_FAIL;
    }
    s->state = SOUND_STREAM_PLAYING;
    return S_OK;
}

// Ends playback or starts a fade-out, but does not free the stream: SOUND_updateStreams releases
// it once its buffer has stopped.
void SOUND_stopStream(SOUND_STREAM* s, uint32_t flags) {
    if (s->buffer == nullptr) {
        s->state = SOUND_STREAM_STOPPING;
        return;
    }
    // A paused stream is not serviced, so its fade could never finish: it stops at once.
    if ((flags & SOUND_STOP_IMMEDIATE_BIT) == 0 && s->fadeOutMs != 0 && !s->paused &&
        s->state == SOUND_STREAM_PLAYING) {
        s->fadeTarget = kFadeFloor;
        // From -600 in 500 ms this is -2900 over 30 steps, or -96 a pass. A volume already at the
        // floor gives 0, and the -10 then lets applyFade finish on the next pass.
        s->fadeStep = (kFadeFloor - s->volume) / fadeSteps(s->fadeOutMs);
        if (s->fadeStep == 0) s->fadeStep = -10;
        return;
    }
    s->buffer->Stop();
    s->state = SOUND_STREAM_STOPPING;
}

void SOUND_releaseStream(SOUND_STREAM* s) {
    if (s->voice >= 0) {
        SOUND_VOICE& v = g_sound.voices[s->voice];
        // The voice may have gone on to another stream, which must not be detached here.
        if (v.stream == s) {
            v.active = 0;
            v.stream = nullptr;
            v.params3D.buffer = nullptr;
            v.pauseState = SOUND_PAUSE_NONE;
        }
    }
    if (s->buffer3D != nullptr) s->buffer3D->Release();
    if (s->buffer != nullptr) {
        s->buffer->Stop();
        s->buffer->Release();
    }
    *s = SOUND_STREAM{};
    s->voice = -1;
}

void SOUND_updateStreams() {
    SOUND_DEVICE& d = g_sound.device;
    for (int i = 0; i < d.streamCount; ++i) {
        SOUND_STREAM* s = &d.streams[i];
        // Streams being stopped go on to the status check below, which releases them.
        if (s->state == SOUND_STREAM_FREE || s->state == SOUND_STREAM_CREATED) continue;
        if (s->state == SOUND_STREAM_PLAYING && s->paused) continue;
        if (s->buffer == nullptr) {
            SOUND_releaseStream(s);
            continue;
        }
        if (s->state == SOUND_STREAM_PLAYING) {
            SOUND_refillStream(s);
            // Tested again because SOUND_refillStream may just have stopped the stream.
            if (s->state == SOUND_STREAM_PLAYING) applyFade(s);
            // Applied on every pass, even without a fade, so a changed group volume reaches sounds
            // already playing.
            SOUND_applyVolume(s);
        }
        DWORD status = 0;
        // A buffer still reported as playing is left for a later pass. A failed status query
        // counts as stopped, so the stream and its voice are freed.
        if (SUCCEEDED(s->buffer->GetStatus(&status)) && (status & DSBSTATUS_PLAYING) != 0) continue;
        SOUND_releaseStream(s);
    }
    ++d.servicePasses;
}

// Must run before the wave bank's memory or file goes away. Prepared and paused streams are
// released as well, since they hold the same pointers.
void SOUND_releaseStreamsOfWaveBank(const SOUND_WAVEBANK* waveBank) {
    SOUND_DEVICE& d = g_sound.device;
    for (int i = 0; i < d.streamCount; ++i) {
        if (d.streams[i].state != SOUND_STREAM_FREE && d.streams[i].waveBank == waveBank)
            SOUND_releaseStream(&d.streams[i]);
    }
}
