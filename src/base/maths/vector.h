#pragma once

#include "base/maths/math_types.h"

// Three-float vector operations. Outputs go through caller storage, and every function reads
// all of its inputs before it writes, so an output may be one of the inputs.

// --- Products and lengths ---

inline float VEC_dot(const VEC3* a, const VEC3* b) {
    return a->x * b->x + a->y * b->y + a->z * b->z;
}

inline float VEC_lengthSquared(const VEC3* v) {
    return v->x * v->x + v->y * v->y + v->z * v->z;
}

inline float VEC_distanceSquared(const VEC3* a, const VEC3* b) {
    const VEC3 d = {a->x - b->x, a->y - b->y, a->z - b->z};
    return VEC_lengthSquared(&d);
}

float VEC_length(const VEC3* v);
float VEC_distance(const VEC3* a, const VEC3* b);
// 1 / length; 0 for a zero vector, so that scaling by it keeps a zero vector zero.
float VEC_inverseLength(const VEC3* v);

// Dot product of v and (a, b, c) leaving out one term: YZ drops x, XZ drops y, XY drops z.
float VEC_dot2DYZ(const VEC3* v, float a, float b, float c);
float VEC_dot2DXZ(const VEC3* v, float a, float b, float c);
float VEC_dot2DXY(const VEC3* v, float a, float b, float c);

// Length over two components (the third left out).
float VEC_length2DYZ(const VEC3* v);
float VEC_length2DXZ(const VEC3* v);
float VEC_length2DXY(const VEC3* v);

// --- Normalising ---

// out = v / length; returns the length. A zero or not-a-number length writes the zero vector
// and returns 0.
float VEC_normalise(const VEC3* v, VEC3* out);
// In place; returns the former length. A zero length leaves the vector as it is.
float VEC3_normalize(VEC3* v);
// In place over two components only (the third is left alone); returns their former length.
// A zero length leaves the vector as it is.
float VEC3_normalizeYZ(VEC3* v);
float VEC3_normalizeXZ(VEC3* v);
float VEC3_normalizeXY(VEC3* v);

// --- Componentwise ---

// The few that the solver's inner loops run on every notification are inline.
inline void VEC_scale(const VEC3* v, float s, VEC3* out) {
    *out = VEC3{v->x * s, v->y * s, v->z * s};
}

inline void VEC_add(const VEC3* a, VEC3* out, const VEC3* b) {
    *out = VEC3{a->x + b->x, a->y + b->y, a->z + b->z};
}

void VEC_mulComponents(const VEC3* a, VEC3* out, const VEC3* b);
// out = (b - a) t + a: t = 0 gives a, t = 1 gives b.
void VEC_lerp(const VEC3* a, VEC3* out, const VEC3* b, float t);
inline void VEC_negate(const VEC3* v, VEC3* out) {
    *out = VEC3{-v->x, -v->y, -v->z};
}

// out = v x (a, b, c).
inline void VEC_cross(const VEC3* v, float a, float b, float c, VEC3* out) {
    *out = VEC3{v->y * c - v->z * b, v->z * a - v->x * c, v->x * b - v->y * a};
}

// --- Directions and axes ---

// Reflects the direction of v about the plane of normal n: v is normalised first (a zero v
// stays zero) and n is used as given, so pass a unit normal.
void VEC3_reflect(const VEC3* v, const VEC3* n, VEC3* out);
// Index (0 x, 1 y, 2 z) of the smallest / largest component; ties go to the later axis.
int VEC3_smallestAxis(const VEC3* v);
int VEC3_largestAxis(const VEC3* v);
// A quarter turn about y: (z, y, -x).
void VEC3_rotate90Y(const VEC3* v, VEC3* out);
// 1 when no component is infinite or not-a-number, else 0.
int VEC3_isFinite(const VEC3* v);
// The largest absolute component in millionths, rounded to the nearest integer; saturates
// at INT32_MAX for values beyond the integer range and for not-a-number.
int VEC_maxAbsMicro(const VEC3* v);

// --- Helpers the game, physics and effects code share ---

// sqrt(x^2 + y^2 + z^2) summed in double precision.
float VEC3_length(const VEC3* v);
// Scales the vector to length 1 when its length is above 0 (length taken in double
// precision); a zero vector stays zero.
void VEC3_normalizeInPlace(VEC3* v);
// out = v / length when the length is above 0, else out = v.
void VEC3_normalizedCopy(VEC3* out, const VEC3* v);
void VEC3_copy(VEC3* destination, const VEC3* source);
// Squared distance from v to a point passed by value as four floats; w plays no part.
float VEC3_distanceSquared(const VEC3* v, VEC4 point);

// Spherical form used by cameras and aiming (z up, radians): azimuth = pi - atan2(-x, y),
// polar = acos(-z / length) - pi/2 (straight up is +pi/2; 0 for a vector shorter than the
// epsilon) and the length. Each output may be null.
void VEC3_toSpherical(const VEC3* v, float* azimuth, float* polar, float* length);
// The inverse: the azimuth is first wrapped by the floating remainder by 2 pi; a length
// below the epsilon in magnitude gives the zero vector.
void VEC3_fromSpherical(VEC3* out, float azimuth, float polar, float length);
