// The names of the NPC events and states as level files and scripts write them: an event's
// name gives its id (the table's own order is not the ids'), a state's position is its id.
// Header-only, so that the tools write the same names.
#pragma once

#include <cstdint>

struct NPC_EVENT_NAME {
    const char* name;
    uint16_t id;
};

inline constexpr NPC_EVENT_NAME NPC_eventNames[24] = {
    {"event_startup", 0},
    {"event_force", 1},
    {"event_arrived", 2},
    {"event_standown", 3},
    {"event_onscreen", 4},
    {"event_timer_complete", 5},
    {"event_see_enemy", 7},
    {"event_see_armed", 6},
    {"event_see_corpse", 8},
    {"event_hear_noise", 10},
    {"event_hear_warning", 9},
    {"event_health_injured", 11},
    {"event_health_low", 12},
    {"event_group_1_remaining", 13},
    {"event_group_2_remaining", 14},
    {"event_group_3_remaining", 15},
    {"event_group_4_remaining", 16},
    {"event_group_5_remaining", 17},
    {"event_group_6_remaining", 18},
    {"event_group_7_remaining", 19},
    {"event_group_8_remaining", 20},
    {"event_group_9_remaining", 21},
    {"event_group_10_remaining", 22},
    {"event_group_boss_dead", 23},
};

inline constexpr const char* NPC_stateNames[13] = {
    "state_anim",   "state_patrol", "state_flee",   "state_cower",  "state_die",  "state_driver",   "state_passenger",
    "state_mental", "state_attack", "state_defend", "state_attach", "state_gang", "state_cutscene",
};
