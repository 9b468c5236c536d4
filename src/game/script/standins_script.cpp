#include "game/script/standins_script.h"

#include <map>

#include "game/app/standins.h"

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
