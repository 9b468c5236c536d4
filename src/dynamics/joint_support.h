// Pieces the three joint kinds share: the creation check, the error clamp,
// the arm terms of the effective mass, the angular step limit with its
// transfer to translation, and how a pass writes and applies its changes.
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"

struct RIGIDBODY;
struct SIMINFO;

// The angle constants the joints' limits and wraps use.
constexpr float PHYS_PI = 3.14159265f;
constexpr float PHYS_TWO_PI = 6.28318531f;

// A joint needs at least one body, and every body a positive finite mass.
bool PHYS_jointBodiesValid(const RIGIDBODY* a, const RIGIDBODY* b);
// Scales e down to `limit` when limit >= 0 and |e| > limit: a limit of 0
// corrects nothing, a negative one switches the clamp off.
void PHYS_clampLinearError(VEC3* e, float limit);
// X = Iinv [r x], from the upper triangle of Iinv.
void PHYS_armInertia(const float invInertia[3][3], const VEC3& r, float X[3][3]);
// K -= [r x] X on the diagonal and upper triangle.
void PHYS_subtractArmTerm(float K[3][3], const VEC3& r, const float X[3][3]);
// A third of a change block as a vector, and back.
inline VEC3 PHYS_blockVector(const float* v) {
    return VEC3{v[0], v[1], v[2]};
}

inline void PHYS_storeBlockVector(float* out, const VEC3& v) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

// dv + dw x r for the three floats of a change block.
VEC3 PHYS_armVelocity(const float dv[3], const float dw[3], const VEC3& r);
// Limits each body's turn per step to max_angular_error_to_compensate and
// hands the anchor velocity that the cut removed to translation in the ratio
// of `share` (share[1] negative). Off when that limit is 0 or below.
void PHYS_limitAngularStep(const RIGIDBODY* const bodies[2], const VEC3 arms[2], const float share[2],
                           const SIMINFO* info, VEC3 dv[2], VEC3 dw[2]);
// The two change blocks, body A's three floats first.
void PHYS_writeJointBlocks(const VEC3 dv[2], const VEC3 dw[2], float lin[6], float ang[6]);
// Velocity change within the body limits; with moveTime > 0 the body also
// moves by dv moveTime and turns by dw over moveTime (a position pass).
void PHYS_applyJointChange(RIGIDBODY* body, const VEC3& dv, const VEC3& dw, float moveTime);
