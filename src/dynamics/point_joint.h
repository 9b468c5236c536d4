// The point (ball) joint: one point of body A held on one point of body B, or
// on a fixed point of the world, with all three rotations free.
//
// The solver step prepares every joint once per step, measures its velocity
// and position violations, runs a pass when the joint is the worst
// constraint, and keeps the joint's error vectors current through the change
// notifications. The effective mass and its factor are built by the first pass
// of a step.
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"

struct RIGIDBODY;
struct SIMINFO;

struct PHYS_POINT {
    // Null for the fixed world.
    RIGIDBODY* bodyA;
    RIGIDBODY* bodyB;
    // The anchor in each body's frame relative to its position; the world anchor point for a world side.
    VEC3 anchorA;
    VEC3 anchorB;
    // 1 while K, its factor and the inertia-arm products are current; cleared by every preparation.
    int32_t setUp;
    float invInertiaA[3][3];
    float invInertiaB[3][3];
    // 1/mass of A, of B, and their sum.
    float invMass[3];
    // (1/mass A)/sum and -(1/mass B)/sum: how a translation is split between the bodies.
    float share[2];
    // World arms from each body's position to the anchor (the world anchor for a world side).
    VEC3 armA;
    VEC3 armB;
    // A's anchor point minus B's, and the same for their velocities.
    VEC3 positionError;
    VEC3 velocityError;
    // K (upper triangle) and its LDL^T factor: multipliers below the diagonal, pivots d1 and d2 on it.
    float K[3][3];
    float factor[3][3];
    // I^-1 [r x] of each side.
    float armInertiaA[3][3];
    float armInertiaB[3][3];
};

// Stores the world anchor in each body's frame. Refused (returns 0, the record
// untouched) when both sides are the world or a body's mass is not positive.
int32_t PHYS_createPoint(RIGIDBODY* bodyA, const VEC3& anchor, RIGIDBODY* bodyB, PHYS_POINT* point);
void PHYS_initPoint(PHYS_POINT* point, const VEC3& anchorA, const VEC3& anchorB, RIGIDBODY* bodyA, RIGIDBODY* bodyB);
void PHYS_preparePoint(PHYS_POINT* point, const SIMINFO* info);
// 0 when K could not be factored (a zero or non-finite pivot): the passes then skip the joint.
int32_t PHYS_setupPoint(PHYS_POINT* point);
float PHYS_pointVelocityViolation(const PHYS_POINT* point, const SIMINFO* info);
float PHYS_pointPositionViolation(const PHYS_POINT* point);
void PHYS_solvePointVelocity(PHYS_POINT* point, float lin[6], float ang[6], const SIMINFO* info);
void PHYS_solvePointPosition(PHYS_POINT* point, float lin[6], float ang[6], const SIMINFO* info);
void POINT_velocityChangedA(PHYS_POINT* point, const float dv[3], const float dw[3]);
void POINT_velocityChangedB(PHYS_POINT* point, const float dv[3], const float dw[3]);
void POINT_motionChangedA(PHYS_POINT* point, const float dv[3], const float dw[3], float time);
void POINT_motionChangedB(PHYS_POINT* point, const float dv[3], const float dw[3], float time);

// Furniture pins its body to the world at `anchor`, or hangs it on `carrier` at
// its position plus `offset`; each takes the next free record of the
// furniture's array (count in *used, capacity `room`) and creates nothing when
// the array is full or the joint is refused. Return 1 when a joint was made.
int32_t PHYS_pinToWorld(PHYS_POINT* points, int32_t* used, int32_t room, RIGIDBODY* body, const VEC3& anchor);
int32_t PHYS_hangOnBody(PHYS_POINT* points, int32_t* used, int32_t room, RIGIDBODY* carrier, RIGIDBODY* body,
                        const VEC3& offset);
