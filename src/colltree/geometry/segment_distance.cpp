#include "colltree/geometry/segment_distance.h"

#include "colltree/geometry/bounding_box.h"
#include "colltree/geometry/float3.h"
#include "colltree/tree/tree_shapes.h"

// The methods are Eberly's (point-triangle, segment-segment, segment-triangle, line-box). Each
// routine decides the closest parameters by its case analysis and then measures the distance
// between the two closest points directly, which keeps the result non-negative and free of the
// cancellation that expanding the quadratic brings far from the figures.

namespace {

inline float clamp01(float x) {
    return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
}
// num / den clamped to [0, 1]; 0 when the denominator is not positive (a point, not a segment).
inline float clampedRatio(float num, float den) {
    return den > 0.0f ? clamp01(num / den) : 0.0f;
}
inline float minOf(float a, float b) {
    return b < a ? b : a;
}

// |(origin0 + s d0) - (origin1 + t d1)|^2.
inline float pointsApart(const float* o0, const float* d0, float s, const float* o1, const float* d1, float t) {
    float sum = 0.0f;
    for (int k = 0; k < 3; ++k) {
        const float gap = (o0[k] + s * d0[k]) - (o1[k] + t * d1[k]);
        sum += gap * gap;
    }
    return sum;
}

// ---- Line against box, in the box's frame with every direction component made non-negative.

struct LineBox {
    float p[3];  // line origin relative to the box centre (mirrored)
    float d[3];  // direction (mirrored, components >= 0)
    float e[3];  // half extents
    float q[3];  // closest box point (mirrored frame)
    float param = 0.0f;

    float distance() const {
        float sum = 0.0f;
        for (int k = 0; k < 3; ++k) {
            const float gap = p[k] + param * d[k] - q[k];
            sum += gap * gap;
        }
        return sum;
    }

    void clampAxis(int k) { q[k] = p[k] < -e[k] ? -e[k] : (p[k] > e[k] ? e[k] : p[k]); }

    // The closest box point is the fixed point q; the line parameter is the foot of q.
    void footOf() {
        const float lengthSq = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        float toQ[3];
        FLOAT3_sub(q, p, toQ);
        param = lengthSq > 0.0f ? FLOAT3_dot(toQ, d) / lengthSq : 0.0f;
    }

    // The line's nearest approach is to the edge on the face x[i0] = e[i0] where x[fixed] =
    // -e[fixed] and x[free] runs over [-e, e]; past the edge's ends it is the end corner.
    void edge(int i0, int free, int fixed) {
        const float pmE0 = p[i0] - e[i0];
        const float ppEFree = p[free] + e[free];
        const float ppEFixed = p[fixed] + e[fixed];
        const float lengthSq = d[i0] * d[i0] + d[fixed] * d[fixed];
        const float tmp = lengthSq * ppEFree - d[free] * (d[i0] * pmE0 + d[fixed] * ppEFixed);
        q[i0] = e[i0];
        q[fixed] = -e[fixed];
        if (tmp <= 2.0f * lengthSq * e[free]) {
            // tmp / lengthSq is the free coordinate's offset from -e[free].
            q[free] = tmp >= 0.0f ? tmp / lengthSq - e[free] : -e[free];
        } else {
            q[free] = e[free];
        }
        footOf();
    }

