// The pause page of the in-game pip: resume, profiles (saving the game), restart the level,
// options and leaving the level, over its own music loop. The game opens and closes the page
// with the pause; resuming from here clears the pause through the same game operation.
//
// Main thread only.
#pragma once

#include "game/ui/frontend_screen.h"

#include <cstdint>

struct MessageBox;

class PauseScreen : public MenuScreen {
public:
    PauseScreen(PIP_PAGE* page, PIP* pip);
    void enter() override;
    void update(float dt) override;
};

// Back to the game: the input read afresh so that the press that resumed does not count again,
// the player's held buttons latched until let go, the pause cleared, the voices resumed and
// the front-end music stopped.
void PAUSE_resume();
// The restart and leave questions' handlers (pads: accept, back; mouse: buttons 0 and 1; the
// leave box's action 31 or third button stores the game in the current profile and stays).
int PAUSE_restartAnswer(MessageBox* box);
int PAUSE_leaveAnswer(MessageBox* box);

// String ids of the restart question.
constexpr uint32_t PAUSE_STRING_RESTART_TITLE = 20;
constexpr uint32_t PAUSE_STRING_RESTART_BUTTONS = 501;
// The leave box's "store in the profile" action.
constexpr int PAUSE_ACTION_STORE = 31;
