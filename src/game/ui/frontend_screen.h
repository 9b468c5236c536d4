// Front-end screens: the code behind a page of a pip. The page's LAY objects are what the
// player sees; its screen reads input, moves selections and switches pages. The factory builds
// the screen of a page's screen id.
//
// Main thread only.
#pragma once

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

// Builds the screen of a screen id into the page (none for ids without a class yet, id 11
// and ids beyond 15).
FrontendScreen* FRONTEND_createScreen(int32_t screenId, PIP_PAGE* page, PIP* pip);
// The screen id of a pip file's screen-type name id, or -1.
int32_t FRONTEND_screenIdOf(uint32_t typeNameId);
