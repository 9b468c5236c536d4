// DirectSound 8 as the sound library uses it: a device, a primary buffer with the
// 3D listener, and secondary PCM buffers (optionally with 3D parameters) whose play
// cursors advance with the device's audio clock. A software mixer applies volume,
// pan, frequency and 3D distance attenuation and hands the mix to the output
// chosen in dsound_sim.h (memory capture by default, SDL2 audio when asked).
//
// Types, constants and interface methods keep the names and values of the
// DirectSound API, since callers are written against them. Only the methods the
// program calls, and their natural companions, are declared.
#pragma once

#include "platform/win_types.h"

// ---- Results -------------------------------------------------------------------------------

constexpr HRESULT MAKE_DSHRESULT(DWORD code) {
    // Puts the failure bit and facility 0x878 above a code that must fit in the low 16 bits. Code
    // 10 gives 0x8878000A, which is negative as an HRESULT and so counts as a failure.
    return static_cast<HRESULT>(0x88780000u | code);
}

constexpr HRESULT DS_OK = S_OK;
// A success code: the top bit is clear, so it passes a success test although it differs from
// DS_OK. Its low word is also 10, as in DSERR_ALLOCATED, so compare whole values.
constexpr HRESULT DS_NO_VIRTUALIZATION = static_cast<HRESULT>(0x0878000Au);
constexpr HRESULT DSERR_ALLOCATED = MAKE_DSHRESULT(10);
constexpr HRESULT DSERR_CONTROLUNAVAIL = MAKE_DSHRESULT(30);
// The plain COM value, so it cannot be told from E_INVALIDARG, and the two cannot both be cases of
// one switch.
constexpr HRESULT DSERR_INVALIDPARAM = E_INVALIDARG;
constexpr HRESULT DSERR_INVALIDCALL = MAKE_DSHRESULT(50);
constexpr HRESULT DSERR_GENERIC = E_FAIL;
constexpr HRESULT DSERR_PRIOLEVELNEEDED = MAKE_DSHRESULT(70);
constexpr HRESULT DSERR_OUTOFMEMORY = E_OUTOFMEMORY;
constexpr HRESULT DSERR_BADFORMAT = MAKE_DSHRESULT(100);
constexpr HRESULT DSERR_UNSUPPORTED = E_NOTIMPL;
// DirectSoundCreate8 answers this for a non-null device id and for an output that could not be
// created or opened.
constexpr HRESULT DSERR_NODRIVER = MAKE_DSHRESULT(120);
constexpr HRESULT DSERR_ALREADYINITIALIZED = MAKE_DSHRESULT(130);
// Has COM's class facility rather than DirectSound's, so MAKE_DSHRESULT cannot build it.
constexpr HRESULT DSERR_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
constexpr HRESULT DSERR_BUFFERLOST = MAKE_DSHRESULT(150);
constexpr HRESULT DSERR_OTHERAPPHASPRIO = MAKE_DSHRESULT(160);
constexpr HRESULT DSERR_UNINITIALIZED = MAKE_DSHRESULT(170);
constexpr HRESULT DSERR_NOINTERFACE = E_NOINTERFACE;

// ---- Constants -----------------------------------------------------------------------------

constexpr DWORD DSSCL_NORMAL = 1;
constexpr DWORD DSSCL_PRIORITY = 2;
constexpr DWORD DSSCL_EXCLUSIVE = 3;
// The upper bound of the range test in SetCooperativeLevel, which relies on the four levels
// running from 1 to 4 without gaps.
constexpr DWORD DSSCL_WRITEPRIMARY = 4;

