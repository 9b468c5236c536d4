// The cutscene player: every cutscene loaded for the running level, read from its file into
// time-ordered keyframes of commands, started on request and advanced once per frame.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/core/cutscene_calls.h"

class CutsceneCommand;

struct CUTSCENE_KEYFRAME {
    float time;
    float longest;  // the longest duration of its commands
    CUTSCENE_KEYFRAME* next;
    CutsceneCommand* commands;
};

struct CUTSCENE {
    CUTSCENE* next;
    CUTSCENE_KEYFRAME* keyframes;
    char name[256];
    float remaining;  // seconds still to play; -1 when not playing
    float length;     // -1 until read
    uint32_t interruptable;
    uint32_t finished;
    float windowStart;
    float windowEnd;
    CUTSCENE_KEYFRAME* cursor;
};

struct CUTSCENE_MANAGER {
    CUTSCENE* first;
    CUTSCENE* loading;
    uint32_t playing;
};

extern CUTSCENE_MANAGER* g_cutsceneManager;

// One frame at 30 frames a second, as the files count frames.
constexpr float CUTSCENE_FRAME_SECONDS = 0.033333335f;
// The latest time a cutscene step may stand at, and the longest it may last: a day. The playing
// cutscene counts its remaining time down by frame steps in a float, and far past this a step no
// longer changes it, so the cutscene would never end.
constexpr float CUTSCENE_LONGEST_SECONDS = 86400.0f;
constexpr uint32_t CUTSCENE_FOLDER_CHARS = 260;

// The folder of the file read last; text commands find their files beside it.
extern char g_cutsceneFolder[CUTSCENE_FOLDER_CHARS];

void CUTSCENE_createManager();
void CUTSCENE_destroyAll();
CUTSCENE* CUTSCENE_find(const char* name);
CUTSCENE* CUTSCENE_load(const char* path);
int CUTSCENE_readIni(const char* path, CUTSCENE* cutscene);
int CUTSCENE_unload(CUTSCENE* cutscene);
int CUTSCENE_play(CUTSCENE* cutscene);
float CUTSCENE_update(CUTSCENE* cutscene, float dt, int skip);
// Advances every cutscene; returns the recomputed playing flag.
uint32_t CUTSCENE_updateAll(float dt);
void CUTSCENE_signalCommands(CUTSCENE* cutscene, uint32_t id);

// The level file "<search folder of kind>/<name><extension>" into out; 0 when there is no level
// set-up or no such file.
int CUTSCENE_findLevelFile(const char* kind, const char* name, const char* extension, char* out, size_t size);
// The cutscene of that name from the level's "CutScene" folder, loaded once; null when the level
// has none of that name.
CUTSCENE* CUTSCENE_loadFromLevel(const char* name);
