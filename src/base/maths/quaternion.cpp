/*
 * Builds, combines and converts rotations held as quaternions, and prepares smooth curves through
 * them. Constructors take half of each angle, and the matrices built here act on column vectors.
 * For curves, QUAT_squadControl uses QUAT_log and QUAT_exp to derive control rotations around a
 * key, and QUAT_squad blends keys and controls with three slerps. Conversions do not normalise
 * their input, so callers must pass unit quaternions.
 */
#include "base/maths/quaternion.h"

#include <cmath>

namespace {

// Hamilton product p q (q's rotation first, then p's).
QUAT hamilton(const QUAT& p, const QUAT& q) {
    return QUAT{
        p.w * q.x + p.x * q.w + p.y * q.z - p.z * q.y,
        p.w * q.y + p.y * q.w + p.z * q.x - p.x * q.z,
        p.w * q.z + p.z * q.w + p.x * q.y - p.y * q.x,
        p.w * q.w - p.x * q.x - p.y * q.y - p.z * q.z,
    };
}

QUAT inverseOf(const QUAT& q) {
    QUAT r = q;
    QUAT_inverse(&r);
    return r;
}

}  // namespace

void QUAT_set(QUAT* q, float x, float y, float z, float w) {
    *q = QUAT{x, y, z, w};
}

void QUAT_identity(QUAT* q) {
    QUAT_set(q, 0.0f, 0.0f, 0.0f, 1.0f);
}

void QUAT_zero(QUAT* q) {
    QUAT_set(q, 0.0f, 0.0f, 0.0f, 0.0f);
}

void QUAT_sub(QUAT* a, const QUAT* b) {
    *a = QUAT{a->x - b->x, a->y - b->y, a->z - b->z, a->w - b->w};
}

void QUAT_conjugate(const QUAT* q, QUAT* out) {
    *out = QUAT{-q->x, -q->y, -q->z, q->w};
}

// The swapped operands make a the rotation applied first and b the second.
void QUAT_multiply(const QUAT* a, const QUAT* b, QUAT* out) {
    *out = hamilton(*b, *a);
}

// Dividing the conjugate by the squared length also inverts non-unit input: (0, 0, 0, 2) becomes
// (0, 0, 0, 0.5). A zero quaternion is left as it is.
void QUAT_inverse(QUAT* q) {
    const float n = QUAT_lengthSquared(q);
    if (n == 0.0f) {
        return;
    }
    QUAT_conjugate(q, q);
    QUAT_scaleInPlace(q, 1.0f / n);
}

// The inverse goes to a local first, so b is unchanged and may even be a.
void QUAT_mulInverse(QUAT* a, const QUAT* b) {
    const QUAT inverse = inverseOf(*b);
    QUAT_multiply(a, &inverse, a);
}

// A quarter turn about z gives (0, 0, 0.707, 0.707). An axis that is not of unit length gives a
// quaternion that is not either.
void QUAT_fromAxisAngle(QUAT* out, float a, float x, float y, float z) {
    float s, c;
    QUAT_sinCos(&s, &c, a * 0.5f);
    *out = QUAT{x * s, y * s, z * s, c};
}

// The angle runs from 0 to a full turn: w = 0.5 gives 120 degrees and w = -0.5 gives 240. Without
// a vector part there is no axis to recover, so x stands in.
void QUAT_toAxisAngle(const QUAT* q, float* angle, VEC3* axis) {
    const float n = q->x * q->x + q->y * q->y + q->z * q->z;
    if (n > 0.0f) {
        // A unit quaternion built in single precision can carry w = 1.0000001; acos of it would
        // be not-a-number.
        const float w = q->w < -1.0f ? -1.0f : (q->w > 1.0f ? 1.0f : q->w);
        const float r = 1.0f / std::sqrt(n);
        *angle = 2.0f * std::acos(w);
        *axis = VEC3{q->x * r, q->y * r, q->z * r};
    } else {
        *angle = 0.0f;
        *axis = VEC3{1.0f, 0.0f, 0.0f};
    }
}

// The product of the half-angle quaternions with x applied first, then y, then z; its matrix is
// the transpose of what MAT_fromEuler builds.
void QUAT_fromEuler(QUAT* out, float x, float y, float z) {
    float sx, cx, sy, cy, sz, cz;
    QUAT_sinCos(&sx, &cx, x * 0.5f);
    QUAT_sinCos(&sy, &cy, y * 0.5f);
    QUAT_sinCos(&sz, &cz, z * 0.5f);
    *out = QUAT{
        cz * sx * cy - sz * cx * sy,
        sz * sx * cy + cz * cx * sy,
        sz * cx * cy - cz * sx * sy,
        sz * sx * sy + cz * cx * cy,
    };
}

