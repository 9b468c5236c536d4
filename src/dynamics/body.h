// Rigid-body operations: set-up, clamped setters, forces and impulses, the
// quaternion routines every constraint shares, and the integration over one
// step (exponential damping, acceleration and velocity limits).
//
// A body is set up with PHYS_initBody and PHYS_setMassProps, placed with the
// setters and integrated once with dt = 0 before its first step. Its owner
// integrates it once per simulated step; the constraint solver changes its
// velocities and pose in between.
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"
#include "physics/rigid_body.h"

// --- Set-up and state ---

// Every field 0, identity orientation, changed flag 1.
void PHYS_initBody(RIGIDBODY* body);
// Gravity, inertia (equal moments make a scalar-inertia body whatever the
// flag says) and mass, then rebuilds the derived data. Returns 1; a mass or
// moment that is not finite and positive is refused (returns 0, the body unchanged).
int PHYS_setMassProps(const VEC3& gravity, RIGIDBODY* body, const VEC3& moments, float mass, int32_t scalarFlag);
void PHYS_setPosition(RIGIDBODY* body, const VEC3& position);
void PHYS_translate(RIGIDBODY* body, const VEC3& offset);
void PHYS_getPosition(const RIGIDBODY* body, VEC3* out);
void PHYS_getVelocity(const RIGIDBODY* body, VEC3* out);
void PHYS_getAngularVelocity(const RIGIDBODY* body, VEC3* out);
void PHYS_getPrincipalMoments(const RIGIDBODY* body, VEC3* out);
void PHYS_getRotation(const RIGIDBODY* body, float out[9]);
VEC3* PHYS_velocityRef(RIGIDBODY* body);
VEC3* PHYS_angularVelocityRef(RIGIDBODY* body);
VEC3* PHYS_rotationRef(RIGIDBODY* body);
float* PHYS_invInertiaRef(RIGIDBODY* body);
// Each component clamped to the body limits.
void PHYS_setVelocity(RIGIDBODY* body, const VEC3& velocity);
void PHYS_setAngularVelocity(RIGIDBODY* body, const VEC3& angularVelocity);
// Normalised on the way in.
void PHYS_setOrientation(RIGIDBODY* body, const QUAT& q);
// Orthonormalises the given rows in place (PHYS_basisFromDir) and takes their rotation.
void PHYS_setOrientationFromMatrix(RIGIDBODY* body, VEC3 rows[3]);
// Normalises the quaternion and rebuilds the rows and world tensors.
void PHYS_refresh(RIGIDBODY* body);

// --- Forces and impulses ---

void PHYS_addForce(RIGIDBODY* body, const VEC3& force);
void PHYS_clearForce(RIGIDBODY* body);
void PHYS_addImpulse(RIGIDBODY* body, const VEC3& impulse);
void PHYS_clearImpulse(RIGIDBODY* body);
void PHYS_clearAngularImpulse(RIGIDBODY* body);
// An impulse at a world point: linear sum += J, angular sum += (point - position) x J.
void PHYS_addForceAtPoint(RIGIDBODY* body, const VEC3& point, const VEC3& impulse);

// --- Derived data ---

// The inverse world inertia; a scalar-inertia body gives the scalar on the diagonal.
void PHYS_getInvInertia(const RIGIDBODY* body, float out[3][3]);
// Velocity and angular velocity in the body's own axes.
void PHYS_localVelocity(const RIGIDBODY* body, VEC3* out);
void PHYS_localAngularVelocity(const RIGIDBODY* body, VEC3* out);
// Unit direction of the last integration's displacement; zero when it did not move.
void PHYS_motionDir(const RIGIDBODY* body, VEC3* out);
// Rebuilds the rows and, for a non-scalar body, the world inertia and its inverse.
void PHYS_quatToMatrix(RIGIDBODY* body);

// --- Quaternions and small matrices ---

// Unit length in double precision; four zeros become the identity.
void PHYS_normaliseQuat(QUAT* q);
// Turns q by the angular velocity w over `time` (the rotation applied on the world side).
void PHYS_rotateQuat(QUAT* q, const VEC3& w, float time);
// out.w = a.w b.w - a.xyz . b.xyz, out.xyz = a.w b.xyz + b.w a.xyz + b.xyz x a.xyz.
void PHYS_quatMul(const QUAT& a, const QUAT& b, QUAT* out);
// The orientation rows of a unit quaternion.
void PHYS_quatToRows(const QUAT& q, VEC3 rows[3]);
// Inverse of a symmetric 3x3 by cofactors.
void PHYS_invertSym3(const float in[3][3], float out[3][3]);

// --- Integration ---

// 0 for a scalar-inertia body, else Iw^-1 ((Iw w) x w).
void PHYS_gyroAccel(const RIGIDBODY* body, VEC3* out);
void PHYS_computeAccelerations(RIGIDBODY* body, float dt);
void PHYS_applyImpulses(RIGIDBODY* body);
void PHYS_integrateVelocity(RIGIDBODY* body, float dt);
// Advances the body by dt; dt = 0 only applies pending impulses and refreshes the derived data.
void PHYS_integrate(RIGIDBODY* body, float dt);
// Turns the body about world axis 0, 1 or 2 by `angle`; any other axis is ignored.
void PHYS_rotateBody(RIGIDBODY* body, int32_t axis, float angle);

// m v for a row-major 3x3.
VEC3 PHYS_mulMat3(const float m[3][3], const VEC3& v);

// Clamps each component of v to [-limit, limit].
void PHYS_clampComponents(VEC3* v, float limit);
