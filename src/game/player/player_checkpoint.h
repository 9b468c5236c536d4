// The player's side of the checkpoint record: where each field lies among its 34 words.
#pragma once

#include <cstdint>

class PLAYER;

enum : int32_t {
    PLAYER_CHECKPOINT_CURRENT_SECTION = 0,
    PLAYER_CHECKPOINT_SECTION = 1,
    PLAYER_CHECKPOINT_DISPLAY_TIME = 2,
    PLAYER_CHECKPOINT_HEALTH = 3,
    PLAYER_CHECKPOINT_ARMOUR = 4,
    PLAYER_CHECKPOINT_METER = 5,
    PLAYER_CHECKPOINT_WEAPONS = 6,  // four entries of six words
    PLAYER_CHECKPOINT_HAS_CURRENT = 30,
    PLAYER_CHECKPOINT_CURRENT_TYPE = 31,
    PLAYER_CHECKPOINT_CURRENT_FLAG = 32,
    PLAYER_CHECKPOINT_RESTORE_MARK = 33,
};

// Words of one weapon entry.
enum : int32_t {
    PLAYER_CHECKPOINT_PRESENT = 0,
    PLAYER_CHECKPOINT_DUAL = 1,
    PLAYER_CHECKPOINT_FLAG = 2,
    PLAYER_CHECKPOINT_TYPE = 3,
    PLAYER_CHECKPOINT_RESERVE = 4,
    PLAYER_CHECKPOINT_ROUNDS = 5,
    PLAYER_CHECKPOINT_ENTRY_WORDS = 6,
};

constexpr int32_t PLAYER_CHECKPOINT_SLOTS = 4;
constexpr uint32_t PLAYER_CHECKPOINT_EMPTY = 0xFFFF;
constexpr float PLAYER_CHECKPOINT_DISPLAY_SECONDS = 1.5f;

// The game's record (null without a game instance).
uint32_t* PLAYER_gameCheckpoint();
// The level start applies the game's record to the player placed.
void PLAYER_applyPendingCheckpoint(PLAYER* player);
// He is in `section` now without having reached it: the record keeps what it holds, and his
// next section change is judged from there (an empty record stays empty).
void PLAYER_enterSectionWithoutCheckpoint(int32_t section);
