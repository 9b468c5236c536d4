// Stand-ins for what script commands and timers call of modules that are not built yet (the NPC
// brain, characters and corpses, slow motion, the player's animation table). Each is the
// smallest answer behind the name the real module will give it, or a STANDIN_ name where the
// real one is a member of a record this folder does not own:
//   STANDIN_npcFlagsWord / StateId / StateFlags -> the NPC record's fields
//   STANDIN_playerAnimIndex                    -> the player's animation table by name
//   STANDIN_npcShootingSwitch                  -> the global switch the NPC shooting decision reads
//   STANDIN_npcStopSubObjects, STANDIN_npcHide -> the NPC's two sub-objects, its model's visibility
//   STANDIN_npcMarker                          -> the NPC's marker bits and HUD_show with its text
//   STANDIN_portalJamDoors                     -> every door's state word to 3
//   GAME_scriptFlags                           -> the game flag word whose bit 0 keeps the stance
// What they do that shows goes to the call log as "SCRIPT <what>" (STANDIN_scriptNote).
#pragma once

#include "game/player/standins_player.h"

#include <cstdint>

#include "base/maths/math_types.h"

class ENTITY;
class PLAYER;
class CELL_ENTITY;
struct PORTAL;

// NPC fields of the "NPCS" records: the flags word (bit 0 awake), the current AI state id
// and the state-flags word a watching timer marks when it fires.
uint32_t* STANDIN_npcFlagsWord(ENTITY* npc);
int32_t STANDIN_npcStateId(const ENTITY* npc);
uint32_t* STANDIN_npcStateFlags(ENTITY* npc);
// Non-zero while the NPC's speech voice plays.
int NPC_updateSpeech(ENTITY* npc);
// A state's parameters from its tokens into out; false when it takes none.
bool NPCSTATE_readParams(int32_t state, const char* const* tokens, int32_t count, void* out, uint32_t bytes);
// What the stand-in NPC fields answer; tests set them.
struct STANDIN_NPC_FIELDS {
    uint32_t flags;
    int32_t stateId;
    uint32_t stateFlags;
    int speaking;
    int32_t marker;    // bit 0 shown, bit 1 the second display bit
    int32_t lastSaid;  // the voice of the last NPC_say, -1 none
};
STANDIN_NPC_FIELDS* STANDIN_npcFields(const ENTITY* npc);
void STANDIN_npcFieldsReset();

void NPC_say(ENTITY* npc, int32_t voice);
void CHAR_setPosition(ENTITY* character, const VEC3& at, float heading);
void CHAR_createPlayer(void* record, PLAYER* player);
void STANDIN_npcShootingSwitch(int32_t on);
void STANDIN_npcStopSubObjects(ENTITY* npc);
void STANDIN_npcHide(ENTITY* npc);
void STANDIN_npcMarker(ENTITY* npc, int32_t show, int32_t second, const char16_t* text);
void STANDIN_portalJamDoors(PORTAL* portal);
int32_t STANDIN_playerAnimIndex(const char* name);
uint32_t GAME_scriptFlags();
// The last text a marker showed (tests read it).
const char16_t* STANDIN_lastMarkerText();

void STANDIN_scriptNote(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Furniture the object commands reach:
//   STANDIN_furnitureDamageStages -> the damage effect, stage and removal that a script's damage
//                                    total reaches (FURNITURE::ReleaseEffect, SetDamageStage)
//   STANDIN_furniturePark         -> parking (sleep) and bringing back (wake) an object: hidden
//                                    flag, model, position moved by 100000, body rebuilt, cars'
//                                    FURNITURE::SetCarrier
class FURNITURE;
void STANDIN_furnitureDamageStages(FURNITURE* object);
void STANDIN_furniturePark(FURNITURE* object, int32_t park);

// The player side of the spawn swap:
//   STANDIN_playerEndHandSlots -> ending both hands' animation slots (ANIM_endBlendSlot and kin)
//   CHAR_copyPose              -> the character's heading, pose and matrix onto the player
//   STANDIN_playerShowModel    -> the character model's visibility operation with 1
void STANDIN_playerEndHandSlots(PLAYER* player);
void CHAR_copyPose(PLAYER* player, CELL_ENTITY* entity);
void STANDIN_playerShowModel(PLAYER* player);
