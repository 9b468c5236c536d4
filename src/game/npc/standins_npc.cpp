#include "game/npc/standins_npc.h"

#include <cstdio>

#include "game/core/call_trace.h"
#include "game/npc/npc_brain.h"
#include "game/npc/npc_state_kinds.h"

#include <new>

void NPC_updateSpeech(NPC_BRAIN*) {}

void NPC_say(NPC_BRAIN* brain, int32_t line) {
    char note[64];
    std::snprintf(note, sizeof note, "NPC_say %d", static_cast<int>(line));
    GAME_noteCall(note);
    (void)brain;
}

void NPC_lookAtTarget(NPC_BRAIN*) {}

void NPC_lookAtSubject(NPC_BRAIN*) {}

void NPC_updateThrow(NPC_BRAIN* brain) {
    brain->aiFlags &= ~NPC_AI_THROW_PENDING;
}

int NPC_chooseTarget(NPC_BRAIN*) {
    return 0;
}

void NPC_freeCharge(NPC_BRAIN* brain) {
    brain->charge = nullptr;
}

int NPC_melee(NPC_BRAIN*) {
    return 0;
}

int NPC_tryShoot(NPC_BRAIN*) {
    return 1;
}

void NPC_fireAt(NPC_BRAIN*) {}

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

NPC_STATE* NPCSTATE_createPatrol(CHARACTER* owner) {
    return new (std::nothrow) StandinNpcState(owner, NPC_STATE_PATROL);
}

NPC_STATE* NPCSTATE_createAttack(CHARACTER* owner) {
    return new (std::nothrow) StandinNpcState(owner, NPC_STATE_ATTACK);
}

NPC_STATE* NPCSTATE_createDefend(CHARACTER* owner) {
    return new (std::nothrow) StandinNpcState(owner, NPC_STATE_DEFEND);
}

NPC_STATE* NPCSTATE_createAttach(CHARACTER* owner) {
    return new (std::nothrow) StandinNpcState(owner, NPC_STATE_ATTACH);
}
