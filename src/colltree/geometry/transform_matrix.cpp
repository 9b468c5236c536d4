/*
 * Applies, multiplies and inverts 4x4 transforms. Every routine that returns a vector or matrix
 * fills a local first and stores it last, which is what lets an argument double as the
 * destination. The general inverse runs from determinant to cofactors and refuses a nearly
 * singular matrix, while the rigid inverse works by transposing and tests nothing.
 */
#include "colltree/geometry/transform_matrix.h"

#include <cmath>

void AABBTREE_transformPoint(const float p[3], const Matrix4x4& m, float out[3]) {
    float moved[3];
    for (int c = 0; c < 3; ++c) moved[c] = p[0] * m.m[0][c] + p[1] * m.m[1][c] + p[2] * m.m[2][c] + m.m[3][c];
    out[0] = moved[0];
    out[1] = moved[1];
    out[2] = moved[2];
}

void AABBTREE_rotateVector(const float p[3], const Matrix4x4& m, float out[3]) {
    float turned[3];
    for (int c = 0; c < 3; ++c) turned[c] = p[0] * m.m[0][c] + p[1] * m.m[1][c] + p[2] * m.m[2][c];
    out[0] = turned[0];
    out[1] = turned[1];
    out[2] = turned[2];
}

void AABBTREE_multiplyMatrix(const Matrix4x4& a, const Matrix4x4& b, Matrix4x4& out) {
    Matrix4x4 product;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            product.m[r][c] =
                a.m[r][0] * b.m[0][c] + a.m[r][1] * b.m[1][c] + a.m[r][2] * b.m[2][c] + a.m[r][3] * b.m[3][c];
    out = product;
}

void AABBTREE_invertTransform(const Matrix4x4& m, Matrix4x4& out) {
    Matrix4x4 inverse;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) inverse.m[r][c] = m.m[c][r];
        inverse.m[r][3] = 0.0f;
    }
    // From p' = p x R + t follows p = p' x R^T - t x R^T, so entry i is minus the dot product of t
    // with row i of R.
    for (int i = 0; i < 3; ++i)
        inverse.m[3][i] = -(m.m[3][0] * m.m[i][0] + m.m[3][1] * m.m[i][1] + m.m[3][2] * m.m[i][2]);
    inverse.m[3][3] = 1.0f;
    out = inverse;
}

float AABBTREE_matrixCofactor(const Matrix4x4& m, int row, int column) {
    // The minor's rows and columns are taken in wrapped order (row + 1, row + 2, row + 3).
    float minor[3][3];
    // The mask wraps past 3: row 2 takes rows 3, 0 and 1.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) minor[i][j] = m.m[(row + 1 + i) & 3][(column + 1 + j) & 3];
    const float determinant = minor[0][0] * (minor[1][1] * minor[2][2] - minor[1][2] * minor[2][1]) -
                              minor[0][1] * (minor[1][0] * minor[2][2] - minor[1][2] * minor[2][0]) +
                              minor[0][2] * (minor[1][0] * minor[2][1] - minor[1][1] * minor[2][0]);
    // Wrapping merely rotates three rows or columns, an even permutation, so the checkerboard sign
    // is still needed.
    return ((row + column) & 1) ? -determinant : determinant;
}

float AABBTREE_matrixDeterminant(const Matrix4x4& m) {
    float sum = 0.0f;
    for (int c = 0; c < 4; ++c) sum += m.m[0][c] * AABBTREE_matrixCofactor(m, 0, c);
    return sum;
}

bool AABBTREE_invertMatrix(Matrix4x4& m) {
    const float determinant = AABBTREE_matrixDeterminant(m);
    // Written as a negated >= so that a NaN determinant is refused too.
    if (!(std::fabs(determinant) >= 1e-7f)) return false;
    Matrix4x4 inverse;
    // Storing at [c][r] transposes the cofactors, as the inverse requires.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) inverse.m[c][r] = AABBTREE_matrixCofactor(m, r, c) / determinant;
    m = inverse;
    return true;
}
