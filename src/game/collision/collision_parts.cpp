/*
 * Gives collision code one flat view of a furniture-like entity's shapes, material and flags. The
 * pointers are borrowed from the entity and its type, so the view must not outlive them.
 */
#include "game/collision/collision_parts.h"

#include "game/furniture/furniture.h"
#include "game/furniture/furniture_type.h"

bool COLLISION_entityParts(const CELL_ENTITY* entity, COLLISION_PARTS* parts) {
    const auto* furniture = dynamic_cast<const FURNITURE*>(entity);
    // A null entity also ends here, because dynamic_cast of null gives null; *parts is then left
    // untouched.
    if (furniture == nullptr) return false;
    parts->primitiveCount = furniture->primitiveCount;
    parts->primitives = furniture->primitives;
    parts->bounds = furniture->bounds;
    parts->material = furniture->type != nullptr ? furniture->type->material : nullptr;
    parts->state = 0;
    parts->modelFlags = furniture->type != nullptr ? furniture->type->flags : 0;
    parts->rigidBody = furniture->body;
    return true;
}
