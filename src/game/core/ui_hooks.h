// What the player reaches of the UI: the picture-in-picture pages and the profiles. The UI stands
// above the player, so the player cannot name it: the pips fill their part of this record when
// they start (PIPS_init) and the profiles theirs when one becomes current. Until then the record
// answers as a game without pips and profiles: no page, no saved state.
#pragma once

#include <cstdint>

struct UI_HOOKS {
    // PIPS_loadCallbackPage: the page loaded from the path as a callback screen of the current
    // pip; its id, 0 without a pip.
    uint32_t (*loadCallbackPage)(const char* path);
    // PIPS_currentPageName: the id of the current pip's current page, 0 without one.
    uint32_t (*currentPageName)();
    // PROFILE_hasSavedState: whether the current profile holds a saved game.
    int (*hasSavedState)();
    // The in-game UI (the game sets these): open the page of that name, close the open page.
    void (*openInGamePage)(const char* page);
    void (*closeInGamePage)();
};

UI_HOOKS& UI_hooks();
