#pragma once

#include "base/maths/math_types.h"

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
void QUAT_add(QUAT* a, const QUAT* b);
void QUAT_sub(QUAT* a, const QUAT* b);
void QUAT_scale(const QUAT* q, float s, QUAT* out);
void QUAT_scaleInPlace(QUAT* q, float s);
// x, y and z negated.
void QUAT_conjugate(const QUAT* q, QUAT* out);
// All four negated (the same rotation).
void QUAT_negate(const QUAT* q, QUAT* out);
float QUAT_dot(const QUAT* a, const QUAT* b);
float QUAT_lengthSquared(const QUAT* q);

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
void QUAT_normalize(QUAT* q);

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

// From `from` (t = 0) to `to` (t = 1) along the shorter arc (`to` is negated when the two lie
// in opposite hemispheres). Close quaternions (1 - dot at most 0.1) are blended linearly and
// brought back to unit length.
void QUAT_slerp(const QUAT* to, QUAT* out, const QUAT* from, float t);
// The same, without clamping the cosine of the arc to [0, 1].
void QUAT_slerpUnclamped(const QUAT* to, QUAT* out, const QUAT* from, float t);
// Spherical quadrangle from p (t = 0) to q (t = 1) with inner control points a and b:
// slerp(slerp(p, q, t), slerp(a, b, t), 2t(1 - t)).
void QUAT_squad(const QUAT* p, const QUAT* a, const QUAT* b, const QUAT* q, float t, QUAT* out);
// The inner control point at cur for a curve through prev, cur and next:
// cur exp(-(log(cur^-1 next) + log(cur^-1 prev)) / 4), with prev and next first taken on
// cur's side. It serves both sides of cur: `a` as the control of the segment leaving cur,
// `b` as the control of the segment arriving at cur (both receive the same value), which
// makes consecutive squad segments join with a continuous angular velocity.
void QUAT_squadControl(const QUAT* prev, const QUAT* cur, const QUAT* next, QUAT* a, QUAT* b);
