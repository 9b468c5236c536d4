// Controls of the software sound device that the DirectSound API has no words for:
// where the mix goes, the audio clock, the captured mix, and simulated buffer loss.
//
// Outputs (chosen before DirectSoundCreate8; the device keeps its choice):
// - DSOUND_OUTPUT_MEMORY (the default): the clock stands still until DSOUND_advance
//   mixes a given span into the capture. Cursors move only then, so tests step
//   the clock and read the captured samples without depending on timing.
// - DSOUND_OUTPUT_MEMORY_REALTIME: a mixer thread advances the clock with the
//   wall clock and mixes into the capture (headless runs of the game).
// - DSOUND_OUTPUT_SDL: SDL2 audio plays the mix (windowed back end); fails with
//   DSERR_NODRIVER when SDL2 is not built in. SDL looks for its sound device on a
//   thread of its own, so DirectSoundCreate8 returns at once; until a device is
//   found, and for good when none is (one "dsound: no sound device" line says so),
//   the wall clock mixes as in DSOUND_OUTPUT_MEMORY_REALTIME. It captures what it
//   plays only while a capture file is set. Releasing the device waits half a second for
//   a search that still runs, then goes without it ("dsound: the sound device search has
//   not ended"); while such a search is left, later devices play by the clock alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/dsound/dsound.h"

enum DSOUND_OUTPUT : uint32_t {
    DSOUND_OUTPUT_MEMORY = 0,
    DSOUND_OUTPUT_MEMORY_REALTIME = 1,
    DSOUND_OUTPUT_SDL = 2,
};

// Output choice and mix format for the next device. The format defaults to 44100 Hz,
// 2 channels, 16-bit; channels are 1 or 2, rates 8000 to 192000.
void DSOUND_setOutput(DSOUND_OUTPUT output);
bool DSOUND_setOutputFormat(uint32_t rate, uint32_t channels);
uint32_t DSOUND_getOutputRate();
uint32_t DSOUND_getOutputChannels();

// Whether this build can play through SDL2.
bool DSOUND_hasSdlOutput();
// Runs on the SDL output's device-search thread before SDL is asked for a device (null: none):
// tests stand in a slow or stuck search with it.
void DSOUND_setDeviceSearchHook(void (*hook)());
// SDL device searches whose thread still runs, those a closed device went without among them
// (closing waits for a search half a second, then goes without it).
uint32_t DSOUND_getRunningDeviceSearches();

// Memory output: mixes the given span of the live device into the capture and
// advances every playing cursor by it. Milliseconds are converted with their
// remainder kept, so 3 x 10 ms mixes exactly as many frames as 30 ms. Returns the
// frames mixed (0 without a live device in DSOUND_OUTPUT_MEMORY).
uint32_t DSOUND_advance(uint32_t milliseconds);
uint32_t DSOUND_advanceFrames(uint32_t frames);

// Frames mixed by the live device (any output) since it was created.
uint64_t DSOUND_getMixedFrames();

// The captured mix: interleaved 16-bit samples at the output format. A new
// device starts a new capture; the capture outlives its device. At most the limit
// (frames; default 60 s at the output rate) is kept, later frames are dropped.
std::vector<int16_t> DSOUND_getCapture();
void DSOUND_clearCapture();
void DSOUND_setCaptureLimit(uint64_t frames);
// When set, the capture is also written as a WAV file when the device is released.
void DSOUND_setCaptureFile(const char* path);
// Whether a write of that file at a release failed since it was set (the run must not end as
// though its recording were made).
bool DSOUND_captureFileFailed();
// Whether one worked since it was set.
bool DSOUND_captureFileWritten();
// Writes the capture so far as a 16-bit PCM WAV file; false on a write failure (its errno then in
// *failure, when given).
bool DSOUND_writeCapture(const char* path, int* failure = nullptr);

// Marks every secondary buffer of the live device lost (as when another
// application takes the sound card): GetStatus adds DSBSTATUS_BUFFERLOST, Lock and
// Play answer DSERR_BUFFERLOST, and a playing buffer is mixed as silence while its
// cursor keeps moving, until Restore clears the loss and the buffer's data.
void DSOUND_loseBuffers();

// Secondary buffers alive on the live device (released ones are gone).
uint32_t DSOUND_getBufferCount();

// The window the live device was last given with its cooperative level (null without a device).
HWND DSOUND_getCooperativeWindow();

// The committed 3D state of a buffer and of the listener, for tests.
struct DSOUND_3D_STATE {
    float position[3];
    float minDistance;
    float maxDistance;
    DWORD mode;
};
bool DSOUND_get3DState(IDirectSound3DBuffer8* buffer, DSOUND_3D_STATE* state);

struct DSOUND_LISTENER_STATE {
    float position[3];
    float velocity[3];
    float front[3];
    float top[3];
    float rolloffFactor;
};
bool DSOUND_getListenerState(DSOUND_LISTENER_STATE* state);
