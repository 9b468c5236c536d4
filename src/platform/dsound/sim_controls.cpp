// The controls of dsound_sim.h: output settings for the next device, the live
// device, the memory clock and the capture of the mix.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/dsound/device_core.h"
#include "platform/dsound/wav_file.h"
#include "platform/kernel/files.h"

namespace dsound {

namespace {

constexpr uint32_t kDefaultRate = 44100;
constexpr uint32_t kDefaultChannels = 2;
constexpr uint64_t kDefaultCaptureSeconds = 60;

// The mutex guards every field. kind, rate and channels are what nextOutputSettings hands out;
// live is the one device that the DSOUND_ controls act on, and holding it here keeps it alive
// until releaseLiveDevice drops it.
struct Settings {
    std::mutex mutex;
    OutputKind kind = OutputKind::Memory;
    uint32_t rate = kDefaultRate;
    uint32_t channels = kDefaultChannels;
    std::shared_ptr<DeviceCore> live;
};

// A function-local static is built on first use, under the language's own guard, so callers on
// several threads or during static initialisation get a finished object.
Settings& settings() {
    static Settings s;
    return s;
}

// The capture outlives its device so tests read it after closing the sound library.
struct Capture {
    std::mutex mutex;
    PlatformVector<int16_t> samples;
    uint32_t rate = kDefaultRate;
    uint32_t channels = kDefaultChannels;
    uint64_t limitFrames = 0;  // 0: the default for the rate
    bool active = false;
    PlatformString file;
    // Both result flags can be true at once, when several devices end while the same file is set;
    // DSOUND_setCaptureFile resets the two together.
    bool fileFailed = false;        // a write of the file at a device's release failed
    bool fileWritten = false;       // one worked
    // Kept between calls so that captureMix can reuse its storage; like the other fields it is
    // touched only under the mutex.
    PlatformVector<int16_t> block;  // mixing scratch
};

Capture& capture() {
    static Capture c;
    return c;
}

// Counts frames, not samples: at 44100 the default is 60 * 44100 = 2646000 frames, whatever the
// channel count. Callers hold the capture's lock.
uint64_t limitOf(const Capture& c) {
    return c.limitFrames != 0 ? c.limitFrames : kDefaultCaptureSeconds * c.rate;
}

// Callers hold the capture's lock, since the samples, rate and channels must belong to one capture
// while they are turned into a file.
bool writeSamples(const Capture& c, const char* path, int* failure) {
    PlatformVector<uint8_t> pcm;
    pcm.reserve(c.samples.size() * 2);
    for (const int16_t s : c.samples) {
        // Low byte first, as WAV wants on a host of any byte order. The unsigned cast keeps the
        // shift free of the sign: -2 is 0xFFFE and goes out as FE, FF.
        pcm.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s)));
        pcm.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
    }
    return WAV_writeFile(path, pcm.data(), static_cast<uint32_t>(pcm.size()), c.rate, c.channels, 16, failure);
}

}  // namespace

OutputSettings nextOutputSettings() {
    Settings& s = settings();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Copied under a single lock, so rate and channels come from the same DSOUND_setOutputFormat
    // call.
    return OutputSettings{s.kind, s.rate, s.channels};
}

bool claimLiveDevice(const std::shared_ptr<DeviceCore>& core) {
    Settings& s = settings();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Test and store share one lock, so of two devices claiming at once exactly one wins; the
    // loser gets false and live stays as it was.
    if (s.live) return false;
    s.live = core;
    return true;
}

void releaseLiveDevice(const DeviceCore* core) {
    Settings& s = settings();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Compares first, so a device that never won the claim cannot evict the one that did.
    if (s.live.get() == core) s.live.reset();
}

std::shared_ptr<DeviceCore> liveDevice() {
    Settings& s = settings();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Returns a shared copy: the caller's device stays valid even when releaseLiveDevice runs on
    // another thread meanwhile.
    return s.live;
}

// Starts over for a new device: earlier samples go, while the frame limit and the file name set
// through the controls stay in force.
void captureBegin(uint32_t rate, uint32_t channels) {
    Capture& c = capture();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.samples.clear();
    c.rate = rate;
    c.channels = channels;
    c.active = true;
}

