// Opening and closing the library, the DirectSound device, "xSoundThread" and the
// service pass it runs every 16 ms.
#include <cstring>

#include "base/sound/state.h"

// Zeroed at start, so enabled is 0 and SOUND_open returns at once until SOUND_setEnabled has been
// given a non-zero value.
SOUND_STATE g_sound{};

namespace {

constexpr int kThreadPriorityAboveNormal = 3;
constexpr uint32_t kDefaultPoolSize = 19922944;
constexpr uint32_t kCatchUpLimitMs = 1000;
constexpr float kRolloffFactor = 2.0f;

// Follows the tracked positions of positional voices; non-finite ones are skipped.
void trackVoices() {
    // Positions are sent deferred, so the moves of one pass take effect together when servicePass
    // commits them. A voice skipped for a non-finite position keeps its last good one.
    for (int i = SOUND_FIRST_POSITIONAL; i < SOUND_FIRST_PLAIN; ++i) {
        SOUND_VOICE& v = g_sound.voices[i];
        if (!v.active || !v.track || v.trackedPosition == nullptr || !SOUND_isFinite3(v.trackedPosition)) continue;
        std::memcpy(v.position, v.trackedPosition, sizeof v.position);
        SOUND_set3DPosition(&v, DS3D_DEFERRED, v.position[0], v.position[1], v.position[2]);
    }
}

// The order matters. SOUND_updateStreams releases ended streams and clears active on their voices,
// so trackVoices passes over them; the commit comes last to apply the positions set in this pass
// along with listener changes deferred earlier.
void servicePass() {
    SoundLockScope lock;
    if (!SOUND_ready()) return;
    SOUND_updateStreams();
    trackVoices();
    if (g_sound.device.listener != nullptr) g_sound.device.listener->CommitDeferredSettings();
}

// The stop request is tested after the pass, so a stop may take one more sleep and one more pass
// to be seen.
void SOUND_threadMain() {
    for (;;) {
        SOUNDSVC_sleep(SOUND_SERVICE_MS);
        servicePass();
        if (SOUNDSVC_isStopRequested()) break;
    }
}

// Frees the stream records but not the buffers they hold, so SOUND_close first runs
// SOUND_releaseStream on each. It also clears up after a SOUND_openDirectSound that failed
// halfway, hence the null tests.
void releaseDevice() {
    SOUND_DEVICE& d = g_sound.device;
    if (d.listener != nullptr) d.listener->Release();
    if (d.primary != nullptr) d.primary->Release();
    if (d.directSound != nullptr) d.directSound->Release();
    SOUNDSVC_free(d.streams);
    SOUND_WAVEBANK_NODE* waveBanks = d.waveBanks;
    d = SOUND_DEVICE{};
    d.waveBanks = waveBanks;  // banks unregister themselves when freed
}

}  // namespace

void SOUND_setEnabled(int enabled) {
    g_sound.enabled = enabled != 0;
}
int SOUND_isEnabled() {
    return g_sound.enabled;
}
int SOUND_isOpen() {
    return g_sound.opened;
}
void SOUND_setThreadless(int threadless) {
    g_sound.threadless = threadless != 0;
}

// An existing pool is kept whatever its size. Called while poolSize is still 0, this makes a pool
// of 19 MiB.
void SOUND_createPool() {
    if (!SOUNDSVC_hasPool()) SOUNDSVC_createPool(g_sound.poolSize != 0 ? g_sound.poolSize : kDefaultPoolSize);
}

void SOUND_destroyPool() {
    SOUNDSVC_destroyPool();
}

void SOUND_open(uint32_t size) {
    if (!g_sound.enabled || g_sound.opened) return;
    // Settings made before opening, and banks loaded before it, survive the reset.
    SOUND_STATE kept = g_sound;
    // What is not copied back below, such as the group volumes, the started word and the option
    // words, returns to zero.
    g_sound = SOUND_STATE{};
    g_sound.enabled = kept.enabled;
    g_sound.threadless = kept.threadless;
    g_sound.serviceHook = kept.serviceHook;
    g_sound.memoryUsed = kept.memoryUsed;
    g_sound.device.waveBanks = kept.device.waveBanks;
    std::memcpy(g_sound.banks, kept.banks, sizeof g_sound.banks);
    g_sound.reverbPreset = -1;
    g_sound.poolSize = size;
    SOUND_createPool();
    g_sound.voices = static_cast<SOUND_VOICE*>(SOUNDSVC_alloc(sizeof(SOUND_VOICE) * SOUND_VOICES));
    if (g_sound.voices == nullptr) {
        SOUNDSVC_report("no memory for the voice table");
        SOUND_destroyPool();
        g_sound.enabled = 0;
        return;
    }
    // Sample 0 is a real sound, so zero-filled memory cannot stand for an unused voice.
    for (int i = 0; i < SOUND_VOICES; ++i) {
        g_sound.voices[i] = SOUND_VOICE{};
        g_sound.voices[i].handle = SOUND_NO_HANDLE;
        g_sound.voices[i].sampleIndex = -1;
    }
    if (FAILED(SOUND_initDevice())) {
        // Without a device the library stays closed and disabled: every call answers at once.
        SOUNDSVC_report("no sound device: sound is off");
        SOUNDSVC_free(g_sound.voices);
        g_sound.voices = nullptr;
        SOUNDSVC_deleteLock();
        SOUND_destroyPool();
        g_sound.enabled = 0;
        return;
    }
    g_sound.opened = 1;
}

IDirectSound8* SOUND_getDirectSound() {
    return g_sound.device.directSound;
}

