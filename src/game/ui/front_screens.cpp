/*
 * Takes the player from the legal pictures through the main menu and language choice to the start
 * of a level. The legal screen asks for the background level, shows two timed pages, then allows
 * loading, switches its pip to the main page and loads the language. The main menu starts the
 * profile's level, pushes other pages or asks whether to quit; the language page sets and loads a
 * language, then pops itself. Game hooks, a replaceable clock and two once-per-run flags are
 * shared at file level, and the level flags tell the screens how far the background level has
 * come.
 */
#include "game/ui/front_screens.h"

#include "base/input/manager.h"
#include "base/system/clock.h"
#include "base/text/name_hash.h"
#include "game/audio/game_audio.h"
#include "game/core/call_trace.h"
#include "game/core/game_state.h"
#include "game/entities/level_flags.h"
#include "game/entities/level_table.h"
#include "game/ui/lay_object.h"
#include "game/ui/message_box.h"
#include "game/ui/pips.h"
#include "game/ui/profile_file.h"
#include "game/ui/screen_objects.h"
#include "game/ui/string_db.h"

namespace {

// All members start null, and the code tests a hook before calling it, so an unset one is simply
// skipped.
FRONTEND_GAME_HOOKS g_frontendHooks = {};
FRONTEND_CLOCK g_frontendClock = nullptr;
int g_splashShown = 0;
bool g_languageTableRead = false;

constexpr uint32_t kBackgroundLevel = NAMEID("m01");

// The two legal pages: the first page's pictures, then the second's.
constexpr uint32_t kLegalFirst[2] = {NAMEID("leg1"), NAMEID("leg2")};
constexpr uint32_t kLegalSecond[2] = {NAMEID("background"), NAMEID("logo")};
constexpr float kLegalFirstMs = 5000.0f;
constexpr float kLegalSecondMs = 4000.0f;
// A page can be skipped once this much of it is left, that is after its first second.
constexpr float kLegalFirstSkipMs = 4000.0f;
constexpr float kLegalSecondSkipMs = 3000.0f;
// The legal pictures of languages 1-5 (English keeps the layout's).
constexpr const char* kLegalPictures[STRDB_LANGUAGE_COUNT][2] = {
    {nullptr, nullptr},           {"legal_fr01", "legal_fr02"}, {"legal_de01", "legal_de02"},
    {"legal_it01", "legal_it02"}, {"legal_sp01", "legal_sp02"}, {"legal_ru01", "legal_ru02"},
};

// The third value is the language number passed to TEXTDB_setLanguage, not the position in the
// list: Spanish is the third entry but language 4. The empty entry ends the list.
MenuEntry g_languageEntries[] = {
    {NAMEID("english"), MENU_PLAIN, 0, 0, 0, 0, 0, 0, 1},
    {NAMEID("french"), MENU_PLAIN, 1, 0, 0, 0, 0, 0, 0},
    {NAMEID("spanish"), MENU_PLAIN, 4, 0, 0, 0, 0, 0, 0},
    {},
};

// Entry ids as selectedId returns them; they need not be consecutive, since the menu update
// switches on the id and not on the position.
enum MainEntry : int32_t {
    MAIN_START = 1,
    MAIN_PROFILES = 2,
    MAIN_LEVEL_SELECT = 4,
    MAIN_OPTIONS = 5,
    MAIN_QUIT = 6,
};
MenuEntry g_mainEntries[] = {
    {NAMEID("resumegame"), MENU_PLAIN, MAIN_START, 0, 0, 0, 0, 0, 0},
    {NAMEID("savegame"), MENU_PLAIN, MAIN_PROFILES, 0, 0, 0, 0, 0, 0},
    {NAMEID("levelselect"), MENU_PLAIN, MAIN_LEVEL_SELECT, 0, 0, 0, 0, 0, 0},
    {NAMEID("options"), MENU_PLAIN, MAIN_OPTIONS, 0, 0, 0, 0, 0, 0},
    {NAMEID("quit"), MENU_PLAIN, MAIN_QUIT, 0, 0, 0, 0, 0, 0},
    {},
};
constexpr uint32_t kMainHidden = NAMEID("version");
// The level's texts, shown on the pause page only.
constexpr uint32_t kMainLevelInfo[5] = {NAMEID("leveldate"), NAMEID("levelname"), NAMEID("levelnum"),
                                        NAMEID("messageframe"), NAMEID("message")};
// Pages pushed from the main menu, by their screen ids.
constexpr int32_t kPageLevelSelect = 3;
constexpr int32_t kPageProfile = 4;
constexpr int32_t kPageOptions = 5;

// Milliseconds. The deadlines and the time compared with them must both come from here, or a
// replaced clock would be mixed with the system's.
uint32_t legalClock() {
    return g_frontendClock != nullptr ? g_frontendClock() : SYS_getMilliseconds();
}

// Any key the input layer holds down.
bool anyKeyDown() {
    // Looks at held keys, not fresh presses, so a key kept down from the first legal page also
    // skips the second once that may be skipped.
    const INPUT_STATE& state = INPUT_state();
    for (int32_t key : state.down) {
        if (key != 0) return true;
    }
    return false;
}

// Turns the menu's current entry index into the entry's own id; -1 when there is no current item,
// which matches no entry.
int32_t selectedId(const MenuStyle& style) {
    const MenuItem* item = MENU_current(style.menu);
    return item != nullptr ? style.entries[item->entryIndex].id : -1;
}

}  // namespace

