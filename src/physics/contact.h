// The simulation's contact record: one point where two shapes touch.
//
// Collision routines fill consecutive records of a caller's list. A list is a
// CONTACT array with a uint32_t count word beside it: on entry the word holds
// the room (how many records may be written), on return the number written.
// A routine writes only the fields below and never more records than the room.
//
// The dynamics add the solver's fields (constraint operations, mass data,
// contact frame, pairing) to this same record; the collision layer never
// touches them.
#pragma once

#include "base/maths/math_types.h"

struct RIGIDBODY;

struct CONTACT {
    // The owners (the shapes' `id`) of the pair routine's first and second
    // shape; null for static geometry.
    RIGIDBODY* bodyA;
    RIGIDBODY* bodyB;
    // Product of the two shapes' coefficientB: the friction coefficient of the
    // contact (0 turns friction off).
    float friction;
    // Product of the two shapes' coefficientA, carried for the contact's readers.
    float secondProduct;
    // World-space point of touch.
    VEC3 point;
    // Penetration depth, 0 when exactly touching.
    float depth;
    // Unit normal pointing from side B toward side A (an impulse along +normal
    // pushes A away from B); against triangles from the triangles toward the
    // shape; line tests give the solid's outward normal.
    VEC3 normal;
};