void QUAT_toMatrix(const QUAT* q, MATRIX* out) {
    const float x = q->x, y = q->y, z = q->z, w = q->w;
    *out = MATRIX{{
        {1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y - w * z), 2.0f * (x * z + w * y), 0.0f},
        {2.0f * (x * y + w * z), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z - w * x), 0.0f},
        {2.0f * (x * z - w * y), 2.0f * (y * z + w * x), 1.0f - 2.0f * (x * x + y * y), 0.0f},
        {0.0f, 0.0f, 0.0f, 1.0f},
    }};
}

// Builds the whole matrix on each call, so for many vectors it is cheaper to convert once.
void QUAT_rotateVector(const QUAT* q, VEC3* out, const VEC3* v) {
    MATRIX r;
    QUAT_toMatrix(q, &r);
    *out = VEC3{
        r.m[0][0] * v->x + r.m[0][1] * v->y + r.m[0][2] * v->z,
        r.m[1][0] * v->x + r.m[1][1] * v->y + r.m[1][2] * v->z,
        r.m[2][0] * v->x + r.m[2][1] * v->y + r.m[2][2] * v->z,
    };
}

void QUAT_sinCos(float* sine, float* cosine, float a) {
    *sine = std::sin(a);
    *cosine = std::cos(a);
}

void QUAT_exp(const QUAT* v, QUAT* out) {
    const float angle = std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z);
    float s, c;
    QUAT_sinCos(&s, &c, angle);
    // At angle 0 the quotient would be 0/0; its limit there is 1.
    const float f = std::fabs(s) < 0.001f ? 1.0f : s / angle;
    *out = QUAT{v->x * f, v->y * f, v->z * f, c};
}

void QUAT_log(const QUAT* q, QUAT* out) {
    float f = 1.0f;
    // Rounding can push w past 1, where acos is not a number, so the factor then stays 1. Example:
    // a quarter turn about z has w = 0.707 and gives z = 0.785, half the angle in radians.
    if (std::fabs(q->w) < 1.0f) {
        const float angle = std::acos(q->w);
        const float s = std::sin(angle);
        if (std::fabs(s) >= 0.001f) {
            f = angle / s;
        }
    }
    *out = QUAT{q->x * f, q->y * f, q->z * f, 0.0f};
}

void QUAT_squad(const QUAT* p, const QUAT* a, const QUAT* b, const QUAT* q, float t, QUAT* out) {
    QUAT outer, inner;
    QUAT_slerp(q, &outer, p, t);
    QUAT_slerp(b, &inner, a, t);
    // The weight is 0 at t = 0 and t = 1, so the curve meets p and q exactly there, and peaks at
    // 0.5 midway, where the controls pull most.
    QUAT_slerp(&inner, out, &outer, 2.0f * t * (1.0f - t));
}

void QUAT_squadControl(const QUAT* prev, const QUAT* cur, const QUAT* next, QUAT* a, QUAT* b) {
    // q and -q are the same rotation; the logarithms must measure the short way round.
    const auto nearCur = [cur](const QUAT* q) {
        QUAT r = *q;
        if (QUAT_dot(cur, &r) < 0.0f) {
            QUAT_negate(&r, &r);
        }
        return r;
    };
    const QUAT inverse = inverseOf(*cur);
    const QUAT relativeNext = hamilton(inverse, nearCur(next));
    const QUAT relativePrev = hamilton(inverse, nearCur(prev));
    QUAT tangent, toPrev;
    QUAT_log(&relativeNext, &tangent);
    QUAT_log(&relativePrev, &toPrev);
    QUAT_add(&tangent, &toPrev);
    // Example about one axis: keys at 0, 20 and 60 degrees lie -20 and +40 from cur, which sum to
    // 20; times -0.25 that is -5, so the control sits at 15 degrees. Evenly spaced keys cancel and
    // leave cur itself.
    QUAT_scaleInPlace(&tangent, -0.25f);
    QUAT step;
    QUAT_exp(&tangent, &step);
    const QUAT control = hamilton(*cur, step);
    *a = control;
    *b = control;
}
