// What the player and the cars reach of the UI: the picture-in-picture pages and the profiles.
// The UI stands above them, so they cannot name it: the pips fill their part of this record when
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
    // The car's sniper view. PIPS_hasPage: whether the current pip shows a page. PIPS_setFlag:
    // the current page's freeze bit, the old bit back (0 without a page). A seat hit shakes the
    // pip's game camera of that name id; false when there is no such camera.
    int (*hasPage)();
    uint32_t (*setPageFlag)(uint32_t on);
    bool (*shakeCamera)(uint32_t cameraId, float intensity, float seconds);
    // PIPS_closePage: closes the current pip's page (nothing without one).
    void (*closePage)();
};

UI_HOOKS& UI_hooks();
