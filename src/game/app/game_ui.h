// The game's two page sets: the front end ("FEUI" from "UI\ui.INI") and the in-game UI
// ("GAMEUI" from "UI\ui_InGame.ini", kept in GAME_STATE), opened, switched and closed where
// the game main's steps put them.
#pragma once

#include <cstdint>

// The two pip files: the front end's and the in-game pages'.
constexpr const char* GAMEUI_FRONT_END_PIP_FILE = "UI\\ui.INI";
constexpr const char* GAMEUI_IN_GAME_PIP_FILE = "UI\\ui_InGame.ini";

void GAMEUI_init();
// Whether either pip file names a page of that name (page=, checked before the window opens).
bool GAMEUI_hasPage(const char* page);
// Opens the in-game pip and keeps it in GAME_STATE.
void GAMEUI_openInGame();
// The pips' frame (and the pause page's resume until its screen exists).
void GAMEUI_update(float dt);
// Finds or makes "FEUI", makes it current and opens the page of that name.
void GAMEUI_openFrontEndPage(const char* page);
// Makes the in-game pip current and opens the page of that name.
void GAMEUI_openInGamePage(const char* page);
// The outer loop's closing of the in-game UI's open page.
void GAMEUI_closeInGame();
int GAMEUI_inGameHasOpenPage();
// The open page's time scale (pause 0, resume 1).
void GAMEUI_setPageTimeScale(float scale);
// The UI input mode; answers the previous one.
int GAMEUI_setInputMode(int mode);
// Every pip, the manager and the button icons (shutdown).
void GAMEUI_releaseAll();
// The page the game opened last ("Orbelle", "HUD", "PAUSE"...), empty at first.
const char* GAMEUI_lastPage();
