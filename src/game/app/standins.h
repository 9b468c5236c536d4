// Entry points of subsystems that are not built yet, each reached through the
// smallest stand-in that lets the start-up, the frame loop and the game update
// run. Every stand-in reports its call (call_trace.h) and otherwise does
// nothing, or answers from STANDIN_STATE. Each group lives in its own file
// (standins_<subsystem>.cpp) and goes when the real module lands: its calls
// then go to the module's own entry points.
#pragma once

#include <cstdint>

// What the stand-ins answer. Tests set it; the program keeps the defaults.
struct STANDIN_STATE {
    int backgroundSelected = 0;
    // Player "player1" and controls.
    int playerExists = 0;
    int playerReady = 1;
    int playerAlive = 1;
    int playerDead = 0;
    int pauseBlocked = 0;
    // The pause page: armed once the pause action is let go after the page opened,
    // closing while it is held again, and the game resumes when it is let go.
    int pausePageArmed = 0;
    int pausePageClosing = 0;
    int slowMotion = 0;
    // The player words the objectives' player events read: the word set while
    // the player holds no weapon, the player's state and the word whose bits
    // 21 to 28 hold its cover kind.
    uint32_t playerUnarmedWord = 0;
    uint32_t playerState = 0;
    uint32_t playerCoverWord = 0;
    // UI.
    int pipManagerExists = 1;
    int inGameUiHasOpenPage = 0;
    int movieOverlay = 0;  // bit 0 of the current page's overlay flags while a movie plays
    int uiInputMode = 0;
    float pageTimeScale = 1.0f;
    char lastPage[32] = {};
    // Screenshot sequence capture, cutscenes.
    int capturing = 0;
    float cutsceneResult = -1.0f;
};

STANDIN_STATE* STANDIN_get();
void STANDIN_reset();

// --- Front end and UI (standins_ui.cpp) ---------------------------------------------------
void STANDIN_uiInit();
void STANDIN_uiOpenInGame();
void STANDIN_uiUpdate(float dt);
// Opens a page of the front-end page set "FEUI" ("Orbelle", "Main").
void STANDIN_uiOpenFrontEndPage(const char* page);
// Opens a page of the in-game UI ("HUD", "PAUSE").
void STANDIN_uiOpenInGamePage(const char* page);
void STANDIN_uiCloseInGame();
void STANDIN_uiSetPageTimeScale(float scale);
int STANDIN_uiSetInputMode(int mode);  // answers the previous mode
void STANDIN_uiReleaseAll();
// Sets or clears bit 0 of the current page's overlay flags (when there is a page system).
void STANDIN_uiSetMovieOverlay(int on);

// --- Front-end background level, watcher, player readiness (standins_level.cpp) ------------
void STANDIN_levelSelectBackground();
void STANDIN_watcherUpdate(float dt);
// 1 when "player1" exists and is ready to play.
int STANDIN_playerReady();

// --- Player, weapons and controls (standins_player.cpp) ----------------------------------
int STANDIN_playerIsAlive();
int STANDIN_playerIsDead();
int STANDIN_playerIsPauseBlocked();
int STANDIN_slowMotion();
uint32_t STANDIN_playerUnarmedWord();
uint32_t STANDIN_playerState();
uint32_t STANDIN_playerCoverWord();
void STANDIN_targetUpdate(float dt);

// --- Visual effects (standins_effects.cpp) ------------------------------------------------
void STANDIN_effectsInit();
void STANDIN_lightsUpdate(float dt);
void STANDIN_hitEffectsUpdate(float dt);
void STANDIN_particlesUpdate(float dt);
void STANDIN_effectsShutdown();

// --- Scripting, cutscenes, cameras, screenshots (standins_scripts.cpp) ---------------------
void STANDIN_scriptsInit();
void STANDIN_triggersUpdate(float dt);
void STANDIN_timersUpdate(float dt);
// Advances every cutscene; 1 when one is still running.
int STANDIN_cutscenesUpdate(float dt);
int STANDIN_screenshotCapturing();
// The game's camera until the camera manager exists: one debug fly camera in the "World"
// context, placed at the current section's start, pulled back and looking towards the middle
// of the level's cells, and flown by pad 0 (LMCAMERA_flyUpdate). Each running frame it moves,
// and the portal visibility pass runs from it (between PORTAL::BeginFrame and
// PORTAL::UpdateActivity). Without an open engine there is no camera and no pass: false.
bool STANDIN_cameraUpdate(float dt);
// The level's end (and the game's): the camera leaves the "World" context and is freed.
void STANDIN_cameraShutdown();

// --- Characters, animation, physics (standins_simulation.cpp) ------------------------------
void STANDIN_charactersInit();
void STANDIN_npcUpdate(float dt);
void STANDIN_speechUpdate(float dt);
void STANDIN_animatedFurnitureUpdate(float dt);