// Each of these flags is a single bit, to be combined with OR. With this one set,
// CreateSoundBuffer wants zero bytes and a null format, and refuses frequency, pan and effects
// control.
constexpr DWORD DSBCAPS_PRIMARYBUFFER = 0x00000001;
constexpr DWORD DSBCAPS_STATIC = 0x00000002;
constexpr DWORD DSBCAPS_LOCHARDWARE = 0x00000004;
constexpr DWORD DSBCAPS_LOCSOFTWARE = 0x00000008;
// Decides how bufferGains places the sound: from its 3D position when set, from its pan otherwise.
// The two are never combined.
constexpr DWORD DSBCAPS_CTRL3D = 0x00000010;
constexpr DWORD DSBCAPS_CTRLFREQUENCY = 0x00000020;
constexpr DWORD DSBCAPS_CTRLPAN = 0x00000040;
constexpr DWORD DSBCAPS_CTRLVOLUME = 0x00000080;
constexpr DWORD DSBCAPS_CTRLPOSITIONNOTIFY = 0x00000100;
constexpr DWORD DSBCAPS_CTRLFX = 0x00000200;
constexpr DWORD DSBCAPS_STICKYFOCUS = 0x00004000;
constexpr DWORD DSBCAPS_GLOBALFOCUS = 0x00008000;
constexpr DWORD DSBCAPS_GETCURRENTPOSITION2 = 0x00010000;
// Silences a 3D buffer beyond its maximum distance. Without it the level stops falling there but
// stays audible.
constexpr DWORD DSBCAPS_MUTE3DATMAXDISTANCE = 0x00020000;
constexpr DWORD DSBCAPS_LOCDEFER = 0x00040000;

constexpr DWORD DSBPLAY_LOOPING = 0x00000001;

constexpr DWORD DSBSTATUS_PLAYING = 0x00000001;
constexpr DWORD DSBSTATUS_BUFFERLOST = 0x00000002;
constexpr DWORD DSBSTATUS_LOOPING = 0x00000004;
constexpr DWORD DSBSTATUS_LOCHARDWARE = 0x00000008;
constexpr DWORD DSBSTATUS_LOCSOFTWARE = 0x00000010;
constexpr DWORD DSBSTATUS_TERMINATED = 0x00000020;

// Lock then starts at the write cursor and ignores its offset argument.
constexpr DWORD DSBLOCK_FROMWRITECURSOR = 0x00000001;
// Lock then covers the whole buffer and ignores its byte count.
constexpr DWORD DSBLOCK_ENTIREBUFFER = 0x00000002;

// Volumes are hundredths of a decibel and can only lower the level. This is -100 dB, which
// MIX_volumeToGain turns into exact silence rather than 0.00001.
constexpr LONG DSBVOLUME_MIN = -10000;
constexpr LONG DSBVOLUME_MAX = 0;
// The sign picks the side that is lowered; the other keeps its full level. A pan of 1000 lowers
// the left by 10 dB, to about 0.316.
constexpr LONG DSBPAN_LEFT = -10000;
constexpr LONG DSBPAN_CENTER = 0;
constexpr LONG DSBPAN_RIGHT = 10000;
// Zero lies below DSBFREQUENCY_MIN, so it cannot be mistaken for a rate. DeviceCore::mix reads a
// stored zero as the format's own rate.
constexpr DWORD DSBFREQUENCY_ORIGINAL = 0;
constexpr DWORD DSBFREQUENCY_MIN = 100;
constexpr DWORD DSBFREQUENCY_MAX = 200000;
constexpr DWORD DSBSIZE_MIN = 4;
// One byte short of 256 MiB.
constexpr DWORD DSBSIZE_MAX = 0x0FFFFFFF;

constexpr DWORD DS3DMODE_NORMAL = 0;
// The position is measured from the listener, so moving or turning the listener does not change
// the sound.
constexpr DWORD DS3DMODE_HEADRELATIVE = 1;
constexpr DWORD DS3DMODE_DISABLE = 2;

constexpr DWORD DS3D_IMMEDIATE = 0;
// A deferred change waits among the pending values until CommitDeferredSettings, so several
// changes can take effect in the same block.
constexpr DWORD DS3D_DEFERRED = 1;

// The smallest positive normalized float, which keeps zero out of the range.
constexpr float DS3D_MINDISTANCEFACTOR = 1.175494351e-38f;
constexpr float DS3D_MAXDISTANCEFACTOR = 3.402823466e+38f;
constexpr float DS3D_DEFAULTDISTANCEFACTOR = 1.0f;
constexpr float DS3D_MINROLLOFFFACTOR = 0.0f;
constexpr float DS3D_MAXROLLOFFFACTOR = 10.0f;
constexpr float DS3D_DEFAULTROLLOFFFACTOR = 1.0f;
constexpr float DS3D_MINDOPPLERFACTOR = 0.0f;
constexpr float DS3D_MAXDOPPLERFACTOR = 10.0f;
constexpr float DS3D_DEFAULTDOPPLERFACTOR = 1.0f;
constexpr float DS3D_DEFAULTMINDISTANCE = 1.0f;
// Attenuation stops growing past this distance. With the default minimum and rolloff the gain
// there is already 1e-9, so the default limit is inaudible.
constexpr float DS3D_DEFAULTMAXDISTANCE = 1000000000.0f;

