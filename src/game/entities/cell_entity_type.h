// Type codes of the entities that live in a cell's entity list. Code 2 is the
// player's entity; code 3 is every other character. A test for "a person"
// accepts both.
#pragma once

#include <cstdint>

enum CELL_ENTITY_TYPE : uint32_t {
    CELL_ENTITY_FURNITURE = 1,
    CELL_ENTITY_PLAYER = 2,
    CELL_ENTITY_CHARACTER = 3,
    CELL_ENTITY_CORPSE = 4,
    CELL_ENTITY_CAR = 5,
    CELL_ENTITY_FURNITURE_SECOND = 6,
    CELL_ENTITY_PICKUP = 7,
};

constexpr bool CELL_ENTITY_isPerson(uint32_t type) {
    return type == CELL_ENTITY_PLAYER || type == CELL_ENTITY_CHARACTER;
}

constexpr bool CELL_ENTITY_isFurniture(uint32_t type) {
    return type == CELL_ENTITY_FURNITURE || type == CELL_ENTITY_FURNITURE_SECOND;
}
