// What the HUD reads of player1 that no built module sets yet: the slow motion's energy, the
// weapon state machine's low-ammunition flag and the prompt words of the player's later
// actions. Each field keeps the name its owner will give it, and goes when that owner lands.
#pragma once

#include <cstdint>

// The prompt words the player sets each frame from what it stands by; the HUD picks the first
// that holds (see HudScreen::updatePrompts).
struct STANDIN_HUD_PROMPTS {
    uint32_t pickupWeapon = 0;  // the armoury id of the pick-up target in reach, 0 none
    int32_t pickupBlocked = 0;  // the target cannot be taken now
    int32_t notice1 = 0;        // cleared when shown
    int32_t wordA = 0;
    int32_t wordB = 0;
    int32_t wordC = 0;
    int32_t notice2 = 0;  // cleared when shown
    int32_t wordD = 0;
    int32_t context = 0;      // 4 to 7; cleared with its flag after each frame's prompts
    int32_t contextFlag = 0;  // context 7's companion
    int32_t itemLimit = 3;    // what context 4 compares the held item's count against
};

struct STANDIN_HUD_PLAYER {
    float slowMotionEnergy = 0.0f;  // SLOWMOTION's energy
    float maxSlowMotion = 100.0f;   // and its maximum
    int32_t lowAmmo = 0;            // the weapon state machine's low-ammunition flag
    STANDIN_HUD_PROMPTS prompts;
};

STANDIN_HUD_PLAYER* STANDIN_hudPlayer();
