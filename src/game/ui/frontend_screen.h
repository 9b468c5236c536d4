// Front-end screens: the code behind a page of a pip. The page's LAY objects are what the
// player sees; its screen reads input, moves selections and switches pages. The factory builds
// the screen of a page's screen id.
//
// Main thread only.
#pragma once

#include "game/ui/menu.h"

#include <cstdint>

struct PIP;
struct PIP_PAGE;
struct LayObject;

// Input actions the screens and menus read.
constexpr int UI_ACTION_CLOSE = 11;
constexpr int UI_ACTION_PREVIOUS = 27;
constexpr int UI_ACTION_NEXT = 28;
constexpr int UI_ACTION_DOWN = 29;
constexpr int UI_ACTION_UP = 30;
constexpr int UI_ACTION_ACCEPT = 32;
constexpr int UI_ACTION_BACK = 33;
// The entry id that goes back like the back action.
constexpr uint32_t UI_ENTRY_BACK = 17;

class FrontendScreen {
public:
    FrontendScreen(PIP_PAGE* page, PIP* pip);
    virtual ~FrontendScreen();
    FrontendScreen(const FrontendScreen&) = delete;
    FrontendScreen& operator=(const FrontendScreen&) = delete;

    // The page event: the UI state word says whether the page became current (16) or was
    // left (17). The base restarts the page's objects on 16.
    virtual void enter();
    virtual void update(float dt) = 0;

    LayObject* findObject(uint32_t nameId) const;

    PIP_PAGE* page;
    PIP* pip;
};

// A screen with a menu: on entering its page every item is selected once, last to first, and
// the screen updated with dt 0, so that what depends on each item (knobs, value texts) is set
// up and item 0 is left selected.
class MenuScreen : public FrontendScreen {
public:
    MenuScreen(PIP_PAGE* page, PIP* pip, int16_t tag, uint16_t navigation, MenuEntry* entries, uint32_t mouse);
    ~MenuScreen() override;
    void enter() override;
    // The accept and back presses of this frame (none with dt 0); an accepted entry with id 17
    // counts as back. Back pops the page.
    bool accepted(float dt) const;
    bool back(float dt);

    MenuStyle style;
};

// Places a slider's knob on its bar for a value 0..1; while the mouse drags inside the bar
// (keyboard scheme, left button held) the value follows it first, and the effects volume's knob
// ("sfxvolumevalue") asks for "RELOAD" as it moves. True when the value changed.
bool FRONTEND_updateSlider(const MenuStyle* style, float* value, LayObject* knob, const LayObject* bar, float dt);
// Moves the tick marker to the chosen entry's object; "RELOAD" plays when dt is not 0.
void FRONTEND_moveTickMarker(LayObject* marker, const LayObject* chosen, float dt);

// Closes its pip on the close action, goes back on the back action.
class CloseScreen : public FrontendScreen {
public:
    using FrontendScreen::FrontendScreen;
    void update(float dt) override;
};

// Runs the close callback that showed its page when the page is left.
class CallbackScreen : public FrontendScreen {
public:
    using FrontendScreen::FrontendScreen;
    void enter() override;
    void update(float dt) override;
};

// Sees every name a screen looks up on its page (null: none): a page file is checked against
// what its screen asks of it, not against a list kept by hand.
using FRONTEND_LOOKUP_OBSERVER = void (*)(uint32_t nameId);
void FRONTEND_setLookupObserver(FRONTEND_LOOKUP_OBSERVER observer);

// Builds the screen of a screen id into the page (none for ids without a class yet, id 11
// and ids beyond 15).
FrontendScreen* FRONTEND_createScreen(int32_t screenId, PIP_PAGE* page, PIP* pip);
// The screen id of a pip file's screen-type name id, or -1.
int32_t FRONTEND_screenIdOf(uint32_t typeNameId);
