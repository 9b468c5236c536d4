// Inside the sound library: its records and its one process-wide state. Everything
// here is guarded by the sound lock, except bank file reads done before a bank is
// published in its slot.
#pragma once

#include <cstdint>

#include "base/sound/bank_format.h"
#include "base/sound/library.h"
#include "base/sound/services.h"
#include "platform/dsound/dsound.h"

// A wave bank: the parsed .wwb header and entries, and where the data is.
struct SOUND_WAVEBANK {
    uint32_t waveCount;
    char name[32];
    uint32_t nameHash;
    SOUND_WAVE* waves;
    int streamed;
    const uint8_t* data;  // resident: the whole file image
    SOUND_FILE* file;     // streamed: the open file
};

struct SOUND_WAVEBANK_NODE {
    uint32_t nameHash;
    SOUND_WAVEBANK* waveBank;
    SOUND_WAVEBANK_NODE* next;
};

struct SOUND_BANK {
    uint32_t nameHash;
    char name[64];
    int slot;
    int hasTable;
    SOUND_TABLE table;
    SOUND_WAVEBANK waveBank;
    int waveBankRegistered;
    uint8_t* tableData;
    uint32_t tableSize;
    uint8_t* waveData;  // resident banks
    uint32_t waveSize;  // size of the .wwb file
    int streamed;
};

enum SOUND_STREAM_STATE : int {
    SOUND_STREAM_FREE = 0,
    SOUND_STREAM_CREATED = 1,
    SOUND_STREAM_PLAYING = 2,
    SOUND_STREAM_STOPPING = 3,
};

// Read positions below 0 mark the end of a one-shot: the last data is written
// (end), then one silent half has been written (done).
constexpr int64_t SOUND_READ_END = -2;
constexpr int64_t SOUND_READ_DONE = -1;

struct SOUND_STREAM {
    int state;
    int soundIndex;
    SOUND_WAVEBANK* waveBank;
    const SOUND_WAVE* wave;
    SOUND_ALTERNATIVE alternative;
    SOUND_WAVELIST waveList;
    IDirectSoundBuffer8* buffer;
    IDirectSound3DBuffer8* buffer3D;
    int looping;
    int fromFile;  // reads its wave from an open .wwb file
    int64_t readPosition;
    uint32_t end;
    uint32_t loopStart;
    uint32_t loopLength;
    uint32_t bufferSize;
    uint32_t halfSize[2];
    uint32_t filled[2];  // bytes of wave data in each half (0: silence)
    int nextHalf;
    int group;
    int32_t attenuation;
    int32_t volume;  // hundredths of a decibel
    int32_t fadeStep;
    int32_t fadeTarget;
    uint32_t fadeOutMs;
    int paused;
    int voice;
};

struct SOUND_3DPARAMS {
    float position[3];
    int kind;  // 3 positional voice, 2 plain voice
    IDirectSound3DBuffer8* buffer;
};

enum SOUND_PAUSE : int { SOUND_PAUSE_NONE = 0, SOUND_PAUSE_VOICE = 1, SOUND_PAUSE_ALL = 2 };

struct SOUND_VOICE {
    int active;
    SOUND_BANK* bank;
    int32_t handle;
    int sampleIndex;
    int track;
    const float* trackedPosition;
    float position[3];
    SOUND_STREAM* stream;
    SOUND_3DPARAMS params3D;
    int pauseState;
};

struct SOUND_DEVICE {
    IDirectSound8* directSound;
    IDirectSoundBuffer* primary;
    IDirectSound3DListener8* listener;
    int plainVoices;
    int positionalVoices;
    int streamCount;
    int32_t groupVolume[SOUND_GROUPS];
    uint32_t servicePasses;
    SOUND_STREAM* streams;
    SOUND_WAVEBANK_NODE* waveBanks;
};

struct SOUND_STATE {
    int enabled;
    int opened;
    int threadless;
    int threadRunning;
    uint32_t poolSize;
    uint32_t memoryUsed;
    SOUND_VOICE* voices;
    SOUND_BANK* banks[SOUND_BANK_SLOTS];
    int reverbPreset;
    float listenerVelocity[3];
    float listenerPosition[3];
    float listenerFront[3];
    float listenerTop[3];
    uint32_t serial;
    uint32_t serviceTime;
    int serviceTimeValid;
    void (*serviceHook)();
    int started;
    int optionFlag;
    int optionValue;
    int optionWord;
    SOUND_DEVICE device;
};

extern SOUND_STATE g_sound;

// Holds the sound lock for a scope.
class SoundLockScope {
public:
    SoundLockScope() { SOUNDSVC_enterLock(); }
    ~SoundLockScope() { SOUNDSVC_leaveLock(); }
    SoundLockScope(const SoundLockScope&) = delete;
    SoundLockScope& operator=(const SoundLockScope&) = delete;
};

// Voices 0-63 positional, 64-95 plain.
constexpr int SOUND_FIRST_POSITIONAL = 0;
constexpr int SOUND_FIRST_PLAIN = SOUND_POSITIONAL_VOICES;

// Internal steps (sound lock held unless said otherwise).
bool SOUND_ready();
SOUND_VOICE* SOUND_voiceOf(int32_t handle);
int SOUND_allocVoice(int first, int last);
int SOUND_groupEntry(int group);
HRESULT SOUND_createVoiceStream(SOUND_BANK* bank, int index, SOUND_STREAM** stream, int kind);
HRESULT SOUND_startStream(int voice, int kind, SOUND_STREAM* stream);
void SOUND_stopStream(SOUND_STREAM* stream, uint32_t flags);
// Stops and frees a stream at once, detaching it from its voice.
void SOUND_releaseStream(SOUND_STREAM* stream);
void SOUND_updateStreams();
void SOUND_set3DPosition(SOUND_VOICE* voice, DWORD apply, float x, float y, float z);
void SOUND_applyVolume(SOUND_STREAM* stream);
uint32_t SOUND_pitchedRate(const SOUND_STREAM* stream);
SOUND_WAVEBANK* SOUND_findWaveBank(uint32_t nameHash);
bool SOUND_isFinite3(const float* v);
// Releases every stream reading from the wave bank, and every voice of the bank.
void SOUND_releaseStreamsOfWaveBank(const SOUND_WAVEBANK* waveBank);
void SOUND_releaseVoicesOfBank(const SOUND_BANK* bank);
// Stores the listener and passes it to DirectSound, deferred.
void SOUND_applyListener(const float* position, const float* front, const float* top);
// Frees every bank (closing the library; the lock is not held).
void SOUND_freeAllBanks();
