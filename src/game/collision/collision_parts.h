// How the world queries and the character motion see a furniture-like entity
// (furniture, car, pickup, door): the shapes each instance places where its
// body or render matrix puts it, with the type's material and flags.
#pragma once

#include <cstdint>

class CELL_ENTITY;
class CPrimitive;
struct COLLISMATERIAL;
struct RIGIDBODY;

struct COLLISION_PARTS {
    int32_t primitiveCount = 0;
    CPrimitive* const* primitives = nullptr;
    const CPrimitive* bounds = nullptr;
    COLLISMATERIAL* material = nullptr;
    uint32_t state = 0;
    uint32_t modelFlags = 0;
    RIGIDBODY* rigidBody = nullptr;
};
inline constexpr uint32_t COLLISION_MODEL_PUSHABLE = 0x4;

// False when the entity has no such parts.
bool COLLISION_entityParts(const CELL_ENTITY* entity, COLLISION_PARTS* parts);
