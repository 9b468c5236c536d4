#include "collide/pair_geometry.h"

#include <cmath>

#include "base/maths/matrix.h"
#include "collide/primitive.h"
#include "collide/vec3_ops.h"

int COLL_rayTriangle(const VEC3& v0, const VEC3& v1, const VEC3& v2, const VEC3& d, const VEC3& o, float* t, float* w2,
                     float* w1) {
    const VEC3 e1 = cv::sub(v1, v0);
    const VEC3 e2 = cv::sub(v2, v0);
    const VEC3 p = cv::cross(d, e1);
    const float det = cv::dot(p, e2);
    if (det > -0.000001f && det < 0.000001f) {
        return 0;
    }
    const VEC3 s = cv::sub(o, v0);
    const float a = cv::dot(s, p);
    if (a < 0.0f || a > det) {
        return 0;
    }
    const VEC3 q = cv::cross(s, e2);
    const float b = cv::dot(d, q);
    if (b < 0.0f || a + b > det) {
        return 0;
    }
    *t = cv::dot(q, e1) / det;
    *w2 = a / det;
    *w1 = b / det;
    return 1;
}

void COLSHAPE_boxCorners(const CBoxPrimitive& box, VEC3 corners[8]) {
    const VEC3 a = cv::scale(box.orientation[0], box.halfExtents.x);
    const VEC3 b = cv::scale(box.orientation[1], box.halfExtents.y);
    const VEC3 e = cv::scale(box.orientation[2], box.halfExtents.z);
    // Signs over (row0, row1) for the four corners of one face.
    static const float kFaceSigns[4][2] = {{-1.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}};
    for (int face = 0; face < 2; ++face) {
        const VEC3 faceCentre = cv::madd(box.position, e, face == 0 ? -1.0f : 1.0f);
        for (int k = 0; k < 4; ++k) {
            corners[face * 4 + k] = cv::madd(cv::madd(faceCentre, a, kFaceSigns[k][0]), b, kFaceSigns[k][1]);
        }
    }
}

int COLL_closestLineParams(const VEC3& p, const VEC3& u, const VEC3& q, const VEC3& v, float* s, float* t) {
    const float c = cv::dot(u, v);
    const float den = c * c - 1.0f;
    if (!(den < -0.000001f)) {
        *s = 0.0f;
        *t = 0.0f;
        return 0;
    }
    const VEC3 w = cv::sub(q, p);
    const float a = cv::dot(u, w);
    const float b = cv::dot(v, w);
    *s = (b * c - a) / den;
    *t = (b - a * c) / den;
    return 1;
}

void PHYS_perpendicularBasis(const VEC3& n, VEC3* a, VEC3* b) {
    VEC3 first;
    if (std::fabs(n.x) > std::fabs(n.y)) {
        const float k = 1.0f / std::sqrt(n.x * n.x + n.z * n.z);
        first = cv::make(n.z * k, 0.0f, -n.x * k);
    } else {
        const float lengthSq = n.y * n.y + n.z * n.z;
        if (lengthSq == 0.0f) {
            // Only the zero vector reaches here (|x| <= |y| = 0): there is no
            // perpendicular plane, so give a fixed frame rather than 1 / 0.
            *a = cv::make(1.0f, 0.0f, 0.0f);
            *b = cv::make(0.0f, 1.0f, 0.0f);
            return;
        }
        const float k = 1.0f / std::sqrt(lengthSq);
        first = cv::make(0.0f, -n.z * k, n.y * k);
    }
    *a = first;
    *b = cv::cross(n, first);
}

void PHYS_basisFromDir(VEC3 rows[3], QUAT* q) {
    VEC3_normalize(&rows[0]);
    VEC3 c = cv::cross(rows[0], rows[1]);
    VEC3_normalize(&c);
    rows[2] = c;
    rows[1] = cv::cross(rows[2], rows[0]);

    // MAT_toQuat gives the quaternion q of the matrix whose rows are the rows
    // given, which turns row k back onto axis k. Its conjugate turns axis k onto
    // row k; negated, it is the same rotation with w <= 0 on the trace branch and
    // the chosen component positive on the diagonal branches.
    MATRIX m;
    MAT_identity(&m);
    for (int i = 0; i < 3; ++i) {
        m.m[i][0] = rows[i].x;
        m.m[i][1] = rows[i].y;
        m.m[i][2] = rows[i].z;
    }
    QUAT ofRows;
    MAT_toQuat(&m, &ofRows);
    *q = QUAT{ofRows.x, ofRows.y, ofRows.z, -ofRows.w};
}

VEC3 COLL_degenerateNormal(const VEC3& a, const VEC3& b) {
    // Relative threshold: below it the cross product's direction is rounding.
    constexpr float kParallelSq = 1e-12f;
    const float aa = cv::lengthSq(a);
    const float bb = cv::lengthSq(b);
    const VEC3 n = cv::cross(a, b);
    const float nn = cv::lengthSq(n);
    if (nn > kParallelSq * aa * bb && nn > 0.0f) {
        VEC3 unit = cv::scale(n, 1.0f / std::sqrt(nn));
        return unit.z < 0.0f ? cv::neg(unit) : unit;
    }
    VEC3 d = aa >= bb ? a : b;
    VEC3_normalize(&d);
    // Up with its part along d removed is the upmost direction across d; only a
    // (nearly) vertical d leaves too little of it, and then x is well across d.
    const VEC3 up = cv::make(0.0f, 0.0f, 1.0f);
    VEC3 across = cv::madd(up, d, -cv::dot(up, d));
    if (cv::lengthSq(across) <= 1e-8f) {
        const VEC3 x = cv::make(1.0f, 0.0f, 0.0f);
        across = cv::madd(x, d, -cv::dot(x, d));
    }
    VEC3_normalize(&across);
    return across;
}