void FRONTEND_setGameHooks(const FRONTEND_GAME_HOOKS& hooks) {
    g_frontendHooks = hooks;
}

const FRONTEND_GAME_HOOKS& FRONTEND_gameHooks() {
    return g_frontendHooks;
}

// The hook runs before the load so that a language it sets is the one loaded.
void FRONTEND_loadLanguage() {
    if (g_frontendHooks.detectLanguage != nullptr) g_frontendHooks.detectLanguage();
    TEXTDB_loadLanguage();
}

void FRONTEND_setClock(FRONTEND_CLOCK clock) {
    g_frontendClock = clock;
}

// Can be called every frame: the state bit lets the start happen once, and later calls just answer
// true. False means that the level table has no such row.
bool FRONTEND_selectBackgroundLevel() {
    const LEVEL_ROW* row = LEVEL_findByHash(kBackgroundLevel);
    if (row == nullptr) return false;
    const uint32_t state = FRONTEND_getState();
    if ((state & FRONTEND_STATE_BACKGROUND) != 0) return true;
    // Set before the start, so a call made while the level is starting finds the bit and does not
    // start it again.
    FRONTEND_setState(state | FRONTEND_STATE_BACKGROUND);
    GAME_noteCall("LEVEL::Select m01");
    LEVEL_startWithMode(row, 1, 1);
    return true;
}

int FRONTEND_splashShown() {
    return g_splashShown;
}

// Also puts the system clock back; the game hooks stay installed.
void FRONTEND_resetRun() {
    g_splashShown = 0;
    g_languageTableRead = false;
    g_frontendClock = nullptr;
}

bool FRONTEND_startLevel(PIP* pip, const LEVEL_ROW* row) {
    // A refused row leaves the pip and the music untouched.
    if (LEVEL_refuseUnheld(row)) return false;
    // The front end's pip is done before the start: starting the level (or the black screen's
    // frame) may close the pips, and this one with them.
    if (pip != nullptr) pip->finished = 1;
    LEVEL_start(row, -1);
    if (g_frontendHooks.drawBlackScreen != nullptr) g_frontendHooks.drawBlackScreen();
    // The menu's music does not go on into the level.
    MUSIC_stopFrontendLoops();
    return true;
}

