// Voices and their handles: playing, stopping, pausing and querying sounds. Every
// entry point takes the sound lock and ignores stale handles.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/sound/state.h"

namespace {

// The handle's voice when it is in use (playing, or prepared with a stream).
SOUND_VOICE* usedVoice(int32_t handle) {
    SOUND_VOICE* v = SOUND_voiceOf(handle);
    // A voice that was given a handle but never a stream fails this test.
    return v != nullptr && (v->active || v->stream != nullptr) ? v : nullptr;
}

// The handle's voice when it plays.
SOUND_VOICE* activeVoice(int32_t handle) {
    SOUND_VOICE* v = SOUND_voiceOf(handle);
    return v != nullptr && v->active && v->stream != nullptr ? v : nullptr;
}

int slotOf(const SOUND_VOICE* v) {
    return static_cast<int>(v - g_sound.voices);
}

// Links both ways: the voice gets the stream and the stream gets the slot. active is left alone,
// so a voice that is only attached counts as prepared, not playing.
void attach(int slot, SOUND_STREAM* s, SOUND_BANK* bank, int index) {
    SOUND_VOICE& v = g_sound.voices[slot];
    v.stream = s;
    v.bank = bank;
    v.sampleIndex = index;
    s->voice = slot;
}

// Attaches a created stream to its voice and starts it; the handle, or -1 with
// the stream released.
int32_t startOnVoice(int slot, SOUND_STREAM* s, SOUND_BANK* bank, int index, int kind) {
    // The link is made first because SOUND_startStream is given the slot along with the stream.
    // active is set only once the start has succeeded.
    attach(slot, s, bank, index);
    if (FAILED(SOUND_startStream(slot, kind, s))) {
        SOUND_releaseStream(s);
        return SOUND_NO_HANDLE;
    }
    g_sound.voices[slot].active = 1;
    return g_sound.voices[slot].handle;
}

// Creates and starts a stream on a voice of the range; -1 on any failure.
int32_t playOnVoice(SOUND_BANK* bank, int index, int kind, int first, int last) {
    const int slot = SOUND_allocVoice(first, last);
    if (slot < 0) return SOUND_NO_HANDLE;
    SOUND_STREAM* s = nullptr;
    // The slot needs no undoing: SOUND_allocVoice reserves nothing, and a voice with no stream and
    // active 0 counts as free at the next search.
    if (FAILED(SOUND_createVoiceStream(bank, index, &s, kind))) return SOUND_NO_HANDLE;
    return startOnVoice(slot, s, bank, index, kind);
}

void setFrequency(SOUND_STREAM* s, double rate) {
    // NaN is the only value unequal to itself. std::clamp would let it through, and converting it
    // to DWORD is undefined.
    if (!(rate == rate)) return;
    const double clamped =
        std::clamp(rate, static_cast<double>(DSBFREQUENCY_MIN), static_cast<double>(DSBFREQUENCY_MAX));
    s->buffer->SetFrequency(static_cast<DWORD>(clamped));
}

bool playingUnpaused(const SOUND_VOICE& v) {
    return v.active && v.stream != nullptr && v.stream->state == SOUND_STREAM_PLAYING &&
           v.pauseState == SOUND_PAUSE_NONE;
}

// DirectSound's Stop keeps the play position, so resume() continues from there. The voice stays
// active and the stream keeps its state; pauseState records which kind of pause it was, so that
// the matching resume can find it.
void pause(SOUND_VOICE& v, int state) {
    v.stream->buffer->Stop();
    v.stream->paused = 1;
    v.pauseState = state;
}

void resume(SOUND_VOICE& v) {
    v.stream->paused = 0;
    v.pauseState = SOUND_PAUSE_NONE;
    v.stream->buffer->Play(0, 0, DSBPLAY_LOOPING);
}

}  // namespace

bool SOUND_ready() {
    return g_sound.enabled && g_sound.opened && g_sound.voices != nullptr;
}

