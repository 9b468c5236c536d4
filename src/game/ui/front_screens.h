// The first screens of the front end: the two legal pages shown while the menu's background
// level loads, the text language choice and the main menu; and what the front-end screens
// share to start a level or to reach the game above them.
//
// Main thread only.
#pragma once

#include "game/ui/frontend_screen.h"

#include <cstdint>

struct LEVEL_ROW;
struct MessageBox;

// Operations of the game that stand above the UI; the game registers them at start-up. Any of
// them may be empty (tests), and is then skipped.
struct FRONTEND_GAME_HOOKS {
    void (*setPaused)(int32_t value);
    // The level-start fade: the black cover set to clear over a second and one opaque black quad
    // over the whole screen, when the render device is up.
    void (*drawBlackScreen)();
    // The text language, found again from the folders present.
    void (*detectLanguage)();
};
void FRONTEND_setGameHooks(const FRONTEND_GAME_HOOKS& hooks);
const FRONTEND_GAME_HOOKS& FRONTEND_gameHooks();

// The millisecond clock the legal pages time themselves by.
using FRONTEND_CLOCK = uint32_t (*)();
void FRONTEND_setClock(FRONTEND_CLOCK clock);  // null: the system's

// The menu's background level "m01": selected once (unloading the running level) while the
// front end shows no background; false when the level table has no such row.
bool FRONTEND_selectBackgroundLevel();
// Set once the legal pages have run to their end.
int FRONTEND_splashShown();
// The text language found again from the folders present and its string tables loaded, as the
// legal pages do at their end.
void FRONTEND_loadLanguage();
// A fresh run's front-end state (tests).
void FRONTEND_resetRun();

// Starts a row from the front end: the level starts at its first start point, the screen goes
// black under the loading, the front-end music stops and the front end's pip closes. A row whose
// level the data tree does not hold is named and refused, and the front end stays: false.
bool FRONTEND_startLevel(PIP* pip, const LEVEL_ROW* row);

// A level row's first and second texts on the page's level name and level date objects.
void FRONTEND_showLevelTexts(const FrontendScreen* screen, const LEVEL_ROW* row);
// The row's three string ids (the front-end id and its two values).
uint32_t FRONTEND_levelText(const LEVEL_ROW* row, int32_t which);

// String ids of the quit question (also the pause page's leave question).
constexpr uint32_t FRONTEND_STRING_QUIT_TITLE = 56;
constexpr uint32_t FRONTEND_STRING_QUESTION_BODY = 144;
constexpr uint32_t FRONTEND_STRING_QUIT_BUTTONS = 500;

// Legal pages: the first for 5 s, the second for 4 s; any key ends a page early once its first
// second has passed. The timers wait while the background level's load is still pending.
class LegalScreen : public FrontendScreen {
public:
    LegalScreen(PIP_PAGE* page, PIP* pip);
    void update(float dt) override;

    int32_t phase;  // 0 first page, 1 second page, 2 done
    float now;      // ms
    float deadline;
};

// The text language: the page reads English until a language is chosen.
class LanguageScreen : public MenuScreen {
public:
    LanguageScreen(PIP_PAGE* page, PIP* pip);
    void enter() override;
    void update(float dt) override;
};

class MainScreen : public MenuScreen {
public:
    MainScreen(PIP_PAGE* page, PIP* pip);
    void enter() override;
    void update(float dt) override;

    float time;
};

// The quit question's handler: only accept (pads) or the first button (mouse) quits.
int FRONTEND_quitAnswer(MessageBox* box);