void captureEnd() {
    Capture& c = capture();
    std::lock_guard<std::mutex> lock(c.mutex);
    // A second end without a captureBegin between them stops here, so the file is written once per
    // capture.
    if (!c.active) return;
    // Only stops further appends; the samples remain for DSOUND_getCapture and
    // DSOUND_writeCapture.
    c.active = false;
    if (c.file.empty()) return;
    int failure = 0;
    if (writeSamples(c, c.file.c_str(), &failure)) {
        c.fileWritten = true;
    } else {
        c.fileFailed = true;
        std::fprintf(stderr, "dsound: cannot write the captured mix to %s (%s)\n", c.file.c_str(),
                     PLATFORM_hostFileProblem(failure));
    }
}

namespace {

// Caller holds the capture's lock.
void appendLocked(Capture& c, const int16_t* samples, uint32_t frames, uint32_t channels) {
    if (!c.active) return;
    const uint64_t have = c.samples.size() / channels;
    // The comparison keeps the unsigned subtraction from wrapping when the limit was lowered below
    // what is already held.
    const uint64_t room = limitOf(c) > have ? limitOf(c) - have : 0;
    // Cuts at a whole frame: with a limit of 100, 90 frames held and 20 stereo frames offered,
    // room is 10 and 20 samples are kept. The rest is dropped and the older audio stays.
    const size_t keep = static_cast<size_t>(std::min<uint64_t>(room, frames)) * channels;
    c.samples.insert(c.samples.end(), samples, samples + keep);
}

}  // namespace

void captureMix(DeviceCore& core, uint32_t frames) {
    Capture& c = capture();
    // Device lock first, then the capture's. Code that needs both must take them in this order, or
    // two threads can deadlock.
    std::lock_guard<std::mutex> coreLock(core.mutex);
    std::lock_guard<std::mutex> lock(c.mutex);
    c.block.resize(static_cast<size_t>(frames) * core.channels);
    // Mixes even when no capture is active or the limit is reached, so the device moves on
    // regardless; only appendLocked decides what is kept.
    core.mix(c.block.data(), frames);
    appendLocked(c, c.block.data(), frames, core.channels);
}

// For samples mixed elsewhere; takes only the capture's lock and touches no device.
void captureAppend(const int16_t* samples, uint32_t frames, uint32_t channels) {
    Capture& c = capture();
    std::lock_guard<std::mutex> lock(c.mutex);
    appendLocked(c, samples, frames, channels);
}

bool captureWanted() {
    Capture& c = capture();
    std::lock_guard<std::mutex> lock(c.mutex);
    return !c.file.empty();
}

}  // namespace dsound

using namespace dsound;

void DSOUND_setOutput(DSOUND_OUTPUT output) {
    Settings& s = settings();
    std::lock_guard<std::mutex> lock(s.mutex);
    switch (output) {
        case DSOUND_OUTPUT_MEMORY_REALTIME: s.kind = OutputKind::MemoryRealtime; break;
        case DSOUND_OUTPUT_SDL: s.kind = OutputKind::Sdl; break;
        // Any value not listed above selects the plain memory output.
        default: s.kind = OutputKind::Memory; break;
    }
}

bool DSOUND_setOutputFormat(uint32_t rate, uint32_t channels) {
    // Both bounds are allowed. The check comes before the lock and the stores, so a refused call
    // changes neither rate nor channels.
    if (rate < 8000 || rate > 192000 || (channels != 1 && channels != 2)) return false;
    Settings& s = settings();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.rate = rate;
    s.channels = channels;
    return true;
}

uint32_t DSOUND_getOutputRate() {
    return nextOutputSettings().rate;
}
uint32_t DSOUND_getOutputChannels() {
    return nextOutputSettings().channels;
}

uint32_t DSOUND_advance(uint32_t milliseconds) {
    const std::shared_ptr<DeviceCore> core = liveDevice();
    // Only the plain memory output is stepped by hand; with any other kind, or no device, nothing
    // is mixed and the clock stands still.
    if (!core || core->outputKind != OutputKind::Memory) return 0;
    uint64_t target = 0;
    uint64_t mixed = 0;
    {
        // The block ends the lock before DSOUND_advanceFrames, because captureMix takes the same
        // non-recursive mutex again.
        std::lock_guard<std::mutex> lock(core->mutex);
        core->clockMilliseconds += milliseconds;
        // Derived from the total time, not from this step, so rounding does not add up: at 44100,
        // one millisecond gives 44 frames, but ten single steps reach 441, not 440.
        target = core->clockMilliseconds * core->rate / 1000;
        mixed = core->mixedFrames;
    }
    // Nothing is due when mixing has already reached or passed the clock, or when the step is
    // under one frame.
    if (target <= mixed) return 0;
    return DSOUND_advanceFrames(static_cast<uint32_t>(target - mixed));
}

