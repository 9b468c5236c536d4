// The movie decoder the engine's video textures call. It reads whatever FFmpeg's demuxers and
// decoders read (Bink files among them), one picture at a time at the movie's frame rate, and
// plays the first sound track through a DirectSound buffer of the sound device it is given.
//
// A handle's fields the engine reads are Width, Height, Frames and FrameNum. FrameNum counts
// the frames finished with BinkNextFrame: it starts at 0 and reaches Frames after the last
// frame, which is how a caller sees that the movie has ended. Decoding the frame after the last
// (a looping caller) starts the movie again from its first frame.
//
// FFmpeg's libraries are loaded by the first BinkOpen, from whichever thread; when they cannot
// be, every open fails and BinkGetError names the library. A handle is not locked: one thread
// at a time uses it.
#pragma once

#include "platform/win_types.h"

#include <cstdint>

struct BINKPRIVATE;

struct BINK {
    uint32_t Width;
    uint32_t Height;
    uint32_t Frames;     // pictures in the movie (at least 1)
    uint32_t FrameNum;   // frames finished so far (0..Frames)
    uint32_t FrameRate;  // frames per FrameRateDiv seconds
    uint32_t FrameRateDiv;
    uint32_t Paused;
    BINKPRIVATE* state;
};
using HBINK = BINK*;

// The sound output a movie opened later plays through: the open function is called with param
// by BinkSetSoundSystem and keeps what it needs. Returns 1 when the system can be used.
using BINKSNDSYSOPEN = int (*)(uintptr_t param);
int BinkSetSoundSystem(BINKSNDSYSOPEN open, uintptr_t param);
// The DirectSound output: param is the IDirectSound8 the game's sound library opened (0: the
// movies that follow are silent).
int BinkOpenDirectSound(uintptr_t param);

// Where the handles' records come from. Null hooks restore the default heap.
using BINKMEMALLOC = void* (*)(uint32_t bytes);
using BINKMEMFREE = void (*)(void* block);
void BinkSetMemory(BINKMEMALLOC allocate, BINKMEMFREE release);

// Open flags.
constexpr uint32_t BINKNOSOUND = 0x00080000u;  // ignore the sound tracks

// A host-readable path (already resolved). Null when the file cannot be read as a movie with a
// picture track; BinkGetError then says why.
HBINK BinkOpen(const char* path, uint32_t flags);
void BinkClose(HBINK bink);
// The last failure's message, whichever thread failed: the calling thread's own copy, valid
// until its next BinkGetError.
const char* BinkGetError();

// 0 when the next frame is due (the caller decodes it now), 1 while it is too early or the
// movie is paused.
int BinkWait(HBINK bink);
// Decodes the current frame (FrameNum) into the handle's picture. 0 when done; 1 when the
// stream ended early (the last picture stays).
int BinkDoFrame(HBINK bink);
// Finishes the current frame: FrameNum grows by one and the next frame's time is set.
void BinkNextFrame(HBINK bink);
// Copies the current picture into a 32-bit A8R8G8B8 buffer (pitch bytes a row, at most
// height rows, from (x, y)); rows or columns beyond the buffer are cut. 0 on success.
int BinkCopyToBuffer(HBINK bink, void* destination, int32_t pitch, uint32_t height, uint32_t x, uint32_t y,
                     uint32_t flags);
// Copy flags the engine passes (only 32-bit buffers exist here).
constexpr uint32_t BINKSURFACE32 = 3;

// Goes to a frame (only 0, the start, is needed); later frames are reached by decoding.
void BinkGoto(HBINK bink, uint32_t frame, int32_t flags);
// 1 pauses the picture clock and the sound; 0 resumes them. Returns the new state.
int BinkPause(HBINK bink, int pause);
// Sound volume of a track: 0 silent, 32768 the recording's own level, up to 65536.
void BinkSetVolume(HBINK bink, uint32_t track, int32_t volume);

// --- For tests --------------------------------------------------------------------------------
// The millisecond clock the frame times follow (null: the platform's timeGetTime).
void BINKSIM_setClock(uint32_t (*clock)());
// The sound buffer of a handle, null when the movie plays no sound.
class IDirectSoundBuffer;
IDirectSoundBuffer* BINKSIM_soundBuffer(HBINK bink);
// The DirectSound volume a Bink volume becomes (hundredths of a decibel).
LONG BINKSIM_directSoundVolume(int32_t volume);
// The library the next open loads for one of FFmpeg's ("libavcodec", ...): a soname, or null
// for the installed one. The next open loads the libraries again; no movie may be open.
void BINKSIM_setFfmpegLibrary(const char* library, const char* soname);
