#include "game/script/standins_script.h"

#include <strings.h>

#include <map>

#include "game/app/standins.h"

namespace {

// The AI states by name, in id order.
constexpr const char* kStandinStateNames[] = {"idle",   "patrol", "alert",  "attack", "cover",  "flee", "follow",
                                              "search", "guard",  "wander", "dead",   "script", "sleep"};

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

int32_t NPCSTATE_fromName(const char* name) {
    if (name == nullptr) return -1;
    int32_t id = 0;
    for (const char* state : kStandinStateNames) {
        if (strcasecmp(state, name) == 0) return id;
        ++id;
    }
    return -1;
}
