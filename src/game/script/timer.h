// Named timers: a level's "timers" file gives each timer a countdown and a command list; a
// timer starts by a script command or by a condition on an NPC or a voice, and runs its list
// once when the count reaches 0. Read on the loader thread, updated on the main thread.
#pragma once

#include <cstdint>

struct INIFILE_TOKENS;

// Bits of TIMER_RECORD::flags.
constexpr uint32_t TIMER_FLAG_RUNNING = 0x1;
constexpr uint32_t TIMER_FLAG_FINISHED = 0x2;  // fired or stopped
constexpr uint32_t TIMER_FLAG_ARMED = 0x4;     // updated at all

// Start conditions.
enum : uint16_t {
    TIMER_START_NONE = 0,
    TIMER_START_NPC_AWAKE = 1,
    TIMER_START_NPC_STATE = 2,
    TIMER_START_NPC_SPEECH = 3,
    TIMER_START_VOICE_DONE = 4,
    TIMER_START_UNKNOWN = 65535,
};

// The bit of the watched NPC brain's AI flags that a timer sets when it fires.
constexpr uint32_t TIMER_NPC_FIRED_FLAG = 0x20;
// "$TIM_" and the name fit in this many characters.
constexpr uint32_t TIMER_NAME_MAX = 255;

struct TIMER_RECORD {
    uint32_t nameId;    // of "$TIM_" and the name; also the id of the timer's command list
    uint32_t entityId;  // an NPC of the "NPCS" manager the condition watches, 0 for none
    uint32_t flags;
    float time;  // seconds left
    uint16_t condition;
    uint16_t npcState;
    int32_t voice;  // -1 when none
};

namespace TIMER {

// The level's timers file (its first "timers" set-up entry, in the level folder).
void Load();
// A timers file by path; LoadText reads text in memory. Either replaces the table.
void LoadFile(const char* path);
void LoadText(const char* text, uint32_t size);
// The table and the commands of each timer's list, while the list table exists.
void Unload();

void UpdateAll(float dt);
void Update(TIMER_RECORD* timer, float dt);
TIMER_RECORD* Find(uint32_t nameId);
TIMER_RECORD* FindByName(const char* name);
// The id of "$TIM_" and the name; false (and 0) when that is longer than TIMER_NAME_MAX.
bool MakeName(uint32_t* out, const char* name);
// Unless finished: no start condition; run sets running and armed, no run stops it.
void Start(TIMER_RECORD* timer, int run);
void InitRecord(TIMER_RECORD* timer, const char* name);
int32_t Count();
TIMER_RECORD* At(int32_t index);

// An outcome line of a level file, read before the timers may be: when it is a timer command,
// the timers it names are kept with the file and line, and each the loaded timers lack is
// said once the timers file has been read (CheckReferences, called by every load).
void NoteReferences(const INIFILE_TOKENS* tokens, const char* where, uint32_t line);
void CheckReferences();
// Drops the kept references unchecked: a new level's reading begins (SCRIPT::Init).
void ForgetReferences();

}  // namespace TIMER
