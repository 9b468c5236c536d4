// Stand-ins for the player and inventory fields that cutscene commands and the HUD act on, until
// the player entity and the inventory land. Each field is named after the call that will set it.
#pragma once

#include <cstdint>

struct STANDIN_PLAYER1 {
    int32_t moveState = 0;        // PLAYER::SetMoveState: 0 normal, 6 scripted
    int32_t stanceResets = 0;     // PLAYER::ResetStance calls
    int32_t scriptedMove = 0;     // the move mode PLAYER::RunTo sets to 2
    uint32_t immortalFlags = 0;   // bit 0: takes no damage
    int32_t collision = 0;        // the collision flag the cutscene player sets
    float health = 0.0f;          // CHARACTER health
    int32_t dead = 0;             // CHARACTER::IsDead
    int32_t dieCalls = 0;         // PLAYER::Die calls
    int32_t lastDieEffect = 0;    // PLAYER::Die's effect argument
    int32_t coverEntries = 0;     // PLAYER::EnterCover calls
    uint32_t inventoryFlags = 0;  // bit 0: infinite ammunition
    uint32_t holsterOrder = 0;    // INVENTORY::Holster hands, one nibble each (hand + 1), first call low
    int32_t ammoFills = 0;        // INVENTORY::SetInfiniteAmmo refills
};

// The level's player, or null when there is none; looked up afresh every time.
STANDIN_PLAYER1* GAME_getPlayer1();
// The level start places one, the level end takes it away (null).
void STANDIN_setPlayer1(STANDIN_PLAYER1* player);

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
