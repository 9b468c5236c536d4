// The parameter records of the NPC states, as level.bin stores them and NPCSTATE_readParams
// makes them (little-endian words). States read a record by copying it: a level's records need
// not be aligned.
#pragma once

#include <cstdint>
#include <cstring>

constexpr int32_t NPC_ANIM_RECORD_MOST = 8;

// "state_anim" flags.
constexpr uint32_t NPC_ANIM_LOOP = 1;
constexpr uint32_t NPC_ANIM_LOOP_LAST = 2;
constexpr uint32_t NPC_ANIM_RANDOM = 4;
constexpr uint32_t NPC_ANIM_SINGLE = 8;
constexpr uint32_t NPC_ANIM_BLEND = 16;
constexpr uint32_t NPC_ANIM_PIN_HOME = 32;

struct NPC_ANIM_RECORD {
    int32_t count;
    uint32_t flags;
    int32_t animations[NPC_ANIM_RECORD_MOST];
};
static_assert(sizeof(NPC_ANIM_RECORD) == 40);

struct NPC_FLEE_RECORD {
    uint32_t nameHash;
};

struct NPC_COWER_RECORD {
    int32_t animation;
};

constexpr uint32_t NPC_DIE_ON_FIRE = 1;
constexpr uint32_t NPC_DIE_DELETE = 2;
struct NPC_DIE_RECORD {
    uint32_t flags;
};

constexpr uint32_t NPC_VEHICLE_ENTER = 1;
constexpr uint32_t NPC_VEHICLE_EXIT = 2;
struct NPC_DRIVER_RECORD {
    uint32_t car;
    uint32_t path;  // 0: "nospline"
    uint32_t flags;
    uint32_t place;
};
static_assert(sizeof(NPC_DRIVER_RECORD) == 16);

struct NPC_PASSENGER_RECORD {
    uint32_t car;
    uint32_t flags;
    uint32_t place;
};
static_assert(sizeof(NPC_PASSENGER_RECORD) == 12);

struct NPC_MENTAL_RECORD {
    uint32_t group;
    int32_t preanim;  // -1 none
};

constexpr uint32_t NPC_GANG_BOSS = 1;
struct NPC_GANG_RECORD {
    uint32_t flags;
};

// A copy of a record, or the zero record for none.
template <typename Record>
Record NPC_readRecord(const void* parameter) {
    Record r{};
    if (parameter != nullptr) std::memcpy(&r, parameter, sizeof r);
    return r;
}
