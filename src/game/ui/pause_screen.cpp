#include "game/ui/pause_screen.h"

#include "base/input/manager.h"
#include "base/sound/library.h"
#include "base/text/name_hash.h"
#include "game/audio/game_audio.h"
#include "game/controls/controls.h"
#include "game/core/call_trace.h"
#include "game/core/game_state.h"
#include "game/entities/level_selection.h"
#include "game/entities/level_table.h"
#include "game/player/player.h"
#include "game/ui/front_screens.h"
#include "game/ui/lay_object.h"
#include "game/ui/lay_page_file.h"
#include "game/ui/message_box.h"
#include "game/ui/pips.h"
#include "game/ui/profile_screen.h"
#include "game/ui/screen_objects.h"

namespace {

enum PauseEntry : int32_t {
    PAUSE_RESUME = 1,
    PAUSE_PROFILES = 2,
    PAUSE_RESTART = 3,
    PAUSE_OPTIONS = 5,
    PAUSE_LEAVE = 6,
};
MenuEntry g_pauseEntries[] = {
    {NAMEID("resumegame"), MENU_PLAIN, PAUSE_RESUME, 0, 0, 0, 0, 0, 1},
    {NAMEID("savegame"), MENU_PLAIN, PAUSE_PROFILES, 0, 0, 0, 0, 0, 0},
    {NAMEID("restartgame"), MENU_PLAIN, PAUSE_RESTART, 0, 0, 0, 0, 0, 0},
    {NAMEID("options"), MENU_PLAIN, PAUSE_OPTIONS, 0, 0, 0, 0, 0, 0},
    {NAMEID("quit"), MENU_PLAIN, PAUSE_LEAVE, 0, 0, 0, 0, 0, 0},
    {},
};
constexpr uint32_t kThirdText = NAMEID("levelnum");
constexpr int32_t kPausePageProfile = 4;
constexpr int32_t kPausePageOptions = 5;

void setPaused(int32_t value) {
    if (FRONTEND_gameHooks().setPaused != nullptr) FRONTEND_gameHooks().setPaused(value);
}

// Restart and leave end the pause under a black screen with every voice stopped, the pause
// page's music with them.
void endPause() {
    setPaused(0);
    if (FRONTEND_gameHooks().drawBlackScreen != nullptr) FRONTEND_gameHooks().drawBlackScreen();
    SOUND_stopAllSounds();
    MUSIC_clearFrontendMusicAsked();
}

void restartLevel() {
    GAME_noteCall("LEVEL restart");
    LEVEL::RequestStart(1, LEVEL_MODE_PLAIN);
    endPause();
}

void leaveLevel() {
    GAME_noteCall("leave level");
    GAME_STATE.quit = GAME_QUIT_LEVEL;
    endPause();
}

MessageBox* openQuestion(MSGBOX_HANDLER handler, uint32_t title, uint32_t buttons) {
    MessageBox* box = MSGBOX_create(handler, 0);
    if (box == nullptr) return nullptr;
    MSGBOX_setTitle(box, title, "");
    MSGBOX_setBody(box, FRONTEND_STRING_QUESTION_BODY, "");
    MSGBOX_setButtons(box, buttons, "");
    return box;
}

}  // namespace

PauseScreen::PauseScreen(PIP_PAGE* ownerPage, PIP* ownerPip)
    : MenuScreen(ownerPage, ownerPip, 0, MENU_NAV_VERTICAL, g_pauseEntries, 1) {}

void PauseScreen::enter() {
    if (GAME_STATE.paused == 0) {
        AUDIO::StopAll();
        SOUND_pauseAll();
        MUSIC_playFrontendLoop(1);
    }
    MenuScreen::enter();
    if (const LEVEL_ROW* row = LEVEL_getCurrentRow()) {
        FRONTEND_showLevelTexts(this, row);
        UI_setTextId(findObject(kThirdText), FRONTEND_levelText(row, 2));
        for (const uint32_t text : {NAMEID("levelname"), NAMEID("leveldate"), kThirdText})
            UI_showKnownText(findObject(text));
    }
}

void PauseScreen::update(float dt) {
    MENU_update(&style, dt);
    if (dt == 0.0f) return;
    AUDIO::StopAll();
    // The key that paused resumes, as back does: a pad's START is no back button, and the game's
    // own pause check reads it only to pause.
    if (UI_actionPressed(UI_ACTION_BACK) || UI_actionPressed(ACTION_PAUSE)) {
        PAUSE_resume();
        return;
    }
    if (!accepted(dt)) return;
    const MenuItem* item = MENU_current(style.menu);
    switch (item != nullptr ? style.entries[item->entryIndex].id : -1) {
        case PAUSE_RESUME: PAUSE_resume(); break;
        case PAUSE_PROFILES: PIPS_pushPage(pip, kPausePageProfile); break;
        case PAUSE_OPTIONS: PIPS_pushPage(pip, kPausePageOptions); break;
        case PAUSE_RESTART:
            openQuestion(PAUSE_restartAnswer, PAUSE_STRING_RESTART_TITLE, PAUSE_STRING_RESTART_BUTTONS);
            break;
        case PAUSE_LEAVE:
            openQuestion(PAUSE_leaveAnswer, FRONTEND_STRING_QUIT_TITLE, FRONTEND_STRING_QUIT_BUTTONS);
            break;
        default: break;
    }
}

void PAUSE_resume() {
    // Read afresh, a key that resumed the game is held, no longer new: the game's own pause
    // check in this frame does not take the same press.
    INPUT_update();
    CONTROLS::Update();
    // A button that went down on the page is no game press until it has been let go: the click
    // on Resume would otherwise be the trigger held when the game goes on.
    CONTROLS::HoldMouseButtonsUntilReleased();
    PLAYER::LatchButtons();
    setPaused(0);
    SOUND_resumeAll();
    MUSIC_stopFrontendLoops();
}

int PAUSE_restartAnswer(MessageBox* box) {
    const int32_t answer = MSGBOX_answer(box);
    if (answer == 0) {
        restartLevel();
        return 0;
    }
    return answer == 1 ? 0 : 1;
}

int PAUSE_leaveAnswer(MessageBox* box) {
    int32_t answer = MSGBOX_answer(box);
    if (UI_controlScheme() == 0 && answer < 0 &&
        CONTROLS::IsActionActiveAnyPad(PAUSE_ACTION_STORE, CONTROLS_QUERY_PRESSED) != 0.0f) {
        answer = 2;
    }
    if (answer == 0) {
        leaveLevel();
        return 0;
    }
    if (answer == 2) PROFILE_storeGame();
    return answer == 1 ? 0 : 1;
}
