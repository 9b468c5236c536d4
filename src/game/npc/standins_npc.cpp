#include "game/npc/standins_npc.h"

#include <cstdio>

#include "game/core/call_trace.h"
#include "game/npc/npc_state_kinds.h"

#include <new>

namespace {

class StandinNpcState final : public NPC_STATE {
public:
    StandinNpcState(CHARACTER* character, uint16_t id) : NPC_STATE(character), stateId(id) {}
    void Update(float, const void*) override {}
    void Enter(const void*) override {}
    void Exit() override {}
    uint16_t Id() const override { return stateId; }

    uint16_t stateId;
};

}  // namespace

NPC_STATE* NPCSTATE_createAttack(CHARACTER* owner) {
    return new (std::nothrow) StandinNpcState(owner, NPC_STATE_ATTACK);
}

NPC_STATE* NPCSTATE_createDefend(CHARACTER* owner) {
    return new (std::nothrow) StandinNpcState(owner, NPC_STATE_DEFEND);
}

NPC_STATE* NPCSTATE_createAttach(CHARACTER* owner) {
    return new (std::nothrow) StandinNpcState(owner, NPC_STATE_ATTACH);
}

void STANDIN_patrolFireTrigger(uint32_t triggerId) {
    char note[48];
    std::snprintf(note, sizeof note, "patrol trigger %08x", static_cast<unsigned>(triggerId));
    GAME_noteCall(note);
}

int STANDIN_patrolTriggerDone(uint32_t) {
    return 1;
}
