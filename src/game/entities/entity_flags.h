// The entity flags word: one set of bits for every kind of entity, so that the
// simulation, the furniture and the scripts agree on what a bit means. Bits not
// listed here belong to the derived classes that define them.
#pragma once

#include <cstdint>

constexpr uint32_t ENTITY_FLAG_FROM_MANAGER = 0x1;      // record taken from a manager's block list
constexpr uint32_t ENTITY_FLAG_FROZEN = 0x2;            // the update passes skip the entity
constexpr uint32_t ENTITY_FLAG_CELL_ASLEEP = 0x4;       // its cell is asleep (not reached by any camera)
constexpr uint32_t ENTITY_FLAG_DELETE_REQUESTED = 0x8;  // deleted two passes later
constexpr uint32_t ENTITY_FLAG_DELETE_ARMED = 0x10;     // a pass has seen the request
constexpr uint32_t ENTITY_FLAG_GLOBAL = 0x20;           // member of the level's global entity list
constexpr uint32_t ENTITY_FLAG_HAS_BODY = 0x10000;      // owns a rigid body
constexpr uint32_t ENTITY_FLAG_MOVING = 0x20000;        // its body is simulated (with ENTITY_FLAG_HAS_BODY)
constexpr uint32_t ENTITY_FLAG_NOT_WOKEN_BY_TOUCH = 0x80000;
constexpr uint32_t ENTITY_FLAG_HIDDEN_FURNITURE = 0x400000;
constexpr uint32_t ENTITY_FLAG_DESTROYED = 0x4000000;  // destroyed furniture: gone for good