// which 0 gives the id shown as the level's name, 1 the first value, shown as its date, and any
// other number the second value. A null row gives 0.
uint32_t FRONTEND_levelText(const LEVEL_ROW* row, int32_t which) {
    if (row == nullptr) return 0;
    if (which == 0) return row->frontEndId;
    // The cast keeps the low 16 bits, so a stored -1 becomes 65535 and not 4294967295.
    return static_cast<uint16_t>(row->frontEndValues[which == 1 ? 0 : 1]);
}

void FRONTEND_showLevelTexts(const FrontendScreen* screen, const LEVEL_ROW* row) {
    UI_changeTextId(screen->findObject(NAMEID("leveldate")), FRONTEND_levelText(row, 1));
    UI_changeTextId(screen->findObject(NAMEID("levelname")), FRONTEND_levelText(row, 0));
}

LegalScreen::LegalScreen(PIP_PAGE* ownerPage, PIP* ownerPip)
    : FrontendScreen(ownerPage, ownerPip), phase(0), now(0.0f), deadline(0.0f) {
    for (int i = 0; i < 2; ++i) {
        UI_showObject(findObject(kLegalSecond[i]), false);
        UI_showObject(findObject(kLegalFirst[i]), true);
    }
    // The first page's time runs from construction, not from the first update.
    now = static_cast<float>(legalClock());
    deadline = now + kLegalFirstMs;
    const int32_t language = TEXTDB_getLanguage();
    // Returns only after the visibility and the deadline are set, since those apply to language 0
    // too.
    if (language == 0) return;
    for (int i = 0; i < 2; ++i) {
        // The cast gives null for an object that is missing or is not an image, and that picture
        // is left alone.
        if (auto* picture = dynamic_cast<LayImage*>(findObject(kLegalFirst[i]))) {
            picture->setTextureByName(kLegalPictures[language][i]);
        }
    }
}

// phase 0 is the first page, 1 the second and 2 finished, after which calls do nothing.
void LegalScreen::update(float) {
    if (phase >= 2) return;
    if (FRONTEND_selectBackgroundLevel()) {
        // The pages wait while the background's load is asked for but not yet taken up; a load
        // that was dropped or failed lets them run.
        const uint32_t flags = LEVEL_FLAGS.load(std::memory_order_acquire);
        // The deadline does not move during this wait, so the time spent here counts towards the
        // page.
        if ((flags & (LEVEL_FLAG_LOADING | LEVEL_FLAG_RUNNING)) == 0 && (flags & LEVEL_FLAG_LOAD_REQUESTED) != 0) {
            return;
        }
    }
    now = static_cast<float>(legalClock());
    const float skipFrom = phase == 0 ? kLegalFirstSkipMs : kLegalSecondSkipMs;
    // With a first page opened at 10000 the deadline is 15000: at 11000 exactly 4000 ms are left
    // and a key does nothing yet, at 11001 it skips.
    const bool skipped = deadline - now < skipFrom && anyKeyDown();
    if (now <= deadline && !skipped) return;
    if (phase == 0) {
        for (int i = 0; i < 2; ++i) {
            UI_showObject(findObject(kLegalFirst[i]), false);
            UI_showObject(findObject(kLegalSecond[i]), true);
        }
        phase = 1;
        // Counted from now and not from the old deadline, so the second page gets its full 4
        // seconds even when the first was skipped.
        deadline = now + kLegalSecondMs;
        return;
    }
    phase = 2;
    g_splashShown = 1;
    // The background level may load now that the splash is over.
    GAME_STATE.loadingAllowed = 1;
    GAME_noteCall("Main");
    // No member of this screen is used after the page is set.
    PIPS_setPageOf(pip, PIPS_findPageIn(pip, NAMEID("Main")));
    FRONTEND_loadLanguage();
}

LanguageScreen::LanguageScreen(PIP_PAGE* ownerPage, PIP* ownerPip)
    : MenuScreen(ownerPage, ownerPip, 0, MENU_NAV_VERTICAL, g_languageEntries, 0) {}

