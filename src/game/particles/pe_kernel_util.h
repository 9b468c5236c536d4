// Small helpers the particle kernels share: row-vector transforms by an emitter's world matrix
// and the live-slot test.
#pragma once

#include "base/maths/math_types.h"

inline VEC3 PE_add(const VEC3& a, const VEC3& b) {
    return VEC3{a.x + b.x, a.y + b.y, a.z + b.z};
}
inline VEC3 PE_sub(const VEC3& a, const VEC3& b) {
    return VEC3{a.x - b.x, a.y - b.y, a.z - b.z};
}
inline VEC3 PE_scale(const VEC3& a, float s) {
    return VEC3{a.x * s, a.y * s, a.z * s};
}
inline float PE_dot(const VEC3& a, const VEC3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline VEC3 PE_cross(const VEC3& a, const VEC3& b) {
    return VEC3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// Row r of a matrix as a vector (0 X, 1 Y, 2 Z, 3 the translation).
inline VEC3 PE_row(const MATRIX& m, int r) {
    return VEC3{m.m[r][0], m.m[r][1], m.m[r][2]};
}
// A direction turned by the rotation rows.
inline VEC3 PE_turn(const MATRIX& m, const VEC3& d) {
    return VEC3{d.x * m.m[0][0] + d.y * m.m[1][0] + d.z * m.m[2][0],
                d.x * m.m[0][1] + d.y * m.m[1][1] + d.z * m.m[2][1],
                d.x * m.m[0][2] + d.y * m.m[1][2] + d.z * m.m[2][2]};
}
// A point: turned, then moved by the translation row.
inline VEC3 PE_place(const MATRIX& m, const VEC3& p) {
    return PE_add(PE_turn(m, p), PE_row(m, 3));
}
