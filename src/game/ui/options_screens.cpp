/*
 * Runs the options pages, each a vertical menu over a static entry table. Rows are recognised by
 * their index in that table, so the order of a table and the switch or comparison in its page's
 * update must change together. Entering a page loads the current settings into the sliders, toggle
 * or tick marker; update then moves the menu and applies the current row at once. Volumes go to
 * SETTINGS and the audio system, invert-Y and sensitivity to CONTROLS, difficulty and performance
 * to g_options. Sub-pages are pushed on the pip and popped to return.
 */
#include "game/ui/options_screens.h"

#include "base/text/name_hash.h"
#include "game/audio/game_audio.h"
#include "game/controls/controls.h"
#include "game/core/settings.h"
#include "game/ui/lay_object.h"
#include "game/ui/lay_page_file.h"
#include "game/ui/pips.h"
#include "game/ui/screen_objects.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint32_t kBackObject = NAMEID("pc_button1");
constexpr int32_t kPageRedefine = 10;

// Options rows: the id is the page pushed (id - 2), or back.
MenuEntry g_optionsEntries[] = {
    {NAMEID("audiooptions"), MENU_PLAIN, 8, 0, 0, 0, 0, 0, 1},
    {NAMEID("controloptions"), MENU_PLAIN, 9, 0, 0, 0, 0, 0, 0},
    {NAMEID("difficultyoptions"), MENU_PLAIN, 10, 0, 0, 0, 0, 0, 0},
    {NAMEID("performanceoptions"), MENU_PLAIN, 11, 0, 0, 0, 0, 0, 0},
    {kBackObject, MENU_PLAIN, 17, 0, 0, 0, 0, 0, 0},
    {},
};

// The two hidden rows still take up indices 2 and 3, which is why back is case 4 in
// AudioOptions::update. The slider values here are placeholders until enter loads the stored
// volumes.
MenuEntry g_audioEntries[] = {
    {NAMEID("musicvolume"), MENU_FLOAT, 0, 1.0f, 0.0f, 1.0f, 0.01f, 0, 1},
    {NAMEID("sfxvolume"), MENU_FLOAT, 0, 1.0f, 0.0f, 1.0f, 0.01f, 0, 0},
    {NAMEID("audiomode"), MENU_HIDDEN, 0, 0, 0, 0, 0, 0, 0},
    {NAMEID("audiomodevalue"), MENU_HIDDEN, 0, 0, 0, 0, 0, 0, 0},
    {kBackObject, MENU_PLAIN, 0, 0, 0, 0, 0, 0, 0},
    {},
};

MenuEntry g_controlEntries[] = {
    {NAMEID("inverty"), MENU_TOGGLE, 0, 0, 0, 0, 0, 0, 1},
    {NAMEID("redefinekeys"), MENU_PLAIN, 0, 0, 0, 0, 0, 0, 0},
    {NAMEID("sensitivity"), MENU_FLOAT, 0, 0, 0.0f, 1.0f, 0.01f, 0, 0},
    {kBackObject, MENU_PLAIN, 0, 0, 0, 0, 0, 0, 0},
    {},
};

// Lets a row's signed id field carry the name hash of its tick box; ChoiceOptions casts it back to
// unsigned before looking the object up.
constexpr int32_t tickId(uint32_t hash) {
    return static_cast<int32_t>(hash);
}

// The row index is the value stored as the setting (easy 0, medium 1, hard 2), so reordering rows
// changes what a stored difficulty means.
MenuEntry g_difficultyEntries[] = {
    {NAMEID("easy"), MENU_PLAIN, tickId(NAMEID("easycheckbox")), 0, 0, 0, 0, 0, 1},
    {NAMEID("medium"), MENU_PLAIN, tickId(NAMEID("mediumcheckbox")), 0, 0, 0, 0, 0, 0},
    {NAMEID("hard"), MENU_PLAIN, tickId(NAMEID("hardcheckbox")), 0, 0, 0, 0, 0, 0},
    {kBackObject, MENU_PLAIN, 17, 0, 0, 0, 0, 0, 0},
    {},
};

MenuEntry g_performanceEntries[] = {
    {NAMEID("low"), MENU_PLAIN, tickId(NAMEID("lowcheckbox")), 0, 0, 0, 0, 0, 1},
    {NAMEID("medium"), MENU_PLAIN, tickId(NAMEID("mediumcheckbox")), 0, 0, 0, 0, 0, 0},
    {NAMEID("high"), MENU_PLAIN, tickId(NAMEID("highcheckbox")), 0, 0, 0, 0, 0, 0},
    {kBackObject, MENU_PLAIN, 17, 0, 0, 0, 0, 0, 0},
    {},
};

constexpr uint32_t kTickMarker = NAMEID("check");
// Index of the back row in both choice tables; the rows below it are the choices.
constexpr uint32_t kChoiceBack = 3;

