// The level's global entities: up to 30 entities updated once per frame by the
// level update, whatever manager or cell holds them. The level load empties
// the list.
#pragma once

#include <cstdint>

class ENTITY;

constexpr int32_t LEVEL_MAX_GLOBAL_ENTITIES = 30;

namespace LEVEL {

// Appends the entity and sets ENTITY_FLAG_GLOBAL: 1. Nothing for an entity
// already in the list (1), or when the list is full (0, with a message).
int AddGlobalEntity(ENTITY* entity);
// Removes the entity and clears its flag; the later entries move down by one.
// An entity flagged global but missing from the list ends the program.
void RemoveGlobalEntity(ENTITY* entity);
// Once per frame: the update rules with the current frame and frame time; an
// entity whose delete is armed leaves the list and is freed.
void UpdateGlobalEntities();
// Forgets every entry; the entities live on, their global flag cleared.
void ClearGlobalEntities();

int32_t GlobalEntityCount();
ENTITY* GlobalEntityAt(int32_t index);

}  // namespace LEVEL