constexpr WORD WAVE_FORMAT_PCM = 1;

// ---- Records -------------------------------------------------------------------------------

struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    // For PCM, nSamplesPerSec * nBlockAlign: 44100 * 4 = 176400 for 16-bit stereo.
    DWORD nAvgBytesPerSec;
    // Bytes in one frame across all channels; for PCM, nChannels * wBitsPerSample / 8, so 16-bit
    // stereo gives 4. The mixer divides a buffer's size by it and skips a buffer where it is zero.
    WORD nBlockAlign;
    WORD wBitsPerSample;
    // Counts extra format bytes that follow the structure; plain PCM has none.
    WORD cbSize;
};
using LPWAVEFORMATEX = WAVEFORMATEX*;
using LPCWAVEFORMATEX = const WAVEFORMATEX*;

struct DSBUFFERDESC {
    // The caller must set this to sizeof(DSBUFFERDESC), or CreateSoundBuffer refuses the
    // descriptor.
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwBufferBytes;
    DWORD dwReserved;
    LPWAVEFORMATEX lpwfxFormat;
    GUID guid3DAlgorithm;
};
using LPCDSBUFFERDESC = const DSBUFFERDESC*;

struct DSBCAPS {
    // An input, unlike the other fields: the caller sets it before the call, and answerCaps
    // rejects a wrong size.
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwBufferBytes;
    DWORD dwUnlockTransferRate;
    DWORD dwPlayCpuOverhead;
};
using LPDSBCAPS = DSBCAPS*;

// ---- Interface ids -------------------------------------------------------------------------

extern const GUID IID_IUnknown;
extern const GUID IID_IDirectSound8;
extern const GUID IID_IDirectSoundBuffer;
extern const GUID IID_IDirectSoundBuffer8;
extern const GUID IID_IDirectSound3DListener;
extern const GUID IID_IDirectSound3DBuffer;
extern const GUID& IID_IDirectSound3DListener8;
extern const GUID& IID_IDirectSound3DBuffer8;

// ---- Interfaces ----------------------------------------------------------------------------

class IDirectSoundBuffer : public IUnknown {
public:
    virtual HRESULT GetCaps(LPDSBCAPS caps) = 0;
    // Cursors are byte offsets here, while BufferState counts frames << 32. Frame 100 of 16-bit
    // stereo is byte 400.
    virtual HRESULT GetCurrentPosition(LPDWORD playCursor, LPDWORD writeCursor) = 0;
    virtual HRESULT GetFormat(LPWAVEFORMATEX format, DWORD sizeAllocated, LPDWORD sizeWritten) = 0;
    virtual HRESULT GetVolume(LPLONG volume) = 0;
    virtual HRESULT GetPan(LPLONG pan) = 0;
    virtual HRESULT GetFrequency(LPDWORD frequency) = 0;
    virtual HRESULT GetStatus(LPDWORD status) = 0;
    // A range that runs past the end wraps to the start and comes back as two pieces. Locking 300
    // bytes at offset 900 of a 1000-byte buffer gives 100 bytes, then 200 from the start. Without
    // a wrap the second pointer is null.
    virtual HRESULT Lock(DWORD offset, DWORD bytes, LPVOID* audioPtr1, LPDWORD audioBytes1, LPVOID* audioPtr2,
                         LPDWORD audioBytes2, DWORD flags) = 0;
    virtual HRESULT Play(DWORD reserved1, DWORD priority, DWORD flags) = 0;
    virtual HRESULT SetCurrentPosition(DWORD newPosition) = 0;
    virtual HRESULT SetFormat(LPCWAVEFORMATEX format) = 0;
    virtual HRESULT SetVolume(LONG volume) = 0;
    virtual HRESULT SetPan(LONG pan) = 0;
    virtual HRESULT SetFrequency(DWORD frequency) = 0;
    virtual HRESULT Stop() = 0;
    // Takes the pointers Lock gave, with the bytes really written to each piece. Until this call
    // the mixer goes on reading the old data.
    virtual HRESULT Unlock(LPVOID audioPtr1, DWORD audioBytes1, LPVOID audioPtr2, DWORD audioBytes2) = 0;
    // Ends a loss but does not bring the sound back: the data is cleared, so the caller must write
    // it again.
    virtual HRESULT Restore() = 0;
};
using LPDIRECTSOUNDBUFFER = IDirectSoundBuffer*;