uint32_t DSOUND_advanceFrames(uint32_t frames) {
    const std::shared_ptr<DeviceCore> core = liveDevice();
    if (!core || core->outputKind != OutputKind::Memory) return 0;
    // Blocks keep the scratch small; the result does not depend on the block size.
    constexpr uint32_t kBlock = 1024;
    for (uint32_t done = 0; done < frames;) {
        // 2500 frames go as 1024, 1024 and 452. Each block takes the locks anew, so other threads
        // can get in between.
        const uint32_t n = std::min(kBlock, frames - done);
        captureMix(*core, n);
        done += n;
    }
    return frames;
}

uint64_t DSOUND_getMixedFrames() {
    const std::shared_ptr<DeviceCore> core = liveDevice();
    if (!core) return 0;
    std::lock_guard<std::mutex> lock(core->mutex);
    return core->mixedFrames;
}

std::vector<int16_t> DSOUND_getCapture() {
    Capture& c = capture();
    std::lock_guard<std::mutex> lock(c.mutex);
    // A copy, so the caller can read it without the lock while the capture goes on.
    return std::vector<int16_t>(c.samples.begin(), c.samples.end());
}

void DSOUND_clearCapture() {
    Capture& c = capture();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.samples.clear();
}

void DSOUND_setCaptureLimit(uint64_t frames) {
    Capture& c = capture();
    std::lock_guard<std::mutex> lock(c.mutex);
    // Applies from the next append; samples already held beyond a lower limit are not cut, and 0
    // brings back the default.
    c.limitFrames = frames;
}

void DSOUND_setCaptureFile(const char* path) {
    Capture& c = capture();
    std::lock_guard<std::mutex> lock(c.mutex);
    // Null and an empty path both turn the file off, which captureWanted and captureEnd read as an
    // empty name.
    c.file = path != nullptr ? path : "";
    c.fileFailed = false;
    c.fileWritten = false;
}

bool DSOUND_captureFileFailed() {
    Capture& c = capture();
    std::lock_guard<std::mutex> lock(c.mutex);
    return c.fileFailed;
}

bool DSOUND_captureFileWritten() {
    Capture& c = capture();
    std::lock_guard<std::mutex> lock(c.mutex);
    return c.fileWritten;
}

bool DSOUND_writeCapture(const char* path, int* failure) {
    // Set first so that a null path reports EINVAL; otherwise WAV_writeFile overwrites it, with 0
    // on success.
    if (failure != nullptr) *failure = EINVAL;
    if (path == nullptr) return false;
    Capture& c = capture();
    std::lock_guard<std::mutex> lock(c.mutex);
    return writeSamples(c, path, failure);
}

void DSOUND_loseBuffers() {
    const std::shared_ptr<DeviceCore> core = liveDevice();
    if (!core) return;
    // Held over the whole loop, so a mix through captureMix sees either none or all of the buffers
    // lost.
    std::lock_guard<std::mutex> lock(core->mutex);
    for (BufferState* b : core->buffers) {
        b->lost = true;
        b->locks.clear();
    }
}

uint32_t DSOUND_getBufferCount() {
    const std::shared_ptr<DeviceCore> core = liveDevice();
    if (!core) return 0;
    std::lock_guard<std::mutex> lock(core->mutex);
    return static_cast<uint32_t>(core->buffers.size());
}

HWND DSOUND_getCooperativeWindow() {
    const std::shared_ptr<DeviceCore> core = liveDevice();
    if (!core) return nullptr;
    std::lock_guard<std::mutex> lock(core->mutex);
    return core->cooperativeWindow;
}

bool DSOUND_getListenerState(DSOUND_LISTENER_STATE* state) {
    const std::shared_ptr<DeviceCore> core = liveDevice();
    if (!core || state == nullptr) return false;
    std::lock_guard<std::mutex> lock(core->mutex);
    const ListenerParams& l = core->listener;
    // Sizes come from the destination arrays, so those of ListenerParams must be at least as
    // large. On false, state is left untouched.
    std::memcpy(state->position, l.position, sizeof state->position);
    std::memcpy(state->velocity, l.velocity, sizeof state->velocity);
    std::memcpy(state->front, l.front, sizeof state->front);
    std::memcpy(state->top, l.top, sizeof state->top);
    state->rolloffFactor = l.rolloffFactor;
    return true;
}
