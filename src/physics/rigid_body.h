// The rigid body of the simulation, as far as the collision shapes read it.
//
// Collision shapes are placed at their owner's body every frame and contacts
// name the bodies of both sides, so the collision layer needs the body's pose
// before the dynamics exist. The dynamics add their state (mass properties,
// velocities, accumulators, solver lists) to this same record.
#pragma once

#include "base/maths/math_types.h"

struct RIGIDBODY {
    // Centre of mass, world coordinates.
    VEC3 position;
    // Orientation rows: row i is the world direction of the body's local axis i,
    // so a local vector (x, y, z) is x * row0 + y * row1 + z * row2 in world.
    VEC3 rotation[3];
};

// The body's pose as a 4x4 transform for row vectors: rows 0-2 are the
// orientation rows with 0 in the fourth column, row 3 is the position with 1.
void PHYS_getTransform(const RIGIDBODY* body, MATRIX* out);
