// The script services that reach the level's own objects (war bubbles, animated objects),
// which stand above the script commands.
#include "game/entities/entity_manager.h"
#include "game/level/animated_objects.h"
#include "game/level/war_bubble.h"
#include "game/script/script_services.h"

// Mode 2 flips the bubble between off and on, while other values are stored as they come: with
// active at 3, mode 2 gives 0, and a second call gives 1. Before the manager is made, or for an
// unknown id, nothing happens.
void SCRIPT_SERVICES::WarBubbleSet(uint32_t nameId, int32_t mode) {
    ENTITY_MANAGER* manager = WarBubble::Manager();
    ENTITY* found = manager != nullptr ? ENTITY_MANAGER::FindById(manager, nameId) : nullptr;
    if (found == nullptr) return;
    int32_t& active = static_cast<WarBubble*>(found)->setup.active;
    active = mode == 2 ? (active == 0 ? 1 : 0) : mode;
}

void SCRIPT_SERVICES::Animate(uint32_t objectId, int32_t action, float value) {
    ANIMATE_OBJECT* object = ANIMATE_find(objectId);
    if (object == nullptr) return;
    switch (action) {
        case SCRIPT_ANIMATE_STOP: ANIMATE_deactivate(object); break;
        // Zero or less falls back to a speed of 1.
        case SCRIPT_ANIMATE_SPEED: ANIMATE_setSpeed(object, value > 0.0f ? value : 1.0f); break;
        case SCRIPT_ANIMATE_START: ANIMATE_command(ANIMATE_COMMAND_START, object); break;
        case SCRIPT_ANIMATE_HOLD: ANIMATE_holdFrame(object, value); break;
        case SCRIPT_ANIMATE_PLAY_FROM:
            // A negative value skips the hold, so the object gets only the continue command; 0
            // counts as a value and is held first.
            if (value >= 0.0f) ANIMATE_holdFrame(object, value);
            ANIMATE_command(ANIMATE_COMMAND_CONTINUE, object);
            break;
        default: break;
    }
}
