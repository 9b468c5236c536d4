// The primary buffer: the device's mix. It carries the master volume and, with
// DSBCAPS_CTRL3D, the 3D listener whose deferred settings commit those of every
// 3D buffer as well.
#include <atomic>
#include <cmath>
#include <cstring>

#include "platform/dsound/device_core.h"

namespace dsound {

namespace {

// Presents the shared DeviceCore as a COM buffer and, when created for 3D, as its listener. Volume
// and listener values live in the core, guarded by its mutex, while the object itself keeps only
// its flags, reference count and playing state. Listener setters validate first, then write a
// pending copy and, for immediate changes, the live one too; a commit publishes what was deferred.
// createPrimaryBuffer hands out the same object for as long as somebody holds a reference, which
// the core remembers through a plain pointer that the destructor clears.
void set3(float* v, float x, float y, float z) {
    v[0] = x;
    v[1] = y;
    v[2] = z;
}

}  // namespace

class PrimaryBuffer final : public IDirectSoundBuffer8, public IDirectSound3DListener8 {
public:
    PrimaryBuffer(std::shared_ptr<DeviceCore> core, DWORD flags) : core_(std::move(core)), flags_(flags) {}

    // ---- IUnknown
    HRESULT QueryInterface(const GUID& iid, void** object) override {
        // The result is cleared before the identifiers are compared, so a refused query leaves a
        // null pointer behind.
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (PLATFORM_sameGuid(iid, IID_IUnknown) || PLATFORM_sameGuid(iid, IID_IDirectSoundBuffer))
            return handOut(static_cast<IDirectSoundBuffer8*>(this), object);
        // The listener is offered only to a buffer created with the 3D flag. The casts matter:
        // each interface is a separate base with its own address, and a void pointer cannot be
        // adjusted afterwards.
        if (PLATFORM_sameGuid(iid, IID_IDirectSound3DListener) && (flags_ & DSBCAPS_CTRL3D) != 0)
            return handOut(static_cast<IDirectSound3DListener8*>(this), object);
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return refs_.add(); }
    ULONG Release() override { return refs_.release(this); }
    // A reference for a second CreateSoundBuffer, unless the last one is being released.
    bool tryAddRef() { return refs_.tryAdd(); }

