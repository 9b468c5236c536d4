// SDL2 audio output of the windowed back end: SDL's audio thread pulls blocks of
// the mix. Without SDL2 in the build there is no such output.
//
// SDL's search for a sound device can take many seconds (audio servers that time out, cards
// that answer slowly on a loaded machine). It runs on a thread of its own, so the game that
// opened the device goes on to its first picture at once; meanwhile the wall clock plays the
// mix, as the real-time memory output does, so sounds started before the device is found end
// on time, and a search that finds nothing leaves the game running silent.
#include "platform/dsound/device_core.h"

#include <cstdio>
#include <thread>

#include "platform/dsound/dsound_sim.h"

#ifdef VANTREL_HAVE_SDL2
#include <SDL.h>

#include "platform/kernel/quiet_thread.h"
#endif

namespace dsound {

namespace {

std::atomic<void (*)()> g_deviceSearchHook{nullptr};

}  // namespace

#ifdef VANTREL_HAVE_SDL2

namespace {

class SdlOutput final : public AudioOutput {
public:
    bool open(const std::shared_ptr<DeviceCore>& core) override {
        core_ = core;
        clock_ = createRealtimeOutput();
        if (!clock_ || !clock_->open(core)) {
            clock_.reset();
            core_.reset();
            return false;
        }
        search_ = std::thread(&SdlOutput::searchDevice, this);
        return true;
    }

    void close() override {
        // A search still running is waited for: SDL's audio cannot be shut down under it.
        if (search_.joinable()) search_.join();
        if (device_ != 0) {
            // Returns once the audio thread has left the callback for good.
            SDL_CloseAudioDevice(device_);
            device_ = 0;
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        }
        if (clock_) clock_->close();
        clock_.reset();
        core_.reset();
    }

    ~SdlOutput() override { close(); }

private:
    // On the search thread.
    void searchDevice() {
        // SDL keeps per-thread records (its error text among them) that only its own threads
        // free when they end; this thread is ours, so it hands them back itself on every way out.
        struct SdlThreadRecords {
            ~SdlThreadRecords() { SDL_TLSCleanup(); }
        } const records;
        if (void (*hook)() = g_deviceSearchHook.load()) hook();
        PlatformString why;
        SDL_AudioDeviceID device = 0;
        {
            // The audio libraries SDL tries (ALSA above all) write their complaints to stderr
            // without the module prefix every line of the program carries; the game says in one
            // line of its own what became of its sound.
            const PlatformQuietThread quiet;
            device = openDevice(&why);
        }
        if (device == 0) {
            std::fprintf(stderr, "dsound: no sound device (%s): the game plays on without sound\n", why.c_str());
            return;
        }
        // The device takes over from the wall clock: the clock stops before the device pulls.
        clock_->close();
        device_ = device;
        SDL_PauseAudioDevice(device_, 0);
    }

    SDL_AudioDeviceID openDevice(PlatformString* why) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            *why = SDL_GetError();
            return 0;
        }
        SDL_AudioSpec want{};
        want.freq = static_cast<int>(core_->rate);
        want.format = AUDIO_S16SYS;
        want.channels = static_cast<Uint8>(core_->channels);
        want.samples = 1024;
        want.callback = &SdlOutput::pull;
        want.userdata = this;
        SDL_AudioSpec have{};
        // No allowed changes: SDL converts to whatever the device plays. Opened paused.
        const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (device == 0) {
            *why = SDL_GetError();
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        }
        return device;
    }

    static void pull(void* self, Uint8* stream, int length) {
        auto* output = static_cast<SdlOutput*>(self);
        DeviceCore& core = *output->core_;
        const auto frames = static_cast<uint32_t>(length) / (2 * core.channels);
        std::lock_guard<std::mutex> lock(core.mutex);
        core.mix(reinterpret_cast<int16_t*>(stream), frames);
        // What was played is what a recording of the run keeps.
        captureAppend(reinterpret_cast<const int16_t*>(stream), frames, core.channels);
    }

    std::shared_ptr<DeviceCore> core_;
    AudioOutputPtr clock_;
    std::thread search_;
    SDL_AudioDeviceID device_ = 0;
};

}  // namespace

AudioOutputPtr createSdlOutput() {
    return AudioOutputPtr(platformNew<SdlOutput>());
}

#else

AudioOutputPtr createSdlOutput() {
    return nullptr;
}

#endif

}  // namespace dsound

void DSOUND_setDeviceSearchHook(void (*hook)()) {
    dsound::g_deviceSearchHook.store(hook);
}

bool DSOUND_hasSdlOutput() {
#ifdef VANTREL_HAVE_SDL2
    return true;
#else
    return false;
#endif
}
