#include "game/script/standins_script.h"

#include <cstdarg>
#include <cstdio>
#include <map>

#include "game/core/call_trace.h"
#include "game/entities/entity.h"
#include "game/player/player.h"

namespace {

std::map<const ENTITY*, STANDIN_NPC_FIELDS>& standinNpcFields() {
    static std::map<const ENTITY*, STANDIN_NPC_FIELDS> fields;
    return fields;
}

}  // namespace

STANDIN_NPC_FIELDS* STANDIN_npcFields(const ENTITY* npc) {
    return &standinNpcFields()[npc];
}

void STANDIN_npcFieldsReset() {
    standinNpcFields().clear();
}

uint32_t* STANDIN_npcFlagsWord(ENTITY* npc) {
    return &STANDIN_npcFields(npc)->flags;
}

int32_t STANDIN_npcStateId(const ENTITY* npc) {
    return STANDIN_npcFields(npc)->stateId;
}

uint32_t* STANDIN_npcStateFlags(ENTITY* npc) {
    return &STANDIN_npcFields(npc)->stateFlags;
}

int NPC_updateSpeech(ENTITY* npc) {
    return STANDIN_npcFields(npc)->speaking;
}

bool NPCSTATE_readParams(int32_t, const char* const*, int32_t, void*, uint32_t) {
    return false;
}

void STANDIN_scriptNote(const char* format, ...) {
    char text[256];
    std::va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    char step[264];
    std::snprintf(step, sizeof step, "SCRIPT %s", text);
    GAME_noteCall(step);
}

void NPC_say(ENTITY* npc, int32_t voice) {
    STANDIN_npcFields(npc)->lastSaid = voice;
}

void CHAR_setPosition(ENTITY* character, const VEC3& at, float heading) {
    STANDIN_scriptNote("CHAR_setPosition %08x %g %g %g %g", character->nameId, static_cast<double>(at.x),
                       static_cast<double>(at.y), static_cast<double>(at.z), static_cast<double>(heading));
}

void CHAR_createPlayer(void*, PLAYER*) {
    STANDIN_scriptNote("CHAR_createPlayer");
}

void STANDIN_npcShootingSwitch(int32_t on) {
    STANDIN_scriptNote("NPC shooting %d", on);
}

void STANDIN_npcStopSubObjects(ENTITY*) {}

void STANDIN_npcHide(ENTITY*) {}

namespace {
const char16_t* g_lastMarkerText = nullptr;
}  // namespace

void STANDIN_npcMarker(ENTITY* npc, int32_t show, int32_t second, const char16_t* text) {
    STANDIN_npcFields(npc)->marker = (show != 0 ? 1 : 0) | (second != 0 ? 2 : 0);
    if (show != 0) g_lastMarkerText = text;
}

const char16_t* STANDIN_lastMarkerText() {
    return g_lastMarkerText;
}

void STANDIN_portalJamDoors(PORTAL*) {
    STANDIN_scriptNote("PORTAL doors jammed");
}

int32_t STANDIN_playerAnimIndex(const char* name) {
    return name != nullptr ? 0 : -1;
}

uint32_t GAME_scriptFlags() {
    return 0;
}

void STANDIN_playerEndHandSlots(PLAYER*) {}

void CHAR_copyPose(PLAYER*, CELL_ENTITY*) {}

void STANDIN_playerShowModel(PLAYER*) {}

void STANDIN_furnitureDamageStages(FURNITURE*) {}

void STANDIN_furniturePark(FURNITURE*, int32_t park) {
    STANDIN_scriptNote("OBJECT %s", park != 0 ? "parked" : "brought back");
}
