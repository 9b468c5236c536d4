// Secondary buffers: PCM data with a play cursor, optional 3D parameters. One
// object answers both IDirectSoundBuffer8 and (with DSBCAPS_CTRL3D)
// IDirectSound3DBuffer8 and shares one reference count between them.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "platform/dsound/device_core.h"

namespace dsound {

namespace {

// Validates a buffer description, then creates an object whose BufferState is listed in the
// DeviceCore for as long as the object lives. Every access to changing state goes through the
// core's mutex. Sound data exists twice: Lock copies a range into a mirror and hands out pointers
// there, and Unlock copies it back, so the caller's writing never touches the data proper. 3D
// settings are doubled in the same spirit, with a pending copy that setters write and getters
// read, and a committed one that immediate changes also reach. A lost buffer refuses Lock and Play
// until Restore.
constexpr DWORD kKnownFlags = DSBCAPS_STATIC | DSBCAPS_LOCHARDWARE | DSBCAPS_LOCSOFTWARE | DSBCAPS_CTRL3D |
                              DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME |
                              DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_CTRLFX | DSBCAPS_STICKYFOCUS | DSBCAPS_GLOBALFOCUS |
                              DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_MUTE3DATMAXDISTANCE | DSBCAPS_LOCDEFER;

// Accepts only PCM whose derived fields agree with the basic ones. Later code relies on this: it
// divides by nBlockAlign without checking for zero.
HRESULT validateFormat(const WAVEFORMATEX* f) {
    if (f == nullptr) return DSERR_INVALIDPARAM;
    if (f->wFormatTag != WAVE_FORMAT_PCM) return DSERR_BADFORMAT;
    if (f->nChannels != 1 && f->nChannels != 2) return DSERR_BADFORMAT;
    if (f->wBitsPerSample != 8 && f->wBitsPerSample != 16) return DSERR_BADFORMAT;
    // For 16-bit stereo this requires 2 * 16 / 8 = 4 bytes a frame.
    if (f->nBlockAlign != f->nChannels * f->wBitsPerSample / 8) return DSERR_BADFORMAT;
    if (f->nSamplesPerSec < DSBFREQUENCY_MIN || f->nSamplesPerSec > DSBFREQUENCY_MAX) return DSERR_BADFORMAT;
    // At 44100 frames a second and 4 bytes a frame the only accepted value is 176400.
    if (f->nAvgBytesPerSec != f->nSamplesPerSec * f->nBlockAlign) return DSERR_BADFORMAT;
    return DS_OK;
}

// Stores a 3D setting now (immediate) or for the next CommitDeferredSettings.
HRESULT applyMode(DWORD apply) {
    // Only checks that the value is one of the two modes; the storing itself happens in set3D.
    return apply == DS3D_IMMEDIATE || apply == DS3D_DEFERRED ? DS_OK : DSERR_INVALIDPARAM;
}

}  // namespace

class SecondaryBuffer final : public IDirectSoundBuffer8, public IDirectSound3DBuffer8 {
public:
    SecondaryBuffer(std::shared_ptr<DeviceCore> core, const DSBUFFERDESC& desc) : core_(std::move(core)) {
        s_.flags = desc.dwFlags;
        s_.format = *desc.lpwfxFormat;
        // A PCM format carries no extra bytes, so whatever the caller left in this field is
        // dropped.
        s_.format.cbSize = 0;
        const DWORD align = s_.format.nBlockAlign;
        // The size is rounded down to whole frames, so a request for 1003 bytes at 4 bytes a frame
        // gives 1000. GetCaps reports the rounded size.
        s_.data.assign(desc.dwBufferBytes / align * align, 0);
        // The mirror must stay as large as the data and must not be reallocated while a range is
        // locked, since callers hold pointers into it.
        s_.mirror.assign(s_.data.size(), 0);
        std::lock_guard<std::mutex> lock(core_->mutex);
        // The core gets a raw pointer into this object, so registration comes last, when the state
        // is complete, and the destructor has to undo it.
        core_->buffers.push_back(&s_);
    }

