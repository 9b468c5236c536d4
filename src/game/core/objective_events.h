// The objective event word. The player and the corpses raise its bits during a frame, and the
// objectives read them in their check and clear the word after it. The raisers stand below the
// objectives (which run script command lists), so the word stands here where all of them reach
// it.
#pragma once

#include <cstdint>

// Bits of the objective event word that game code raises during a frame.
constexpr uint32_t OBJECTIVE_EVENT_FIRES = 0x1;
constexpr uint32_t OBJECTIVE_EVENT_PICKUP_HEALTH = 0x2;
constexpr uint32_t OBJECTIVE_EVENT_PICKUP_AMMO = 0x4;
constexpr uint32_t OBJECTIVE_EVENT_PICKUP_ARMOUR = 0x8;
constexpr uint32_t OBJECTIVE_EVENT_PICKUP_WEAPON = 0x10;
constexpr uint32_t OBJECTIVE_EVENT_PICKUP_FURNITURE = 0x20;
constexpr uint32_t OBJECTIVE_EVENT_PICKUP_GAME = 0x40;
constexpr uint32_t OBJECTIVE_EVENT_KILL_RACK_HALF = 0x80;
constexpr uint32_t OBJECTIVE_EVENT_KILL_RACK_FULL = 0x100;

// The objective event word: game code raises bits during a frame.
void OBJECTIVE_raiseEvent(uint32_t bits);
uint32_t OBJECTIVE_eventWord();
// Every bit down: after the objectives' check, and when their list is loaded or freed.
void OBJECTIVE_clearEvents();
