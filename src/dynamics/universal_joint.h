// The universal joint: two bodies (or a body and the world) held at a common
// anchor and free to turn about it within an elliptical swing cone around
// body A's main axis (four half-angles, hard or critically damped) and a
// twist range about the main axes (or a locked twist).
//
// Up to five rows: three linear rows, always active; a twist row while the
// twist lies outside its range (always when locked); a cone row while B's
// main axis lies outside the cone.
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"

struct RIGIDBODY;
struct SIMINFO;

// The smallest swing half-angle an enabled cone uses; the boundary formula divides by the half-angles.
inline constexpr float PHYS_MIN_SWING_HALF_ANGLE = 0.001f;

struct PHYS_UNIVERSAL {
    RIGIDBODY* bodyA;
    RIGIDBODY* bodyB;
    VEC3 anchorA;
    VEC3 anchorB;
    // 1 current, 0 after a preparation, -1 when the factor failed (skipped for the step).
    int32_t setUp;
    float invInertiaA[3][3];
    float invInertiaB[3][3];
    float invMass[3];
    float share[2];
    VEC3 armA;
    VEC3 armB;
    // Body A's axes a1, a2 and body B's b1, b2 in their own frames.
    VEC3 axesInA[2];
    VEC3 axesInB[2];
    // Cone half-angles toward -a1, +a1, -a2, +a2.
    float swing[4];
    // Twist lower and upper limits; upper below lower locks the twist.
    float twistLower;
    float twistUpper;
    float coneSoftness;
    // Rows: linear x, y, z, twist, cone.
    float accumulatedImpulse[5];
    float K[6][6];
    float factor[6][6];
    float positionError[5];
    float velocityError[5];
    // nA = a1 x a2 and nB = b1 x b2.
    VEC3 mainA;
    VEC3 mainB;
    // a1, a2, b1, b2 in world coordinates.
    VEC3 worldAxes[4];
    VEC3 twistAxis;
    VEC3 coneAxis;
    // 0 inactive, +1 beyond the upper limit, -1 beyond the lower, 2 locked.
    int32_t twistState;
    int32_t coneActive;
    float armInertiaA[3][3];
    float armInertiaB[3][3];
    // I^-1 t and I^-1 u of each side: [row 0 twist / 1 cone][side].
    VEC3 rowInertia[2][2];
    float swingAzimuth;
    float swingAngle;
};

// s1 .. s4: half-angles toward +a1, -a1, +a2, -a2; twist from -s5 up to -s6;
// s7 the cone softness. A body side's axes are normalised (not rotated). Refused
// (0) when both sides are the world, a body's mass is not positive or an axis is zero.
int32_t PHYS_createUniversal(PHYS_UNIVERSAL* joint, RIGIDBODY* bodyA, RIGIDBODY* bodyB, const VEC3& anchor,
                             const VEC3& a1, const VEC3& a2, const VEC3& b1, const VEC3& b2, float s1, float s2,
                             float s3, float s4, float s5, float s6, float s7);
void PHYS_prepareUniversal(PHYS_UNIVERSAL* joint, const SIMINFO* info);
int32_t PHYS_setupUniversal(PHYS_UNIVERSAL* joint, const SIMINFO* info);
float PHYS_universalVelocityViolation(const PHYS_UNIVERSAL* joint, const SIMINFO* info);
float PHYS_universalPositionViolation(const PHYS_UNIVERSAL* joint, const SIMINFO* info);
void PHYS_solveUniversalVelocity(PHYS_UNIVERSAL* joint, const SIMINFO* info, float lin[6], float ang[6]);
void PHYS_solveUniversalPosition(PHYS_UNIVERSAL* joint, const SIMINFO* info, float lin[6], float ang[6]);
void UNIVERSAL_velocityChangedA(PHYS_UNIVERSAL* joint, const float dv[3], const float dw[3]);
void UNIVERSAL_velocityChangedB(PHYS_UNIVERSAL* joint, const float dv[3], const float dw[3]);
void UNIVERSAL_motionChangedA(PHYS_UNIVERSAL* joint, const float dv[3], const float dw[3], float time);
void UNIVERSAL_motionChangedB(PHYS_UNIVERSAL* joint, const float dv[3], const float dw[3], float time);

// The cone's boundary angle in direction phi for half-angles a (along a1) and b (along a2).
float PHYS_coneBoundary(float phi, float a, float b);