    // ---- IUnknown
    HRESULT QueryInterface(const GUID& iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (PLATFORM_sameGuid(iid, IID_IUnknown) || PLATFORM_sameGuid(iid, IID_IDirectSoundBuffer) ||
            PLATFORM_sameGuid(iid, IID_IDirectSoundBuffer8))
            return handOut(static_cast<IDirectSoundBuffer8*>(this), object);
        // Without DSBCAPS_CTRL3D the 3D interface is refused, though the class always implements
        // it.
        if (PLATFORM_sameGuid(iid, IID_IDirectSound3DBuffer) && (s_.flags & DSBCAPS_CTRL3D) != 0)
            return handOut(static_cast<IDirectSound3DBuffer8*>(this), object);
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return refs_.add(); }
    ULONG Release() override { return refs_.release(this); }

    // ---- IDirectSoundBuffer
    HRESULT GetCaps(LPDSBCAPS caps) override {
        return answerCaps(caps, s_.flags | DSBCAPS_LOCSOFTWARE, static_cast<DWORD>(s_.data.size()));
    }

    HRESULT GetCurrentPosition(LPDWORD playCursor, LPDWORD writeCursor) override {
        std::lock_guard<std::mutex> lock(core_->mutex);
        if (playCursor) *playCursor = playCursorLocked();
        if (writeCursor) *writeCursor = writeCursorLocked();
        return DS_OK;
    }

    HRESULT GetFormat(LPWAVEFORMATEX format, DWORD sizeAllocated, LPDWORD sizeWritten) override {
        return answerFormat(s_.format, format, sizeAllocated, sizeWritten);
    }

    HRESULT GetVolume(LPLONG volume) override {
        return readControl(volume, DSBCAPS_CTRLVOLUME, [this] { return s_.volume; });
    }

    HRESULT GetPan(LPLONG pan) override {
        return readControl(pan, DSBCAPS_CTRLPAN, [this] { return s_.pan; });
    }

    // A stored frequency of 0 means the format's own rate, and the caller is told that rate rather
    // than 0.
    HRESULT GetFrequency(LPDWORD frequency) override {
        return readControl(frequency, DSBCAPS_CTRLFREQUENCY,
                           [this] { return s_.frequency != 0 ? s_.frequency : s_.format.nSamplesPerSec; });
    }

    HRESULT GetStatus(LPDWORD status) override {
        if (status == nullptr) return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> lock(core_->mutex);
        DWORD v = 0;
        // The looping bit is reported only while playing, even if the last Play asked for a loop.
        if (s_.playing) v |= DSBSTATUS_PLAYING | (s_.looping ? DSBSTATUS_LOOPING : 0);
        if (s_.lost) v |= DSBSTATUS_BUFFERLOST;
        *status = v;
        return DS_OK;
    }

    HRESULT Lock(DWORD offset, DWORD bytes, LPVOID* audioPtr1, LPDWORD audioBytes1, LPVOID* audioPtr2,
                 LPDWORD audioBytes2, DWORD flags) override {
        if (audioPtr1 == nullptr || audioBytes1 == nullptr) return DSERR_INVALIDPARAM;
        *audioPtr1 = nullptr;
        *audioBytes1 = 0;
        if (audioPtr2) *audioPtr2 = nullptr;
        if (audioBytes2) *audioBytes2 = 0;
        std::lock_guard<std::mutex> lock(core_->mutex);
        if (s_.lost) return DSERR_BUFFERLOST;
        const auto size = static_cast<DWORD>(s_.data.size());
        // The caller's offset is ignored here. The cursor is read under the same mutex hold that
        // takes the lock, so it cannot move in between.
        if (flags & DSBLOCK_FROMWRITECURSOR) offset = writeCursorLocked();
        if (flags & DSBLOCK_ENTIREBUFFER) bytes = size;
        // With offset below size and bytes at most size, the sums and differences that follow
        // cannot wrap around.
        if (offset >= size || bytes == 0 || bytes > size) return DSERR_INVALIDPARAM;
        // A range that passes the end continues at the start. In a buffer of 1000 bytes, offset
        // 900 and 300 bytes give a first part of 100 and a second of 200 at offset 0.
        DWORD first = std::min(bytes, size - offset);
        DWORD second = bytes - first;
        // Without a second pointer only the part up to the end of the buffer is locked.
        if (audioPtr2 == nullptr || audioBytes2 == nullptr) second = 0;
        // Both parts are tested before either is taken, so a refused call leaves no range locked.
        if (overlapsLock(offset, first) || (second != 0 && overlapsLock(0, second))) return DSERR_INVALIDCALL;
        takeRange(offset, first);
        *audioPtr1 = s_.mirror.data() + offset;
        *audioBytes1 = first;
        if (second != 0) {
            takeRange(0, second);
            *audioPtr2 = s_.mirror.data();
            *audioBytes2 = second;
        }
        return DS_OK;
    }

