// Value forms of the few vector formulas the shape and pair routines are written
// in. The base maths works through out-pointers, which buries a geometric formula
// under temporaries; these keep the routines readable and call the base maths for
// every operation it has. Private to the collision code.
#pragma once

#include "base/maths/math_types.h"
#include "base/maths/vector.h"

namespace cv {

inline VEC3 make(float x, float y, float z) {
    return VEC3{x, y, z};
}

inline VEC3 add(const VEC3& a, const VEC3& b) {
    VEC3 sum;
    VEC_add(&a, &sum, &b);
    return sum;
}

inline VEC3 sub(const VEC3& a, const VEC3& b) {
    return VEC3{a.x - b.x, a.y - b.y, a.z - b.z};
}

inline VEC3 scale(const VEC3& v, float s) {
    VEC3 scaled;
    VEC_scale(&v, s, &scaled);
    return scaled;
}

// a + b * s
inline VEC3 madd(const VEC3& a, const VEC3& b, float s) {
    return VEC3{a.x + b.x * s, a.y + b.y * s, a.z + b.z * s};
}

inline VEC3 neg(const VEC3& v) {
    VEC3 negated;
    VEC_negate(&v, &negated);
    return negated;
}

inline float dot(const VEC3& a, const VEC3& b) {
    return VEC_dot(&a, &b);
}

inline float lengthSq(const VEC3& v) {
    return VEC_lengthSquared(&v);
}

inline float length(const VEC3& v) {
    return VEC_length(&v);
}

inline VEC3 cross(const VEC3& a, const VEC3& b) {
    VEC3 product;
    VEC_cross(&a, b.x, b.y, b.z, &product);
    return product;
}

// Component i (0 x, 1 y, 2 z).
inline float at(const VEC3& v, int i) {
    return i == 0 ? v.x : (i == 1 ? v.y : v.z);
}

inline void set(VEC3& v, int i, float value) {
    (i == 0 ? v.x : (i == 1 ? v.y : v.z)) = value;
}

// x * rows[0] + y * rows[1] + z * rows[2]: a vector in a frame given by rows,
// taken to world.
inline VEC3 fromFrame(const VEC3 rows[3], const VEC3& local) {
    return VEC3{local.x * rows[0].x + local.y * rows[1].x + local.z * rows[2].x,
                local.x * rows[0].y + local.y * rows[1].y + local.z * rows[2].y,
                local.x * rows[0].z + local.y * rows[1].z + local.z * rows[2].z};
}

// (v . rows[0], v . rows[1], v . rows[2]): a world vector in the frame.
inline VEC3 toFrame(const VEC3 rows[3], const VEC3& v) {
    return VEC3{dot(v, rows[0]), dot(v, rows[1]), dot(v, rows[2])};
}

}  // namespace cv
