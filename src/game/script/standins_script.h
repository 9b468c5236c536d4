// Stand-ins for what script commands call of modules that are not built yet. Each is the
// smallest answer behind the name the real module will give it:
//   STANDIN_npcMarker -> the NPC's marker bits and the HUD's marker text (no HUD marker exists)
#pragma once

#include <cstdint>

class ENTITY;

// Noted in the call log: the NPC's name id, whether the marker shows and its second bit.
void STANDIN_npcMarker(ENTITY* npc, int32_t show, int32_t second, const char16_t* text);
