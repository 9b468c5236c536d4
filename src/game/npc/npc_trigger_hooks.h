// What a patrolling NPC reaches of the level's triggers: a way point fires its trip triggers and
// waits for its wait triggers to have fired. The triggers stand above the NPCs (they run script
// command lists), so the trigger module fills this record when its pool is made. Until then a
// way point's triggers do not exist: firing one does nothing and a wait for one ends at once.
#pragma once

#include <cstdint>

struct NPC_TRIGGER_HOOKS {
    // Fires the trigger of a name id (nothing when there is none).
    void (*fire)(uint32_t triggerId);
    // Whether the trigger of a name id has fired (a trigger that does not exist counts as fired).
    int (*done)(uint32_t triggerId);
};

void NPC_setTriggerHooks(const NPC_TRIGGER_HOOKS& hooks);
// Back to the record of a level without triggers.
void NPC_clearTriggerHooks();
const NPC_TRIGGER_HOOKS& NPC_triggerHooks();
