// The options pages: a menu leading to the audio (two volume sliders), control (invert-Y, mouse
// sensitivity, the key redefinition page), difficulty and performance pages. Settings take
// effect at once; the profile page saves and restores them.
//
// Main thread only.
#pragma once

#include "base/text/name_hash.h"
#include "game/ui/frontend_screen.h"

#include <cstdint>

// The in-game pip: in it the difficulty and performance pages cannot be chosen.
constexpr uint32_t UI_INGAME_PIP = NAMEID("gameui");

// The settings these pages set that have no other home.
struct GAME_OPTIONS {
    int32_t difficulty;   // 0-2
    int32_t performance;  // 0-2
};
GAME_OPTIONS* OPTIONS_get();
// Difficulty 1, performance 2 (start-up and tests).
void OPTIONS_reset();

// The two volumes (percent): the first is the music's ("musicvol"), the second the effects' and
// the videos' ("sfxvol").
// Setting one clamps it to 0-100 and hands both to the audio system.
int32_t OPTIONS_firstVolume();
int32_t OPTIONS_secondVolume();
void OPTIONS_setVolumes(int32_t first, int32_t second);

class OptionsScreen : public MenuScreen {
public:
    OptionsScreen(PIP_PAGE* page, PIP* pip);
    // The plain page restart: the cursor stays on the row it left, so coming back from a sub-page
    // finds it where the player was.
    void enter() override;
    void update(float dt) override;
};

class AudioOptions : public MenuScreen {
public:
    AudioOptions(PIP_PAGE* page, PIP* pip);
    void enter() override;
    void update(float dt) override;
};

class ControlOptions : public MenuScreen {
public:
    ControlOptions(PIP_PAGE* page, PIP* pip);
    // Coming back from the key redefinition page finds the cursor on the row that opened it.
    void enter() override;
    void update(float dt) override;

private:
    // The item the redefinition page was opened from, until the page comes back; -1 otherwise.
    int32_t returnItem = -1;
};

// Difficulty and performance: three choices and back, a tick marker on the current one.
class ChoiceOptions : public MenuScreen {
public:
    ChoiceOptions(PIP_PAGE* page, PIP* pip, bool performance);
    void enter() override;
    void update(float dt) override;

private:
    int32_t* setting() const;
    bool performance;
};