    // The line meets the far plane x[i0] = e[i0] before the other two far planes.
    void face(int i0, int i1, int i2) {
        const float pmE0 = p[i0] - e[i0];
        const float ppE1 = p[i1] + e[i1];
        const float ppE2 = p[i2] + e[i2];
        const bool aboveLow1 = d[i0] * ppE1 >= d[i1] * pmE0;  // x[i1] >= -e[i1] where the plane is met
        const bool aboveLow2 = d[i0] * ppE2 >= d[i2] * pmE0;
        if (aboveLow1 && aboveLow2) {
            // The line passes through the face: distance 0.
            param = -pmE0 / d[i0];
            for (int k = 0; k < 3; ++k) q[k] = p[k] + param * d[k];
            q[i0] = e[i0];
            return;
        }
        if (aboveLow1) return edge(i0, i1, i2);
        if (aboveLow2) return edge(i0, i2, i1);
        float lengthSq = d[i0] * d[i0] + d[i2] * d[i2];
        if (lengthSq * ppE1 - d[i1] * (d[i0] * pmE0 + d[i2] * ppE2) >= 0.0f) return edge(i0, i1, i2);
        lengthSq = d[i0] * d[i0] + d[i1] * d[i1];
        if (lengthSq * ppE2 - d[i2] * (d[i0] * pmE0 + d[i1] * ppE1) >= 0.0f) return edge(i0, i2, i1);
        q[i0] = e[i0];
        q[i1] = -e[i1];
        q[i2] = -e[i2];
        footOf();
    }

    // All three direction components positive: the face of the far plane met first.
    void noZeros() {
        float pmE[3];
        FLOAT3_sub(p, e, pmE);
        if (d[1] * pmE[0] >= d[0] * pmE[1]) {
            if (d[2] * pmE[0] >= d[0] * pmE[2])
                face(0, 1, 2);
            else
                face(2, 0, 1);
        } else {
            if (d[2] * pmE[1] >= d[1] * pmE[2])
                face(1, 2, 0);
            else
                face(2, 0, 1);
        }
    }

    // d[i0] and d[i1] positive, d[i2] zero: a problem in the (i0, i1) plane plus a clamp on i2.
    void oneZero(int i0, int i1, int i2) {
        clampAxis(i2);
        // The far plane met first, of the two moving axes.
        if (d[i1] * (p[i0] - e[i0]) >= d[i0] * (p[i1] - e[i1]))
            meetsFarPlane(i0, i1);
        else
            meetsFarPlane(i1, i0);
    }

    // In the plane of the moving axes a and b, the line meets x[a] = e[a] first: it crosses that
    // side of the rectangle, or passes beyond its corner with x[b] = -e[b].
    void meetsFarPlane(int a, int b) {
        const float pmEa = p[a] - e[a];
        const float ppEb = p[b] + e[b];
        q[a] = e[a];
        if (d[b] * pmEa - d[a] * ppEb >= 0.0f) {
            q[b] = -e[b];
            param = -(d[a] * pmEa + d[b] * ppEb) / (d[a] * d[a] + d[b] * d[b]);
        } else {
            param = -pmEa / d[a];
            q[b] = p[b] + param * d[b];
        }
    }

    // Only d[i0] positive: the line runs along i0, the other two axes are clamped.
    void twoZeros(int i0, int i1, int i2) {
        param = (e[i0] - p[i0]) / d[i0];
        q[i0] = e[i0];
        clampAxis(i1);
        clampAxis(i2);
    }

    void noDirection() {
        param = 0.0f;
        for (int k = 0; k < 3; ++k) clampAxis(k);
    }
};

// The closest parameter on an edge from its start (0) to its end (1): -e / c clamped.
inline float edgeParam(float e, float c) {
    return e >= 0.0f ? 0.0f : (-e >= c ? 1.0f : -e / c);
}

// Regions 2 and 6 of the triangle's parameter plane, beyond the vertex at the far end of one
// parameter's axis: (x, y) is (s, t) with (a, c, d, e) as they are for region 2, and (t, s) with
// (c, a, e, d) for region 6.
inline void nearFarVertex(float a, float b, float c, float d, float e, float& x, float& y) {
    const float tmp0 = b + d, tmp1 = c + e;
    if (tmp1 > tmp0) {
        const float numer = tmp1 - tmp0, denom = a - 2.0f * b + c;
        x = numer >= denom ? 1.0f : numer / denom;
        y = 1.0f - x;
    } else {
        x = 0.0f;
        y = tmp1 <= 0.0f ? 1.0f : edgeParam(e, c);
    }
}

}  // namespace