    HRESULT Unlock(LPVOID audioPtr1, DWORD audioBytes1, LPVOID audioPtr2, DWORD audioBytes2) override {
        std::lock_guard<std::mutex> lock(core_->mutex);
        HRESULT hr = DS_OK;
        // A failure on the first part does not stop the second from being given back; the error is
        // still returned at the end.
        if (audioPtr1 != nullptr && !giveBack(audioPtr1, audioBytes1)) hr = DSERR_INVALIDPARAM;
        if (audioPtr2 != nullptr && !giveBack(audioPtr2, audioBytes2)) hr = DSERR_INVALIDPARAM;
        return hr;
    }

    HRESULT Play(DWORD reserved1, DWORD priority, DWORD flags) override {
        (void)priority;
        if (reserved1 != 0) return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> lock(core_->mutex);
        if (core_->cooperativeLevel == 0) return DSERR_PRIOLEVELNEEDED;
        if (s_.lost) return DSERR_BUFFERLOST;
        // The position is left alone, so playing resumes where Stop left it. On a buffer that is
        // already playing, the call only changes whether it loops.
        s_.playing = true;
        s_.looping = (flags & DSBPLAY_LOOPING) != 0;
        return DS_OK;
    }

    HRESULT SetCurrentPosition(DWORD newPosition) override {
        std::lock_guard<std::mutex> lock(core_->mutex);
        if (newPosition >= s_.data.size()) return DSERR_INVALIDPARAM;
        // The byte offset is rounded down to a whole frame and the fraction is cleared. At 4 bytes
        // a frame, offset 1003 becomes frame 250 and reads back as 1000.
        s_.position = static_cast<uint64_t>(newPosition / s_.format.nBlockAlign) << 32;
        return DS_OK;
    }

    HRESULT SetFormat(LPCWAVEFORMATEX format) override {
        (void)format;
        return DSERR_INVALIDCALL;
    }

    HRESULT SetVolume(LONG volume) override {
        return writeControl(DSBCAPS_CTRLVOLUME, volume >= DSBVOLUME_MIN && volume <= DSBVOLUME_MAX,
                            [&] { s_.volume = volume; });
    }

    HRESULT SetPan(LONG pan) override {
        return writeControl(DSBCAPS_CTRLPAN, pan >= DSBPAN_LEFT && pan <= DSBPAN_RIGHT, [&] { s_.pan = pan; });
    }

    HRESULT SetFrequency(DWORD frequency) override {
        const bool valid =
            frequency == DSBFREQUENCY_ORIGINAL || (frequency >= DSBFREQUENCY_MIN && frequency <= DSBFREQUENCY_MAX);
        return writeControl(DSBCAPS_CTRLFREQUENCY, valid, [&] { s_.frequency = frequency; });
    }

    HRESULT Stop() override {
        std::lock_guard<std::mutex> lock(core_->mutex);
        s_.playing = false;
        return DS_OK;
    }

    HRESULT Restore() override {
        std::lock_guard<std::mutex> lock(core_->mutex);
        if (!s_.lost) return DS_OK;
        s_.lost = false;
        std::fill(s_.data.begin(), s_.data.end(), 0);
        // Ranges locked before the loss are forgotten, so a late Unlock of one finds no record and
        // cannot write old data over the cleared buffer.
        s_.locks.clear();
        return DS_OK;
    }

