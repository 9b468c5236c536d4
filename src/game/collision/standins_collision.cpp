/*
 * Sets up entities that carry a motion body and answers damage and line queries on them.
 * Construction makes the body and the entity share one capsule, so moving the body also moves what
 * the queries test. Damage and line queries first cast the entity, and one of another class is
 * left alone or counts as a miss.
 */
#include "game/collision/standins_collision.h"

#include <cmath>

#include "collide/contact_dispatch.h"
#include "collide/vec3_ops.h"
#include "physics/contact.h"

STANDIN_CHARACTER::STANDIN_CHARACTER(uint32_t entityType, const char* name)
    : CELL_ENTITY(nullptr, name, entityType, 0) {
    CHARMOTION_initBody(&body);
    body.rigidBody = nullptr;
    body.shape = &body.capsule;
    body.query = &body.capsuleQuery;
    body.offset = VEC3{0.0f, 0.0f, 0.0f};
    collisionShape = &body.capsule;
}

STANDIN_CHARACTER::~STANDIN_CHARACTER() {
    CHARMOTION_releaseBody(&body);
}

STANDIN_CHARACTER* STANDIN_asCharacter(CELL_ENTITY* entity) {
    return dynamic_cast<STANDIN_CHARACTER*>(entity);
}

void STANDIN_damageCharacter(CELL_ENTITY* person, float amount) {
    STANDIN_CHARACTER* character = STANDIN_asCharacter(person);
    // Corpses share the class, so the type test is what keeps them from losing health.
    if (character == nullptr || person->type != CELL_ENTITY_CHARACTER || character->invulnerable) return;
    character->health -= amount;
}

bool STANDIN_queryBodyParts(const CLinePrimitive& line, CELL_ENTITY* entity, uint32_t* count, CONTACT* record) {
    *count = 0;
    STANDIN_CHARACTER* character = STANDIN_asCharacter(entity);
    // The low two bits must be exactly 01: a state word of 1 or 5 can be hit, 3 cannot.
    if (character == nullptr || (character->stateWord & 3u) != 1u || character->collisionShape == nullptr) return false;
    CONTACT hit{};
    uint32_t n = 1;
    COLSHAPE_lineContactDispatch(&n, &hit, *character->collisionShape, line);
    if (n == 0) return false;
    record->point = hit.point;
    record->normal = hit.normal;
    *count = 1;
    return true;
}
