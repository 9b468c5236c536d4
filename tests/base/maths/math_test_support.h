#pragma once

// Helpers shared by the maths tests: a seeded generator of random vectors, quaternions and
// matrices, and element-wise distance measures.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

#include "base/maths/maths.h"

namespace mathtest {

inline constexpr float kPi = 3.14159265f;

// Deterministic source of test inputs: every run sees the same values, so a failure repeats.
class Random {
public:
    explicit Random(std::uint32_t seed) : engine_(seed) {}

    float uniform(float low, float high) { return std::uniform_real_distribution<float>(low, high)(engine_); }

    QUAT unitQuat() {
        // Four normal deviates normalised give a uniform direction on the 3-sphere.
        std::normal_distribution<double> normal;
        double c[4];
        double n = 0.0;
        do {
            n = 0.0;
            for (double& v : c) {
                v = normal(engine_);
                n += v * v;
            }
        } while (n < 1e-6);
        const double r = 1.0 / std::sqrt(n);
        return QUAT{float(c[0] * r), float(c[1] * r), float(c[2] * r), float(c[3] * r)};
    }

    VEC3 unitVector() {
        const QUAT q = unitQuat();
        VEC3 v{q.x, q.y, q.z};
        VEC3_normalize(&v);
        return v;
    }

    // Three angles, each anywhere in (-pi, pi).
    VEC3 angles() { return VEC3{uniform(-kPi, kPi), uniform(-kPi, kPi), uniform(-kPi, kPi)}; }

    VEC3 vector(float range) { return VEC3{uniform(-range, range), uniform(-range, range), uniform(-range, range)}; }

    // A rotation (row-vector form) with a translation of each component within +-range.
    MATRIX rigid(float range) {
        const QUAT q = unitQuat();
        MATRIX m;
        QUAT_toMatrix(&q, &m);
        const VEC3 t = vector(range);
        m.m[3][0] = t.x;
        m.m[3][1] = t.y;
        m.m[3][2] = t.z;
        return m;
    }

    // A rigid matrix whose rotation rows are scaled by factors in [0.5, 2]: a well-conditioned
    // affine matrix with non-uniform scale.
    MATRIX affine(float range) {
        MATRIX m = rigid(range);
        for (int r = 0; r < 3; ++r) {
            const float s = uniform(0.5f, 2.0f);
            for (int c = 0; c < 3; ++c) {
                m.m[r][c] *= s;
            }
        }
        return m;
    }

private:
    std::mt19937 engine_;
};

inline float maxDifference(const MATRIX& a, const MATRIX& b) {
    float d = 0.0f;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            d = std::max(d, std::fabs(a.m[r][c] - b.m[r][c]));
        }
    }
    return d;
}

inline float maxDifference(const QUAT& a, const QUAT& b) {
    return std::max({std::fabs(a.x - b.x), std::fabs(a.y - b.y), std::fabs(a.z - b.z), std::fabs(a.w - b.w)});
}

// Distance between two quaternions as rotations: q and -q are the same rotation.
inline float rotationDifference(const QUAT& a, const QUAT& b) {
    const QUAT negated{-b.x, -b.y, -b.z, -b.w};
    return std::min(maxDifference(a, b), maxDifference(a, negated));
}

inline float maxDifference(const VEC3& a, const VEC3& b) {
    return std::max({std::fabs(a.x - b.x), std::fabs(a.y - b.y), std::fabs(a.z - b.z)});
}

inline MATRIX identity() {
    MATRIX m;
    MAT_identity(&m);
    return m;
}

inline MATRIX transposeOf(const MATRIX& m) {
    MATRIX t;
    MAT_transposeTo(&m, &t);
    return t;
}

// The ordinary matrix product a b, written out independently of MAT_multiply.
inline MATRIX product(const MATRIX& a, const MATRIX& b) {
    MATRIX r{};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            double s = 0.0;
            for (int k = 0; k < 4; ++k) {
                s += double(a.m[i][k]) * b.m[k][j];
            }
            r.m[i][j] = float(s);
        }
    }
    return r;
}

// A point as a row vector times the matrix: p' = p M (with w = 1).
inline VEC3 transformRow(const VEC3& p, const MATRIX& m) {
    return VEC3{p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
                p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
                p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]};
}

// Difference of two angles folded into (-pi, pi], so that -pi and pi compare equal.
inline float angleDifference(float a, float b) {
    return std::remainder(a - b, 2.0f * kPi);
}

}  // namespace mathtest
