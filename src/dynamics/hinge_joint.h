// The hinge: two bodies (or a body and the world) joined at an anchor so that
// only a rotation about one axis is left, with an optional arc limit that
// stops hard or softly (critically damped over `limit softness` steps).
//
// Five rows (three linear, two angular) and a sixth, one-sided limit row that
// is active while the hinge angle lies outside its arc. The axis is kept in
// body B's frame and its two perpendiculars u, v in body A's; the hinge angle
// is zero whenever B's orientation equals A's.
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"

struct RIGIDBODY;
struct SIMINFO;

struct PHYS_HINGE {
    RIGIDBODY* bodyA;
    RIGIDBODY* bodyB;
    VEC3 anchorA;
    VEC3 anchorB;
    // 1 while K and its factor are current, 0 after a preparation, -1 when the
    // factor failed (the joint is skipped for the step).
    int32_t setUp;
    float invInertiaA[3][3];
    float invInertiaB[3][3];
    float invMass[3];
    float share[2];
    VEC3 armA;
    VEC3 armB;
    // u and v in A's frame (world when A is the world); the axis in B's frame.
    VEC3 uInA;
    VEC3 vInA;
    VEC3 axisInB;
    // Upper and lower limit angles (radians) and the limit softness (steps; 0 or less is a hard stop).
    float upper;
    float lower;
    float softness;
    float accumulatedImpulse[6];
    // Rows 0-2 A's anchor minus B's; 3-4 asin(u.a), asin(v.a); 5 the signed limit excess.
    float positionError[6];
    float velocityError[6];
    float K[6][6];
    float factor[6][6];
    // World u, v and axis a (fixed values for a world side).
    VEC3 u;
    VEC3 v;
    VEC3 axis;
    // B's rotation of uInA: the hinge angle's reference.
    VEC3 limitReference;
    // J0 = -v, J1 = u, J2 = u x v.
    VEC3 J[3];
    float armInertiaA[3][3];
    float armInertiaB[3][3];
    // I^-1 J_i of each side: [row][side].
    VEC3 rowInertia[3][2];
    // 0 limit row inactive, +1 beyond the upper limit, -1 beyond the lower.
    int32_t limitSide;
};

// Refused (0, record untouched) when both sides are the world, a body's mass
// is not positive, or the axis is zero.
int32_t PHYS_createHinge(PHYS_HINGE* hinge, RIGIDBODY* bodyA, RIGIDBODY* bodyB, const VEC3& axis, const VEC3& anchor,
                         float upper, float lower, float softness);
void PHYS_prepareHinge(PHYS_HINGE* hinge, const SIMINFO* info);
int32_t PHYS_setupHinge(PHYS_HINGE* hinge, const SIMINFO* info);
float PHYS_hingeVelocityViolation(const PHYS_HINGE* hinge, const SIMINFO* info);
float PHYS_hingePositionViolation(const PHYS_HINGE* hinge, const SIMINFO* info);
void PHYS_solveHingeVelocity(PHYS_HINGE* hinge, const SIMINFO* info, float lin[6], float ang[6]);
void PHYS_solveHingePosition(PHYS_HINGE* hinge, const SIMINFO* info, float lin[6], float ang[6]);
void HINGE_velocityChangedA(PHYS_HINGE* hinge, const float dv[3], const float dw[3]);
void HINGE_velocityChangedB(PHYS_HINGE* hinge, const float dv[3], const float dw[3]);
void HINGE_motionChangedA(PHYS_HINGE* hinge, const float dv[3], const float dw[3], float time);
void HINGE_motionChangedB(PHYS_HINGE* hinge, const float dv[3], const float dw[3], float time);

// Wraps a finite angle into (-pi, pi] in a bounded number of operations.
float PHYS_wrapAngle(float angle);
// The excess of `angle` beyond the arc from `lower` up to `upper` and the side
// (+1 upper, -1 lower) it counts against; 0 inside the arc. Non-finite inputs
// give 0 (no limit).
float PHYS_hingeLimitExcess(float angle, float upper, float lower, int32_t* side);