float AABBTREE_pointTriangleSqrDistance(const float point[3], const float* v0, const float* v1, const float* v2) {
    float e0[3], e1[3], diff[3];
    FLOAT3_sub(v1, v0, e0);
    FLOAT3_sub(v2, v0, e1);
    FLOAT3_sub(v0, point, diff);
    const float a = FLOAT3_dot(e0, e0), b = FLOAT3_dot(e0, e1), c = FLOAT3_dot(e1, e1);
    const float d = FLOAT3_dot(e0, diff), e = FLOAT3_dot(e1, diff);
    const float det = a * c - b * b;
    const float absDet = det < 0.0f ? -det : det;
    float s = b * e - c * d;
    float t = b * d - a * e;

    if (s + t <= absDet) {
        if (s < 0.0f) {
            if (t < 0.0f && d < 0.0f) {
                // Region 4 nearer the edge v0 v1.
                t = 0.0f;
                s = edgeParam(d, a);
            } else {
                // Region 3, or region 4 nearer the edge v0 v2.
                s = 0.0f;
                t = edgeParam(e, c);
            }
        } else if (t < 0.0f) {
            // Region 5: edge v0 v1.
            t = 0.0f;
            s = edgeParam(d, a);
        } else {
            // Region 0: inside.
            if (!(absDet > 0.0f)) return COLLTREE_FLOAT_MAX;
            const float inverse = 1.0f / absDet;
            s *= inverse;
            t *= inverse;
        }
    } else if (s < 0.0f) {
        nearFarVertex(a, b, c, d, e, s, t);  // region 2
    } else if (t < 0.0f) {
        nearFarVertex(c, b, a, e, d, t, s);  // region 6
    } else {
        // Region 1: edge v1 v2.
        const float numer = c + e - b - d;
        if (numer <= 0.0f) {
            s = 0.0f;
        } else {
            const float denom = a - 2.0f * b + c;
            s = numer >= denom ? 1.0f : numer / denom;
        }
        t = 1.0f - s;
    }
    float sum = 0.0f;
    for (int k = 0; k < 3; ++k) {
        const float gap = v0[k] + s * e0[k] + t * e1[k] - point[k];
        sum += gap * gap;
    }
    return sum;
}

float AABBTREE_segmentSegmentSqrDistance(const float origin0[3], const float direction0[3], const float origin1[3],
                                         const float direction1[3]) {
    // Q(s, t) = |origin0 + s d0 - origin1 - t d1|^2 over [0, 1] x [0, 1].
    float r[3];
    FLOAT3_sub(origin0, origin1, r);
    const float a = FLOAT3_dot(direction0, direction0);
    const float b = FLOAT3_dot(direction0, direction1);
    const float c = FLOAT3_dot(direction1, direction1);
    const float d = FLOAT3_dot(direction0, r);
    const float e = FLOAT3_dot(direction1, r);
    float det = a * c - b * b;
    if (det < 0.0f) det = -det;

    // The minimum on each side of the square: one parameter fixed, the other the clamped foot.
    auto sideS = [&](float s) {
        return pointsApart(origin0, direction0, s, origin1, direction1, clampedRatio(b * s + e, c));
    };
    auto sideT = [&](float t) {
        return pointsApart(origin0, direction0, clampedRatio(b * t - d, a), origin1, direction1, t);
    };

    // The threshold is relative: parallel means sin^2 of the angle below 1e-5, whatever the lengths.
    if (det > 1e-5f * a * c) {
        const float s = (b * e - c * d) / det;
        const float t = (a * e - b * d) / det;
        const bool sInside = s >= 0.0f && s <= 1.0f;
        const bool tInside = t >= 0.0f && t <= 1.0f;
        if (sInside && tInside) return pointsApart(origin0, direction0, s, origin1, direction1, t);
        // Outside the square the minimum lies on a side facing the unconstrained minimum.
        float best = COLLTREE_FLOAT_MAX;
        if (s < 0.0f)
            best = minOf(best, sideS(0.0f));
        else if (s > 1.0f)
            best = minOf(best, sideS(1.0f));
        if (t < 0.0f)
            best = minOf(best, sideT(0.0f));
        else if (t > 1.0f)
            best = minOf(best, sideT(1.0f));
        if (best < COLLTREE_FLOAT_MAX) return best;
    }
    // Parallel (or a point): the minimum is reached at an end of one of the segments.
    return minOf(minOf(sideS(0.0f), sideS(1.0f)), minOf(sideT(0.0f), sideT(1.0f)));
}

