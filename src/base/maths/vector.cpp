/*
 * Computes lengths, unit vectors, axis choices and the spherical form of three-float vectors,
 * keeping no state between calls. The normalising functions differ in precision and in what they
 * do with a length that is not positive, so they are not interchangeable. VEC3_toSpherical and
 * VEC3_fromSpherical share one angle convention and must change together.
 */
#include "base/maths/vector.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kHalfPi = 1.57079633f;
constexpr float kTwoPi = 6.2831855f;

float hypot2(float a, float b) {
    return std::sqrt(a * a + b * b);
}

// Normalises the pair (a, b) in place; returns its former length. A zero pair stays.
float normalisePair(float* a, float* b) {
    const float length = hypot2(*a, *b);
    if (length != 0.0f) {
        *a /= length;
        *b /= length;
    }
    return length;
}

}  // namespace

float VEC_length(const VEC3* v) {
    return std::sqrt(VEC_lengthSquared(v));
}

float VEC_distance(const VEC3* a, const VEC3* b) {
    return std::sqrt(VEC_distanceSquared(a, b));
}

float VEC_inverseLength(const VEC3* v) {
    const float length = VEC_length(v);
    // A not-a-number length fails the test too and gives 0.
    return length > 0.0f ? 1.0f / length : 0.0f;
}

// The unnamed parameter is the term left out, so all three variants take the same argument list.
float VEC_dot2DYZ(const VEC3* v, float, float b, float c) {
    return v->y * b + v->z * c;
}

float VEC_dot2DXZ(const VEC3* v, float a, float, float c) {
    return v->x * a + v->z * c;
}

float VEC_dot2DXY(const VEC3* v, float a, float b, float) {
    return v->x * a + v->y * b;
}

float VEC_length2DYZ(const VEC3* v) {
    return hypot2(v->y, v->z);
}

float VEC_length2DXZ(const VEC3* v) {
    return hypot2(v->x, v->z);
}

float VEC_length2DXY(const VEC3* v) {
    return hypot2(v->x, v->y);
}

float VEC_normalise(const VEC3* v, VEC3* out) {
    const float length = VEC_length(v);
    // The negated test also catches a not-a-number length.
    if (!(length > 0.0f)) {
        *out = VEC3{0.0f, 0.0f, 0.0f};
        return 0.0f;
    }
    *out = VEC3{v->x / length, v->y / length, v->z / length};
    return length;
}

float VEC3_normalize(VEC3* v) {
    const float length = VEC_length(v);
    // Unlike in VEC_normalise, a not-a-number length passes this test and spreads to all three
    // components.
    if (length != 0.0f) {
        v->x /= length;
        v->y /= length;
        v->z /= length;
    }
    return length;
}

float VEC3_normalizeYZ(VEC3* v) {
    return normalisePair(&v->y, &v->z);
}

float VEC3_normalizeXZ(VEC3* v) {
    return normalisePair(&v->x, &v->z);
}

float VEC3_normalizeXY(VEC3* v) {
    return normalisePair(&v->x, &v->y);
}

void VEC_mulComponents(const VEC3* a, VEC3* out, const VEC3* b) {
    *out = VEC3{a->x * b->x, a->y * b->y, a->z * b->z};
}

// t is not clamped, so values outside 0 to 1 extrapolate: from 2 to 6, t = 0.25 gives 3 and t =
// 1.5 gives 8.
void VEC_lerp(const VEC3* a, VEC3* out, const VEC3* b, float t) {
    *out = VEC3{(b->x - a->x) * t + a->x, (b->y - a->y) * t + a->y, (b->z - a->z) * t + a->z};
}

// The length of v is lost. For v = (3, -4, 0) and n = (0, 1, 0), d is (0.6, -0.8, 0), twice is
// -1.6 and the result is (0.6, 0.8, 0).
void VEC3_reflect(const VEC3* v, const VEC3* n, VEC3* out) {
    VEC3 d;
    VEC_normalise(v, &d);
    const float twice = 2.0f * VEC_dot(&d, n);
    *out = VEC3{d.x - twice * n->x, d.y - twice * n->y, d.z - twice * n->z};
}

// Compares signed values, not magnitudes: (-5, 1, 2) gives 0. The strict tests settle ties, so (1,
// 1, 2) gives 1.
int VEC3_smallestAxis(const VEC3* v) {
    if (v->y > v->x && v->z > v->x) {
        return 0;
    }
    return v->z > v->y ? 1 : 2;
}

