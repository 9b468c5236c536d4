// The simulation's contact record: one point where two shapes touch.
//
// Collision routines fill consecutive records of a caller's list. A list is a
// CONTACT array with a uint32_t count word beside it: on entry the word holds
// the room (how many records may be written), on return the number written.
// A routine writes only the first block of fields below and never more records
// than the room.
//
// The dynamics (dynamics/contact_constraint.h) own the solver's block:
// it is written by the per-step preparation, so the collision layer never
// needs to initialise it. The constraint operations of a contact are chosen by
// the kind of array the solver holds, not by a table in every record, so the
// collision code's scratch lists stay plain.
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"

struct RIGIDBODY;

struct CONTACT {
    // --- Filled by the collision routines ---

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

    // --- The solver's block, valid for one step ---

    // Relative velocity in the contact frame (normal, tangent 1, tangent 2);
    // the solver's scan reads the normal component.
    float velocity[3];
    // Separation along the normal (buffer width minus depth, negative when
    // penetrating beyond the buffer), then the two tangential displacements.
    float displacement[3];
    int32_t massDataReady;
    int32_t positionDataReady;
    // Index of the contact resolved together with this one in the same array, -1 for none.
    int32_t partner;
    float invMassA;
    float invMassB;
    // invMassA + invMassB.
    float invMassSum;
    // Contact point minus each body's position.
    VEC3 rA;
    VEC3 rB;
    // The second and first tangents; tangent2 = normal x tangent1.
    VEC3 tangent1;
    VEC3 tangent2;
    // Inverse world inertia of each body (diagonal holding the scalar for a
    // scalar-inertia body).
    float invInertiaA[3][3];
    float invInertiaB[3][3];
    // Angular rows r x normal, r x tangent1, r x tangent2 of each side, and the
    // response columns: the inverse inertia times each row.
    VEC3 angularA[3];
    VEC3 angularB[3];
    VEC3 responseA[3];
    VEC3 responseB[3];
    // Each side's share of K (inverse mass times identity plus the angular
    // term) in the contact frame, and the LDL^T factor of K (L below the
    // diagonal, D on it).
    float partA[3][3];
    float partB[3][3];
    float factor[3][3];
    // The pair matrix, row-major 6x6: the top-left 3x3 is this contact's K (for
    // a frictionless contact only element 0 is meaningful); when paired the
    // whole matrix is the pair's, this contact's rows first.
    float pairMatrix[36];
    // Sum of the impulses the resolutions applied in this step, in the contact frame.
    float accumulatedImpulse[3];
    // Per-side position weights of the position resolution.
    float positionWeight[2];
};
