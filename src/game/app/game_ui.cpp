/*
 * Opens, updates and closes the game's pages, which live in two pips: one for the front end, one
 * for play. GAMEUI_init starts PIPS and hands these functions to the level and UI hooks. The
 * in-game pip is then opened and kept in GAME_STATE.inGameUi, while the front-end pip is found or
 * opened when a page is asked of it.
 */
#include "game/app/game_ui.h"

#include "base/text/name_hash.h"
#include "game/app/app_init.h"
#include "game/app/game_main.h"
#include "game/core/call_trace.h"
#include "game/core/game_state.h"
#include "game/core/ui_hooks.h"
#include "game/entities/level_table.h"
#include "game/ui/front_screens.h"
#include "game/ui/pip_file.h"
#include "game/ui/pips.h"

#include <cstdio>

namespace {

char g_gameUiLastPage[32];
int32_t g_gameUiInputMode;

// Runs before the page is looked up, so GAMEUI_lastPage gives the page last asked for, even one
// that did not open. Names are cut to 31 characters.
void noteGameUiPage(const char* page) {
    GAME_noteCall(page);
    std::snprintf(g_gameUiLastPage, sizeof g_gameUiLastPage, "%s", page);
}

// A page of the pip by name; a name the pip does not hold opens nothing.
void openGameUiPage(PIP* pip, const char* page) {
    if (pip == nullptr) return;
    PIPS_setCurrent(pip);
    PIPS_setPage(PIPS_findPageIn(pip, NAMEHASH_fromString(page)));
}

// The legal pages end by finding the text language again from the movie folders.
void detectGameLanguage() {
    APP_detectVideoLanguage();
}

}  // namespace

void GAMEUI_init() {
    GAME_noteCall("PIPS_init");
    PIPS_init("VANTREL");
    FRONTEND_setGameHooks(FRONTEND_GAME_HOOKS{GAME_setPaused, GAME_levelStartFade, detectGameLanguage});
    LEVEL_setInGamePageCloser(GAMEUI_closeInGame);
    UI_hooks().openInGamePage = GAMEUI_openInGamePage;
    UI_hooks().closeInGamePage = GAMEUI_closeInGame;
}

bool GAMEUI_hasPage(const char* page) {
    const uint32_t nameId = NAMEHASH_fromString(page);
    return PIPS_pipFileHasPage(GAMEUI_FRONT_END_PIP_FILE, nameId) ||
           PIPS_pipFileHasPage(GAMEUI_IN_GAME_PIP_FILE, nameId);
}

// Must follow GAME_initGlobals, which resets GAME_STATE and would lose the pointer stored here.
void GAMEUI_openInGame() {
    GAME_noteCall("PIPS_open GAMEUI");
    GAME_STATE.inGameUi = PIPS_open("GAMEUI", GAMEUI_IN_GAME_PIP_FILE);
}

void GAMEUI_update(float dt) {
    GAME_noteCall("PIPS_update", dt);
    PIPS_update(dt);
}

void GAMEUI_openFrontEndPage(const char* page) {
    noteGameUiPage(page);
    if (PIPS_manager() == nullptr) return;
    PIP* frontEnd = PIPS_find("FEUI");
    if (frontEnd == nullptr) frontEnd = PIPS_open("FEUI", GAMEUI_FRONT_END_PIP_FILE);
    openGameUiPage(frontEnd, page);
}

void GAMEUI_openInGamePage(const char* page) {
    noteGameUiPage(page);
    openGameUiPage(GAME_STATE.inGameUi, page);
}

// Only the page goes; the pip stays in GAME_STATE, so GAMEUI_openInGamePage can use it again.
void GAMEUI_closeInGame() {
    GAME_noteCall("close in-game UI");
    PIP* pip = GAME_STATE.inGameUi;
    if (pip == nullptr) return;
    pip->currentIndex = -1;
    if (pip->current != nullptr) PIPS_setPageOf(pip, nullptr);
}

int GAMEUI_inGameHasOpenPage() {
    return GAME_STATE.inGameUi != nullptr && GAME_STATE.inGameUi->current != nullptr ? 1 : 0;
}

void GAMEUI_setPageTimeScale(float scale) {
    PIPS_setPageTimeScale(scale);
}

// Returns the mode it replaces: GAME_setPaused saves that, and leaving the pause passes it back.
int GAMEUI_setInputMode(int mode) {
    const int previous = g_gameUiInputMode;
    g_gameUiInputMode = mode;
    return previous;
}

void GAMEUI_releaseAll() {
    GAME_noteCall("PIPS release");
    LEVEL_setInGamePageCloser(nullptr);
    PIPS_shutdown();
    // With this null, closing or querying the in-game page after the shutdown returns early.
    GAME_STATE.inGameUi = nullptr;
    g_gameUiLastPage[0] = '\0';
}

const char* GAMEUI_lastPage() {
    return g_gameUiLastPage;
}
