// SDL2 audio output of the windowed back end: SDL's audio thread pulls blocks of
// the mix. Without SDL2 in the build there is no such output.
//
// SDL's search for a sound device can take many seconds (audio servers that time out, cards
// that answer slowly on a loaded machine). It runs on a thread of its own, so the game that
// opened the device goes on to its first picture at once; meanwhile the wall clock plays the
// mix, as the real-time memory output does, so sounds started before the device is found end
// on time, and a search that finds nothing leaves the game running silent.
//
// A search can also never end (a sound server that hangs, a device that blocks its opener).
// Closing waits for it a short while and then goes without it, so the game still ends: what
// the search reads lives in a record it shares, never in the output, and a search that ends
// after its output went closes whatever it found itself.
#include "platform/dsound/device_core.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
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
// Searches whose thread has not ended, those an output went without among them.
std::atomic<uint32_t> g_runningSearches{0};

}  // namespace

#ifdef VANTREL_HAVE_SDL2

namespace {

// How long closing waits for a search that is still running.
constexpr std::chrono::milliseconds kSearchWaitAtClose{500};
// Searches an output went without that still run.
std::atomic<uint32_t> g_searchesLeftBehind{0};

// What the search thread and its output share; the thread keeps it alive for as long as it runs.
struct DeviceSearch {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;        // the search has returned and handed over what it found
    bool leftBehind = false;  // the output went without it: it keeps nothing it finds
    std::shared_ptr<DeviceCore> core;
    AudioOutputPtr clock;  // plays the mix until a device takes over
    SDL_AudioDeviceID device = 0;
};

void closeSdlDevice(SDL_AudioDeviceID device) {
    // Returns once the audio thread has left the callback for good.
    SDL_CloseAudioDevice(device);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

class SdlOutput final : public AudioOutput {
public:
    bool open(const std::shared_ptr<DeviceCore>& core) override {
        search_ = PLATFORM_makeShared<DeviceSearch>();
        search_->core = core;
        search_->clock = createRealtimeOutput();
        if (!search_->clock || !search_->clock->open(core)) {
            search_.reset();
            return false;
        }
        // SDL cannot be asked for a second device while a search it never answered still waits
        // inside it: the mix then plays by the clock alone.
        if (g_searchesLeftBehind.load() != 0) {
            std::fprintf(stderr,
                         "dsound: an earlier sound device search has not ended: the game plays on without sound\n");
            return true;
        }
        g_runningSearches.fetch_add(1);
        thread_ = std::thread(&SdlOutput::searchDevice, search_);
        return true;
    }

    void close() override {
        if (!search_) return;
        if (thread_.joinable()) {
            std::unique_lock<std::mutex> lock(search_->mutex);
            if (search_->ended.wait_for(lock, kSearchWaitAtClose, [this] { return search_->done; })) {
                lock.unlock();
                thread_.join();
            } else {
                // The search keeps the shared record, and closes what it finds once it returns.
                search_->leftBehind = true;
                g_searchesLeftBehind.fetch_add(1);
                lock.unlock();
                thread_.detach();
                std::fprintf(stderr,
                             "dsound: the sound device search has not ended after %lld ms: closing without it\n",
                             static_cast<long long>(kSearchWaitAtClose.count()));
            }
        }
        // Whatever the search did, it no longer touches the device or the clock.
        if (search_->device != 0) closeSdlDevice(search_->device);
        search_->device = 0;
        if (search_->clock) search_->clock->close();
        search_.reset();
    }

    ~SdlOutput() override { close(); }

private:
    // On the search thread, which holds its own reference to the record.
    static void searchDevice(std::shared_ptr<DeviceSearch> search) {
        {
            // SDL keeps per-thread records (its error text among them) that only its own threads
            // free when they end; this thread is ours, so it hands them back itself on every way
            // out.
            struct SdlThreadRecords {
                ~SdlThreadRecords() { SDL_TLSCleanup(); }
            } const records;
            findDevice(*search);
        }
        search.reset();
        g_runningSearches.fetch_sub(1);
    }

    static void findDevice(DeviceSearch& search) {
        if (void (*hook)() = g_deviceSearchHook.load()) hook();
        PlatformString why;
        SDL_AudioDeviceID device = 0;
        {
            // The audio libraries SDL tries (ALSA above all) write their complaints to stderr
            // without the module prefix every line of the program carries; the game says in one
            // line of its own what became of its sound.
            const PlatformQuietThread quiet;
            device = openDevice(search, &why);
        }
        std::unique_lock<std::mutex> lock(search.mutex);
        if (search.leftBehind) {
            lock.unlock();
            if (device != 0) closeSdlDevice(device);
            g_searchesLeftBehind.fetch_sub(1);
            return;
        }
        if (device == 0) {
            std::fprintf(stderr, "dsound: no sound device (%s): the game plays on without sound\n", why.c_str());
        } else {
            // The device takes over from the wall clock: the clock stops before the device pulls.
            search.clock->close();
            search.device = device;
            SDL_PauseAudioDevice(device, 0);
        }
        search.done = true;
        search.ended.notify_all();
    }

    static SDL_AudioDeviceID openDevice(DeviceSearch& search, PlatformString* why) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            *why = SDL_GetError();
            return 0;
        }
        SDL_AudioSpec want{};
        want.freq = static_cast<int>(search.core->rate);
        want.format = AUDIO_S16SYS;
        want.channels = static_cast<Uint8>(search.core->channels);
        want.samples = 1024;
        want.callback = &SdlOutput::pull;
        want.userdata = &search;
        SDL_AudioSpec have{};
        // No allowed changes: SDL converts to whatever the device plays. Opened paused.
        const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (device == 0) {
            *why = SDL_GetError();
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        }
        return device;
    }

    // Runs only while the device is open and unpaused, and the device is closed before the
    // record goes.
    static void pull(void* record, Uint8* stream, int length) {
        DeviceCore& core = *static_cast<DeviceSearch*>(record)->core;
        const auto frames = static_cast<uint32_t>(length) / (2 * core.channels);
        std::lock_guard<std::mutex> lock(core.mutex);
        core.mix(reinterpret_cast<int16_t*>(stream), frames);
        // What was played is what a recording of the run keeps.
        captureAppend(reinterpret_cast<const int16_t*>(stream), frames, core.channels);
    }

    std::shared_ptr<DeviceSearch> search_;
    std::thread thread_;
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

uint32_t DSOUND_getRunningDeviceSearches() {
    return dsound::g_runningSearches.load();
}

bool DSOUND_hasSdlOutput() {
#ifdef VANTREL_HAVE_SDL2
    return true;
#else
    return false;
#endif
}