GAME_OPTIONS g_options = {1, 2};

// The difficulty and performance rows cannot be chosen in the game.
MenuEntry* optionsEntries(const PIP* pip) {
    // The table outlives the screen, so the kind is written both ways: a front-end page built
    // after an in-game one gets its two rows back. A null pip counts as the front end.
    const uint32_t kind = pip != nullptr && pip->nameId == UI_INGAME_PIP ? MENU_DISABLED : MENU_PLAIN;
    g_optionsEntries[2].kind = kind;
    g_optionsEntries[3].kind = kind;
    return g_optionsEntries;
}

// Without a current item this gives ~0u, which matches no case and fails the "entry <" tests of
// the callers.
uint32_t selectedEntry(const MenuStyle& style) {
    const MenuItem* item = MENU_current(style.menu);
    return item != nullptr ? item->entryIndex : ~0u;
}

// A slider's bar stands beside its row's words, where the pointer alone makes no row current;
// a drag on the bar makes its row the current one, since a row's setting is written from the
// current row (and an accept on the bar then acts on the slider's row, not on the row the keys
// left the cursor on).
void slide(MenuStyle* style, uint32_t entryIndex, float* value, LayObject* knob, const LayObject* bar, float dt) {
    if (!FRONTEND_updateSlider(style, value, knob, bar, dt) || style->menu == nullptr) return;
    // MENU_select takes a position in the menu, not an entry index, hence the search.
    for (uint32_t i = 0; i < style->menu->count; ++i) {
        if (style->menu->items[i]->entryIndex == entryIndex) MENU_select(style, i);
    }
}

// Rounded, not cut: 80 % shown as 0.8f reads back as 79.99..., and opening the page must not
// lower the volume.
int32_t sliderPercent(float value) {
    return static_cast<int32_t>(std::lround(value * 100.0f));
}

}  // namespace

GAME_OPTIONS* OPTIONS_get() {
    return &g_options;
}

void OPTIONS_reset() {
    g_options = GAME_OPTIONS{1, 2};
}

int32_t OPTIONS_firstVolume() {
    return SETTINGS_get()->musicvol;
}

int32_t OPTIONS_secondVolume() {
    return SETTINGS_get()->sfxvol;
}

// Out-of-range input is clamped, and the audio call takes the effects first, the reverse of this
// function: (120, -5) stores music 100 and effects 0, then calls SetVolumes(0, 100).
void OPTIONS_setVolumes(int32_t first, int32_t second) {
    SETTINGS* settings = SETTINGS_get();
    settings->musicvol = std::clamp(first, 0, 100);
    settings->sfxvol = std::clamp(second, 0, 100);
    AUDIO::SetVolumes(settings->sfxvol, settings->musicvol);
}

OptionsScreen::OptionsScreen(PIP_PAGE* ownerPage, PIP* ownerPip)
    : MenuScreen(ownerPage, ownerPip, 0, MENU_NAV_VERTICAL, optionsEntries(ownerPip), 1) {}

void OptionsScreen::update(float dt) {
    MENU_update(&style, dt);
    if (dt == 0.0f) return;
    const uint32_t entry = selectedEntry(style);
    if (accepted(dt) && entry < 4) {
        // Ids 8 to 11 push pages 6 to 9. The test on entry keeps the back row's 17 out of this
        // subtraction.
        PIPS_pushPage(pip, g_optionsEntries[entry].id - 2);
        return;
    }
    back(dt);
}

AudioOptions::AudioOptions(PIP_PAGE* ownerPage, PIP* ownerPip)
    : MenuScreen(ownerPage, ownerPip, 0, MENU_NAV_VERTICAL, g_audioEntries, 1) {}

void OptionsScreen::enter() {
    FrontendScreen::enter();
}

void AudioOptions::enter() {
    // Loaded only in the entering state, as percent to the slider's 0-1 range: 75 becomes 0.75.
    if (PIPS_uiState == UI_STATE_ENTER) {
        g_audioEntries[0].value = static_cast<float>(OPTIONS_firstVolume()) * 0.01f;
        g_audioEntries[1].value = static_cast<float>(OPTIONS_secondVolume()) * 0.01f;
    }
    MenuScreen::enter();
}

