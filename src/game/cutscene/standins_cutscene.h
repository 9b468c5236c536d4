// Stand-ins for the game words that cutscene commands read and for what the HUD reads of the
// player, until their owners land.
#pragma once

#include <cstdint>

// The game's mode word (bits 0 and 1 together keep PlayerResume from resuming) and the minimum
// health that a killed player is set to.
uint32_t STANDIN_gameModeWord();
void STANDIN_setGameModeWord(uint32_t word);
float STANDIN_gameMinimumHealth();

// What the HUD reads of the player until the player entity lands.
struct STANDIN_PLAYER1_HUD {
    float maxHealth = 100.0f;
    float armour = 0.0f;
    float maxArmour = 100.0f;
    float slowMotionEnergy = 0.0f;
    float maxSlowMotion = 100.0f;
    int32_t inSlowMotion = 0;
    int32_t loadedRounds = 0;
    int32_t spareRounds = 0;
    int32_t hasWeapon = 0;
    int32_t lowAmmo = 0;
};
STANDIN_PLAYER1_HUD* STANDIN_player1Hud();
