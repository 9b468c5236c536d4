/*
 * Keeps one global set of trigger callbacks, starting with and resettable to defaults that do
 * nothing when fired and answer 1 when asked.
 */
#include "game/npc/npc_trigger_hooks.h"

namespace {

void fireNoTrigger(uint32_t) {}

int noTriggerDone(uint32_t) {
    return 1;
}

constexpr NPC_TRIGGER_HOOKS kNoTriggers = {fireNoTrigger, noTriggerDone};
NPC_TRIGGER_HOOKS g_npcTriggerHooks = kNoTriggers;

}  // namespace

void NPC_setTriggerHooks(const NPC_TRIGGER_HOOKS& hooks) {
    g_npcTriggerHooks = hooks;
}

void NPC_clearTriggerHooks() {
    g_npcTriggerHooks = kNoTriggers;
}

const NPC_TRIGGER_HOOKS& NPC_triggerHooks() {
    return g_npcTriggerHooks;
}
