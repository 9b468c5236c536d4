// 4x4 matrices of the collision library: row-major, for row vectors (p' = p x M), the
// translation in row 3.
#pragma once

#include "colltree/tree/tree_shapes.h"

// out = p x m with the translation (p as a row vector with w = 1). out may be p.
void AABBTREE_transformPoint(const float p[3], const Matrix4x4& m, float out[3]);
// out = p x m by the 3x3 only (a direction). out may be p.
void AABBTREE_rotateVector(const float p[3], const Matrix4x4& m, float out[3]);
// out = a x b (out may be a or b).
void AABBTREE_multiplyMatrix(const Matrix4x4& a, const Matrix4x4& b, Matrix4x4& out);
// Inverse of a rotation-plus-translation: the 3x3 transposed, row 3 = -(t . row i) per column i,
// column 3 = (0, 0, 0, 1). Only right for rigid transforms. out may be m.
void AABBTREE_invertTransform(const Matrix4x4& m, Matrix4x4& out);
// Cofactor of element (row, column): the signed 3x3 minor.
float AABBTREE_matrixCofactor(const Matrix4x4& m, int row, int column);
// Determinant by cofactor expansion along row 0.
float AABBTREE_matrixDeterminant(const Matrix4x4& m);
// General inverse, written over m. False, with m unchanged, when |determinant| < 1e-7.
bool AABBTREE_invertMatrix(Matrix4x4& m);
