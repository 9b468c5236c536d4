#pragma once

#include "base/maths/math_types.h"

// 4x4 matrices for row vectors (p' = p M, translation in the fourth row). Angles are radians.
// Outputs go through caller storage; every function reads all of its inputs before it writes,
// so an output may be one of the inputs.

// --- Construction ---

void MAT_identity(MATRIX* out);
// 1 when all sixteen elements equal the identity's exactly, else 0.
int MAT_isIdentity(const MATRIX* m);
void MAT_scaleUniform(MATRIX* out, float s);
void MAT_scale(MATRIX* out, float x, float y, float z);
void MAT_translation(MATRIX* out, float x, float y, float z);
// m[0][0] = cos a, m[0][1] = sin a, m[1][0] = -sin a, m[1][1] = cos a.
void MAT_rotationZ(MATRIX* out, float a);
// Rx(x) Ry(y) Rz(z) for row vectors (x applied first), no translation.
void MAT_fromEuler(MATRIX* out, float x, float y, float z);

// --- Products ---

// out = B A: for row vectors B is applied first, then A.
void MAT_multiply(const MATRIX* a, const MATRIX* b, MATRIX* out);
// The 3x3 parts multiplied A B; the fourth row and the fourth column come from A.
void MAT_multiply3x3(const MATRIX* a, const MATRIX* b, MATRIX* out);

// --- Transposes and inverses ---

void MAT_transpose(MATRIX* m);
void MAT_transposeTo(const MATRIX* in, MATRIX* out);
// The 3x3 part transposed; the fourth row and column copied.
void MAT_transpose3x3(const MATRIX* in, MATRIX* out);
// Inverse of an affine matrix. Returns 0 and leaves out untouched when the 3x3 determinant's
// magnitude is at most MATH_EPSILON (or is not a number); else writes out and returns 1.
int MAT_invert(const MATRIX* in, MATRIX* out);
// Inverse of a rotation plus translation: the rotation transposed, the translation rotated
// back and negated.
void MAT_invertRigid(const MATRIX* in, MATRIX* out);

// --- Scaling and differences ---

// Rows 0-2: column 0 times x, column 1 times y, column 2 times z; the rest copied.
void MAT_scaleColumns(const MATRIX* in, float x, float y, float z, MATRIX* out);
// The columns of the 3x3 divided by scale x, y and z; a zero scale leaves its column as it is.
void MAT_removeScale(const MATRIX* in, const VEC3* scale, MATRIX* out);
// The translation times s, the rest copied.
void MAT_scaleTranslation(const MATRIX* in, float s, MATRIX* out);
// All sixteen elements times s.
void MAT_scaleAll(const MATRIX* in, float s, MATRIX* out);
// The 3x3 times s, the rest copied.
void MAT_scale3x3(const MATRIX* in, float s, MATRIX* out);
// in with its translation minus t's translation.
void MAT_subtractTranslation(const MATRIX* in, const MATRIX* t, MATRIX* out);
// The 3x3 part a - b; the fourth row and column come from b.
void MAT_subtract3x3(const MATRIX* a, const MATRIX* b, MATRIX* out);

// --- Rotating ---

// in turned about an axis before the matrix (the rotation is applied to points first), the
// same rotations as MAT_fromEuler builds: rotateZ is row0' = c row0 + s row1,
// row1' = c row1 - s row0; rotateX the same on rows 1 and 2; rotateY on rows 2 and 0.
void MAT_rotateX(const MATRIX* in, float a, MATRIX* out);
void MAT_rotateY(const MATRIX* in, float a, MATRIX* out);
void MAT_rotateZ(const MATRIX* in, float a, MATRIX* out);
// in multiplied (3x3, in first) by the matrix of the quaternion (axis sin a/2, cos a/2);
// axis must be a unit vector.
void MAT_rotateAxis(const MATRIX* in, const VEC3* axis, float a, MATRIX* out);

// --- Decomposition and interpolation ---

// Euler angles of a column-vector rotation matrix (the transpose of what MAT_fromEuler
// builds, and what QUAT_toMatrix builds). Near gimbal lock (cos y at most the epsilon) the z
// angle is 0 and x takes the whole turn about the shared axis.
void MAT_toEuler(const MATRIX* m, float* x, float* y, float* z);
float MAT_getEulerX(const MATRIX* m);
float MAT_getEulerY(const MATRIX* m);
float MAT_getEulerZ(const MATRIX* m);
// The quaternion whose QUAT_toMatrix is m's rotation.
void MAT_toQuat(const MATRIX* m, QUAT* out);
// Rotation by QUAT_slerp from B's to A's quaternion, translation (A.t - B.t) t + B.t:
// t = 0 gives B, t = 1 gives A.
void MAT_interpolate(const MATRIX* a, const MATRIX* b, MATRIX* out, float t);

// --- Points ---

// out_j = sum over i of m[j][i] p_i + t_j: the 3x3 applied to p as a column, then the
// translation added.
void MAT_transformPoint(const MATRIX* m, const VEC3* p, VEC3* out);
// Undoes MAT_transformPoint for a rotation plus translation: out_j = sum over i of
// (p_i - t_i) m[i][j].
void MAT_transformPointInverse(const MATRIX* m, const VEC3* p, VEC3* out);
