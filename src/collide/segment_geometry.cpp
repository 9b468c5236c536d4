#include "collide/segment_geometry.h"

#include <algorithm>
#include <cmath>

#include "collide/vec3_ops.h"

namespace {

constexpr float kParallelEpsilon = 1e-6f;

bool nearZero(float value) {
    return value >= -kParallelEpsilon && value <= kParallelEpsilon;
}

bool insideBoth(float t, float u) {
    return t > 0.0f && t < 2.0f && u > 0.0f && u < 1.0f;
}

float clamp01(float v) {
    return std::clamp(v, 0.0f, 1.0f);
}

}  // namespace

void PHYS_signVector(const VEC3& v, VEC3* s) {
    s->x = v.x < 0.0f ? -1.0f : 1.0f;
    s->y = v.y < 0.0f ? -1.0f : 1.0f;
    s->z = v.z < 0.0f ? -1.0f : 1.0f;
}

int PHYS_lineParams(float a1, float a2, float a3, float a4, float a5, float a6, float g, float* t, float* u) {
    if (nearZero(g) || nearZero(a6)) {
        *t = 0.0f;
        *u = 0.0f;
        return 0;
    }
    *t = (a5 - a2) / g;
    *u = (a4 - a1 - *t * a3) / -a6;
    return insideBoth(*t, *u) ? 1 : 0;
}

int PHYS_lineParamsSwapped(float a1, float a2, float a3, float a4, float a5, float a6, float g, float* t, float* u) {
    if (nearZero(g) || nearZero(a6)) {
        *t = 0.0f;
        *u = 0.0f;
        return 0;
    }
    *t = (a4 - a1) / g;
    *u = (a5 - a2 - *t * a3) / -a6;
    return insideBoth(*t, *u) ? 1 : 0;
}

void PHYS_closestLinePoints(const VEC3& p, const VEC3& u, const VEC3& q, int axisIndex, float* te, float* tc) {
    const VEC3 d = cv::sub(p, q);
    const float b = cv::dot(u, d);
    const float c = cv::at(u, axisIndex);
    const float di = cv::at(d, axisIndex);
    const float den = c * c - 1.0f;
    if (den >= -kParallelEpsilon) {
        *te = 0.0f;
        *tc = 0.0f;
        return;
    }
    *te = (c * b - di) / den;
    *tc = (b - c * di) / den;
}

void PHYS_closestSegmentParams(const VEC3& p0, const VEC3& d0, const VEC3& p1, const VEC3& d1, float* s, float* t) {
    // Minimise |p0 + s d0 - p1 - t d1|^2 over the unit square: solve for one
    // parameter, clamp it, re-solve the other against the clamped value, and
    // clamp that one too. Degenerate segments collapse to point cases.
    const VEC3 r = cv::sub(p0, p1);
    const float a = cv::dot(d0, d0);
    const float e = cv::dot(d1, d1);
    const float f = cv::dot(d1, r);
    // Squared lengths this small cannot carry a direction in single precision.
    constexpr float kTiny = 1e-20f;
    if (a <= kTiny && e <= kTiny) {
        *s = 0.0f;
        *t = 0.0f;
        return;
    }
    if (a <= kTiny) {
        *s = 0.0f;
        *t = clamp01(f / e);
        return;
    }
    const float c = cv::dot(d0, r);
    if (e <= kTiny) {
        *t = 0.0f;
        *s = clamp01(-c / a);
        return;
    }
    const float b = cv::dot(d0, d1);
    // The unclamped s of the two lines is n . (d1 x r) / |n|^2 with n = d0 x d1,
    // the same as (b f - c e) / (a e - b^2) but without the cancellation that
    // ruins the latter for nearly parallel segments. Parallel segments (within
    // rounding) accept any s: start from the first one's start and let the
    // clamped re-solves below find the pair.
    const VEC3 n = cv::cross(d0, d1);
    const float denom = cv::dot(n, n);
    float sc = 0.0f;
    if (denom > 1e-12f * a * e) {
        sc = clamp01(cv::dot(n, cv::cross(d1, r)) / denom);
    }
    float tc = (b * sc + f) / e;
    if (tc < 0.0f) {
        tc = 0.0f;
        sc = clamp01(-c / a);
    } else if (tc > 1.0f) {
        tc = 1.0f;
        sc = clamp01((b - c) / a);
    }
    *s = sc;
    *t = tc;
}
