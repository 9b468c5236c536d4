// The game's state record: the words the per-frame loop keeps (pause, quit, the frame's
// time, the game instance) and that modules on every floor of the game read.
#pragma once

#include <cstdint>

// The game instance: game time and the save record.
struct GAMEINST {
    float gameTime;        // seconds, the sum of every update's unscaled dt
    uint32_t* saveRecord;  // 34 words; first word 0xFFFF while empty
    uint32_t flags;        // GAMEINST_END_REQUESTED
    uint32_t spare;
};

constexpr uint32_t GAMEINST_END_REQUESTED = 1;
constexpr uint32_t GAMEINST_SAVE_WORDS = 34;
constexpr uint32_t GAMEINST_SAVE_EMPTY = 0xFFFF;

// Quit word values: 2 leaves the current level for the outer loop; any value
// with bit 0 set ends the game.
constexpr uint32_t GAME_QUIT_LEVEL = 2;
constexpr uint32_t GAME_QUIT_PROGRAM = 1;

struct GAME_STATE_RECORD {
    int32_t firstPass;
    int32_t nextLevelRequested;
    int32_t paused;
    int32_t savedUiInputMode;
    int32_t pauseActionMode;
    int32_t hudAllowed;
    uint32_t quit;
    int32_t loadingAllowed;
    int32_t settleRequested;
    // Non-zero: a pause press the game could not take in its frame waits for the pause to open.
    int32_t pausePressKept = 0;
    uint32_t frameCounter;
    float frameTimeMs;
    GAMEINST* instance;
    struct PIP* inGameUi;  // the "GAMEUI" pip
    // Slow motion: the flag is 1 while it slows the world; its running update writes the two
    // scales every frame, the game update multiplies the world's and the particles' dt by them.
    int32_t slowMotion = 0;
    float slowWorldScale = 0.25f;
    float slowParticleScale = 0.25f;
    // Set when player1 dies; its respawn clears it.
    int32_t playerDied = 0;
    // The game's mode word: with bits 0 and 1 both set a script's player resume does nothing.
    uint32_t modeWord = 0;
    // The health a killed player is left with (never above 0).
    float minimumHealth = -1.0f;
    // Non-zero: the player's aim sways a fifth more. A word scripts and the weapon states may
    // set; the accuracy step only reads it.
    int32_t swayBoost = 0;
};

extern GAME_STATE_RECORD GAME_STATE;

// Ends the level: the instance's end request and the outer loop's request for the next level.
void GAME_requestLevelEnd();

// The instance's life: created once by the game main (it becomes the current instance when
// none is), a fresh save record at every level start, and what it owns freed at shutdown
// (not the instance itself).
void GAMEINST_create(GAMEINST* instance);
// Frees the save record and allocates a fresh, empty one (null when the pool is exhausted).
void GAMEINST_resetSaveRecord(GAMEINST* instance);
void GAMEINST_release(GAMEINST* instance);