    // ---- IDirectSoundBuffer
    HRESULT GetCaps(LPDSBCAPS caps) override { return answerCaps(caps, flags_, nominalBytes()); }
    HRESULT GetCurrentPosition(LPDWORD playCursor, LPDWORD writeCursor) override {
        std::lock_guard<std::mutex> lock(core_->mutex);
        const DWORD frames = nominalBytes() / blockAlign();
        // There is no real ring behind this cursor; it is derived from the count of mixed frames.
        // At 44100 Hz stereo the nominal size is 4410 frames or 17640 bytes, so after 10000 mixed
        // frames the cursor is 10000 % 4410 = 1180 frames, or 4720 bytes.
        const auto play = static_cast<DWORD>(core_->mixedFrames % frames) * blockAlign();
        if (playCursor) *playCursor = play;
        // Both cursors are equal because nobody can write into this buffer.
        if (writeCursor) *writeCursor = play;
        return DS_OK;
    }
    HRESULT GetFormat(LPWAVEFORMATEX format, DWORD sizeAllocated, LPDWORD sizeWritten) override {
        WAVEFORMATEX mix{};
        mix.wFormatTag = WAVE_FORMAT_PCM;
        mix.nChannels = static_cast<WORD>(core_->channels);
        mix.nSamplesPerSec = core_->rate;
        mix.nBlockAlign = static_cast<WORD>(blockAlign());
        mix.nAvgBytesPerSec = core_->rate * blockAlign();
        mix.wBitsPerSample = 16;
        return answerFormat(mix, format, sizeAllocated, sizeWritten);
    }
    HRESULT GetVolume(LPLONG volume) override {
        if (volume == nullptr) return DSERR_INVALIDPARAM;
        if ((flags_ & DSBCAPS_CTRLVOLUME) == 0) return DSERR_CONTROLUNAVAIL;
        std::lock_guard<std::mutex> lock(core_->mutex);
        *volume = core_->masterVolume;
        return DS_OK;
    }
    HRESULT GetPan(LPLONG pan) override {
        (void)pan;
        return DSERR_CONTROLUNAVAIL;
    }
    HRESULT GetFrequency(LPDWORD frequency) override {
        (void)frequency;
        return DSERR_CONTROLUNAVAIL;
    }
    HRESULT GetStatus(LPDWORD status) override {
        if (status == nullptr) return DSERR_INVALIDPARAM;
        *status = playing_ ? (DSBSTATUS_PLAYING | DSBSTATUS_LOOPING) : 0;
        return DS_OK;
    }
    HRESULT Lock(DWORD, DWORD, LPVOID* audioPtr1, LPDWORD audioBytes1, LPVOID* audioPtr2, LPDWORD audioBytes2,
                 DWORD) override {
        // Writing the primary buffer needs DSSCL_WRITEPRIMARY, which this device does not offer.
        if (audioPtr1) *audioPtr1 = nullptr;
        // The outputs are emptied even though the call fails, so a caller that ignores the result
        // finds no stale pointer or length.
        if (audioBytes1) *audioBytes1 = 0;
        if (audioPtr2) *audioPtr2 = nullptr;
        if (audioBytes2) *audioBytes2 = 0;
        return DSERR_PRIOLEVELNEEDED;
    }
    HRESULT Play(DWORD reserved1, DWORD, DWORD flags) override {
        // The primary buffer can only loop, so a call without DSBPLAY_LOOPING is refused. Playing
        // only changes what GetStatus reports here; the core is not told.
        if (reserved1 != 0 || (flags & DSBPLAY_LOOPING) == 0) return DSERR_INVALIDPARAM;
        playing_ = true;
        return DS_OK;
    }
    HRESULT SetCurrentPosition(DWORD) override { return DSERR_INVALIDCALL; }
    HRESULT SetFormat(LPCWAVEFORMATEX format) override {
        // The mix format is the output's; a valid request is accepted and changes nothing.
        if (format == nullptr || format->wFormatTag != WAVE_FORMAT_PCM) return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> lock(core_->mutex);
        // The format is checked before the cooperative level, so a malformed request gets
        // DSERR_INVALIDPARAM at any level.
        return core_->cooperativeLevel >= DSSCL_PRIORITY ? DS_OK : DSERR_PRIOLEVELNEEDED;
    }
    HRESULT SetVolume(LONG volume) override {
        if ((flags_ & DSBCAPS_CTRLVOLUME) == 0) return DSERR_CONTROLUNAVAIL;
        if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> lock(core_->mutex);
        core_->masterVolume = volume;
        return DS_OK;
    }
    HRESULT SetPan(LONG) override { return DSERR_CONTROLUNAVAIL; }
    HRESULT SetFrequency(DWORD) override { return DSERR_CONTROLUNAVAIL; }
    HRESULT Stop() override {
        playing_ = false;
        return DS_OK;
    }
    HRESULT Unlock(LPVOID, DWORD, LPVOID, DWORD) override { return DSERR_INVALIDCALL; }
    HRESULT Restore() override { return DS_OK; }

