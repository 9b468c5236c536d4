// What the NPCs of a level share: the event and side tables, the two turn queues that let one
// NPC a frame do the expensive work (its look, its shot decision), the stimulus bank through
// which NPCs hear noises and warnings one frame after they are posted, the grenade cooldown and
// the AI constants of the level's "ai" section.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"

struct INIFILE_TOKENS;
struct LEVEL_SETUP;

// Event ids; an event's bit in a brain's raised-event word is 1 << id.
enum NPC_EVENT : uint16_t {
    NPC_EVENT_STARTUP = 0,
    NPC_EVENT_FORCE = 1,
    NPC_EVENT_ARRIVED = 2,
    NPC_EVENT_STANDOWN = 3,
    NPC_EVENT_ONSCREEN = 4,
    NPC_EVENT_TIMER_COMPLETE = 5,
    NPC_EVENT_SEE_ARMED = 6,
    NPC_EVENT_SEE_ENEMY = 7,
    NPC_EVENT_SEE_CORPSE = 8,
    NPC_EVENT_HEAR_WARNING = 9,
    NPC_EVENT_HEAR_NOISE = 10,
    NPC_EVENT_HEALTH_INJURED = 11,
    NPC_EVENT_HEALTH_LOW = 12,
    // 13 + N - 1: N living members of the group remain (1 to 10).
    NPC_EVENT_GROUP_1_REMAINING = 13,
    NPC_EVENT_GROUP_10_REMAINING = 22,
    NPC_EVENT_GROUP_BOSS_DEAD = 23,
};
constexpr int32_t NPC_EVENT_COUNT = 24;
// The event of N living members remaining is this plus N.
constexpr int32_t NPC_EVENT_GROUP_REMAINING_BASE = 12;
constexpr uint16_t NPC_EVENT_NONE = 0xFFFF;

// The event of a name, compared without case; NPC_EVENT_NONE when there is none.
uint16_t NPC_eventFromName(const char* name);
// The name of an event id, or null.
const char* NPC_eventName(uint16_t id);

// The behaviour code of a script word's name id: "neutral" 0, "player" 1, "enemy_1" 3,
// "enemy_2" 4, "enemy_3" 5, any other 2.
int32_t NPC_codeFromHash(uint32_t nameId);

// Sides: small integers 0-7 (player1 is side 1). Each has a mask of the sides it is friends
// with and one of the sides it is hostile to.
constexpr int32_t NPC_SIDE_COUNT = 8;
constexpr int32_t NPC_PLAYER_SIDE = 1;
uint32_t NPC_friendMask(int32_t side);
uint32_t NPC_hostileMask(int32_t side);
// Whether `other` is a friend (an enemy) of a character of side `side`; sides outside 0-7 are
// nobody's friend or enemy.
bool NPC_sidesFriendly(int32_t side, int32_t other);
bool NPC_sidesHostile(int32_t side, int32_t other);

// A round-robin of tickets: one caller a frame gets its turn.
struct NPC_TURN_QUEUE {
    uint32_t next;
    uint32_t current;
    uint32_t frame;
    uint32_t smallestWaiting;
};
// 1 when the holder of *ticket has its turn in this frame; a caller without a ticket (0) takes
// one. After its turn a caller takes a new ticket with NPC_requeue.
int NPC_takeTurn(NPC_TURN_QUEUE* queue, uint32_t* ticket, uint32_t frame);
void NPC_requeue(NPC_TURN_QUEUE* queue, uint32_t* ticket);
// The two global queues: looks, and shot decisions.
NPC_TURN_QUEUE* NPC_sightQueue();
NPC_TURN_QUEUE* NPC_shotQueue();
// The game step counter the queues compare; NPC_stepBoard advances it.
uint32_t NPC_frameCounter();

// A noise (levels 1 and 2) or a warning (3 and more), posted by `group` (the poster's side).
struct NPC_STIMULUS {
    VEC4 source;
    VEC4 point;
    int32_t level;
    int32_t group;
};
constexpr int32_t NPC_STIMULUS_BANK_SIZE = 8;
// Into the bank being written; heard from the next NPC_stepBoard on, for one frame.
void NPC_postStimulus(const VEC3& source, int32_t level, int32_t group, const VEC3& point);
// The bank being read this frame.
int32_t NPC_stimulusCount();
const NPC_STIMULUS* NPC_stimulus(int32_t i);

// Seconds before any NPC may start another grenade throw.
float NPC_grenadeCooldown();
void NPC_startGrenadeCooldown();
constexpr float NPC_GRENADE_COOLDOWN_SECONDS = 7.0f;

// The level's AI constants.
struct NPC_AI_CONSTANTS {
    int32_t shotAllowance;     // percent scale, 1 or more
    float npcDamageFactor;     // hits on NPCs
    float playerDamageFactor;  // read by the player's side
    float meleeReachA;
    float meleeReachB;
};
const NPC_AI_CONSTANTS* NPC_aiConstants();

// At level load: the bank and the queues emptied, the grenade cooldown 0, the constants at the
// defaults of the difficulty (0 easy, 1 normal, 2 hard), and the "ai" section registered.
void NPC_initAi(LEVEL_SETUP* setup, int32_t difficulty);
// A key line of the "ai" section (keys by name id: "shot_allowance", "npc_damage",
// "player_damage", "melee_reach_a", "melee_reach_b"), scaled by the difficulty given to
// NPC_initAi.
void NPC_readAiKey(int sectionBegins, INIFILE_TOKENS* tokens);
// Once a game step: the bank just read is emptied and the banks swap, the grenade cooldown
// counts down and the frame counter advances.
void NPC_stepBoard(float dt);
