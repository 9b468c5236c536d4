// Stand-ins for the NPC fields the triggers and timers read, until the NPC brain lands. Each is the smallest answer behind the name the real
// module will give it.
#pragma once

#include <cstdint>

class ENTITY;

// NPC fields of the "NPCS" records: the flags word (bit 0 awake), the current AI state id
// and the state-flags word a watching timer marks when it fires.
uint32_t* STANDIN_npcFlagsWord(ENTITY* npc);
int32_t STANDIN_npcStateId(const ENTITY* npc);
uint32_t* STANDIN_npcStateFlags(ENTITY* npc);
// Non-zero while the NPC's speech voice plays.
int NPC_updateSpeech(ENTITY* npc);
// What the stand-in NPC fields answer; tests set them.
struct STANDIN_NPC_FIELDS {
    uint32_t flags;
    int32_t stateId;
    uint32_t stateFlags;
    int speaking;
};
STANDIN_NPC_FIELDS* STANDIN_npcFields(const ENTITY* npc);
void STANDIN_npcFieldsReset();
