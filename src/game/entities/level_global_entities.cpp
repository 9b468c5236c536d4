/*
 * Keeps a packed array of entity pointers and steps it once per frame, with ENTITY_FLAG_GLOBAL on
 * the entity as the mark of membership. Adding and removing change array, count and flag together,
 * so the flag alone tells whether an entity is listed. The update walks the array in order, and an
 * entity whose delete was requested is armed on one frame, then removed and freed on a later one.
 */
#include "game/entities/level_global_entities.h"

#include "base/system/debug.h"
#include "game/entities/entity.h"

namespace {

ENTITY* g_globalEntities[LEVEL_MAX_GLOBAL_ENTITIES] = {};
// Slots from 0 to the count less one are in use; the slots past them stay null.
int32_t g_globalEntityCount = 0;

}  // namespace

namespace LEVEL {

int AddGlobalEntity(ENTITY* entity) {
    if ((entity->flags & ENTITY_FLAG_GLOBAL) != 0) return 1;
    if (g_globalEntityCount >= LEVEL_MAX_GLOBAL_ENTITIES) {
        DEBUG_printf("LEVEL > Global entity list full, '%s' not added\n", entity->name);
        return 0;
    }
    g_globalEntities[g_globalEntityCount++] = entity;
    entity->flags |= ENTITY_FLAG_GLOBAL;
    return 1;
}

void RemoveGlobalEntity(ENTITY* entity) {
    if ((entity->flags & ENTITY_FLAG_GLOBAL) == 0) return;
    for (int32_t i = 0; i < g_globalEntityCount; ++i) {
        if (g_globalEntities[i] != entity) continue;
        // Closing the gap keeps the update order: with 4 entries, removing index 1 moves 2 and 3
        // down and slot 3 becomes null.
        for (int32_t j = i + 1; j < g_globalEntityCount; ++j) g_globalEntities[j - 1] = g_globalEntities[j];
        --g_globalEntityCount;
        g_globalEntities[g_globalEntityCount] = nullptr;
        entity->flags &= ~ENTITY_FLAG_GLOBAL;
        return;
    }
    DEBUG_ABORT("LEVEL > Global entity not found and cannot be removed\n");
}

void UpdateGlobalEntities() {
    const uint32_t frame = ENTITY_getFrameNumber();
    const float dt = ENTITY_getFrameTime();
    int32_t i = 0;
    while (i < g_globalEntityCount) {
        ENTITY* entity = g_globalEntities[i];
        // The stamp limits an entity to one step per frame, even if this runs twice.
        if (entity->frameStamp == frame) {
            ++i;
            continue;
        }
        entity->frameStamp = frame;
        const uint32_t flags = entity->flags;
        if ((flags & ENTITY_FLAG_DELETE_REQUESTED) != 0 && (flags & ENTITY_FLAG_DELETE_ARMED) != 0) {
            // Removal comes first because it clears the global flag, so a removal from the
            // destructor returns at once.
            RemoveGlobalEntity(entity);
            entity->Delete(1);
            continue;  // the next entry moved into this slot
        }
        if ((flags & ENTITY_FLAG_DELETE_REQUESTED) != 0) {
            entity->flags |= ENTITY_FLAG_DELETE_ARMED;
        } else if ((flags & ENTITY_FLAG_FROZEN) == 0) {
            entity->Update(dt);
        }
        ++i;
    }
}

void ClearGlobalEntities() {
    // An entry is always a live entity (its destructor takes it out). It keeps
    // living, so it must not keep a flag that sends its destructor looking for
    // it in a list that no longer holds it.
    for (int32_t i = 0; i < g_globalEntityCount; ++i) {
        g_globalEntities[i]->flags &= ~ENTITY_FLAG_GLOBAL;
        g_globalEntities[i] = nullptr;
    }
    g_globalEntityCount = 0;
}

int32_t GlobalEntityCount() {
    return g_globalEntityCount;
}

ENTITY* GlobalEntityAt(int32_t index) {
    return index >= 0 && index < g_globalEntityCount ? g_globalEntities[index] : nullptr;
}

}  // namespace LEVEL
