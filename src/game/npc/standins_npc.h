// STAND-INS for the NPC states that are not built yet: the patrol, attack, defend and attach
// states (NPCSTATE_createPatrol and kin, npc_state_kinds.h) are do-nothing states of their ids
// until their behaviours land.
#pragma once
