// The sound device object and DirectSoundCreate8. The device owns the output;
// releasing it stops the output and ends the capture. Buffers keep the device's
// shared state alive, so a buffer released after its device is still safe.
#include <atomic>

#include "platform/dsound/device_core.h"

namespace dsound {

namespace {

// Starting value of speakerConfig_, so GetSpeakerConfig answers stereo until SetSpeakerConfig
// stores something else.
constexpr DWORD DSSPEAKER_STEREO = 0x00000004;

// Created with one reference, which belongs to the caller of DirectSoundCreate8. The destructor is
// private, and RefCount::release runs it when the count reaches zero.
class Device final : public IDirectSound8 {
public:
    Device(std::shared_ptr<DeviceCore> core, AudioOutputPtr output)
        : core_(std::move(core)), output_(std::move(output)) {}

    HRESULT QueryInterface(const GUID& iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        // Both accepted ids lead to the same pointer, so asking for IUnknown gives one stable
        // identity for the object.
        if (!PLATFORM_sameGuid(iid, IID_IUnknown) && !PLATFORM_sameGuid(iid, IID_IDirectSound8)) return E_NOINTERFACE;
        return handOut(static_cast<IDirectSound8*>(this), object);
    }
    ULONG AddRef() override { return refs_.add(); }
    ULONG Release() override { return refs_.release(this); }

    HRESULT CreateSoundBuffer(LPCDSBUFFERDESC desc, LPDIRECTSOUNDBUFFER* buffer, IUnknown* outer) override {
        if (buffer == nullptr) return DSERR_INVALIDPARAM;
        *buffer = nullptr;
        if (outer != nullptr) return DSERR_NOAGGREGATION;
        // The size must match exactly, so a descriptor laid out differently is refused before any
        // other field is read.
        if (desc == nullptr || desc->dwSize != sizeof(DSBUFFERDESC)) return DSERR_INVALIDPARAM;
        if ((desc->dwFlags & DSBCAPS_PRIMARYBUFFER) != 0) {
            // A primary buffer has no size or format of its own here: the mix format was fixed
            // when the device was created.
            if (desc->dwBufferBytes != 0 || desc->lpwfxFormat != nullptr) return DSERR_INVALIDPARAM;
            if ((desc->dwFlags & (DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFX)) != 0)
                return DSERR_INVALIDPARAM;
            return createPrimaryBuffer(core_, desc->dwFlags, buffer);
        }
        return createSecondaryBuffer(core_, *desc, buffer);
    }

    HRESULT SetCooperativeLevel(HWND window, DWORD level) override {
        // Any window is accepted: the headless back end has none of its own to compare with.
        if (level < DSSCL_NORMAL || level > DSSCL_WRITEPRIMARY) return DSERR_INVALIDPARAM;
        // The mutex keeps the level and its window together, so a reader that holds it sees a
        // matching pair.
        std::lock_guard<std::mutex> lock(core_->mutex);
        core_->cooperativeLevel = level;
        core_->cooperativeWindow = window;
        return DS_OK;
    }

    HRESULT Compact() override { return DS_OK; }

    HRESULT GetSpeakerConfig(LPDWORD speakerConfig) override {
        if (speakerConfig == nullptr) return DSERR_INVALIDPARAM;
        *speakerConfig = speakerConfig_;
        return DS_OK;
    }

    HRESULT SetSpeakerConfig(DWORD speakerConfig) override {
        // Stored and reported back only; DeviceCore::mix does not read it. The field is atomic
        // because neither accessor takes the core's mutex.
        speakerConfig_ = speakerConfig;
        return DS_OK;
    }

private:
    friend class dsound::RefCount;
    ~Device() override {
        // The order matters: close() returns once no mix call is running, so nothing is still
        // adding frames when the capture ends. The live slot is given up last, so a new device
        // cannot begin its capture before this one has ended. output_ is null for
        // OutputKind::Memory.
        if (output_) output_->close();
        captureEnd();
        releaseLiveDevice(core_.get());
    }

    std::shared_ptr<DeviceCore> core_;
    AudioOutputPtr output_;
    RefCount refs_;
    std::atomic<DWORD> speakerConfig_{DSSPEAKER_STEREO};
};

}  // namespace

}  // namespace dsound

HRESULT DirectSoundCreate8(const GUID* device, LPDIRECTSOUND8* directSound, IUnknown* outer) {
    using namespace dsound;
    if (directSound == nullptr) return DSERR_INVALIDPARAM;
    *directSound = nullptr;
    if (outer != nullptr) return DSERR_NOAGGREGATION;
    if (device != nullptr) return DSERR_NODRIVER;  // only the default device exists
    const OutputSettings settings = nextOutputSettings();
    auto core = PLATFORM_makeShared<DeviceCore>();
    core->rate = settings.rate;
    core->channels = settings.channels;
    core->outputKind = settings.kind;
    // Claimed before the capture or an output is touched, so a refused second device leaves the
    // first one's recording alone.
    if (!claimLiveDevice(core)) return DSERR_ALLOCATED;
    AudioOutputPtr output;
    if (settings.kind == OutputKind::Sdl) output = createSdlOutput();
    if (settings.kind == OutputKind::MemoryRealtime) output = createRealtimeOutput();
    // Begun before open(), because the output may start mixing as soon as it is opened.
    if (settings.kind != OutputKind::Sdl || captureWanted()) captureBegin(settings.rate, settings.channels);
    // Plain memory output has no thread or audio device to open; DSOUND_advance steps its clock.
    const bool needsOutput = settings.kind != OutputKind::Memory;
    if (needsOutput && (!output || !output->open(core))) {
        // Without this the failed attempt would keep the live slot, and later calls would get
        // DSERR_ALLOCATED.
        releaseLiveDevice(core.get());
        return DSERR_NODRIVER;
    }
    *directSound = platformNew<Device>(core, std::move(output));
    return DS_OK;
}
