/*
 * Gives the pages of a pip their behaviour: the base screens, the factory that attaches a screen
 * to its page, and input helpers shared by the option pages. A screen gets enter() when its page
 * is shown or left, with PIPS_uiState telling which, and update() with the frame's time. A dt of 0
 * marks a set-up pass in which input is not acted on, and MenuScreen relies on this to prepare its
 * items. The name lookups go through findObject, so one observer can see what a screen asks of its
 * page.
 */
#include "game/ui/frontend_screen.h"

#include "game/audio/game_sounds.h"
#include "game/ui/control_redefine.h"
#include "game/ui/front_screens.h"
#include "game/ui/hud.h"
#include "game/ui/level_select.h"
#include "game/ui/options_screens.h"
#include "game/ui/pause_screen.h"
#include "game/ui/profile_screen.h"

#include "base/text/name_hash.h"
#include "game/controls/controls.h"
#include "game/ui/lay_page_file.h"
#include "game/ui/page_vocab.h"
#include "game/ui/pips.h"
#include "game/ui/ui_sound.h"

#include <new>

FrontendScreen::FrontendScreen(PIP_PAGE* ownerPage, PIP* ownerPip) : page(ownerPage), pip(ownerPip) {}

FrontendScreen::~FrontendScreen() {
    page = nullptr;
    pip = nullptr;
}

void FrontendScreen::enter() {
    if (PIPS_uiState == UI_STATE_ENTER && page != nullptr) LayPage_restart(&page->lay);
}

namespace {
FRONTEND_LOOKUP_OBSERVER g_frontendLookupObserver = nullptr;
}  // namespace

void FRONTEND_setLookupObserver(FRONTEND_LOOKUP_OBSERVER observer) {
    g_frontendLookupObserver = observer;
}

// The observer hears the name before the page is tested, so it also learns of lookups on a screen
// without a page and of names the page does not hold. Callers must expect null in both cases.
LayObject* FrontendScreen::findObject(uint32_t nameId) const {
    if (g_frontendLookupObserver != nullptr) g_frontendLookupObserver(nameId);
    return page != nullptr ? LayPage_findObject(&page->lay, nameId) : nullptr;
}

MenuScreen::MenuScreen(PIP_PAGE* ownerPage, PIP* ownerPip, int16_t tag, uint16_t navigation, MenuEntry* entries,
                       uint32_t mouse)
    : FrontendScreen(ownerPage, ownerPip) {
    MENU_initStyle(&style, tag, navigation, entries, mouse);
    if (ownerPage != nullptr) MENU_build(&style, ownerPage);
}

MenuScreen::~MenuScreen() {
    MENU_destroy(&style);
}

void MenuScreen::enter() {
    if (PIPS_uiState != UI_STATE_ENTER) return;
    FrontendScreen::enter();
    if (style.menu == nullptr) return;
    // Counting n down to 1 and selecting n - 1 keeps the unsigned index from wrapping, and an
    // empty menu skips the loop. Three items are selected as 2, 1, 0. The update call is virtual,
    // so the derived screen sets up what belongs to the item just selected.
    for (uint32_t n = style.menu->count; n > 0; --n) {
        MENU_select(&style, n - 1);
        update(0.0f);
    }
}

bool MenuScreen::accepted(float dt) const {
    return dt != 0.0f && CONTROLS::IsActionActive(UI_ACTION_ACCEPT, CONTROLS_QUERY_PRESSED) != 0.0f;
}

// True means the page has already been popped, so a caller should do no more work for it in this
// frame. The back action is tested first, and an accept press matters only when the current item's
// entry has the back id.
bool MenuScreen::back(float dt) {
    if (dt == 0.0f) return false;
    bool goBack = CONTROLS::IsActionActive(UI_ACTION_BACK, CONTROLS_QUERY_PRESSED) != 0.0f;
    if (!goBack && accepted(dt)) {
        const MenuItem* item = MENU_current(style.menu);
        goBack = item != nullptr && style.entries[item->entryIndex].id == static_cast<int32_t>(UI_ENTRY_BACK);
    }
    if (goBack) PIPS_popPage(pip);
    return goBack;
}

bool FRONTEND_updateSlider(const MenuStyle* style, float* value, LayObject* knob, const LayObject* bar, float dt) {
    if (knob == nullptr || bar == nullptr) return false;
    bool changed = false;
    const INPUT_PAD* pad = CONTROLS::CurrentPad();
    if (UI_controlScheme() != 0 && style->mouse != 0 && dt != 0.0f && pad != nullptr && (pad->mouseHeld & 1u) != 0) {
        float mx = 0.0f;
        float my = 0.0f;
        if (UI_mousePosition(&mx, &my) && bar->x < mx && mx < bar->x + static_cast<float>(bar->width) && bar->y < my &&
            my < bar->y + static_cast<float>(bar->height)) {
            // The knob is centred under the mouse, and its travel is the bar's width less its own.
            // With a bar at x 100, width 220, and a knob 20 wide, a mouse at 210 gives (210 - 100
            // - 10) / 200 = 0.5.
            const float t =
                (mx - bar->x - static_cast<float>(knob->width) * 0.5f) / static_cast<float>(bar->width - knob->width);
            // Within half a knob of either end t falls outside 0..1 and is ignored rather than
            // clamped: in the example above a mouse at 105 gives -0.025 and the value stays as it
            // was.
            if (t >= 0.0f && t <= 1.0f && t != *value) {
                *value = t;
                changed = true;
                // The effects volume's knob lets the player hear the level it is dragged to.
                if (knob->nameId == NAMEID("sfxvolumevalue")) UI_playEffect(GAME_soundName(GAME_SOUND_RELOAD), 0, dt);
            }
        }
    }
    // Runs without a drag too, so the dt 0 pass on entering a page puts the knob where the stored
    // value belongs.
    knob->x = bar->x + static_cast<float>(bar->width - knob->width) * *value;
    return changed;
}