float AABBTREE_segmentTriangleSqrDistance(const float origin[3], const float direction[3], const float* v0,
                                          const float* v1, const float* v2) {
    float e0[3], e1[3], e2[3], normal[3], w[3];
    FLOAT3_sub(v1, v0, e0);
    FLOAT3_sub(v2, v0, e1);
    FLOAT3_sub(v2, v1, e2);
    FLOAT3_cross(e0, e1, normal);
    FLOAT3_sub(v0, origin, w);

    // origin + r direction = v0 + s e0 + t e1 by Cramer's rule; inside the prism the segment
    // crosses the triangle.
    const float det = FLOAT3_dot(direction, normal);
    if (det != 0.0f) {
        float tmp[3];
        const float r = FLOAT3_dot(w, normal) / det;
        FLOAT3_cross(e1, w, tmp);
        const float s = FLOAT3_dot(direction, tmp) / det;
        FLOAT3_cross(w, e0, tmp);
        const float t = FLOAT3_dot(direction, tmp) / det;
        if (r >= 0.0f && r <= 1.0f && s >= 0.0f && t >= 0.0f && s + t <= 1.0f) return 0.0f;
    }
    // Otherwise the minimum lies on the boundary: an edge against the segment or an end point
    // against the triangle.
    float end[3] = {origin[0] + direction[0], origin[1] + direction[1], origin[2] + direction[2]};
    float best = AABBTREE_segmentSegmentSqrDistance(origin, direction, v0, e0);
    best = minOf(best, AABBTREE_segmentSegmentSqrDistance(origin, direction, v0, e1));
    best = minOf(best, AABBTREE_segmentSegmentSqrDistance(origin, direction, v1, e2));
    best = minOf(best, AABBTREE_pointTriangleSqrDistance(origin, v0, v1, v2));
    best = minOf(best, AABBTREE_pointTriangleSqrDistance(end, v0, v1, v2));
    return best;
}

float AABBTREE_lineBoxSqrDistance(const float origin[3], const float direction[3], const float centre[3],
                                  const float extents[3], float* lineParam) {
    LineBox line;
    for (int k = 0; k < 3; ++k) {
        line.p[k] = origin[k] - centre[k];
        line.d[k] = direction[k];
        line.e[k] = extents[k];
        if (line.d[k] < 0.0f) {
            line.p[k] = -line.p[k];
            line.d[k] = -line.d[k];
        }
    }
    const bool x = line.d[0] > 0.0f, y = line.d[1] > 0.0f, z = line.d[2] > 0.0f;
    if (x && y && z)
        line.noZeros();
    else if (x && y)
        line.oneZero(0, 1, 2);
    else if (x && z)
        line.oneZero(0, 2, 1);
    else if (y && z)
        line.oneZero(1, 2, 0);
    else if (x)
        line.twoZeros(0, 1, 2);
    else if (y)
        line.twoZeros(1, 0, 2);
    else if (z)
        line.twoZeros(2, 0, 1);
    else
        line.noDirection();
    if (lineParam) *lineParam = line.param;
    return line.distance();
}

float AABBTREE_segmentBoxSqrDistance(const float p0[3], const float p1[3], const float centre[3],
                                     const float extents[3]) {
    float direction[3];
    FLOAT3_sub(p1, p0, direction);
    float t = 0.0f;
    const float lineDistance = AABBTREE_lineBoxSqrDistance(p0, direction, centre, extents, &t);
    if (!(t >= 0.0f) || !(t <= 1.0f)) {
        const AABB box{{centre[0], centre[1], centre[2]}, {extents[0], extents[1], extents[2]}};
        return AABB_pointDistSq(t > 1.0f ? p1 : p0, box);
    }
    return lineDistance;
}
