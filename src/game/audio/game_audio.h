// The game's audio layer over the base sound library: which banks are loaded,
// effects played by bank and sample name, per-cell ambience, music and reverb
// from the level's "audio.ini", ducking of effects and music while speech
// plays, the three slow-motion sounds, and a small table of leased sound slots.
//
// A sound slot is a lease: it ends at its end time unless its owner moves the
// end time forward every frame (AUDIO::ExtendSound), so a sound whose owner
// vanished without stopping it never loops on forever.
//
// Everything runs on the main thread.
#pragma once

#include <cstdint>

#include "base/sound/game_sound.h"

class ENTITY;
struct SOUND_BANK;

constexpr int AUDIO_BANK_SLOTS = 6;
constexpr int AUDIO_SOUND_SLOTS = 16;
constexpr int AUDIO_ALIAS_SLOTS = 64;
constexpr uint32_t AUDIO_POOL_BYTES = 19922944;
constexpr float AUDIO_STREAM_CHANGE_DELAY = 1.0f / 15.0f;

// Volume groups of the sound library as the game uses them.
constexpr int AUDIO_GROUP_SPEECH = 4;

// Records of the cell audio table; -1 is none.
struct AUDIO_CELL_RECORD {
    int32_t ambience;
    int32_t music;
    int32_t reverb;
};

// Slow-motion states.
constexpr int AUDIO_SLOWMO_NONE = 0;
constexpr int AUDIO_SLOWMO_SLOWING = 1;
constexpr int AUDIO_SLOWMO_SLOWED = 2;
constexpr int AUDIO_SLOWMO_SPEEDING_UP = 3;

namespace AUDIO {

void Init();
void LoadSettings();
void Shutdown();
void UnloadBanks();
void Update(float dt);

// The sound-playing switch (the settle loop turns it off and on).
void SetPlaying(int on);
int IsPlaying();
// The cell whose audio.ini record selects ambience, music and reverb (0: none);
// the level update sets it.
void SetCurrentCell(uint32_t cellNameId);
uint32_t CurrentCell();

void SetSlowMotionState(int state);
int GetSlowMotionState();

// Fills ref with the sample of that name in the loaded bank of that name, both found by the
// exact spelling (case included); a lookup that finds nothing leaves no bank and, while the sound
// system runs, is named once in the log (bank and sound).
void FindEffect(const char* bank, const char* sample, GAMESOUND* ref);
// The same lookup without the log line: for defaults that the data may yet replace.
void FindEffectQuietly(const char* bank, const char* sample, GAMESOUND* ref);
// Names the sound in the log (once) when the lookup finds nothing.
void ReportMissingEffect(const char* bank, const char* sample);
// FindEffect in the argument order of the collision materials' effect finder, which
// the game registers with them at start-up.
void FindMaterialEffect(GAMESOUND* ref, const char* bank, const char* sample);
void PlaySpeech(const char* bank, const char* sample, GAMESOUND* ref);
int32_t PlayHandleAt(GAMESOUND* ref, const float* position);
int32_t PlayHandleAtPosition(GAMESOUND* ref, const float* position);
int32_t PlayHandleStoreVoice(GAMESOUND* ref, const float* position);
void PlayHandleAtEntity(GAMESOUND* ref, ENTITY* entity);
int32_t PlayHandleAtEntityVoice(GAMESOUND* ref, ENTITY* entity);
void PlayHandle2D(GAMESOUND* ref);
int IsHandlePlaying(GAMESOUND* ref);
int32_t PlayEffectOnEntity(const char* bank, const char* sample, ENTITY* entity);
int32_t PlayEffect2D(const char* bank, const char* sample);
int32_t PlayEffectAt(const char* bank, const char* sample, const float* position);

uint32_t PlayEffect(const GAMESOUND* ref, const float* position);
void ExtendSound(uint32_t handle, float seconds, int repitch);
int IsHandleValid(uint32_t handle);
void StopSound(uint32_t handle);
void ReleaseSound(uint32_t handle);
void StopAll();
// The voice of a slot's handle, -1 when the handle is stale.
int32_t GetSlotVoice(uint32_t handle);

void SetBackgroundLoops(int ambience, int music);
void StopGroups(int ambience, int music, int effects, int streamed);

// Read-only views for the level code and tests.
SOUND_BANK* GetBank(int slot);
const AUDIO_CELL_RECORD* FindCellRecord(uint32_t cellNameId);
int32_t GetCellRecordCount();
// The voices of the two stream channels (ambience 0, music 1), -1 when idle.
int32_t GetStreamVoice(int channel);
int32_t GetStreamSample(int channel);
float GetStreamChangeDelay();
// The effect volume setting, 0..100, whether or not it was applied.
int32_t GetEffectVolume();
// The options' volumes, 0..100; the next update applies them.
void SetVolumes(int32_t effect, int32_t music);
// The effect and music volumes applied last (-1: none since they were forgotten).
int32_t GetAppliedEffectVolume();
int32_t GetAppliedMusicVolume();
const GAMESOUND* GetSlowMotionSound(int which);

// The sound name table's aliases (sound_aliases.cpp). A sound is named by the hash its bank
// stores: the name as the game's named lookups make it (upper-cased, at most 127 characters)
// hashed with its case kept.
uint32_t SoundNameHash(const char* name);
// Every listed name that a loaded bank holds takes the entry of `nameHash` (the sound of the
// first bank slot holding it, through any alias it has) when a loaded bank holds that one too;
// whatever plays such a name afterwards plays that sound. Returns the entries changed; a full
// table takes no more (logged).
int32_t AliasSounds(uint32_t nameHash, const uint32_t* aliasHashes, int32_t count);
// What plays for a table entry: the entry an alias gave it, else itself.
void ResolveAlias(SOUND_BANK** bank, int32_t* sample);
// Banks that change take the aliases with them.
void ClearAliases();
int32_t GetAliasCount();

}  // namespace AUDIO

// The front end's music: the menu loop ("EYE4EYE", pause 0) or the pause page's
// ("PAUSELOOP"), played 2D from "MUSICBANK" unless its voice still plays; the
// stop ends both. Their voices (-1: none) and whether a loop was asked for since the
// last restart or leave of a level, for the front end and tests.
void MUSIC_playFrontendLoop(int pause);
void MUSIC_stopFrontendLoops();
int MUSIC_frontendMusicAsked();
void MUSIC_clearFrontendMusicAsked();
int32_t MUSIC_frontendLoopVoice(int pause);
