// Shapes, seeded random placements and brute-force distances for the collision
// tests. The brute-force helpers sample rather than solve, so they check the
// routines' closed forms independently.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

#include "base/maths/math_types.h"
#include "collide/primitive.h"

namespace collide_test {

// --- Small vector arithmetic for the tests' own expectations ---

inline VEC3 v3(float x, float y, float z) {
    return VEC3{x, y, z};
}
inline VEC3 operator+(VEC3 a, VEC3 b) {
    return v3(a.x + b.x, a.y + b.y, a.z + b.z);
}
inline VEC3 operator-(VEC3 a, VEC3 b) {
    return v3(a.x - b.x, a.y - b.y, a.z - b.z);
}
inline VEC3 operator*(VEC3 a, float s) {
    return v3(a.x * s, a.y * s, a.z * s);
}
inline float dot(VEC3 a, VEC3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline VEC3 cross(VEC3 a, VEC3 b) {
    return v3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
inline float len(VEC3 a) {
    return std::sqrt(dot(a, a));
}
inline VEC3 unit(VEC3 a) {
    return a * (1.0f / len(a));
}

// Each component of `actual` within `tolerance` of `expected`; use through
// EXPECT_VEC_NEAR, which takes a streamed message like the other EXPECTs.
inline testing::AssertionResult vecNearFormat(const char* expectedText, const char* actualText, const char*,
                                              VEC3 expected, VEC3 actual, float tolerance) {
    if (std::fabs(expected.x - actual.x) <= tolerance && std::fabs(expected.y - actual.y) <= tolerance &&
        std::fabs(expected.z - actual.z) <= tolerance) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << actualText << " = (" << actual.x << ", " << actual.y << ", " << actual.z
                                       << ") is not within " << tolerance << " of " << expectedText << " = ("
                                       << expected.x << ", " << expected.y << ", " << expected.z << ")";
}

#define EXPECT_VEC_NEAR(expected, actual, tolerance) \
    EXPECT_PRED_FORMAT3(::collide_test::vecNearFormat, expected, actual, tolerance)

// --- Shapes ---

inline CSpherePrimitive sphere(VEC3 centre, float radius) {
    CSpherePrimitive s;
    COLSHAPE_initSphere(&s, centre, radius, nullptr);
    return s;
}

inline CCapsulePrimitive capsule(VEC3 start, VEC3 axis, float length, float radius) {
    CCapsulePrimitive c;
    COLSHAPE_initCapsule(&c, start, radius, length, nullptr);
    c.axis = unit(axis);
    return c;
}

// A box with identity orientation unless rows are given.
inline CBoxPrimitive box(VEC3 centre, VEC3 half, const VEC3* rows = nullptr) {
    CBoxPrimitive b;
    COLSHAPE_initBox(&b, centre, half.x * 2.0f, half.y * 2.0f, half.z * 2.0f, nullptr);
    static const VEC3 kIdentity[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int i = 0; i < 3; ++i) {
        b.orientation[i] = rows ? rows[i] : kIdentity[i];
    }
    return b;
}

inline CLinePrimitive line(VEC3 origin, VEC3 vector, float radius = 0.0f) {
    CLinePrimitive l;
    COLSHAPE_initLine(&l, origin, vector);
    l.radius = radius;
    return l;
}

// Rows of the rotation by `angle` about the unit `axis` (row i = image of
// local axis i).
inline void rotationRows(VEC3 axis, float angle, VEC3 rows[3]) {
    const VEC3 k = unit(axis);
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    const VEC3 basis[3] = {v3(1, 0, 0), v3(0, 1, 0), v3(0, 0, 1)};
    for (int i = 0; i < 3; ++i) {
        const VEC3 e = basis[i];
        rows[i] = e * c + cross(k, e) * s + k * (dot(k, e) * (1.0f - c));
    }
}

// --- Seeded random placements (mt19937's output is fixed by the standard;
// the float conversion here is our own, so runs repeat everywhere) ---

// Every draw is its own statement: the order in which a call's arguments are
// evaluated is unspecified, and the placements must not depend on the compiler.
class Random {
public:
    explicit Random(uint32_t seed) : gen_(seed) {}

    float uniform(float lo, float hi) {
        const float unit01 = static_cast<float>(gen_() >> 8) * (1.0f / 16777216.0f);
        return lo + (hi - lo) * unit01;
    }
    VEC3 point(float extent) {
        const float x = uniform(-extent, extent);
        const float y = uniform(-extent, extent);
        const float z = uniform(-extent, extent);
        return v3(x, y, z);
    }
    VEC3 direction() {
        for (;;) {
            const VEC3 v = point(1.0f);
            const float l = len(v);
            if (l > 0.1f && l <= 1.0f) {
                return v * (1.0f / l);
            }
        }
    }
    // A vector of random direction and a length in [lo, hi].
    VEC3 vector(float lo, float hi) {
        const VEC3 d = direction();
        return d * uniform(lo, hi);
    }
    void rotation(VEC3 rows[3]) {
        const VEC3 axis = direction();
        rotationRows(axis, uniform(0.0f, 6.2831853f), rows);
    }

    // Shapes placed within `extent` of `centre` on each axis.
    CSpherePrimitive sphereNear(VEC3 centre, float extent, float minRadius, float maxRadius) {
        const VEC3 at = centre + point(extent);
        return sphere(at, uniform(minRadius, maxRadius));
    }
    CCapsulePrimitive capsuleNear(VEC3 centre, float extent, float maxLength, float minRadius, float maxRadius) {
        const VEC3 start = centre + point(extent);
        const VEC3 axis = direction();
        const float length = uniform(0.0f, maxLength);
        return capsule(start, axis, length, uniform(minRadius, maxRadius));
    }
    // A turned box with half extents in [minHalf, maxHalf].
    CBoxPrimitive boxNear(VEC3 centre, float extent, float minHalf, float maxHalf) {
        VEC3 rows[3];
        rotation(rows);
        const VEC3 at = centre + point(extent);
        const float hx = uniform(minHalf, maxHalf);
        const float hy = uniform(minHalf, maxHalf);
        const float hz = uniform(minHalf, maxHalf);
        return box(at, v3(hx, hy, hz), rows);
    }

private:
    std::mt19937 gen_;
};

// --- Distances ---

// Exact distance from q to the segment p + s d, s in [0, 1].
inline float pointSegmentDistance(VEC3 q, VEC3 p, VEC3 d) {
    const float dd = dot(d, d);
    const float s = dd > 0.0f ? std::clamp(dot(q - p, d) / dd, 0.0f, 1.0f) : 0.0f;
    return len(q - (p + d * s));
}

// Distance between two segments by sampling the first one densely; the
// sampled value is at most |d0| / (2 samples) above the true one.
inline float sampledSegmentDistance(VEC3 p0, VEC3 d0, VEC3 p1, VEC3 d1, int samples = 4000) {
    float best = 1e30f;
    for (int i = 0; i <= samples; ++i) {
        const float s = static_cast<float>(i) / static_cast<float>(samples);
        best = std::min(best, pointSegmentDistance(p0 + d0 * s, p1, d1));
    }
    return best;
}

// A point of the box given in its own coordinates, taken to world.
inline VEC3 boxPoint(const CBoxPrimitive& b, VEC3 local) {
    return b.position + b.orientation[0] * local.x + b.orientation[1] * local.y + b.orientation[2] * local.z;
}

// A world point in the box's coordinates.
inline VEC3 boxLocal(const CBoxPrimitive& b, VEC3 q) {
    const VEC3 d = q - b.position;
    return v3(dot(d, b.orientation[0]), dot(d, b.orientation[1]), dot(d, b.orientation[2]));
}

// Distance from q to the solid box, exactly (clamped in the box's frame).
inline float pointBoxDistance(const CBoxPrimitive& b, VEC3 q) {
    const VEC3 local = boxLocal(b, q);
    const VEC3 h = b.halfExtents;
    const VEC3 clamped =
        v3(std::clamp(local.x, -h.x, h.x), std::clamp(local.y, -h.y, h.y), std::clamp(local.z, -h.z, h.z));
    return len(local - clamped);
}

// Distance from q to the solid box by sampling a grid over its volume; the
// sampled value is at most half a grid cell's diagonal above the true one.
inline float sampledBoxDistance(const CBoxPrimitive& b, VEC3 q, int steps = 40) {
    float best = 1e30f;
    const VEC3 h = b.halfExtents;
    for (int i = 0; i <= steps; ++i) {
        for (int j = 0; j <= steps; ++j) {
            for (int k = 0; k <= steps; ++k) {
                const VEC3 local = v3(h.x * (2.0f * i / steps - 1.0f), h.y * (2.0f * j / steps - 1.0f),
                                      h.z * (2.0f * k / steps - 1.0f));
                best = std::min(best, len(q - boxPoint(b, local)));
            }
        }
    }
    return best;
}

// Half the diagonal of one cell of sampledBoxDistance's grid.
inline float boxGridError(const CBoxPrimitive& b, int steps = 40) {
    return len(b.halfExtents) / static_cast<float>(steps);
}

// Distance from a point inside the box to the box's surface, by sampling the
// six faces.
inline float sampledDistanceToBoxSurface(const CBoxPrimitive& b, VEC3 q, int steps = 60) {
    float best = 1e30f;
    const float h[3] = {b.halfExtents.x, b.halfExtents.y, b.halfExtents.z};
    for (int axis = 0; axis < 3; ++axis) {
        const int u = (axis + 1) % 3;
        const int w = (axis + 2) % 3;
        for (float side : {-1.0f, 1.0f}) {
            for (int i = 0; i <= steps; ++i) {
                for (int j = 0; j <= steps; ++j) {
                    float local[3];
                    local[axis] = side * h[axis];
                    local[u] = h[u] * (2.0f * i / steps - 1.0f);
                    local[w] = h[w] * (2.0f * j / steps - 1.0f);
                    best = std::min(best, len(q - boxPoint(b, v3(local[0], local[1], local[2]))));
                }
            }
        }
    }
    return best;
}

}  // namespace collide_test
