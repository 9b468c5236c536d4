// STAND-INS for the NPC actions that are not built yet (shooting, grenades, melee, speech, the
// head's look-at). Each does the least its caller needs and goes when its module lands:
//   NPC_updateSpeech, NPC_say, NPC_lookAtTarget, NPC_lookAtSubject, NPC_updateThrow,
//   NPC_chooseTarget, NPC_freeCharge -> the NPC actions
#pragma once

#include <cstdint>

struct NPC_BRAIN;

// Speech upkeep: nothing is spoken yet.
void NPC_updateSpeech(NPC_BRAIN* brain);
// A line of the NPC's speech set; recorded in the call log only.
void NPC_say(NPC_BRAIN* brain, int32_t line);
// The head turned to the target point / to its subject: nothing yet.
void NPC_lookAtTarget(NPC_BRAIN* brain);
void NPC_lookAtSubject(NPC_BRAIN* brain);
// A pending grenade throw: nothing to throw yet; the flag is cleared.
void NPC_updateThrow(NPC_BRAIN* brain);
// The target a state picks when it has none: nothing yet (0).
int NPC_chooseTarget(NPC_BRAIN* brain);
// The charge record a brain holds (none is made yet).
void NPC_freeCharge(NPC_BRAIN* brain);
// The NPC actions a state takes: a target chosen, a blow, a shot decided and fired. The
// stand-ins take no target and decide nothing (answers: melee 0, try-shoot 1).
int NPC_melee(NPC_BRAIN* brain);
int NPC_tryShoot(NPC_BRAIN* brain);
void NPC_fireAt(NPC_BRAIN* brain);
// The patrol, attack, defend and attach states (NPCSTATE_createPatrol and kin,
// npc_state_kinds.h) are do-nothing states of their ids until the NPC behaviours land.