void LanguageScreen::enter() {
    // The English menu table replaces the main strings the first time the page is entered in a
    // run; FRONTEND_resetRun arms it again.
    if (!g_languageTableRead) {
        g_languageTableRead = true;
        STRDB_releaseMain();
        STRDB_addTable("$(TEXT)/MENUS_English.tdb", 1);
    }
    FrontendScreen::enter();
    // Puts the selection back on the first language on a real entry; other ui states keep it.
    if (PIPS_uiState == UI_STATE_ENTER) MENU_select(&style, 0);
}

void LanguageScreen::update(float dt) {
    MUSIC_playFrontendLoop(0);
    MENU_update(&style, dt);
    if (!accepted(dt)) return;
    const int32_t language = selectedId(style);
    if (language < 0) return;
    // Set first, because the load takes no argument and works from the language set.
    TEXTDB_setLanguage(language);
    TEXTDB_loadLanguage();
    PIPS_popPage(pip);
}

MainScreen::MainScreen(PIP_PAGE* ownerPage, PIP* ownerPip)
    : MenuScreen(ownerPage, ownerPip, 0, MENU_NAV_VERTICAL, g_mainEntries, 1), time(0.0f) {
    UI_showObject(findObject(kMainHidden), false);
}

void MainScreen::enter() {
    FrontendScreen::enter();
    for (uint32_t id : kMainLevelInfo) UI_showObject(findObject(id), false);
    // Without a running level the page starts fully transparent; update makes it opaque once the
    // background level runs.
    if (page != nullptr && (LEVEL_FLAGS.load(std::memory_order_acquire) & LEVEL_FLAG_RUNNING) == 0) {
        page->lay.alpha = 0.0f;
    }
}

void MainScreen::update(float dt) {
    if ((LEVEL_FLAGS.load(std::memory_order_acquire) & LEVEL_FLAG_RUNNING) != 0) {
        if (page != nullptr) page->lay.alpha = 1.0f;
        MUSIC_playFrontendLoop(0);
    }
    MENU_update(&style, dt);
    if (accepted(dt)) {
        switch (selectedId(style)) {
            case MAIN_START: {
                const PROFILE_RECORD* profile = PROFILE_current();
                // The profile stores its level as a name hash. With no profile, or a hash that
                // matches no row, the game starts at the first row of the table.
                const LEVEL_ROW* row =
                    profile != nullptr ? LEVEL_findByHash(profile->block[PROFILE_WORD_LEVEL]) : nullptr;
                FRONTEND_startLevel(pip, row != nullptr ? row : LEVEL_rowByIndex(0));
                // The start may have closed this screen with its pip.
                return;
            }
            case MAIN_PROFILES: PIPS_pushPage(pip, kPageProfile); break;
            case MAIN_LEVEL_SELECT: PIPS_pushPage(pip, kPageLevelSelect); break;
            case MAIN_OPTIONS: PIPS_pushPage(pip, kPageOptions); break;
            case MAIN_QUIT:
                // The box answers later through FRONTEND_quitAnswer. If none could be created, the
                // choice has no effect.
                if (MessageBox* box = MSGBOX_create(FRONTEND_quitAnswer, 0)) {
                    MSGBOX_setTitle(box, FRONTEND_STRING_QUIT_TITLE, "");
                    MSGBOX_setBody(box, FRONTEND_STRING_QUESTION_BODY, "");
                    MSGBOX_setButtons(box, FRONTEND_STRING_QUIT_BUTTONS, "");
                }
                break;
            default: break;
        }
    }
    if (dt != 0.0f) time += dt;
}

// Answer 0 asks the program to quit and answer 1 changes nothing; both return 0, any other value
// returns 1.
int FRONTEND_quitAnswer(MessageBox* box) {
    const int32_t answer = MSGBOX_answer(box);
    if (answer == 0) {
        GAME_noteCall("quit");
        // Or-ed in, so that other quit bits already set are kept.
        GAME_STATE.quit |= GAME_QUIT_PROGRAM;
        return 0;
    }
    return answer == 1 ? 0 : 1;
}
