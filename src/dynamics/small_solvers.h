// Six-float vector operations, dense solves by Gaussian elimination with row
// pivoting (3x3, 4x4, 6x6), the first-crossing root finder and the fraction of
// a step at which an impulse leaves its friction cone. The tolerances are part
// of the behaviour: the cone-constrained solve depends on them.
#pragma once

#include <cstdint>

void VEC6_zero(float a[6]);
void VEC3_zero(float a[3]);
void VEC6_copy(float out[6], const float a[6]);
void VEC4_copyTo(float out[4], const float a[4]);
void VEC3_copyTo(float out[3], const float a[3]);
void VEC6_add(float a[6], const float b[6]);
void VEC6_subtract(float a[6], const float b[6]);
void VEC6_scale(float a[6], float s);
void VEC6_negateTo(float out[6], const float a[6]);
void VEC4_scaleTo(float out[4], const float a[4], float s);
void VEC3_scaleTo(float out[3], const float a[3], float s);

// Solves A x = b for a symmetric 6x6 A of which only the upper triangle is
// read. When the last pivot is 0.001 or smaller in magnitude x[5] = 0 and y
// receives the null direction (y[5] = 1) along which the other five equations
// hold; otherwise y is not written. An earlier zero pivot gives non-finite x.
void PHYS_solve6x6(const float A[36], const float b[6], float x[6], float y[6]);
// The same for a symmetric matrix held whole, each row padded to eight floats: the cone
// solve keeps its matrix so, and the rows are copied as they are.
void PHYS_solve6x6Padded(const float rows[6][8], const float b[6], float x[6], float y[6]);
// Row-major 4x4 and 3x3 systems read as stored; a last pivot of 0.001 or less
// in magnitude gives a last component of 0.
void PHYS_solve4x4(const float A[16], const float b[4], float x[4]);
void PHYS_solve3x3(const float A[9], const float b[3], float x[3]);

// The first t >= 0 at which f(t) = a t^2 + b t + c reaches zero. Status 1 with
// t; status 0 with t = 0 (at or past the boundary already) or t = -1 (never).
int32_t PHYS_firstRootQuadratic(float a, float b, float c, float* t);
int32_t PHYS_firstRootLinear(float a, float b, float c, float* t);
// Chooses the quadratic or the nearly-linear rule by the size of the terms.
int32_t PHYS_firstRoot(float a, float b, float c, float* t);

// The fraction in [0, 1] of a step (x0 + t dx, y0 + t dy, z0 + t dz) at which
// the point leaves the cone x^2 + y^2 <= k z^2; 1 when it stays inside.
float PHYS_coneExitFraction(float z0, float dz, float x0, float dx, float y0, float dy, float k);

// 1 when |x - y| <= tol; a tol of exactly 1e-6 stands for the default 0.001.
int32_t PHYS_nearlyEqual(float x, float y, float tol);

// LDL^T of a symmetric 3x3 from its upper triangle: d0 = K00 on f[0][0], the
// multipliers l10, l20, l21 below the diagonal, the pivots d1 and d2 on
// f[1][1] and f[2][2]. Returns 0 when a pivot is zero or not finite.
int32_t PHYS_factorSym3(const float K[3][3], float f[3][3]);
// K x = b through that factor.
void PHYS_solveFactoredSym3(const float f[3][3], const float b[3], float x[3]);

// LDL^T without pivoting of the leading n x n block (n = 5 or 6) of a
// symmetric matrix held 6 wide, read from its upper triangle: D on the
// diagonal of F, the multipliers below it. Returns 0 when a pivot is zero or
// not finite.
int32_t PHYS_factorSym5(const float K[6][6], float F[6][6]);
int32_t PHYS_factorSym6(const float K[6][6], float F[6][6]);
// The same for any leading n x n block, n from 1 to 6.
int32_t PHYS_factorSymN(const float K[6][6], float F[6][6], int32_t n);
void PHYS_solveFactoredN(const float F[6][6], const float b[6], float x[6], int32_t n);
// K x = b with that factor, over 5 or 6 rows.
void PHYS_solveFactored5(const float F[6][6], const float b[6], float x[6]);
void PHYS_solveFactored6(const float F[6][6], const float b[6], float x[6]);
