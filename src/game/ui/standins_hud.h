// What the HUD reads of player1 beyond STANDIN_PLAYER1_HUD, until the player entity hands it
// over: its inventory, the pulse timers of its counts, the item it holds and its prompt words.
// Each field is named after what the player sets.
#pragma once

#include <cstdint>

struct INVENTORY;

// The prompt words the player sets each frame from what it stands by; the HUD picks the first
// that holds (see HudScreen::choosePrompt).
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
};

struct STANDIN_HUD_PLAYER {
    INVENTORY* inventory = nullptr;  // none: the HUD shows no weapon
    int32_t fixedTwoHanded = 0;      // PLAYER::IsMainWeaponFixedTwoHanded
    float ammoPulse = 0.0f;          // set on a reload or pick-up, falls by 2 a second
    float itemPulse = 0.0f;
    uint32_t itemWeapon = 0;  // the armoury id of the held item, 0 none
    int32_t itemCount = 0;
    int32_t itemLimit = 3;  // what context 4 compares the held count against
    int32_t hudWord = 1;    // the twelve always-on objects show while it is set
    STANDIN_HUD_PROMPTS prompts;
};

STANDIN_HUD_PLAYER* STANDIN_hudPlayer();

// The weapon counts the HUD shows of the level's player1 until the player's weapons hand them
// over: a loaded pistol's when the player spawns (1), none once it goes (0).
void STANDIN_hudLevelPlayer(int placed);