    // ---- IDirectSound3DListener8
    HRESULT GetDistanceFactor(FLOAT* distanceFactor) override {
        return get(distanceFactor, &ListenerParams::distanceFactor);
    }
    HRESULT GetDopplerFactor(FLOAT* dopplerFactor) override {
        return get(dopplerFactor, &ListenerParams::dopplerFactor);
    }
    HRESULT GetRolloffFactor(FLOAT* rolloffFactor) override {
        return get(rolloffFactor, &ListenerParams::rolloffFactor);
    }
    HRESULT SetDistanceFactor(FLOAT distanceFactor, DWORD apply) override {
        // The range is tested in the positive and then negated so that NaN, which fails both
        // comparisons, is refused as well.
        if (!(distanceFactor >= DS3D_MINDISTANCEFACTOR && distanceFactor <= DS3D_MAXDISTANCEFACTOR))
            return DSERR_INVALIDPARAM;
        return set(apply, [&](ListenerParams& l) { l.distanceFactor = distanceFactor; });
    }
    HRESULT SetDopplerFactor(FLOAT dopplerFactor, DWORD apply) override {
        if (!(dopplerFactor >= DS3D_MINDOPPLERFACTOR && dopplerFactor <= DS3D_MAXDOPPLERFACTOR))
            return DSERR_INVALIDPARAM;
        return set(apply, [&](ListenerParams& l) { l.dopplerFactor = dopplerFactor; });
    }
    HRESULT SetOrientation(FLOAT xFront, FLOAT yFront, FLOAT zFront, FLOAT xTop, FLOAT yTop, FLOAT zTop,
                           DWORD apply) override {
        // All six components are checked before anything is stored, so a bad call never leaves
        // half an orientation behind.
        if (!finite3(xFront, yFront, zFront) || !finite3(xTop, yTop, zTop)) return DSERR_INVALIDPARAM;
        return set(apply, [&](ListenerParams& l) {
            set3(l.front, xFront, yFront, zFront);
            set3(l.top, xTop, yTop, zTop);
        });
    }
    HRESULT SetPosition(FLOAT x, FLOAT y, FLOAT z, DWORD apply) override {
        if (!finite3(x, y, z)) return DSERR_INVALIDPARAM;
        return set(apply, [&](ListenerParams& l) { set3(l.position, x, y, z); });
    }
    HRESULT SetRolloffFactor(FLOAT rolloffFactor, DWORD apply) override {
        if (!(rolloffFactor >= DS3D_MINROLLOFFFACTOR && rolloffFactor <= DS3D_MAXROLLOFFFACTOR))
            return DSERR_INVALIDPARAM;
        return set(apply, [&](ListenerParams& l) { l.rolloffFactor = rolloffFactor; });
    }
    HRESULT SetVelocity(FLOAT x, FLOAT y, FLOAT z, DWORD apply) override {
        if (!finite3(x, y, z)) return DSERR_INVALIDPARAM;
        return set(apply, [&](ListenerParams& l) { set3(l.velocity, x, y, z); });
    }
    HRESULT CommitDeferredSettings() override {
        std::lock_guard<std::mutex> lock(core_->mutex);
        // Committing under the mutex lets a mix that holds it, as the SDL callback does, see all
        // the deferred changes together or none of them.
        core_->commitDeferred();
        return DS_OK;
    }

private:
    // The destructor is private, so outside code can end the object only through Release and its
    // RefCount. It locks the core's mutex, so the last reference must not be dropped by code that
    // already holds it.
    friend class RefCount;
    ~PrimaryBuffer() override {
        std::lock_guard<std::mutex> lock(core_->mutex);
        // A new primary buffer may have been registered while this one was waiting for the mutex.
        // Clearing the pointer without the comparison would make the core forget that newer
        // object.
        if (core_->primary == this) core_->primary = nullptr;
    }

    DWORD blockAlign() const { return core_->channels * 2; }
    // The primary buffer reports a tenth of a second of the mix as its size.
    DWORD nominalBytes() const { return (core_->rate / 10) * blockAlign(); }

    // Reads the pending value, so a caller gets back what it last set even when that was deferred
    // and is not yet heard.
    HRESULT get(FLOAT* out, float ListenerParams::*field) {
        if (out == nullptr) return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> lock(core_->mutex);
        *out = core_->listenerPending.*field;
        return DS_OK;
    }

    template <typename Setter>
    HRESULT set(DWORD apply, Setter setter) {
        if (apply != DS3D_IMMEDIATE && apply != DS3D_DEFERRED) return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> lock(core_->mutex);
        // The pending copy is written for immediate changes too. Otherwise the getters would
        // return the old value, and a later commit would bring it back over the new one. The
        // setter can run twice, so it must do nothing but assign.
        setter(core_->listenerPending);
        if (apply == DS3D_IMMEDIATE) setter(core_->listener);
        return DS_OK;
    }

    std::shared_ptr<DeviceCore> core_;
    DWORD flags_;
    RefCount refs_;
    // Atomic because Play, Stop and GetStatus use it without taking the core's mutex.
    std::atomic<bool> playing_{false};
};

HRESULT createPrimaryBuffer(const std::shared_ptr<DeviceCore>& core, DWORD flags, IDirectSoundBuffer** buffer) {
    std::lock_guard<std::mutex> lock(core->mutex);
    auto* existing = static_cast<PrimaryBuffer*>(core->primary);
    // The stored pointer holds no reference, so the object may be on its way out. The destructor
    // needs the mutex held here before it can finish, which keeps the memory valid for this call;
    // tryAddRef then fails if the count has already run out, and a fresh buffer is made. A buffer
    // that is reused keeps the flags it was first created with.
    if (existing != nullptr && existing->tryAddRef()) {
        *buffer = static_cast<IDirectSoundBuffer8*>(existing);
        return DS_OK;
    }
    auto* primary = platformNew<PrimaryBuffer>(core, flags);
    core->primary = primary;
    *buffer = static_cast<IDirectSoundBuffer8*>(primary);
    return DS_OK;
}

}  // namespace dsound
