// SDL2 audio output of the windowed back end: SDL's audio thread pulls blocks of
// the mix. Without SDL2 in the build there is no such output.
#include "platform/dsound/device_core.h"

#ifdef VANTREL_HAVE_SDL2
#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#endif

namespace dsound {

#ifdef VANTREL_HAVE_SDL2

namespace {

// While SDL looks for a sound device the audio libraries it tries (ALSA above all) write
// their complaints straight to stderr, without the module prefix every line of the program
// carries. They go nowhere meanwhile: the game says in one line of its own what became of
// its sound.
class QuietStderr {
public:
    QuietStderr() {
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        const int sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && sink >= 0) dup2(sink, STDERR_FILENO);
        if (sink >= 0) ::close(sink);
    }
    ~QuietStderr() {
        std::fflush(stderr);
        if (saved_ < 0) return;
        dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int saved_ = -1;
};

class SdlOutput final : public AudioOutput {
public:
    bool open(const std::shared_ptr<DeviceCore>& core) override {
        const QuietStderr quiet;
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
        core_ = core;
        SDL_AudioSpec want{};
        want.freq = static_cast<int>(core->rate);
        want.format = AUDIO_S16SYS;
        want.channels = static_cast<Uint8>(core->channels);
        want.samples = 1024;
        want.callback = &SdlOutput::pull;
        want.userdata = this;
        SDL_AudioSpec have{};
        // No allowed changes: SDL converts to whatever the device plays.
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (device_ == 0) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            core_.reset();
            return false;
        }
        SDL_PauseAudioDevice(device_, 0);
        return true;
    }

    void close() override {
        if (device_ == 0) return;
        // Returns once the audio thread has left the callback for good.
        SDL_CloseAudioDevice(device_);
        device_ = 0;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        core_.reset();
    }

    ~SdlOutput() override { close(); }

private:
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

bool DSOUND_hasSdlOutput() {
#ifdef VANTREL_HAVE_SDL2
    return true;
#else
    return false;
#endif
}