bool SOUND_isFinite3(const float* v) {
    return v != nullptr && std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

SOUND_VOICE* SOUND_voiceOf(int32_t handle) {
    if (handle < 0) return nullptr;
    // The low 8 bits hold the slot and the bits above them a serial number: 0x305 means slot 5,
    // serial 3.
    const int slot = handle & 0xFF;
    if (slot >= SOUND_VOICES) return nullptr;
    SOUND_VOICE* v = &g_sound.voices[slot];
    // Comparing the whole handle rejects an earlier sound on the same slot: if slot 5 now carries
    // 0x905, then 0x305 finds nothing.
    return v->handle == handle ? v : nullptr;
}

// Resets the first free voice in first..last, both ends included, and gives it a new handle.
// Nothing marks it as taken: it stays free for the next call until a stream is attached, so the
// sound lock must be held across both steps.
int SOUND_allocVoice(int first, int last) {
    for (int i = first; i <= last; ++i) {
        SOUND_VOICE& v = g_sound.voices[i];
        // A prepared voice is inactive but holds its stream: it is taken too.
        if (v.active || v.stream != nullptr) continue;
        const int kind = v.params3D.kind;
        v = SOUND_VOICE{};
        v.params3D.kind = kind;
        v.sampleIndex = -1;
        v.handle = static_cast<int32_t>(static_cast<uint32_t>(i) | (g_sound.serial << 8));
        // The serial wraps within 23 bits. Shifted by 8 it fills bits 8 to 30, which keeps the
        // sign bit clear and handles non-negative.
        g_sound.serial = (g_sound.serial + 1) & 0x7FFFFFu;
        return i;
    }
    return -1;
}

void SOUND_set3DPosition(SOUND_VOICE* v, DWORD apply, float x, float y, float z) {
    v->params3D.position[0] = x;
    v->params3D.position[1] = y;
    v->params3D.position[2] = z;
    if (v->params3D.buffer != nullptr) v->params3D.buffer->SetPosition(x, y, z, apply);
}

int32_t SOUND_play(const float* position, SOUND_BANK* bank, int index, int track) {
    if (!SOUND_ready()) return SOUND_NO_HANDLE;
    SoundLockScope lock;
    if (index == -1 || bank == nullptr || !bank->hasTable) return SOUND_NO_HANDLE;
    SOUND_STREAM* s = nullptr;
    // The stream is created before a voice is chosen, unlike in playOnVoice(), because only the
    // created stream shows whether it has a 3D buffer, and that decides which range of voices is
    // searched.
    if (FAILED(SOUND_createVoiceStream(bank, index, &s, SOUND_KIND_BY_ALTERNATIVE))) return SOUND_NO_HANDLE;
    int slot = -1;
    if (s->buffer3D != nullptr) {
        // A null or non-finite position leaves slot at -1, so the stream is released below and the
        // sound does not play.
        if (SOUND_isFinite3(position)) slot = SOUND_allocVoice(SOUND_FIRST_POSITIONAL, SOUND_FIRST_PLAIN - 1);
        if (slot >= 0) {
            SOUND_VOICE& v = g_sound.voices[slot];
            v.track = track;
            // A tracked voice keeps the caller's pointer besides the copied values, so the array
            // must stay valid while that pointer is in use.
            v.trackedPosition = track ? position : nullptr;
            std::memcpy(v.position, position, sizeof v.position);
        }
    } else {
        slot = SOUND_allocVoice(SOUND_FIRST_PLAIN, SOUND_VOICES - 1);
    }
    if (slot < 0) {
        SOUND_releaseStream(s);
        return SOUND_NO_HANDLE;
    }
    return startOnVoice(slot, s, bank, index, SOUND_KIND_BY_ALTERNATIVE);
}

int32_t SOUND_play2D(SOUND_BANK* bank, int index) {
    if (!SOUND_ready()) return SOUND_NO_HANDLE;
    SoundLockScope lock;
    return playOnVoice(bank, index, SOUND_KIND_2D, SOUND_FIRST_PLAIN, SOUND_VOICES - 1);
}

// Chooses the kind as SOUND_play does, but takes a plain voice even if the stream has a 3D buffer,
// and sets no position.
int32_t SOUND_playPlain(SOUND_BANK* bank, int index) {
    if (!SOUND_ready()) return SOUND_NO_HANDLE;
    SoundLockScope lock;
    return playOnVoice(bank, index, SOUND_KIND_BY_ALTERNATIVE, SOUND_FIRST_PLAIN, SOUND_VOICES - 1);
}

// Leaves active at 0 and starts nothing. The handle works with SOUND_startVoice and SOUND_stop,
// while calls that go through activeVoice() treat it as stale.
int32_t SOUND_prepare(SOUND_BANK* bank, int index) {
    if (!SOUND_ready()) return SOUND_NO_HANDLE;
    SoundLockScope lock;
    const int slot = SOUND_allocVoice(SOUND_FIRST_PLAIN, SOUND_VOICES - 1);
    if (slot < 0) return SOUND_NO_HANDLE;
    SOUND_STREAM* s = nullptr;
    if (FAILED(SOUND_createVoiceStream(bank, index, &s, SOUND_KIND_2D))) return SOUND_NO_HANDLE;
    attach(slot, s, bank, index);
    return g_sound.voices[slot].handle;
}

// Works once per prepared voice: after a success active is 1 and a second call returns E_FAIL. A
// failed start releases the stream, so the sound must be prepared again.
HRESULT SOUND_startVoice(int32_t handle) {
    if (!SOUND_ready()) return E_FAIL;
    SoundLockScope lock;
    SOUND_VOICE* v = SOUND_voiceOf(handle);
    if (v == nullptr || v->active || v->stream == nullptr || v->stream->state != SOUND_STREAM_CREATED) return E_FAIL;
    if (FAILED(SOUND_startStream(slotOf(v), SOUND_KIND_2D, v->stream))) {
        SOUND_releaseStream(v->stream);
        return E_FAIL;
    }
    v->active = 1;
    return S_OK;
}

void SOUND_stopVoice(int slot, uint32_t flags) {
    if (g_sound.voices == nullptr || slot < 0 || slot >= SOUND_VOICES) return;
    SOUND_VOICE& v = g_sound.voices[slot];
    if (v.stream != nullptr) {
        // A prepared stream never reaches the service: it goes at once.
        if (v.stream->state == SOUND_STREAM_CREATED) {
            SOUND_releaseStream(v.stream);
        } else {
            SOUND_stopStream(v.stream, flags);
        }
    }
    // The handle dies at once, even if the stream is still fading. SOUND_isPlaying then reports 0,
    // but SOUND_allocVoice skips the voice for as long as it has a stream.
    v.handle = SOUND_NO_HANDLE;
}

void SOUND_stop(int32_t handle, int immediately) {
    if (handle == SOUND_NO_HANDLE || !SOUND_ready()) return;
    SoundLockScope lock;
    const uint32_t flags = immediately ? SOUND_STOP_IMMEDIATE : SOUND_STOP_FADE;
    if (handle == SOUND_ALL_HANDLES) {
        for (int i = 0; i < SOUND_VOICES; ++i) {
            if (g_sound.voices[i].active || g_sound.voices[i].stream != nullptr) SOUND_stopVoice(i, flags);
        }
        return;
    }
    if (SOUND_VOICE* v = usedVoice(handle)) SOUND_stopVoice(slotOf(v), flags);
}

// Matches streams by slot, not by handle, so it also reaches voices whose handle was already
// cleared by a fading stop or by SOUND_releaseHandle.
void SOUND_stopGroup(int group) {
    if (!SOUND_ready()) return;
    SoundLockScope lock;
    for (int i = 0; i < SOUND_VOICES; ++i) {
        SOUND_VOICE& v = g_sound.voices[i];
        if (v.stream != nullptr && v.stream->group == group) SOUND_stopVoice(i, SOUND_STOP_IMMEDIATE);
    }
}

void SOUND_stopBank(SOUND_BANK* bank) {
    if (!SOUND_ready() || bank == nullptr) return;
    SoundLockScope lock;
    for (int i = 0; i < SOUND_VOICES; ++i) {
        SOUND_VOICE& v = g_sound.voices[i];
        if (v.stream != nullptr && v.bank == bank) SOUND_stopVoice(i, SOUND_STOP_IMMEDIATE);
    }
}

// Takes no lock itself and needs only the voice table, not SOUND_ready(). Streams are released
// directly instead of being stopped, and bank is cleared so that these voices no longer point to
// it.
void SOUND_releaseVoicesOfBank(const SOUND_BANK* bank) {
    if (g_sound.voices == nullptr) return;
    for (int i = 0; i < SOUND_VOICES; ++i) {
        SOUND_VOICE& v = g_sound.voices[i];
        if (v.bank != bank) continue;
        if (v.stream != nullptr) SOUND_releaseStream(v.stream);
        v.handle = SOUND_NO_HANDLE;
        v.bank = nullptr;
    }
}

void SOUND_pauseVoice(int32_t handle) {
    if (!SOUND_ready()) return;
    SoundLockScope lock;
    SOUND_VOICE* v = activeVoice(handle);
    if (v != nullptr && playingUnpaused(*v)) pause(*v, SOUND_PAUSE_VOICE);
}

void SOUND_resumeVoice(int32_t handle) {
    if (!SOUND_ready()) return;
    SoundLockScope lock;
    SOUND_VOICE* v = activeVoice(handle);
    if (v != nullptr && v->pauseState == SOUND_PAUSE_VOICE) resume(*v);
}

// A voice paused on its own keeps its SOUND_PAUSE_VOICE mark here, so SOUND_resumeAll leaves it
// paused.
void SOUND_pauseAll() {
    if (!SOUND_ready()) return;
    SoundLockScope lock;
    for (int i = 0; i < SOUND_VOICES; ++i) {
        if (playingUnpaused(g_sound.voices[i])) pause(g_sound.voices[i], SOUND_PAUSE_ALL);
    }
}

namespace {
// Fades out every in-use voice with a stream, or only those of streamed banks; the walk stays
// here so that no caller above the library reads the voice table.
void stopVoicesFading(bool streamedOnly) {
    if (!SOUND_ready()) return;
    SoundLockScope lock;
    for (int i = 0; i < SOUND_VOICES; ++i) {
        const SOUND_VOICE& v = g_sound.voices[i];
        if (!v.active || v.stream == nullptr) continue;
        if (streamedOnly && (v.bank == nullptr || !v.bank->streamed)) continue;
        SOUND_stopVoice(i, SOUND_STOP_FADE);
    }
}
}  // namespace

void SOUND_stopAllSounds() {
    stopVoicesFading(false);
}

void SOUND_stopStreamedVoices() {
    stopVoicesFading(true);
}

void SOUND_resumeAll() {
    if (!SOUND_ready()) return;
    SoundLockScope lock;
    for (int i = 0; i < SOUND_VOICES; ++i) {
        SOUND_VOICE& v = g_sound.voices[i];
        if (v.active && v.stream != nullptr && v.pauseState == SOUND_PAUSE_ALL) resume(v);
    }
}

// A paused voice still counts as playing here, whereas SOUND_isGroupPlaying leaves paused voices
// out.
int SOUND_isPlaying(int32_t handle) {
    if (!SOUND_ready()) return 0;
    SoundLockScope lock;
    SOUND_VOICE* v = activeVoice(handle);
    return v != nullptr && v->stream->state != SOUND_STREAM_FREE ? 1 : 0;
}

int SOUND_isGroupPlaying(int group) {
    if (!SOUND_ready()) return 0;
    SoundLockScope lock;
    for (int i = 0; i < SOUND_VOICES; ++i) {
        const SOUND_VOICE& v = g_sound.voices[i];
        if (v.active && v.stream != nullptr && v.pauseState == SOUND_PAUSE_NONE && v.stream->group == group) return 1;
    }
    return 0;
}

int SOUND_getGroup(int32_t handle) {
    if (!SOUND_ready()) return -1;
    SoundLockScope lock;
    SOUND_VOICE* v = activeVoice(handle);
    return v != nullptr ? v->stream->group : -1;
}

// Returns -1 for a voice without a 3D buffer or a bad position, before the stored position is
// touched. The move is deferred, so DirectSound applies it only when deferred settings are
// committed.
int SOUND_setPosition(int32_t handle, const float* position) {
    if (!SOUND_ready()) return -1;
    SoundLockScope lock;
    SOUND_VOICE* v = activeVoice(handle);
    if (v == nullptr || v->stream->buffer3D == nullptr || !SOUND_isFinite3(position)) return -1;
    std::memcpy(v->position, position, sizeof v->position);
    SOUND_set3DPosition(v, DS3D_DEFERRED, position[0], position[1], position[2]);
    return 0;
}

// Returns the first channel's sample at the play position as raw 16-bit two's complement, not as
// an absolute level: -16384 comes back as 49152. Failure gives 0, the same as silence.
uint32_t SOUND_getVoiceLevel(int32_t handle) {
    if (!SOUND_ready()) return 0;
    SoundLockScope lock;
    SOUND_VOICE* v = activeVoice(handle);
    if (v == nullptr || v->stream->buffer == nullptr || v->stream->wave == nullptr) return 0;
    const SOUND_WAVE* wave = v->stream->wave;
    const uint32_t sampleBytes = wave->bits == 8 ? 1u : 2u;
    const uint32_t frameBytes = sampleBytes * (wave->channels > 0 ? wave->channels : 1u);
    DWORD play = 0;
    if (FAILED(v->stream->buffer->GetCurrentPosition(&play, nullptr))) return 0;
    // Rounds down to a whole frame so that the read starts at the first channel. A 16-bit stereo
    // frame is 4 bytes, so 1003 becomes 1000.
    play -= play % frameBytes;
    void* data = nullptr;
    DWORD bytes = 0;
    if (FAILED(v->stream->buffer->Lock(play, sampleBytes, &data, &bytes, nullptr, nullptr, 0))) return 0;
    int32_t sample = 0;
    if (data != nullptr && bytes >= sampleBytes) {
        const auto* b = static_cast<const uint8_t*>(data);
        // 8-bit samples are unsigned with silence at 128, so 64 becomes (64 - 128) * 256 = -16384.
        // 16-bit samples are joined low byte first and reread as signed.
        sample = sampleBytes == 1 ? (static_cast<int32_t>(b[0]) - 128) * 256
                                  : static_cast<int16_t>(static_cast<uint16_t>(b[0] | (b[1] << 8)));
    }
    v->stream->buffer->Unlock(data, bytes, nullptr, 0);
    return static_cast<uint16_t>(sample);
}

// Scales from the wave's own rate, not the current one, so calls do not add up: 22050 with factor
// 0.5 gives 11025 however often it is called. Paused voices are included, because pausing leaves
// the stream state as it was.
void SOUND_scaleFrequencyAll(float factor) {
    if (!SOUND_ready()) return;
    SoundLockScope lock;
    for (int i = 0; i < SOUND_VOICES; ++i) {
        SOUND_VOICE& v = g_sound.voices[i];
        if (v.active && v.stream != nullptr && v.stream->state == SOUND_STREAM_PLAYING)
            setFrequency(v.stream, static_cast<double>(v.stream->wave->rate) * factor);
    }
}

void SOUND_randomizePitch(int32_t handle) {
    if (!SOUND_ready()) return;
    SoundLockScope lock;
    if (SOUND_VOICE* v = activeVoice(handle)) v->stream->buffer->SetFrequency(SOUND_pitchedRate(v->stream));
}

// Gives up the handle without stopping the sound, which plays on and can still be reached by the
// group, bank and stop-all calls.
void SOUND_releaseHandle(int32_t handle) {
    if (handle < 0 || !SOUND_ready()) return;
    SoundLockScope lock;
    for (int i = 0; i < SOUND_VOICES; ++i) {
        SOUND_VOICE& v = g_sound.voices[i];
        if (v.handle != handle) continue;
        v.handle = SOUND_NO_HANDLE;
        v.sampleIndex = 0;
        return;
    }
}