HRESULT SOUND_openDirectSound(HWND window, int plainVoices, int positionalVoices) {
    SOUND_DEVICE& d = g_sound.device;
    if (FAILED(DirectSoundCreate8(nullptr, &d.directSound, nullptr))) {
        d.directSound = nullptr;
        return E_FAIL;
    }
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof desc;
    // DirectSound wants a primary buffer described without size or format, and gives out the 3D
    // listener only from one created with DSBCAPS_CTRL3D.
    desc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D;
    bool ok = SUCCEEDED(d.directSound->SetCooperativeLevel(window, DSSCL_PRIORITY)) &&
              SUCCEEDED(d.directSound->CreateSoundBuffer(&desc, &d.primary, nullptr)) &&
              SUCCEEDED(d.primary->QueryInterface(IID_IDirectSound3DListener8, reinterpret_cast<void**>(&d.listener)));
    if (ok) {
        d.plainVoices = plainVoices != 0 ? plainVoices : 8;
        d.positionalVoices = positionalVoices != 0 ? positionalVoices : 8;
        d.streamCount = d.plainVoices + d.positionalVoices;
        d.streams = static_cast<SOUND_STREAM*>(SOUNDSVC_alloc(sizeof(SOUND_STREAM) * d.streamCount));
        ok = d.streams != nullptr;
    }
    if (!ok) {
        releaseDevice();
        return E_FAIL;
    }
    for (int i = 0; i < d.streamCount; ++i) {
        d.streams[i] = SOUND_STREAM{};
        // Voice 0 is a real slot; a link left at zero would make SOUND_releaseStream look at that
        // voice.
        d.streams[i].voice = -1;
    }
    std::memset(d.groupVolume, 0, sizeof d.groupVolume);
    return S_OK;
}

HRESULT SOUND_initDevice() {
    if (FAILED(SOUND_openDirectSound(SOUNDSVC_window(), SOUND_PLAIN_VOICES, SOUND_POSITIONAL_VOICES))) return E_FAIL;
    // SOUND_startStream gives a 3D buffer's settings to voices of kind 3 alone. Slot 63 gets 3,
    // slot 64 gets 2. The voice table must already be allocated here.
    for (int i = 0; i < SOUND_VOICES; ++i) g_sound.voices[i].params3D.kind = i < SOUND_FIRST_PLAIN ? 3 : 2;
    // Made before the thread starts, because every servicePass enters this lock.
    SOUNDSVC_createLock();
    {
        SoundLockScope lock;
        if (g_sound.reverbPreset != 0) g_sound.reverbPreset = 0;
    }
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    const float front[3] = {0.0f, 0.0f, 1.0f};
    const float top[3] = {0.0f, 1.0f, 0.0f};
    {
        SoundLockScope lock;
        SOUND_applyListener(origin, front, top);
    }
    if (!g_sound.threadless) {
        g_sound.threadRunning = SOUNDSVC_startThread(SOUND_threadMain, "xSoundThread", kThreadPriorityAboveNormal);
        if (!g_sound.threadRunning) SOUNDSVC_report("cannot start xSoundThread; voices are not serviced");
    }
    g_sound.device.listener->SetRolloffFactor(kRolloffFactor, DS3D_IMMEDIATE);
    return S_OK;
}

void SOUND_close() {
    if (!g_sound.opened) return;
    // Done without holding the sound lock: the call waits for the thread, and the thread needs the
    // lock to finish its pass.
    if (g_sound.threadRunning) SOUNDSVC_stopThread();
    g_sound.threadRunning = 0;
    {
        SoundLockScope lock;
        // Streams point into the wave banks' memory and files, so they go before the banks. The
        // pool goes last, since the voice table and the stream records lie in it.
        for (int i = 0; i < g_sound.device.streamCount; ++i) SOUND_releaseStream(&g_sound.device.streams[i]);
    }
    SOUND_freeAllBanks();
    SOUNDSVC_free(g_sound.voices);
    g_sound.voices = nullptr;
    releaseDevice();
    g_sound.opened = 0;
    SOUNDSVC_deleteLock();
    SOUND_destroyPool();
}

void SOUND_serviceVoices() {
    servicePass();
}

void SOUND_serviceTimedAt(uint32_t nowMs) {
    if (!SOUND_ready()) return;
    // The signed difference stays right when the 32-bit millisecond clock wraps.
    if (!g_sound.serviceTimeValid ||
        static_cast<int32_t>(nowMs - g_sound.serviceTime) > static_cast<int32_t>(kCatchUpLimitMs)) {
        g_sound.serviceTime = nowMs;
        g_sound.serviceTimeValid = 1;
    }
    // With serviceTime 1000 and nowMs 1040, passes run for 1000, 1016 and 1032, and serviceTime
    // ends at 1048, ahead of now. The first call runs a single pass. A lag of exactly 1000 ms is
    // still caught up, in 63 passes.
    while (static_cast<int32_t>(nowMs - g_sound.serviceTime) >= 0) {
        servicePass();
        // servicePass has let go of the sound lock by now, so the hook runs outside it, on the
        // caller's thread.
        if (g_sound.serviceHook != nullptr) g_sound.serviceHook();
        g_sound.serviceTime += SOUND_SERVICE_MS;
    }
}

void SOUND_serviceTimed() {
    SOUND_serviceTimedAt(SOUNDSVC_timeMs());
}

void SOUND_setServiceHook(void (*hook)()) {
    g_sound.serviceHook = hook;
}

uint32_t SOUND_getServicePasses() {
    // The counter is raised by SOUND_updateStreams, possibly on the sound thread.
    SoundLockScope lock;
    return g_sound.device.servicePasses;
}

uint32_t SOUND_getMemoryUsed() {
    return g_sound.memoryUsed;
}

void SOUND_lock() {
    SOUNDSVC_enterLock();
}
void SOUND_unlock() {
    SOUNDSVC_leaveLock();
}
