// The NPC brain: once a character update it keeps the NPC's speech and head going, lets it see
// (one NPC a frame) and hear, remembers a target, gathers the events raised since the last frame
// and takes the first response of its definition that matches its state and an event. The
// brain record itself (NPC_BRAIN) is part of the character.
//
// Main thread (brains are also set up on the level loader thread, under the level lock).
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"
#include "game/characters/character.h"
#include "game/npc/npc_board.h"

// AI flags.
constexpr uint32_t NPC_AI_LOOK_PLAYER_HEAD = 0x40;
constexpr uint32_t NPC_AI_LOOK_TARGET_HEAD = 0x80;
constexpr uint32_t NPC_AI_LOOK_TARGET = 0x100;
constexpr uint32_t NPC_AI_LOOK_MASK = 0x3C0;
constexpr uint32_t NPC_AI_LOOK_TARGET_POINT = 0x400;
constexpr uint32_t NPC_AI_THROW_PENDING = 0x800;
constexpr uint32_t NPC_AI_WAIT_ANIMATION = 0x1000;
constexpr uint32_t NPC_AI_STATE_CHANGED = 0x2000;
constexpr uint32_t NPC_AI_NO_VISIBLE_TARGET = 0x4000;
constexpr uint32_t NPC_AI_SCRIPTED_TARGET = 0x8000;

// Seen bits of a look.
constexpr uint32_t NPC_SEES_PLAYER = 1;
constexpr uint32_t NPC_SEES_PLAYER_ARMED = 2;
constexpr uint32_t NPC_SEES_ENEMY = 4;
constexpr uint32_t NPC_SEES_ENEMY_ARMED = 8;
constexpr uint32_t NPC_SEES_CORPSE = 16;

// Target flags.
constexpr uint32_t NPC_TARGET_POINT = 1;
constexpr uint32_t NPC_TARGET_PLAYER = 2;

// Speech lines the brain asks for.
constexpr int32_t NPC_LINE_SEE_ENEMY = 5;
constexpr int32_t NPC_LINE_SEE_CORPSE = 7;
constexpr int32_t NPC_LINE_HEAR_NOISE = 8;
constexpr int32_t NPC_LINE_HEAR_WARNING = 9;
constexpr int32_t NPC_LINE_GROUP_LOSS = 11;

constexpr float NPC_SEEN_DISTANCE_START = 1000000.0f;

inline void NPC_raiseEvent(NPC_BRAIN* brain, int32_t event) {
    if (event >= 0 && event < NPC_EVENT_COUNT) brain->raisedEvents |= 1u << event;
}
inline bool NPC_hasTarget(const NPC_BRAIN* brain) {
    return brain->target.age < NPC_NO_TARGET_AGE;
}
// A known target that is a character (not only a point).
inline bool NPC_hasCharacterTarget(const NPC_BRAIN* brain) {
    return NPC_hasTarget(brain) && (brain->target.flags & NPC_TARGET_POINT) == 0;
}

// The shot count a brain starts with: the level's shot allowance scaled by the accuracy.
int32_t NPC_startShotCount(const CHARACTER* character);

// Sets the brain up for the character. The caller sets brain->definition first (null: never
// reacts). Creates the initial state (when initialState >= 0) and every state a response names,
// then changes to the initial state.
void NPC_initBrain(NPC_BRAIN* brain, CHARACTER* character, int16_t initialState, uint16_t parameterIndex);
// The same with the definition of an index of the level's definitions (none, with a message,
// for an index past them).
void NPC_initBrainByDefinition(NPC_BRAIN* brain, CHARACTER* character, uint32_t definitionIndex, int16_t initialState,
                               uint16_t parameterIndex);
// A copy of another brain's definition, state and parameter.
void NPC_initBrainLike(NPC_BRAIN* brain, CHARACTER* character, const NPC_BRAIN* from);
// No definition and no state.
void NPC_initBrainEmpty(NPC_BRAIN* brain, CHARACTER* character);
// Deletes the state objects, the charge record and the route's overflow nodes.
void NPC_destroyBrain(NPC_BRAIN* brain);

// Exit of the current state, then Enter of the state of that id with the level's parameter
// record of the index (none when the brain has no object of that id).
void NPC_changeState(NPC_BRAIN* brain, uint16_t stateId, uint16_t parameterIndex);
// The same with a record the caller gives; a missing state object is created.
void NPC_enterState(NPC_BRAIN* brain, uint16_t stateId, const void* parameter);

void NPC_think(NPC_BRAIN* brain, float dt);
// The NPC's look, when it has its turn this frame: 1 when it looked.
int NPC_perceive(NPC_BRAIN* brain);
// Whether the NPC knows player1 is there: seen on this look or on one a moment ago.
bool NPC_awareOfPlayer1(const NPC_BRAIN* brain);
// The events and lines of a look's seen bits: a corpse seen, player1 (for the sides that fight
// it) or an enemy character coming into view.
void NPC_reactToLook(NPC_BRAIN* brain);
// Counts the living members of the NPC's group, and passes a character target on to the
// members that have none.
void NPC_alertGroup(NPC_BRAIN* brain);
// A point given by a script becomes the target.
void NPC_setTargetPoint(NPC_BRAIN* brain, const VEC3& point);

// Target record operations.
void NPCTARGET_forget(NPC_BRAIN* brain);
void NPCTARGET_setEntity(NPC_BRAIN* brain, CELL_ENTITY* entity, float distanceSquared);
void NPCTARGET_setPoint(NPC_BRAIN* brain, const VEC3& point, int32_t priority, float distanceSquared);
void NPCTARGET_hearPoint(NPC_BRAIN* brain, const VEC3& point, int32_t level, float distance);
void NPCTARGET_refreshScripted(NPC_BRAIN* brain);
// Heading (degrees in [0, 360)) and pitch from the NPC to its target.
void NPCTARGET_refreshAngles(NPC_BRAIN* brain);

// The character of a name id among the "NPCS" (null when gone).
CHARACTER* NPC_findCharacter(uint32_t nameId);

// The group words the gang states share: the mode the boss sets for its members (0 none, 1
// defend, 2 attack, 3 mental) and whether the boss has died.
int32_t NPC_groupMode(const ENTITY_GROUP* group);
void NPC_setGroupMode(ENTITY_GROUP* group, int32_t mode);
bool NPC_groupBossDead(const ENTITY_GROUP* group);
void NPC_setGroupBossDead(ENTITY_GROUP* group);
