// The sound library: sounds from banks played on DirectSound voices.
//
// A bank is a pair of files: "%s.wsb", the sound table (named sounds, their
// alternatives, volume groups and fades), and "%s.wwb", the wave bank (PCM). A wave
// bank is resident (read whole) or streamed (kept open and read a half second at a
// time). Sounds play on 64 positional voices (3D buffers) and 32 plain voices.
// Callers hold voices by handle: the slot in the low byte and a running serial
// above it, so a handle kept after its sound ended is stale and ignored. -1 is no
// handle.
//
// "xSoundThread" services the voices every 16 ms under the sound lock: fades,
// streaming refills, end detection, tracked 3D positions and the listener. Without
// the thread (SOUND_setThreadless before SOUND_open) the owner calls
// SOUND_serviceVoices or SOUND_serviceTimed itself.
//
// Every playing operation takes the sound lock and does nothing (-1, 0, E_FAIL)
// while the library is not enabled and open. Nothing here aborts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win_types.h"

struct SOUND_BANK;
class IDirectSound8;

constexpr int SOUND_PLAIN_VOICES = 32;
constexpr int SOUND_POSITIONAL_VOICES = 64;
constexpr int SOUND_VOICES = SOUND_PLAIN_VOICES + SOUND_POSITIONAL_VOICES;
constexpr int SOUND_BANK_SLOTS = 50;
constexpr int SOUND_GROUPS = 17;
constexpr int SOUND_SERVICE_MS = 16;
constexpr int32_t SOUND_NO_HANDLE = -1;
constexpr int32_t SOUND_ALL_HANDLES = -2;  // SOUND_stop: every active voice

// SOUND_stopVoice / SOUND_stopStream flags.
constexpr uint32_t SOUND_STOP_IMMEDIATE_BIT = 2;
constexpr uint32_t SOUND_STOP_FADE = 512;
constexpr uint32_t SOUND_STOP_IMMEDIATE = 514;

// Stream kinds for SOUND_createVoiceStream: by the alternative (a 3D buffer for a
// positional mono wave), or always a plain buffer.
constexpr int SOUND_KIND_BY_ALTERNATIVE = 0;
constexpr int SOUND_KIND_2D = 1;
constexpr int SOUND_KIND_PLAIN = 2;

// ---- Start and end ---------------------------------------------------------------------------

// Whether a sound device may be used; the start-up enables the library before
// SOUND_open. A failed device open disables it again.
void SOUND_setEnabled(int enabled);
int SOUND_isEnabled();
int SOUND_isOpen();

// Before SOUND_open: run without "xSoundThread"; the owner services the voices.
void SOUND_setThreadless(int threadless);

// Opens the library with a "sound_pool" of size bytes: voices, banks, the device
// and (unless threadless) "xSoundThread". Nothing when disabled or already open.
void SOUND_open(uint32_t size);
HRESULT SOUND_initDevice();
HRESULT SOUND_openDirectSound(HWND window, int plainVoices, int positionalVoices);
// Stops the thread, every voice and every bank, releases the device and the pool.
void SOUND_close();
// The DirectSound device the library opened (null before SOUND_openDirectSound or after a
// failed open): movies play their sound through it.
IDirectSound8* SOUND_getDirectSound();

// One service pass (what the thread does every 16 ms), taking the sound lock.
void SOUND_serviceVoices();
// Services in 16 ms steps until the service time reaches now (timeGetTime),
// restarting from now when more than a second behind; the hook runs after each pass.
void SOUND_serviceTimed();
void SOUND_serviceTimedAt(uint32_t nowMs);
void SOUND_setServiceHook(void (*hook)());
uint32_t SOUND_getServicePasses();

void SOUND_createPool();
void SOUND_destroyPool();
// Bytes of bank files loaded.
uint32_t SOUND_getMemoryUsed();

void SOUND_lock();
void SOUND_unlock();

// ---- Banks -----------------------------------------------------------------------------------

// Loads "<name>.wsb" and "<name>.wwb"; the bank's name is the name without its
// directory, and a bank already loaded under it is returned. Streamed banks keep
// the .wwb open; resident ones read it whole. A file that fails validation is
// refused with a message on stderr. Null on any failure.
SOUND_BANK* SOUND_loadBank(const char* name);
SOUND_BANK* SOUND_loadBankInMemory(const char* name);
// Names separated by zero bytes, ended by an empty name: unloads the resident
// banks not named, loads the named ones resident.
void SOUND_loadBanks(const char* list);
void SOUND_unloadResidentBanks();
void SOUND_unloadBank(SOUND_BANK* bank);
// The steps under the loaders: a bank record in the first free slot (named without
// its directory; null when all 50 are taken), a whole file read into pool memory,
// and freeing a bank with everything that plays from it (without touching the
// memory counter, which SOUND_unloadBank keeps).
SOUND_BANK* SOUND_newBank(const char* name);
HRESULT SOUND_loadFile(const char* name, uint8_t** data, uint32_t* size);
void SOUND_freeBank(SOUND_BANK* bank);

