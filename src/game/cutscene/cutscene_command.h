// Cutscene command objects: one per command line of a cutscene file. The position of a name in
// the name table is the command's id. Most ids have a class of their own (cutscene_actors.h,
// cutscene_text.h, cutscene_prompts.h, cutscene_scene_commands.h); the rest are plain commands whose
// execute does the generic action of their id, and the camera, light and object names the game
// recognises build nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/cutscene/cutscene_names.h"

struct CUTSCENE;
struct CUTSCENE_KEYFRAME;
struct INIFILE_TOKENS;

enum CUTSCENE_COMMAND_ID : uint32_t {
    CUTSCENE_CMD_GAME_PAUSE = 0,
    CUTSCENE_CMD_GAME_RESUME = 1,
    CUTSCENE_CMD_STOP_ALL_SOUNDS = 4,
    CUTSCENE_CMD_HOLSTER_WEAPONS = 6,
    CUTSCENE_CMD_PLAYER_PAUSE = 15,
    CUTSCENE_CMD_PLAYER_RESUME = 16,
    CUTSCENE_CMD_PLAYER_DISABLE_COMBAT = 17,
    CUTSCENE_CMD_PLAYER_ALLOW_COMBAT = 18,
    CUTSCENE_CMD_PLAYER_MORTAL = 19,
    CUTSCENE_CMD_PLAYER_IMMORTAL = 20,
    CUTSCENE_CMD_PLAYER_INFINITE_AMMO = 22,
    CUTSCENE_CMD_PLAYER_FINITE_AMMO = 23,
    CUTSCENE_CMD_PLAYER_COVER = 24,
    CUTSCENE_CMD_PLAYER_DIVE = 26,
    CUTSCENE_CMD_PLAYER_COLLISION_ON = 27,
    CUTSCENE_CMD_PLAYER_COLLISION_OFF = 28,
    CUTSCENE_CMD_GAME_OVER = 44,
    CUTSCENE_CMD_FIRST_DROPPED = 45,
    CUTSCENE_CMD_LAST_DROPPED = 79,
    CUTSCENE_CMD_KILL_PLAYER = 80,
    CUTSCENE_CMD_SECTION_RESET = 81,
};

class CutsceneCommand {
public:
    explicit CutsceneCommand(uint32_t commandId) : id(commandId) {}
    virtual ~CutsceneCommand() = default;
    CutsceneCommand(const CutsceneCommand&) = delete;
    CutsceneCommand& operator=(const CutsceneCommand&) = delete;

    // Called on every step whose end is not before the keyframe; fired in the step whose window
    // holds the keyframe time. forced makes the command act as if fired.
    virtual void execute(CUTSCENE* cutscene, int fired, int forced, float step);
    virtual void reset();
    virtual void signal();

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* p) noexcept;

    uint32_t id;
    uint32_t state = 0;
    float duration = 0.0f;
    uint32_t cancelled = 0;
    CutsceneCommand* next = nullptr;
};

// The id of the first name equal to name ignoring case, or CUTSCENE_COMMAND_COUNT when none.
uint32_t CUTSCENE_commandId(const char* name);

// Builds the command for id from the line's tokens and appends it to the keyframe's commands;
// the object, or null when the id builds nothing (a dropped name, or a scary pip without a page).
CutsceneCommand* CUTSCENE_createCommand(const INIFILE_TOKENS* tokens, uint32_t id, CUTSCENE_KEYFRAME* keyframe);

// GamePause and GameResume pause the game through this handler (the game's main loop sets it);
// without one they do nothing.
void CUTSCENE_setPauseHandler(void (*handler)(int32_t paused));