// Adds no methods; it exists so the newer interface id has a type of its own.
class IDirectSoundBuffer8 : public IDirectSoundBuffer {};
using LPDIRECTSOUNDBUFFER8 = IDirectSoundBuffer8*;

class IDirectSound3DListener8 : public IUnknown {
public:
    virtual HRESULT GetDistanceFactor(FLOAT* distanceFactor) = 0;
    virtual HRESULT GetDopplerFactor(FLOAT* dopplerFactor) = 0;
    virtual HRESULT GetRolloffFactor(FLOAT* rolloffFactor) = 0;
    virtual HRESULT SetDistanceFactor(FLOAT distanceFactor, DWORD apply) = 0;
    virtual HRESULT SetDopplerFactor(FLOAT dopplerFactor, DWORD apply) = 0;
    // The vectors need not have unit length for the side bias, since rightVector normalizes their
    // cross product.
    virtual HRESULT SetOrientation(FLOAT xFront, FLOAT yFront, FLOAT zFront, FLOAT xTop, FLOAT yTop, FLOAT zTop,
                                   DWORD apply) = 0;
    virtual HRESULT SetPosition(FLOAT x, FLOAT y, FLOAT z, DWORD apply) = 0;
    virtual HRESULT SetRolloffFactor(FLOAT rolloffFactor, DWORD apply) = 0;
    virtual HRESULT SetVelocity(FLOAT x, FLOAT y, FLOAT z, DWORD apply) = 0;
    // Reaches further than the listener: commitDeferred also commits the pending 3D values of
    // every buffer on the device.
    virtual HRESULT CommitDeferredSettings() = 0;
};
using IDirectSound3DListener = IDirectSound3DListener8;
using LPDIRECTSOUND3DLISTENER8 = IDirectSound3DListener8*;

class IDirectSound3DBuffer8 : public IUnknown {
public:
    virtual HRESULT GetMaxDistance(FLOAT* maxDistance) = 0;
    virtual HRESULT GetMinDistance(FLOAT* minDistance) = 0;
    virtual HRESULT GetMode(LPDWORD mode) = 0;
    virtual HRESULT SetMaxDistance(FLOAT maxDistance, DWORD apply) = 0;
    virtual HRESULT SetMinDistance(FLOAT minDistance, DWORD apply) = 0;
    virtual HRESULT SetMode(DWORD mode, DWORD apply) = 0;
    virtual HRESULT SetPosition(FLOAT x, FLOAT y, FLOAT z, DWORD apply) = 0;
    virtual HRESULT SetVelocity(FLOAT x, FLOAT y, FLOAT z, DWORD apply) = 0;
};
using IDirectSound3DBuffer = IDirectSound3DBuffer8;
using LPDIRECTSOUND3DBUFFER8 = IDirectSound3DBuffer8*;

class IDirectSound8 : public IUnknown {
public:
    virtual HRESULT CreateSoundBuffer(LPCDSBUFFERDESC desc, LPDIRECTSOUNDBUFFER* buffer, IUnknown* outer) = 0;
    virtual HRESULT SetCooperativeLevel(HWND window, DWORD level) = 0;
    virtual HRESULT Compact() = 0;
    virtual HRESULT GetSpeakerConfig(LPDWORD speakerConfig) = 0;
    virtual HRESULT SetSpeakerConfig(DWORD speakerConfig) = 0;
};
using LPDIRECTSOUND8 = IDirectSound8*;

// Creates the sound device. device must be null (the default playback device);
// outer must be null. Only one device lives at a time: a second one gives
// DSERR_ALLOCATED until the first is released.
HRESULT DirectSoundCreate8(const GUID* device, LPDIRECTSOUND8* directSound, IUnknown* outer);
