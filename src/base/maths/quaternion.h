#pragma once

#include "base/maths/math_types.h"

#include <cmath>

// Quaternions (x, y, z, w). A rotation quaternion acts on column vectors as the matrix of
// QUAT_toMatrix does; that matrix is the transpose of the row-vector matrix of the same
// rotation (QUAT_toMatrix of QUAT_fromEuler(x, y, z) is MAT_fromEuler(x, y, z) transposed).
// Angles are radians. Every function reads all of its inputs before it writes, so an output
// may be one of the inputs.

// --- Components ---

void QUAT_set(QUAT* q, float x, float y, float z, float w);
void QUAT_identity(QUAT* q);
void QUAT_zero(QUAT* q);
// a += b and a -= b, componentwise.
inline void QUAT_add(QUAT* a, const QUAT* b) {
    *a = QUAT{a->x + b->x, a->y + b->y, a->z + b->z, a->w + b->w};
}
void QUAT_sub(QUAT* a, const QUAT* b);
inline void QUAT_scale(const QUAT* q, float s, QUAT* out) {
    *out = QUAT{q->x * s, q->y * s, q->z * s, q->w * s};
}
inline void QUAT_scaleInPlace(QUAT* q, float s) {
    QUAT_scale(q, s, q);
}
// x, y and z negated.
void QUAT_conjugate(const QUAT* q, QUAT* out);
// All four negated (the same rotation).
inline void QUAT_negate(const QUAT* q, QUAT* out) {
    QUAT_scale(q, -1.0f, out);
}
inline float QUAT_dot(const QUAT* a, const QUAT* b) {
    return a->x * b->x + a->y * b->y + a->z * b->z + a->w * b->w;
}
inline float QUAT_lengthSquared(const QUAT* q) {
    return QUAT_dot(q, q);
}

// --- Products and inverses ---

// out = b a (Hamilton product, second times first): the rotation a, then b.
void QUAT_multiply(const QUAT* a, const QUAT* b, QUAT* out);
// In place: the conjugate divided by the squared length; a zero quaternion stays zero.
void QUAT_inverse(QUAT* q);
// In place: a multiplied by the inverse of b, as QUAT_multiply(a, inverse(b)) (b^-1 a); a zero
// b gives zero.
void QUAT_mulInverse(QUAT* a, const QUAT* b);
// In place to unit length; nothing happens when the squared length is within the epsilon of
// 1, or is not positive (a zero quaternion stays zero).
inline void QUAT_normalize(QUAT* q) {
    const float n = QUAT_lengthSquared(q);
    if (std::fabs(n - 1.0f) < MATH_EPSILON || n <= 0.0f) {
        return;
    }
    QUAT_scaleInPlace(q, 1.0f / std::sqrt(n));
}

// --- Conversions ---

// (axis sin a/2, cos a/2); the axis should be a unit vector.
void QUAT_fromAxisAngle(QUAT* out, float a, float x, float y, float z);
// angle = 2 acos(w) and the unit axis; angle 0 and axis (1, 0, 0) when x, y and z are all 0.
void QUAT_toAxisAngle(const QUAT* q, float* angle, VEC3* axis);
// The rotation of MAT_fromEuler(x, y, z) (Rz Ry Rx on column vectors).
void QUAT_fromEuler(QUAT* out, float x, float y, float z);
// The rotation matrix for column vectors; fourth row and column (0, 0, 0, 1).
void QUAT_toMatrix(const QUAT* q, MATRIX* out);
// out = R v, R the matrix of QUAT_toMatrix with v as a column.
void QUAT_rotateVector(const QUAT* q, VEC3* out, const VEC3* v);
void QUAT_sinCos(float* sine, float* cosine, float a);

// --- Exponential and logarithm (half-angle rotation vectors) ---

// For the rotation vector in v's x, y, z (w is not read): angle = its length,
// out = (v sin(angle)/angle, cos(angle)), or xyz = v when abs(sin(angle)) is below 0.001.
void QUAT_exp(const QUAT* v, QUAT* out);
// w = 0 and xyz = q.xyz acos(w)/sin(acos(w)); xyz = q.xyz when abs(w) is not below 1 or the
// sine is below 0.001.
void QUAT_log(const QUAT* q, QUAT* out);

// --- Interpolation ---

// Defined here, with the component helpers above, so that samplers inline them into their loops
// (the animation library samples key pairs this way for every bone of every evaluation).
namespace quat_detail {

// Below this 1 - cos of the arc the blend is linear; above it the weights follow the arc.
inline constexpr float LINEAR_THRESHOLD = 0.1f;

inline void slerpWith(const QUAT* to, QUAT* out, const QUAT* from, float t, bool clampCosine) {
    QUAT target = *to;
    float d = QUAT_dot(from, &target);
    if (d < 0.0f) {
        QUAT_negate(&target, &target);
        d = -d;
    }
    float weightFrom = 1.0f - t;
    float weightTo = t;
    const bool spherical = 1.0f - d > LINEAR_THRESHOLD;
    if (spherical) {
        if (clampCosine) {
            d = d < 0.0f ? 0.0f : (d > 1.0f ? 1.0f : d);
        }
        const float angle = std::atan2(std::sqrt(std::fabs(1.0f - d * d)), d);
        const float s = std::sin(angle);
        weightFrom = std::sin((1.0f - t) * angle) / s;
        weightTo = std::sin(t * angle) / s;
    }
    QUAT r;
    QUAT_scale(from, weightFrom, &r);
    QUAT_scaleInPlace(&target, weightTo);
    QUAT_add(&r, &target);
    if (!spherical && weightFrom != 0.0f && weightTo != 0.0f) {
        // A straight blend of two unit quaternions 25 degrees apart is up to 2.5 % short;
        // its matrix would shrink whatever it rotates. The end points are the inputs as they
        // are.
        QUAT_normalize(&r);
    }
    *out = r;
}

}  // namespace quat_detail

// From `from` (t = 0) to `to` (t = 1) along the shorter arc (`to` is negated when the two lie
// in opposite hemispheres). Close quaternions (1 - dot at most 0.1) are blended linearly and
// brought back to unit length.
inline void QUAT_slerp(const QUAT* to, QUAT* out, const QUAT* from, float t) {
    quat_detail::slerpWith(to, out, from, t, true);
}
// The same, without clamping the cosine of the arc to [0, 1].
inline void QUAT_slerpUnclamped(const QUAT* to, QUAT* out, const QUAT* from, float t) {
    quat_detail::slerpWith(to, out, from, t, false);
}
// Spherical quadrangle from p (t = 0) to q (t = 1) with inner control points a and b:
// slerp(slerp(p, q, t), slerp(a, b, t), 2t(1 - t)).
void QUAT_squad(const QUAT* p, const QUAT* a, const QUAT* b, const QUAT* q, float t, QUAT* out);
// The inner control point at cur for a curve through prev, cur and next:
// cur exp(-(log(cur^-1 next) + log(cur^-1 prev)) / 4), with prev and next first taken on
// cur's side. It serves both sides of cur: `a` as the control of the segment leaving cur,
// `b` as the control of the segment arriving at cur (both receive the same value), which
// makes consecutive squad segments join with a continuous angular velocity.
void QUAT_squadControl(const QUAT* prev, const QUAT* cur, const QUAT* next, QUAT* a, QUAT* b);