void FRONTEND_moveTickMarker(LayObject* marker, const LayObject* chosen, float dt) {
    if (marker == nullptr || chosen == nullptr) return;
    marker->x = chosen->x;
    marker->y = chosen->y;
    UI_playEffect(GAME_soundName(GAME_SOUND_RELOAD), 1, dt);
}

void CloseScreen::update(float dt) {
    if (dt == 0.0f || pip == nullptr) return;
    if (CONTROLS::IsActionActive(UI_ACTION_CLOSE, CONTROLS_QUERY_PRESSED) != 0.0f) {
        if (PIP_PAGE* current = pip->current) {
            // The state word must be set before enter() is called, because enter() reads it to
            // tell leaving from entering. The page is told while it is still the pip's current
            // one.
            PIPS_uiState = UI_STATE_LEAVE;
            if (current->screen != nullptr) current->screen->enter();
        }
        pip->current = nullptr;
        pip->currentIndex = -1;
        // A depth at or beyond the stack's size is brought back to the last slot, so the write
        // stays inside the array.
        pip->stack[pip->depth < PIP_STACK_DEPTH ? pip->depth : PIP_STACK_DEPTH - 1] = nullptr;
        pip->finished = 1;
    } else if (CONTROLS::IsActionActive(UI_ACTION_BACK, CONTROLS_QUERY_PRESSED) != 0.0f) {
        PIPS_popPage(pip);
    }
}

void CallbackScreen::enter() {
    if (PIPS_uiState == UI_STATE_LEAVE) {
        PIPS_runCloseCallback();
        return;
    }
    FrontendScreen::enter();
}

void CallbackScreen::update(float) {}

// The index in the type id table is itself the screen id, so the table's order must match the
// FRONTEND_SCREEN_ values used by the factory.
int32_t FRONTEND_screenIdOf(uint32_t typeNameId) {
    for (int32_t i = 0; i < FRONTEND_SCREEN_COUNT; ++i) {
        if (FRONTEND_SCREEN_TYPE_IDS[i] == typeNameId) return i;
    }
    return FRONTEND_SCREEN_NONE;
}

// The page must not be null. Its screen pointer is overwritten without a delete, so an earlier
// screen has to be disposed of by the caller. The result is null for an id without a case and also
// when the allocation fails.
FrontendScreen* FRONTEND_createScreen(int32_t screenId, PIP_PAGE* page, PIP* pip) {
    page->screen = nullptr;
    FrontendScreen* screen = nullptr;
    switch (screenId) {
        case FRONTEND_SCREEN_LEGAL: screen = new (std::nothrow) LegalScreen(page, pip); break;
        case FRONTEND_SCREEN_LANGUAGE: screen = new (std::nothrow) LanguageScreen(page, pip); break;
        case FRONTEND_SCREEN_MAIN: screen = new (std::nothrow) MainScreen(page, pip); break;
        case FRONTEND_SCREEN_LEVEL_SELECT: screen = new (std::nothrow) LevelSelect(page, pip); break;
        case FRONTEND_SCREEN_PAUSE: screen = new (std::nothrow) PauseScreen(page, pip); break;
        case FRONTEND_SCREEN_CLOSE: screen = new (std::nothrow) CloseScreen(page, pip); break;
        case FRONTEND_SCREEN_CALLBACK: screen = new (std::nothrow) CallbackScreen(page, pip); break;
        case FRONTEND_SCREEN_HUD: screen = new (std::nothrow) HudScreen(page, pip); break;
        case FRONTEND_SCREEN_PROFILE: screen = new (std::nothrow) ProfileScreen(page, pip); break;
        case FRONTEND_SCREEN_OPTIONS: screen = new (std::nothrow) OptionsScreen(page, pip); break;
        case FRONTEND_SCREEN_AUDIO_OPTIONS: screen = new (std::nothrow) AudioOptions(page, pip); break;
        case FRONTEND_SCREEN_CONTROL_OPTIONS: screen = new (std::nothrow) ControlOptions(page, pip); break;
        case FRONTEND_SCREEN_DIFFICULTY_OPTIONS: screen = new (std::nothrow) ChoiceOptions(page, pip, false); break;
        case FRONTEND_SCREEN_PERFORMANCE_OPTIONS: screen = new (std::nothrow) ChoiceOptions(page, pip, true); break;
        case FRONTEND_SCREEN_CONTROL_REDEFINE: screen = new (std::nothrow) ControlRedefine(page, pip); break;
        // Id 11 has no screen: its page shows and animates alone.
        default: break;
    }
    page->screen = screen;
    return screen;
}
