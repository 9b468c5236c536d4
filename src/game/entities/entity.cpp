/*
 * Ties entities to their manager, steps them at most once a frame and destroys them in two stages.
 * ENTITY_setFrame publishes the frame number that the update functions compare with an entity's
 * stamp, so one reached twice in a frame updates once. The first visit that finds a delete request
 * arms it, and a later visit calls Delete, which destroys the entity and returns its storage to
 * where it came from.
 */
#include "game/entities/entity.h"

#include <cstring>
#include <new>

#include "base/memory/block_list.h"
#include "base/text/name_hash.h"
#include "game/entities/entity_manager.h"
#include "game/entities/level_global_entities.h"

namespace {

uint32_t g_entityFrame = 0;
float g_entityFrameTime = 0.0f;
float g_entityClockStep = 0.0f;

// Copies a name into the fixed field, cut to what fits.
void copyEntityName(char* field, const char* text) {
    size_t length = 0;
    if (text != nullptr) {
        while (length < ENTITY_NAME_SIZE - 1 && text[length] != '\0') ++length;
        std::memcpy(field, text, length);
    }
    // Zeroes the rest of the field, at least one byte, so the name is terminated even when cut.
    std::memset(field + length, 0, ENTITY_NAME_SIZE - length);
}

}  // namespace

void ENTITY_setFrame(uint32_t frame, float dt) {
    g_entityFrame = frame;
    g_entityFrameTime = dt;
    g_entityClockStep = dt;
}

// Changes the clock step alone; the frame time stays, and the next ENTITY_setFrame makes both
// equal again.
void ENTITY_setClockStep(float dt) {
    g_entityClockStep = dt;
}

float ENTITY_getClockStep() {
    return g_entityClockStep;
}

uint32_t ENTITY_getFrameNumber() {
    return g_entityFrame;
}

float ENTITY_getFrameTime() {
    return g_entityFrameTime;
}

ENTITY::ENTITY(ENTITY_MANAGER* owner, const char* text, ENTITY** list) {
    const bool named = text != nullptr && text[0] != '\0';
    copyEntityName(name, named ? text : nullptr);
    construct(owner, named ? STRING_hashNoCase(0, text) : 0, list);
}

ENTITY::ENTITY(ENTITY_MANAGER* owner, Unnamed, uint32_t id, ENTITY** list) {
    copyEntityName(name, ENTITY_UNNAMED_TEXT);
    construct(owner, id, list);
}

void ENTITY::construct(ENTITY_MANAGER* owner, uint32_t id, ENTITY** list) {
    manager = owner;
    // Only records of the manager's block list go back to it on delete.
    if (owner != nullptr && owner->blocks != nullptr && BLOCKLIST_contains(owner->blocks, this)) {
        flags |= ENTITY_FLAG_FROM_MANAGER;
    }
    nameId = id;
    if (owner != nullptr) {
        // A refused name clears the id, so the destructor does not try to remove a name that was
        // not added.
        if (nameId != 0 && !ENTITY_MANAGER::AddName(owner, this)) nameId = 0;
        ENTITY_MANAGER::Append(owner, this);
    }
    cellList = list;
    // Differs from the current frame, so a new entity can still update in it; at frame 0 it wraps
    // to the largest value.
    frameStamp = g_entityFrame - 1;
}

ENTITY::~ENTITY() {
    if ((flags & ENTITY_FLAG_GLOBAL) != 0) LEVEL::RemoveGlobalEntity(this);
    if (manager != nullptr) {
        if (nameId != 0) ENTITY_MANAGER::RemoveName(manager, this);
        ENTITY_MANAGER::Unlink(manager, this);
    }
}

void ENTITY::Delete(uint32_t deleteFlags) {
    // Manager, flag and address are copied first, since the members cannot be read once the
    // destructor has run.
    ENTITY_MANAGER* owner = manager;
    const bool fromManager = (flags & ENTITY_FLAG_FROM_MANAGER) != 0;
    void* storage = this;
    this->~ENTITY();
    if ((deleteFlags & 1) == 0) return;
    if (fromManager) {
        ENTITY_MANAGER::GiveBack(owner, storage);
    } else {
        ::operator delete(storage);
    }
}

float ENTITY::Query() {
    return 0.0f;
}

void ENTITY_updateWithFrame(ENTITY* entity, uint32_t frame, float dt) {
    // Comes before the frozen test, so a frozen entity can still be deleted.
    if ((entity->flags & ENTITY_FLAG_DELETE_REQUESTED) != 0) {
        if ((entity->flags & ENTITY_FLAG_DELETE_ARMED) != 0) {
            entity->Delete(1);
        } else {
            entity->flags |= ENTITY_FLAG_DELETE_ARMED;
        }
        return;
    }
    if ((entity->flags & ENTITY_FLAG_FROZEN) != 0) return;
    if (entity->frameStamp != frame) {
        entity->frameStamp = frame;
        entity->Update(dt);
    }
}

void ENTITY_updateOne(ENTITY* entity) {
    ENTITY_updateWithFrame(entity, g_entityFrame, g_entityFrameTime);
}

void ENTITY_updateCellList(ENTITY** head, float dt) {
    const uint32_t frame = g_entityFrame;
    ENTITY* entity = *head;
    while (entity != nullptr) {
        if (entity->frameStamp == frame) {
            entity = entity->cellNext;
            continue;
        }
        // Stamped first, so that the rules below never run twice for it even
        // when the delete rule leaves it in the list.
        entity->frameStamp = frame;
        if ((entity->flags & ENTITY_FLAG_DELETE_REQUESTED) != 0) {
            if ((entity->flags & ENTITY_FLAG_DELETE_ARMED) != 0) {
                entity->Delete(1);
                // The deleted entity's link is gone, so the walk restarts at the head and skips
                // those already stamped.
                entity = *head;
            } else {
                entity->flags |= ENTITY_FLAG_DELETE_ARMED;
                entity = entity->cellNext;
            }
            continue;
        }
        if ((entity->flags & ENTITY_FLAG_FROZEN) != 0) {
            entity = entity->cellNext;
            continue;
        }
        entity->Update(dt);
        // Update may have changed the list, so no saved link is used. Stamped entities are skipped
        // on the restart, which is what lets the walk end.
        entity = *head;
    }
}
