// The rigid body of the simulation: the one record every moving thing is
// simulated through (loose furniture, debris, cars, ragdoll bodies).
//
// The collision layer reads only the pose (position and orientation rows) to
// place shapes and names bodies in contacts; the dynamics
// (dynamics/body.h) own every other field. The record is plain data
// without owned memory, so a step allocates nothing.
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"

// Per-body capacities of the solver's per-step constraint lists, per side.
inline constexpr int32_t PHYS_BODY_CONTACTS_PER_SIDE = 80;
inline constexpr int32_t PHYS_BODY_POINTS_PER_SIDE = 1;
inline constexpr int32_t PHYS_BODY_HINGES_PER_SIDE = 1;
inline constexpr int32_t PHYS_BODY_UNIVERSALS_PER_SIDE = 4;

// Per-component limits of every body, applied by the integration and after every impulse.
inline constexpr float PHYS_MAX_LINEAR_VELOCITY = 20.0f;
inline constexpr float PHYS_MAX_ANGULAR_VELOCITY = 25.12f;
inline constexpr float PHYS_MAX_LINEAR_ACCELERATION = 10.0f;
inline constexpr float PHYS_MAX_ANGULAR_ACCELERATION = 1.07f;

// The solver's lists of the constraints attached to a body during one step:
// indices into the step's arrays, side 0 where the body is a constraint's body
// A, side 1 where it is body B. A full list takes no more entries.
struct PHYS_CONSTRAINT_LISTS {
    int16_t contactCount[2];
    int16_t contacts[2][PHYS_BODY_CONTACTS_PER_SIDE];
    int16_t pointCount[2];
    int16_t points[2][PHYS_BODY_POINTS_PER_SIDE];
    int16_t hingeCount[2];
    int16_t hinges[2][PHYS_BODY_HINGES_PER_SIDE];
    int16_t universalCount[2];
    int16_t universals[2][PHYS_BODY_UNIVERSALS_PER_SIDE];
};

struct RIGIDBODY {
    // Constant acceleration added every step (the world's gravity for most bodies).
    VEC3 gravity;
    // Exponential damping time constants in seconds; 0 or below switches damping off.
    float linearDampingTime;
    float angularDampingTime;
    VEC3 velocity;
    // World axes, radians per second.
    VEC3 angularVelocity;
    // Centre of mass, world coordinates.
    VEC3 position;
    // The position at the start of the last integration.
    VEC3 previousPosition;
    // Moments about the body's own axes.
    VEC3 principalMoments;
    // Orientation rows: row i is the world direction of the body's local axis i,
    // so a local vector (x, y, z) is x * row0 + y * row1 + z * row2 in world.
    // Rebuilt from `orientation`; never written by users.
    VEC3 rotation[3];
    // Continuous force over the coming step; cleared by every non-zero step.
    VEC3 force;
    VEC3 linearAcceleration;
    VEC3 angularAcceleration;
    // Unit quaternion (x, y, z, w).
    QUAT orientation;
    PHYS_CONSTRAINT_LISTS lists;
    // Non-zero when the inertia is the same about every axis: the world tensors
    // are then diagonal and never rebuilt.
    int32_t scalarInertia;
    float mass;
    float worldInertia[3][3];
    float invWorldInertia[3][3];
    // Applied in full at the next integration, then cleared.
    VEC3 linearImpulse;
    VEC3 angularImpulse;
    // Set by every setter of position, velocity or orientation; cleared when
    // the rows and world tensors are rebuilt.
    int32_t changed;
    // A furniture type's second mass property, kept with the mass it comes with; the solver does
    // not read it.
    float secondMassProperty;
};

// The body's pose as a 4x4 transform for row vectors: rows 0-2 are the
// orientation rows with 0 in the fourth column, row 3 is the position with 1.
void PHYS_getTransform(const RIGIDBODY* body, MATRIX* out);