void AudioOptions::update(float dt) {
    MENU_update(&style, dt);
    // Both sliders run before the switch, so a drag has already made its row current when the
    // switch writes that row's volume. The other volume is passed through unchanged.
    slide(&style, 0, &g_audioEntries[0].value, findObject(NAMEID("musicvolumevalue")),
          findObject(NAMEID("musicvolumeframe")), dt);
    slide(&style, 1, &g_audioEntries[1].value, findObject(NAMEID("sfxvolumevalue")),
          findObject(NAMEID("sfxvolumeframe")), dt);
    switch (selectedEntry(style)) {
        case 0: OPTIONS_setVolumes(sliderPercent(g_audioEntries[0].value), OPTIONS_secondVolume()); break;
        case 1: OPTIONS_setVolumes(OPTIONS_firstVolume(), sliderPercent(g_audioEntries[1].value)); break;
        case 4:
            if (UI_controlScheme() != 0 && accepted(dt)) {
                PIPS_popPage(pip);
                // Returning here keeps a back press in the same frame from popping a second page.
                return;
            }
            break;
        default: break;
    }
    if (dt != 0.0f && UI_actionPressed(UI_ACTION_BACK)) PIPS_popPage(pip);
}

ControlOptions::ControlOptions(PIP_PAGE* ownerPage, PIP* ownerPip)
    : MenuScreen(ownerPage, ownerPip, 0, MENU_NAV_VERTICAL, g_controlEntries, 1) {}

void ControlOptions::enter() {
    if (PIPS_uiState == UI_STATE_ENTER && style.menu != nullptr) {
        for (uint32_t i = 0; i < style.menu->count; ++i) {
            MenuItem* item = style.menu->items[i];
            // The toggle's state lives in the menu item, while the sensitivity slider's value
            // lives in the entry table.
            if (item->entryIndex == 0) item->ownValue = CONTROLS::GetInvertY() != 0 ? 1.0f : 0.0f;
        }
        g_controlEntries[2].value = CONTROLS::GetMouseSensitivity();
    }
    MenuScreen::enter();
    // returnItem survives passes in other states, and is used up by the first entering pass, so a
    // later fresh visit starts on the first row.
    if (PIPS_uiState != UI_STATE_ENTER) return;
    // The set-up passes leave the first row current; back from the redefinition page the
    // player is where he was.
    if (returnItem >= 0) MENU_select(&style, static_cast<uint32_t>(returnItem));
    returnItem = -1;
}

void ControlOptions::update(float dt) {
    slide(&style, 2, &g_controlEntries[2].value, findObject(NAMEID("sensitivityvalue")),
          findObject(NAMEID("sensitivityvalueframe")), dt);
    MENU_update(&style, dt);
    const bool accept = dt > 0.0f && UI_actionPressed(UI_ACTION_ACCEPT);
    const MenuItem* item = MENU_current(style.menu);
    switch (selectedEntry(style)) {
        case 0: {
            // item cannot be null here: selectedEntry gives 0 only when there is a current item.
            const bool on = item->ownValue != 0.0f;
            UI_setTextId(findObject(NAMEID("invertyvalue")), on ? 4u : 5u);
            CONTROLS::SetInvertY(on ? 1 : 0);
            break;
        }
        case 1:
            if (accept) {
                // Stores the menu position, not the entry index, because enter hands it to
                // MENU_select.
                returnItem = static_cast<int32_t>(style.menu->cursor);
                PIPS_pushPage(pip, kPageRedefine);
            }
            break;
        case 2: CONTROLS::SetMouseSensitivity(g_controlEntries[2].value); break;
        case 3:
            if (accept) {
                PIPS_popPage(pip);
                return;
            }
            break;
        default: break;
    }
    if (dt != 0.0f && UI_actionPressed(UI_ACTION_BACK)) PIPS_popPage(pip);
}

ChoiceOptions::ChoiceOptions(PIP_PAGE* ownerPage, PIP* ownerPip, bool performanceChoice)
    : MenuScreen(ownerPage, ownerPip, 0, MENU_NAV_VERTICAL,
                 performanceChoice ? g_performanceEntries : g_difficultyEntries, 1),
      performance(performanceChoice) {}

// Points into g_options, so a write through it is seen at once by users of OPTIONS_get.
int32_t* ChoiceOptions::setting() const {
    return performance ? &g_options.performance : &g_options.difficulty;
}

void ChoiceOptions::enter() {
    FrontendScreen::enter();
    if (PIPS_uiState != UI_STATE_ENTER) return;
    // Only the index is clamped: a stored 7 ticks the third row and stays 7 until the player
    // chooses.
    const int32_t current = std::clamp(*setting(), 0, 2);
    FRONTEND_moveTickMarker(findObject(kTickMarker), findObject(static_cast<uint32_t>(style.entries[current].id)),
                            0.0f);
}

void ChoiceOptions::update(float dt) {
    MENU_update(&style, dt);
    if (dt == 0.0f) return;
    const uint32_t entry = selectedEntry(style);
    if (accepted(dt) && entry < kChoiceBack) {
        *setting() = static_cast<int32_t>(entry);
        FRONTEND_moveTickMarker(findObject(kTickMarker), findObject(static_cast<uint32_t>(style.entries[entry].id)),
                                dt);
        return;
    }
    back(dt);
}