int VEC3_largestAxis(const VEC3* v) {
    if (v->x > v->y && v->x > v->z) {
        return 0;
    }
    return v->y > v->z ? 1 : 2;
}

void VEC3_rotate90Y(const VEC3* v, VEC3* out) {
    *out = VEC3{v->z, v->y, -v->x};
}

int VEC3_isFinite(const VEC3* v) {
    constexpr std::uint32_t kExponent = 0x7F800000u;
    for (const float f : {v->x, v->y, v->z}) {
        // An exponent field of all ones marks both infinity and not-a-number, so one integer
        // comparison finds either, whatever the sign and mantissa.
        if ((std::bit_cast<std::uint32_t>(f) & kExponent) == kExponent) {
            return 0;
        }
    }
    return 1;
}

int VEC_maxAbsMicro(const VEC3* v) {
    float largest = std::fabs(v->x);
    if (!(std::fabs(v->y) <= largest)) {
        largest = std::fabs(v->y);
    }
    if (!(std::fabs(v->z) <= largest)) {
        largest = std::fabs(v->z);
    }
    // A component of 0.0025 becomes 2500; the integer range ends at a component of about 2147.48.
    const float micro = largest * 1e6f;
    // Converting a float outside the integer range is undefined; saturate instead.
    if (!(micro < 2147483648.0f)) {
        return std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<int>(std::lrint(micro));
}

float VEC3_length(const VEC3* v) {
    // The square of any finite float fits in a double, whereas in float a component of 1e30 would
    // overflow and one of 1e-30 would vanish.
    const double x = v->x, y = v->y, z = v->z;
    return static_cast<float>(std::sqrt(x * x + y * y + z * z));
}

void VEC3_normalizeInPlace(VEC3* v) {
    const double x = v->x, y = v->y, z = v->z;
    const double length = std::sqrt(x * x + y * y + z * z);
    if (length > 0.0) {
        // The reciprocal stays in double: for a tiny (denormal) vector 1 / length does not fit
        // in a float and the result would become infinite.
        const double r = 1.0 / length;
        *v = VEC3{static_cast<float>(x * r), static_cast<float>(y * r), static_cast<float>(z * r)};
    }
}

void VEC3_normalizedCopy(VEC3* out, const VEC3* v) {
    *out = *v;
    // Works in float, so a vector so small that its squares underflow to 0 comes out as a plain
    // copy, where VEC3_normalizeInPlace would still scale it.
    VEC3_normalize(out);
}

void VEC3_copy(VEC3* destination, const VEC3* source) {
    *destination = *source;
}

float VEC3_distanceSquared(const VEC3* v, VEC4 point) {
    const float dx = v->x - point.x;
    const float dy = v->y - point.y;
    const float dz = v->z - point.z;
    return dz * dz + dy * dy + dx * dx;
}

void VEC3_toSpherical(const VEC3* v, float* azimuth, float* polar, float* length) {
    const float l = VEC_length(v);
    if (azimuth != nullptr) {
        *azimuth = kPi - std::atan2(-v->x, v->y);
    }
    if (polar != nullptr) {
        float p = 0.0f;
        if (l >= MATH_EPSILON) {
            float c = -v->z / l;
            // Rounding can push the ratio just past 1 in magnitude, for which acos returns
            // not-a-number.
            c = c < -1.0f ? -1.0f : (c > 1.0f ? 1.0f : c);
            p = std::acos(c) - kHalfPi;
        }
        *polar = p;
    }
    if (length != nullptr) {
        *length = l;
    }
}

void VEC3_fromSpherical(VEC3* out, float azimuth, float polar, float length) {
    // Only the magnitude is tested: a negative length goes on and gives the point opposite the
    // direction.
    if (std::fabs(length) < MATH_EPSILON) {
        *out = VEC3{0.0f, 0.0f, 0.0f};
        return;
    }
    // The remainder keeps the sign of the azimuth, which does no harm because sine and cosine
    // repeat every 2 pi.
    const float a = std::fmod(azimuth, kTwoPi);
    // Measured from the +z axis: a polar angle of pi/2 gives 0, so the horizontal part vanishes
    // and z takes the whole length.
    const float elevation = kHalfPi - polar;
    const float horizontal = std::sin(elevation) * length;
    *out = VEC3{std::sin(-a) * horizontal, -std::cos(-a) * horizontal, std::cos(elevation) * length};
}
