// The cell's constraint pool: room for the joints of the furniture in the cell, made on demand by
// the furniture set-up. Four kinds of record, in this order: bodies, point joints, hinges and
// universal joints. Point records are reserved for an instance's body when the instance is made
// and wait for a joint; the hinges and universal joints in use are what the simulation step
// solves with the cell's contacts (the pool's rig).
#pragma once

#include <cstdint>

#include "physics/crib.h"

struct CELL;
struct RIGIDBODY;
struct PHYS_POINT;
struct PHYS_HINGE;
struct PHYS_UNIVERSAL;

constexpr int32_t CELL_CONSTRAINT_BODY = 0;
constexpr int32_t CELL_CONSTRAINT_POINT = 1;
constexpr int32_t CELL_CONSTRAINT_HINGE = 2;
constexpr int32_t CELL_CONSTRAINT_UNIVERSAL = 3;
constexpr int32_t CELL_CONSTRAINT_KINDS = 4;

// The room a pool made on demand has for each kind.
constexpr int32_t CELL_CONSTRAINT_ROOM[CELL_CONSTRAINT_KINDS] = {0, 64, 16, 16};

struct CELL_CONSTRAINT_SET {
    int32_t capacity[CELL_CONSTRAINT_KINDS];
    int32_t count[CELL_CONSTRAINT_KINDS];
    RIGIDBODY* bodies;
    PHYS_POINT* points;
    PHYS_HINGE* hinges;
    PHYS_UNIVERSAL* universals;
    // The solver's view of the records in use (the cell's rig points here).
    CRIB rig;
};
