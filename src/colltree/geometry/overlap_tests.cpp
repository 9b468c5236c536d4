/*
 * Decides whether boxes, plane sets and triangles overlap by looking for a direction that
 * separates them, and returns at the first one found. The box tests share one idea: a box's
 * projection radius on a direction is the sum of its half extents times the absolute components of
 * that direction, compared with the projected centre or vertices. Direction and radius scale
 * together, so plane normals need not be unit length here. The two mask functions read only planes
 * whose bit is set, so the array must reach the highest set bit.
 */
#include "colltree/geometry/overlap_tests.h"

#include <cmath>

namespace {

inline float min3(float a, float b, float c) {
    const float m = a < b ? a : b;
    return m < c ? m : c;
}
inline float max3(float a, float b, float c) {
    const float m = a > b ? a : b;
    return m > c ? m : c;
}

// The triangle's interval on an axis from two of its vertices (the third projects like one of
// them) against the box's projection radius.
inline bool separated(float p, float q, float radius) {
    const float low = p < q ? p : q;
    const float high = p < q ? q : p;
    // Strict comparisons let touching count as overlap. An edge parallel to a box axis gives a
    // zero cross product, so the interval and radius are both 0 and nothing is separated.
    return low > radius || high < -radius;
}

// The three axes x, y, z crossed with edge f; u and v are the two vertices that project apart.
inline bool edgeSeparates(const float* f, const float* u, const float* v, const float* e) {
    const float ax = std::fabs(f[0]), ay = std::fabs(f[1]), az = std::fabs(f[2]);
    // x cross f = (0, -fz, fy)
    if (separated(-f[2] * u[1] + f[1] * u[2], -f[2] * v[1] + f[1] * v[2], e[1] * az + e[2] * ay)) return true;
    // y cross f = (fz, 0, -fx)
    if (separated(f[2] * u[0] - f[0] * u[2], f[2] * v[0] - f[0] * v[2], e[0] * az + e[2] * ax)) return true;
    // z cross f = (-fy, fx, 0)
    return separated(-f[1] * u[0] + f[0] * u[1], -f[1] * v[0] + f[0] * v[1], e[0] * ay + e[1] * ax);
}

}  // namespace

// The vertices must already be relative to the box centre and in the box's axes, since the box is
// taken as -e to e.
bool AABBTREE_boxTriangleOverlap(const float e[3], const float* a, const float* b, const float* c) {
    for (int j = 0; j < 3; ++j) {
        if (min3(a[j], b[j], c[j]) > e[j] || max3(a[j], b[j], c[j]) < -e[j]) return false;
    }
    const float f0[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const float f1[3] = {c[0] - b[0], c[1] - b[1], c[2] - b[2]};
    const float f2[3] = {a[0] - c[0], a[1] - c[1], a[2] - c[2]};

    const float n[3] = {f0[1] * f1[2] - f0[2] * f1[1], f0[2] * f1[0] - f0[0] * f1[2], f0[0] * f1[1] - f0[1] * f1[0]};
    const float d = -(n[0] * a[0] + n[1] * a[1] + n[2] * a[2]);
    float low[3], high[3];
    for (int j = 0; j < 3; ++j) {
        // low is the box corner farthest against the normal and high the opposite one. If low is
        // already in front of the triangle's plane, or high is still behind it, the whole box lies
        // on one side.
        low[j] = n[j] > 0.0f ? -e[j] : e[j];
        high[j] = -low[j];
    }
    if (n[0] * low[0] + n[1] * low[1] + n[2] * low[2] + d > 0.0f) return false;
    if (!(n[0] * high[0] + n[1] * high[1] + n[2] * high[2] + d >= 0.0f)) return false;

    if (edgeSeparates(f0, a, c, e)) return false;  // a and b project alike
    if (edgeSeparates(f1, a, b, e)) return false;  // b and c project alike
    return !edgeSeparates(f2, a, b, e);            // c and a project alike
}

bool AABBTREE_aabbOverlapsBox(const AABB& query, const AABB& node) {
    for (int a = 0; a < 3; ++a) {
        if (std::fabs(query.centre[a] - node.centre[a]) > query.extents[a] + node.extents[a]) return false;
    }
    return true;
}

bool AABBTREE_planesOverlapBox(const Plane* planes, uint32_t mask, const AABB& box, uint32_t& outMask) {
    // mask is a copy, so the caller may pass the same variable for both masks. On a false return
    // outMask may be partly filled and has no use.
    outMask = 0;
    const float* c = box.centre;
    const float* e = box.extents;
    // The k < 32 check comes first because shifting a 32-bit value by 32 is undefined.
    for (uint32_t k = 0; k < 32 && (mask >> k) != 0; ++k) {
        if (!((mask >> k) & 1)) continue;
        const Plane& p = planes[k];
        const float d = p.normal[0] * c[0] + p.normal[1] * c[1] + p.normal[2] * c[2] + p.w;
        const float r = std::fabs(p.normal[0]) * e[0] + std::fabs(p.normal[1]) * e[1] + std::fabs(p.normal[2]) * e[2];
        if (d > r) return false;
        // For normal (1, 0, 0), w = -10 and half extent 1, a centre at x = 8 gives d = -2 and
        // drops the plane, 9.5 gives -0.5 and keeps it, and 12 gives 2 and has already failed. A
        // dropped plane needs no further test for anything inside this box.
        if (d > -r) outMask |= 1u << k;
    }
    return true;
}

bool AABBTREE_planesTouchTriangle(const Plane* planes, uint32_t mask, const float* a, const float* b, const float* c) {
    for (uint32_t k = 0; k < 32 && (mask >> k) != 0; ++k) {
        if (!((mask >> k) & 1)) continue;
        const Plane& p = planes[k];
        const float* n = p.normal;
        if (n[0] * a[0] + n[1] * a[1] + n[2] * a[2] + p.w > 0.0f &&
            n[0] * b[0] + n[1] * b[1] + n[2] * b[2] + p.w > 0.0f &&
            n[0] * c[0] + n[1] * c[1] + n[2] * c[2] + p.w > 0.0f)
            return false;
    }
    return true;
}

void AABBTREE_transformPlane(const Plane& plane, const Matrix4x4& m, Plane& out) {
    // Building the result in a local lets out be the same object as plane.
    Plane moved;
    for (int j = 0; j < 3; ++j)
        moved.normal[j] = plane.normal[0] * m.m[0][j] + plane.normal[1] * m.m[1][j] + plane.normal[2] * m.m[2][j];
    // The offset stays right only if the 3x3 part is a pure rotation. Moving the plane x = 10 (w =
    // -10) by 5 along x gives w = -15, the plane x = 15.
    moved.w = plane.w - (moved.normal[0] * m.m[3][0] + moved.normal[1] * m.m[3][1] + moved.normal[2] * m.m[3][2]);
    out = moved;
}

void AABB_growByPoint(AABB& box, const float point[3]) {
    for (int a = 0; a < 3; ++a) {
        float low = box.centre[a] - box.extents[a];
        float high = box.centre[a] + box.extents[a];
        if (point[a] >= low && point[a] <= high) continue;  // no rounding on axes that hold it
        // Both ends are checked independently: centre 0 with extent -1 gives low 1 and high -1,
        // and the point 0 replaces both, leaving extent 0. In the ordinary case, centre 0, extent
        // 1 and point 4 give centre 1.5 and extent 2.5.
        if (point[a] < low) low = point[a];
        if (point[a] > high) high = point[a];
        box.centre[a] = (low + high) * 0.5f;
        box.extents[a] = (high - low) * 0.5f;
    }
}
