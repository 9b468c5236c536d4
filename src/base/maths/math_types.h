#pragma once

// The records every subsystem shares for geometry: plain floats, nothing else, so that they
// can be copied, stored in arrays and handed to the device as they are.

// Three-float vector.
struct VEC3 {
    float x, y, z;
};

// Four-float vector.
struct VEC4 {
    float x, y, z, w;
};

// Quaternion, w last; the identity rotation is (0, 0, 0, 1).
struct QUAT {
    float x, y, z, w;
};

// 4x4 matrix, row-major, for row vectors: a point p becomes p M. Element 4r + c is m[r][c];
// the translation is the fourth row (elements 12, 13, 14) and element 15 is 1. Affine
// matrices keep 0 in elements 3, 7 and 11.
struct MATRIX {
    float m[4][4];
};

static_assert(sizeof(VEC3) == 12 && sizeof(VEC4) == 16 && sizeof(QUAT) == 16 && sizeof(MATRIX) == 64);

// The single-precision machine epsilon: the module's threshold for "zero" lengths and
// determinants.
inline constexpr float MATH_EPSILON = 1.1920929e-7f;
