// Inside the software sound device: the state shared by the device, its buffers
// and its output. One mutex guards all of it; the output's mixing thread (SDL2 or
// the real-time clock) takes it for each block it mixes.
//
// Like the rest of the platform layer, the device keeps its storage on the C heap
// (platform_allocator.h), never in the program's pools: a pool reset while a
// sound buffer lives must not take the buffer's memory with it.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

#include "platform/dsound/dsound.h"
#include "platform/dsound/dsound_sim.h"
#include "platform/platform_allocator.h"

namespace dsound {

struct Params3D {
    float position[3] = {0.0f, 0.0f, 0.0f};
    float velocity[3] = {0.0f, 0.0f, 0.0f};
    float minDistance = DS3D_DEFAULTMINDISTANCE;
    float maxDistance = DS3D_DEFAULTMAXDISTANCE;
    DWORD mode = DS3DMODE_NORMAL;
};

struct ListenerParams {
    float position[3] = {0.0f, 0.0f, 0.0f};
    float velocity[3] = {0.0f, 0.0f, 0.0f};
    float front[3] = {0.0f, 0.0f, 1.0f};
    float top[3] = {0.0f, 1.0f, 0.0f};
    float rolloffFactor = DS3D_DEFAULTROLLOFFFACTOR;
    float distanceFactor = DS3D_DEFAULTDISTANCEFACTOR;
    float dopplerFactor = DS3D_DEFAULTDOPPLERFACTOR;
};

// A region handed out by Lock: the caller writes into the mirror, Unlock copies
// it into the data the mixer reads, so the mixer never reads half-written bytes.
struct LockedRange {
    DWORD offset;
    DWORD bytes;
};

// Everything the mixer reads of a secondary buffer.
struct BufferState {
    DWORD flags = 0;
    WAVEFORMATEX format{};
    PlatformVector<uint8_t> data;
    PlatformVector<uint8_t> mirror;
    PlatformVector<LockedRange> locks;
    uint64_t position = 0;  // play position, frames << 32
    bool playing = false;
    bool looping = false;
    bool lost = false;
    LONG volume = 0;
    LONG pan = 0;
    DWORD frequency = 0;  // 0: the format's rate
    Params3D pending3D;
    Params3D committed3D;
};

enum class OutputKind { Memory, MemoryRealtime, Sdl };

class AudioOutput;

struct DeviceCore {
    std::mutex mutex;
    uint32_t rate = 44100;
    uint32_t channels = 2;
    OutputKind outputKind = OutputKind::Memory;
    PlatformVector<BufferState*> buffers;
    ListenerParams listenerPending;
    ListenerParams listener;
    LONG masterVolume = 0;
    DWORD cooperativeLevel = 0;
    HWND cooperativeWindow = nullptr;
    uint64_t mixedFrames = 0;
    uint64_t clockMilliseconds = 0;  // memory output: the clock DSOUND_advance steps
    void* primary = nullptr;         // the primary buffer object while it lives
    PlatformVector<float> accum;

    // Mixes frames output frames of every playing buffer into out (interleaved at
    // the device's format) and advances their cursors. Caller holds the mutex.
    void mix(int16_t* out, uint32_t frames);
    // Commits the listener's and every buffer's deferred 3D settings. Caller holds the mutex.
    void commitDeferred();
};

// Mixing targets. open() starts the output (a mixing thread or an audio device);
// close() stops it and returns only when no mix call is running any more.
class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    virtual bool open(const std::shared_ptr<DeviceCore>& core) = 0;
    virtual void close() = 0;
};

// Objects of the device live on the C heap; platformDelete ends one.
template <typename T, typename... Args>
T* platformNew(Args&&... args) {
    void* memory = PlatformAllocator<T>().allocate(1);
    return new (memory) T(std::forward<Args>(args)...);
}

template <typename T>
void platformDelete(T* object) {
    if (object == nullptr) return;
    object->~T();
    std::free(object);
}

struct PlatformDeleter {
    template <typename T>
    void operator()(T* object) const {
        platformDelete(object);
    }
};

using AudioOutputPtr = std::unique_ptr<AudioOutput, PlatformDeleter>;

AudioOutputPtr createRealtimeOutput();
AudioOutputPtr createSdlOutput();

// The settings DSOUND_setOutput and DSOUND_setOutputFormat chose for the next device.
struct OutputSettings {
    OutputKind kind;
    uint32_t rate;
    uint32_t channels;
};
OutputSettings nextOutputSettings();

// The one live device: claimed by DirectSoundCreate8 (false while another lives),
// given up when the device object is released.
bool claimLiveDevice(const std::shared_ptr<DeviceCore>& core);
void releaseLiveDevice(const DeviceCore* core);
std::shared_ptr<DeviceCore> liveDevice();

// Mixes frames into the capture (with the capture's limit) for memory outputs.
void captureMix(DeviceCore& core, uint32_t frames);
// Adds frames another output mixed (SDL's) to the capture, with its limit.
void captureAppend(const int16_t* samples, uint32_t frames, uint32_t channels);
// Whether a capture file is set: an output that plays the mix captures it only then.
bool captureWanted();
// Starts a new capture for a new device, and hands the finished one to its file.
void captureBegin(uint32_t rate, uint32_t channels);
void captureEnd();

HRESULT createPrimaryBuffer(const std::shared_ptr<DeviceCore>& core, DWORD flags, IDirectSoundBuffer** buffer);
HRESULT createSecondaryBuffer(const std::shared_ptr<DeviceCore>& core, const DSBUFFERDESC& desc,
                              IDirectSoundBuffer** buffer);

// The one reference count of an object, whichever of its interfaces is used.
class RefCount {
public:
    ULONG add() { return ++count_; }
    template <typename Object>
    ULONG release(Object* object) {
        const ULONG left = --count_;
        if (left == 0) {
            // The objects' destructors are private: only their last Release ends them.
            object->~Object();
            std::free(object);
        }
        return left;
    }
    // A new reference unless the last one is already being released.
    bool tryAdd() {
        ULONG n = count_.load();
        while (n != 0) {
            if (count_.compare_exchange_weak(n, n + 1)) return true;
        }
        return false;
    }

private:
    std::atomic<ULONG> count_{1};
};

// QueryInterface's answer for a matched interface: one more reference.
template <typename Interface>
HRESULT handOut(Interface* found, void** object) {
    found->AddRef();
    *object = found;
    return S_OK;
}

HRESULT answerCaps(LPDSBCAPS caps, DWORD flags, DWORD bytes);
HRESULT answerFormat(const WAVEFORMATEX& format, LPWAVEFORMATEX out, DWORD sizeAllocated, LPDWORD sizeWritten);
bool finite3(float x, float y, float z);

}  // namespace dsound
