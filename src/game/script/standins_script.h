// Stand-ins for what script commands call of modules that are not built yet. Each is the
// smallest answer behind the name the real module will give it:
//   STANDIN_npcMarker -> the NPC's marker bits and the HUD's marker text (no HUD marker exists)
// What the script services do for parts not built yet (an NPC's head, settings, flag words,
// behaviour code and target modes, an object's motion and effects, a car's parking, the
// player's control mode) goes to the call log as "SCRIPT <what>" (STANDIN_scriptNote).
#pragma once

#include "game/player/standins_player.h"

#include <cstdint>

#include "base/maths/math_types.h"

class ENTITY;

// Noted in the call log: the NPC's name id, whether the marker shows and its second bit.
void STANDIN_npcMarker(ENTITY* npc, int32_t show, int32_t second, const char16_t* text);

void STANDIN_scriptNote(const char* format, ...) __attribute__((format(printf, 1, 2)));