    // ---- IDirectSound3DBuffer8
    HRESULT GetMaxDistance(FLOAT* maxDistance) override {
        if (maxDistance == nullptr) return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> lock(core_->mutex);
        *maxDistance = s_.pending3D.maxDistance;
        return DS_OK;
    }
    HRESULT GetMinDistance(FLOAT* minDistance) override {
        if (minDistance == nullptr) return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> lock(core_->mutex);
        *minDistance = s_.pending3D.minDistance;
        return DS_OK;
    }
    HRESULT GetMode(LPDWORD mode) override {
        if (mode == nullptr) return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> lock(core_->mutex);
        *mode = s_.pending3D.mode;
        return DS_OK;
    }
    HRESULT SetMaxDistance(FLOAT maxDistance, DWORD apply) override {
        // Infinity and NaN are refused along with negative distances; zero is allowed.
        if (!std::isfinite(maxDistance) || maxDistance < 0.0f) return DSERR_INVALIDPARAM;
        return set3D(apply, [&](Params3D& p) { p.maxDistance = maxDistance; });
    }
    HRESULT SetMinDistance(FLOAT minDistance, DWORD apply) override {
        if (!std::isfinite(minDistance) || minDistance < 0.0f) return DSERR_INVALIDPARAM;
        return set3D(apply, [&](Params3D& p) { p.minDistance = minDistance; });
    }
    HRESULT SetMode(DWORD mode, DWORD apply) override {
        if (mode > DS3DMODE_DISABLE) return DSERR_INVALIDPARAM;
        return set3D(apply, [&](Params3D& p) { p.mode = mode; });
    }
    HRESULT SetPosition(FLOAT x, FLOAT y, FLOAT z, DWORD apply) override {
        if (!finite3(x, y, z)) return DSERR_INVALIDPARAM;
        return set3D(apply, [&](Params3D& p) {
            p.position[0] = x;
            p.position[1] = y;
            p.position[2] = z;
        });
    }
    HRESULT SetVelocity(FLOAT x, FLOAT y, FLOAT z, DWORD apply) override {
        if (!finite3(x, y, z)) return DSERR_INVALIDPARAM;
        return set3D(apply, [&](Params3D& p) {
            p.velocity[0] = x;
            p.velocity[1] = y;
            p.velocity[2] = z;
        });
    }

    // Copies out the committed settings, in contrast to the getters, so a deferred change does not
    // show here until it is committed.
    bool committed3D(DSOUND_3D_STATE* state) {
        std::lock_guard<std::mutex> lock(core_->mutex);
        const Params3D& p = s_.committed3D;
        std::memcpy(state->position, p.position, sizeof state->position);
        state->minDistance = p.minDistance;
        state->maxDistance = p.maxDistance;
        state->mode = p.mode;
        return true;
    }

private:
    friend class RefCount;
    ~SecondaryBuffer() override {
        std::lock_guard<std::mutex> lock(core_->mutex);
        auto& list = core_->buffers;
        // The entry must go before s_ is destroyed, or the core would keep a pointer to freed
        // state. Holding the mutex also waits out a mix that holds it and may be reading the
        // buffer.
        list.erase(std::remove(list.begin(), list.end(), &s_), list.end());
    }

    // The upper half of the position is the whole frame, so the fraction is dropped and the cursor
    // is aligned to a frame. The caller must hold the core's mutex.
    DWORD playCursorLocked() const { return static_cast<DWORD>(s_.position >> 32) * s_.format.nBlockAlign; }

    // A playing buffer's write cursor runs 10 ms ahead of its play cursor.
    DWORD writeCursorLocked() const {
        const DWORD play = playCursorLocked();
        if (!s_.playing || s_.data.empty()) return play;
        // The lead is rounded up to whole frames: 22050 Hz gives (22050 + 99) / 100 = 221 frames,
        // which is 442 bytes for 16-bit mono. The sum then wraps at the end of the buffer.
        const DWORD ahead = (s_.format.nSamplesPerSec + 99) / 100 * s_.format.nBlockAlign;
        return static_cast<DWORD>((static_cast<uint64_t>(play) + ahead) % s_.data.size());
    }

    bool overlapsLock(DWORD offset, DWORD bytes) const {
        for (const LockedRange& r : s_.locks) {
            // The ranges are half open, so neighbours that only touch, such as 0 to 100 and 100 to
            // 200, do not overlap.
            if (offset < r.offset + r.bytes && r.offset < offset + bytes) return true;
        }
        return false;
    }

    // Fills the mirror with the current data before the caller sees it. A caller that writes only
    // part of the range then gives the rest back unchanged, instead of older mirror contents.
    void takeRange(DWORD offset, DWORD bytes) {
        std::memcpy(s_.mirror.data() + offset, s_.data.data() + offset, bytes);
        s_.locks.push_back(LockedRange{offset, bytes});
    }

