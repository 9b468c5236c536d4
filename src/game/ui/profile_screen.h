// The profile page: three profile slots. In the front end choosing a slot makes it the current
// profile and, when it holds a saved game, restores its settings and starts its level at its
// start point; in the game choosing a slot saves the current game into it; the delete action
// removes the slot's profile after asking.
//
// The block words as this page fills them: 0 display string id, 1 saved level's name id (0: no
// saved game), 2-35 the player's checkpoint record (word 3 its start point), 36 and 37 the two
// volumes, 38 invert-Y, 39 the pads' vibration switch, 40 difficulty (low half) and performance
// (high half), 41 mouse sensitivity (a float).
//
// Main thread only.
#pragma once

#include "base/text/name_hash.h"

#include "game/ui/frontend_screen.h"
#include "game/ui/profile_file.h"

#include <cstdint>

constexpr uint32_t PROFILE_SLOTS = 3;
constexpr uint32_t PROFILE_SLOT_NAME_TEXT = 453;  // slot i's name is string 453 + i
constexpr uint32_t PROFILE_ACTION_DELETE = 31;
// The page's heading, "Save Game" in a level, "Load Game" in the front end: the object of the
// pads' first button text.
constexpr uint32_t PROFILE_HEADING_OBJECT = NAMEID("button0text");
static_assert(PROFILE_HEADING_OBJECT == 0xEA883E7Bu);

// The three slot records, kept for the whole run.
PROFILE_RECORD* PROFILE_slot(uint32_t index);
// True when there is a current profile with a saved level.
int PROFILE_hasSavedState();
// The current game into the current profile (checkpoint record, level) and saved; a save that
// failed leaves no current profile, one whose question cannot be asked now keeps it.
void PROFILE_storeGame();
// Saves the current profile's block unchanged.
int PROFILE_saveCurrent();
// Hands the current profile's checkpoint record to the player and clears the current profile;
// 1 when there was a saved level.
int PROFILE_applyCheckpoint();
// Reads the slots anew: names from the strings, blocks from their files.
void PROFILE_refreshSlots(class ProfileScreen* screen);
// The settings into words 36-41 of a block, and back (values clamped to their ranges).
void PROFILE_storeSettings(uint32_t* block);
void PROFILE_restoreSettings(const uint32_t* block);

class ProfileScreen : public MenuScreen {
public:
    ProfileScreen(PIP_PAGE* page, PIP* pip);
    void enter() override;
    void update(float dt) override;

    bool inGame = false;
    // The picture each slot shows ("" for none), for tests.
    char pictures[PROFILE_SLOTS][32] = {};
};