SOUND_BANK* SOUND_findBank(const char* name);
// Index of a sound in a bank by name, -1 when absent.
int SOUND_findSample(SOUND_BANK* bank, const char* name);
// Index of a sound in a bank by the hash its table stores (the name hashed with its case kept),
// -1 when absent.
int SOUND_findSampleByHash(const SOUND_BANK* bank, uint32_t hash);
HRESULT SOUND_findSampleInBank(const char* name, SOUND_BANK* bank, int* index);
int SOUND_isBankStreamed(const SOUND_BANK* bank);

// ---- Playing ---------------------------------------------------------------------------------

// Plays sound index of bank. A positional sound takes a 3D voice and needs a finite
// position; with track set the voice follows *position at every service (the
// caller keeps it alive). Returns the handle or -1.
int32_t SOUND_play(const float* position, SOUND_BANK* bank, int index, int track);
int32_t SOUND_play2D(SOUND_BANK* bank, int index);
int32_t SOUND_playPlain(SOUND_BANK* bank, int index);
// A plain voice with its stream ready but not started; SOUND_startVoice starts it.
int32_t SOUND_prepare(SOUND_BANK* bank, int index);
HRESULT SOUND_startVoice(int32_t handle);

// Stops a voice (with its fade-out unless immediately); -2 stops every voice.
void SOUND_stop(int32_t handle, int immediately);
void SOUND_stopGroup(int group);
void SOUND_stopBank(SOUND_BANK* bank);
// Stops the voice in slot with SOUND_STOP_IMMEDIATE or SOUND_STOP_FADE; caller holds the lock.
void SOUND_stopVoice(int slot, uint32_t flags);

void SOUND_pauseVoice(int32_t handle);
void SOUND_resumeVoice(int32_t handle);
void SOUND_pauseAll();
void SOUND_resumeAll();
// Every in-use voice that holds a stream fades out (SOUND_STOP_FADE), under the sound lock;
// nothing while the library is closed. The pause screen and the cutscenes' StopAllSounds use it.
void SOUND_stopAllSounds();
// The same for the voices of streamed banks only (music and speech banks on a level change).
void SOUND_stopStreamedVoices();

// Non-zero while the handle's voice holds an active stream; 0 for stale or free handles.
int SOUND_isPlaying(int32_t handle);
int SOUND_isGroupPlaying(int group);
int SOUND_getGroup(int32_t handle);
// Moves a positional voice; -1 for a stale handle, a plain voice or a non-finite position.
int SOUND_setPosition(int32_t handle, const float* position);
// The sample the voice's buffer is playing now, as a 16-bit word (an 8-bit wave's sample is
// widened to 16 bits); 0 when the handle plays nothing.
uint32_t SOUND_getVoiceLevel(int32_t handle);

void SOUND_scaleFrequencyAll(float factor);
void SOUND_randomizePitch(int32_t handle);

// Clears the handle of the first voice holding it (the voice itself plays on).
void SOUND_releaseHandle(int32_t handle);

// ---- Mix controls ----------------------------------------------------------------------------

// Adds offset (hundredths of a decibel) to every stream of the group; groups 0-4
// have their own entry, any other group shares entry 16, and 255 sets all 17.
void SOUND_setGroupVolume(int32_t offset, int group);
int32_t SOUND_getGroupVolume(int group);
// Percent 0-100 (clamped) on the loudness table; returns the clamped percent.
int SOUND_setGroupVolumePercent(int group, int percent);

// The listener, committed at the next service: velocity 0, position (x, y, z + 3), orientation.
void SOUND_setListener(const float* position, const float* front, const float* top);

// Reverb presets are recorded only; no effect is applied.
void SOUND_setReverbPreset(int index);
void SOUND_setReverbByName(const char* name);
int SOUND_getReverbPreset();
int SOUND_findReverbPreset(const char* name);

// "CU:" and one character per stream record: "." free, "-" paused, "!" playing
// from a streamed bank, "*" from a resident one.
void SOUND_formatVoiceUsage(char* text, size_t size);
void SOUND_printVoiceUsage(int x, int y);

// The started word and the bank sample query that depends on it: -1 unless
// started, index valid and bank given; otherwise the volume group of the sound's
// first alternative.
void SOUND_setStarted(int started);
int SOUND_querySample(SOUND_BANK* bank, int index);

// Two option words kept for callers: a value stored only while the option flag is
// set, and a word that the reset clears.
void SOUND_setOptionFlag(int flag);
void SOUND_setOptionValue(int value);
int SOUND_getOptionValue();
void SOUND_resetOptionWord();