    // Copies a locked range back into the mixed data; false for a pointer Lock did not hand out.
    bool giveBack(const void* pointer, DWORD bytes) {
        const auto* p = static_cast<const uint8_t*>(pointer);
        const uint8_t* base = s_.mirror.data();
        if (p < base || p >= base + s_.mirror.size()) return false;
        const auto offset = static_cast<DWORD>(p - base);
        for (auto it = s_.locks.begin(); it != s_.locks.end(); ++it) {
            // Only the start of a locked range is accepted, not a pointer into its middle. Locked
            // ranges never overlap, so at most one record can match.
            if (it->offset != offset) continue;
            // The caller may report fewer bytes than it locked, and only those are copied back;
            // more are cut to the locked length. Either way the whole range is released.
            const DWORD n = std::min(bytes, it->bytes);
            std::memcpy(s_.data.data() + offset, base + offset, n);
            s_.locks.erase(it);
            return true;
        }
        return false;
    }

    // A control's value, for a buffer created with the control's capability.
    template <typename Value, typename Read>
    HRESULT readControl(Value* out, DWORD capability, Read read) {
        // The null check comes before the capability check. The read runs under the mutex, so it
        // must not lock it again.
        if (out == nullptr) return DSERR_INVALIDPARAM;
        if ((s_.flags & capability) == 0) return DSERR_CONTROLUNAVAIL;
        std::lock_guard<std::mutex> lock(core_->mutex);
        *out = read();
        return DS_OK;
    }

    // Sets a control of a buffer created with the control's capability.
    template <typename Write>
    HRESULT writeControl(DWORD capability, bool valid, Write write) {
        // A missing capability is reported before a bad value, so an out-of-range volume on a
        // buffer without volume control gives DSERR_CONTROLUNAVAIL.
        if ((s_.flags & capability) == 0) return DSERR_CONTROLUNAVAIL;
        if (!valid) return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> lock(core_->mutex);
        write();
        return DS_OK;
    }

    // The setter runs on the pending copy and, for an immediate change, again on the committed
    // one. This changes one setting at once without publishing others that are still deferred.
    template <typename Setter>
    HRESULT set3D(DWORD apply, Setter setter) {
        const HRESULT hr = applyMode(apply);
        if (FAILED(hr)) return hr;
        std::lock_guard<std::mutex> lock(core_->mutex);
        setter(s_.pending3D);
        if (apply == DS3D_IMMEDIATE) setter(s_.committed3D);
        return DS_OK;
    }

    std::shared_ptr<DeviceCore> core_;
    RefCount refs_;
    BufferState s_;
};

HRESULT createSecondaryBuffer(const std::shared_ptr<DeviceCore>& core, const DSBUFFERDESC& desc,
                              IDirectSoundBuffer** buffer) {
    // Unknown flags are refused rather than ignored. DSBCAPS_PRIMARYBUFFER is not in the mask, so
    // a primary description fails here.
    if ((desc.dwFlags & ~kKnownFlags) != 0) return DSERR_INVALIDPARAM;
    const HRESULT format = validateFormat(desc.lpwfxFormat);
    if (FAILED(format)) return format;
    // The last comparison guarantees at least one whole frame, so rounding down in the constructor
    // cannot leave the buffer empty.
    if (desc.dwBufferBytes < DSBSIZE_MIN || desc.dwBufferBytes > DSBSIZE_MAX ||
        desc.dwBufferBytes < desc.lpwfxFormat->nBlockAlign)
        return DSERR_INVALIDPARAM;
    // A 3D buffer must be mono and cannot have pan control as well.
    if ((desc.dwFlags & DSBCAPS_CTRL3D) != 0 &&
        (desc.lpwfxFormat->nChannels != 1 || (desc.dwFlags & DSBCAPS_CTRLPAN) != 0))
        return DSERR_INVALIDPARAM;
    *buffer = static_cast<IDirectSoundBuffer8*>(platformNew<SecondaryBuffer>(core, desc));
    return DS_OK;
}

}  // namespace dsound

bool DSOUND_get3DState(IDirectSound3DBuffer8* buffer, DSOUND_3D_STATE* state) {
    // The cast yields null for a null pointer and for an implementation of the interface other
    // than SecondaryBuffer, so both return false and leave the state untouched.
    auto* b = dynamic_cast<dsound::SecondaryBuffer*>(buffer);
    if (b == nullptr || state == nullptr) return false;
    return b->committed3D(state);
}
