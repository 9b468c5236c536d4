/*
 * Maps state ids to objects, names and parameter record sizes. The switch, the size table and the
 * name table all rely on the same numbering, so a new kind has to be added to each. Creating a
 * state only builds it; its record is passed later to Enter and Update.
 */
#include "game/npc/npc_state.h"

#include <new>

#include "platform/ascii_case.h"

#include "game/npc/npc_names.h"
#include "game/npc/npc_state_kinds.h"
#include "game/npc/npc_state_records.h"

namespace {

// Indexed by state id: entry 1 is the patrol record's 24 bytes. A missing entry would silently
// become 0.
constexpr uint32_t kNpcStateRecordSizes[NPC_STATE_KINDS] = {40, 24, 4, 4, 4, 16, 12, 8, 16, 16, 8, 4, 0};

}  // namespace

NPC_STATE* NPCSTATE_create(uint16_t id, CHARACTER* owner) {
    switch (id) {
        case NPC_STATE_ANIM: return new (std::nothrow) NpcAnimState(owner);
        case NPC_STATE_PATROL: return NPCSTATE_createPatrol(owner);
        case NPC_STATE_FLEE: return new (std::nothrow) NpcFleeState(owner);
        case NPC_STATE_COWER: return new (std::nothrow) NpcCowerState(owner);
        case NPC_STATE_DIE: return new (std::nothrow) NpcDieState(owner);
        case NPC_STATE_DRIVER: return new (std::nothrow) NpcDriverState(owner);
        case NPC_STATE_PASSENGER: return new (std::nothrow) NpcPassengerState(owner);
        case NPC_STATE_MENTAL: return new (std::nothrow) NpcMentalState(owner);
        case NPC_STATE_ATTACK: return NPCSTATE_createAttack(owner);
        case NPC_STATE_DEFEND: return NPCSTATE_createDefend(owner);
        case NPC_STATE_ATTACH: return NPCSTATE_createAttach(owner);
        case NPC_STATE_GANG: return new (std::nothrow) NpcGangState(owner);
        case NPC_STATE_CUTSCENE: return new (std::nothrow) NpcCutsceneState(owner);
        default: return nullptr;
    }
}

// Does not unlink the state from a list; its next pointer must be taken over first. Null is
// accepted.
void NPCSTATE_destroy(NPC_STATE* state) {
    delete state;
}

const char* NPCSTATE_name(uint16_t id) {
    return id < NPC_STATE_KINDS ? NPC_stateNames[id] : "UNKNOWN";
}

// Test for -1 before narrowing: as a uint16_t it becomes 0xFFFF, NPC_STATE_NONE.
int32_t NPCSTATE_fromName(const char* name) {
    if (name == nullptr || name[0] == '\0') return -1;
    for (int32_t id = 0; id < NPC_STATE_KINDS; ++id) {
        if (PLATFORM_equalsIgnoringCase(NPC_stateNames[id], name)) return id;
    }
    return -1;
}

uint32_t NPCSTATE_recordSize(uint16_t id) {
    return id < NPC_STATE_KINDS ? kNpcStateRecordSizes[id] : 0;
}
