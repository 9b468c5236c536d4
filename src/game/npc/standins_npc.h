// STAND-INS for what the NPC states need of parts not built yet. Each does the least its caller
// needs and goes when its owner lands:
//   STANDIN_patrolFireTrigger               -> firing a waypoint's trip trigger (the triggers
//                                              stand above the NPCs: a hook they install)
//   STANDIN_patrolTriggerDone               -> a trigger's done bit
#pragma once

#include <cstdint>

// Fires the trigger of a name id: nothing yet (noted in the call log).
void STANDIN_patrolFireTrigger(uint32_t triggerId);
// Whether the trigger of a name id has finished: always yet.
int STANDIN_patrolTriggerDone(uint32_t triggerId);
