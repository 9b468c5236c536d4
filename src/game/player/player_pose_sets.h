// The tables behind the player's animation sets, for the code that reads them and for tests.
#pragma once

#include <cstdint>

class PLAYER;
struct PLAYER_POSE_SET;

// Weapon pose sets in table order.
enum : int {
    PLAYER_POSE_SET_A,
    PLAYER_POSE_SET_B,
    PLAYER_POSE_SET_C,
    PLAYER_POSE_SET_D,
    PLAYER_POSE_SET_E,
    PLAYER_POSE_SET_F,
    PLAYER_POSE_SET_H,
    PLAYER_POSE_SET_MELEE,
    PLAYER_POSE_SET_COUNT
};

// Stance tables in table order.
enum : int {
    PLAYER_STANCE_TABLE_STANDING,
    PLAYER_STANCE_TABLE_STANDING_TWO_HANDED,
    PLAYER_STANCE_TABLE_CROUCHED,
    PLAYER_STANCE_TABLE_CROUCHED_TWO_HANDED,
    PLAYER_STANCE_TABLE_WATER,
    PLAYER_STANCE_TABLE_WATER_TWO_HANDED,
    PLAYER_STANCE_TABLE_COUNT
};

// A set as the table holds it: fields it does not write hold -1.
const PLAYER_POSE_SET& PLAYER_poseSetTable(int set);
// Sixteen ids in the stance set's order.
const uint16_t* PLAYER_stanceTable(int table);
// The cover slots of a hold mode (1 or 2): seven pairs of base and layer ids, 37 singles (single 9
// standing).
const uint16_t (*PLAYER_coverPairTable(int32_t holdMode))[2];
const uint16_t* PLAYER_coverSingleTable(int32_t holdMode);
