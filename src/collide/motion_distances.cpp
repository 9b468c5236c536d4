/*
 * Measures squared distances and closest points between segments, points, boxes and triangles,
 * keeping no state between calls. Capsules and boxes are first reduced to plain segment and box
 * forms; the capsule's radius is not carried over, so distances run from its axis. Box queries
 * work in the box's own frame, and the segment-box query ends as a point-box query once its point
 * on the segment is fixed. Two segments are solved directly as a quadratic in their two
 * parameters.
 */
#include "collide/motion_distances.h"

#include <cmath>

#include "collide/primitive.h"
#include "collide/vec3_ops.h"
#include "colltree/geometry/segment_distance.h"

namespace {

// Also the limit for parallel segments: det below is the squared sine of the angle between them,
// so 1e-6 means about 0.001 radians.
constexpr float kDistEps = 1e-6f;

float guardedInverse(float x) {
    return std::fabs(x) > kDistEps ? 1.0f / x : 0.0f;
}

float clampTo(float v, float lo, float hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

// The quadratic form of the segment-segment distance at (s0, s1).
float segmentForm(float s0, float s1, float a01, float b0, float b1, float c) {
    // Expands |D + s0 dA - s1 dB|^2, where D is the difference of the centres; the plain squares
    // of s0 and s1 rely on unit directions. The absolute value keeps rounding near contact from
    // giving a negative square.
    return std::fabs(s0 * (s0 + a01 * s1 + 2.0f * b0) + s1 * (a01 * s0 + s1 + 2.0f * b1) + c);
}

// Each coordinate of the box-local point outside its extent is moved onto it, and the squared
// distance it moved is added to the accumulator.
void AABB_clampPointDistSq(VEC3* q, float* accumulator, const VEC3& h) {
    // The accumulator is added to, not reset, so the caller starts it at 0. With h = (1, 1, 1) the
    // point (3, 0, -2) becomes (1, 0, -1) and adds 4 + 1 = 5; a point inside adds nothing.
    for (int i = 0; i < 3; ++i) {
        const float e = cv::at(h, i);
        const float v = cv::at(*q, i);
        if (v < -e) {
            *accumulator += (v + e) * (v + e);
            cv::set(*q, i, -e);
        } else if (v > e) {
            *accumulator += (v - e) * (v - e);
            cv::set(*q, i, e);
        }
    }
}

}  // namespace

SEGMENT_FORM SEG_fromCapsule(const CCapsulePrimitive& capsule) {
    // position is one end of the axis, not the middle: position 0, axis +z and length 2 give
    // centre (0, 0, 1) and extent 1. The extent is measured from the scaled vector, so direction
    // comes out unit even if the axis is not.
    const VEC3 half = cv::scale(capsule.axis, capsule.length * 0.5f);
    const float extent = cv::length(half);
    SEGMENT_FORM s;
    s.centre = cv::add(capsule.position, half);
    s.direction = extent > 0.0f ? cv::scale(half, 1.0f / extent) : half;
    s.extent = extent;
    return s;
}

BOX_FORM BOX_fromShape(const CBoxPrimitive& box) {
    return BOX_FORM{box.position, {box.orientation[0], box.orientation[1], box.orientation[2]}, box.halfExtents};
}

VEC3 SEG_endPlus(const SEGMENT_FORM& s) {
    return cv::madd(s.centre, s.direction, s.extent);
}

VEC3 SEG_endMinus(const SEGMENT_FORM& s) {
    return cv::madd(s.centre, s.direction, -s.extent);
}

float SEG_closestPoint(const VEC3& point, const SEGMENT_FORM& s, VEC3* onSegment) {
    const float t = cv::dot(s.direction, cv::sub(point, s.centre));
    // A segment of extent 0 has direction 0, so t is 0 and this branch returns its centre.
    if (t <= -s.extent) {
        *onSegment = SEG_endMinus(s);
    } else if (t >= s.extent) {
        *onSegment = SEG_endPlus(s);
    } else {
        *onSegment = cv::madd(s.centre, s.direction, t);
    }
    return cv::lengthSq(cv::sub(point, *onSegment));
}

float SEG_closestSegment(const SEGMENT_FORM& a, const SEGMENT_FORM& b, VEC3* onA, VEC3* onB) {
    const VEC3 diff = cv::sub(a.centre, b.centre);
    const float a01 = -cv::dot(a.direction, b.direction);
    const float b0 = cv::dot(diff, a.direction);
    const float b1 = -cv::dot(diff, b.direction);
    const float c = cv::lengthSq(diff);
    const float det = std::fabs(1.0f - a01 * a01);
    float s0 = 0.0f;
    float s1 = 0.0f;
    float distSq = 0.0f;
    if (det >= kDistEps) {
        // Both partial derivatives of the form vanish at these values divided by det. The range
        // test multiplies the extents by det instead, so the division is made only for a minimum
        // inside both segments.
        s0 = a01 * b1 - b0;
        s1 = a01 * b0 - b1;
        if (std::fabs(s0) <= a.extent * det && std::fabs(s1) <= b.extent * det) {
            const float inv = guardedInverse(det);
            s0 *= inv;
            s1 *= inv;
            distSq = segmentForm(s0, s1, a01, b0, b1, c);
        } else {
            // The minimum of the convex form lies on the rectangle's border:
            // fix each side in turn, solve the other parameter, keep the least.
            distSq = 3.4028235e38f;
            for (int side = 0; side < 4; ++side) {
                float t0;
                float t1;
                if (side < 2) {
                    t1 = side == 0 ? -b.extent : b.extent;
                    // With t1 fixed the form is a parabola in t0 with its lowest point at -(a01 *
                    // t1 + b0), so clamping that point gives the exact minimum on this side.
                    t0 = clampTo(-(a01 * t1 + b0), -a.extent, a.extent);
                } else {
                    t0 = side == 2 ? -a.extent : a.extent;
                    t1 = clampTo(-(a01 * t0 + b1), -b.extent, b.extent);
                }
                const float d = segmentForm(t0, t1, a01, b0, b1, c);
                if (d < distSq) {
                    distSq = d;
                    s0 = t0;
                    s1 = t1;
                }
            }
        }
    } else {
        // For parallel segments only the relative shift lambda = s0 - sign * s1 matters, and it
        // can reach at most the sum of the extents either way. sign is 1 when the directions agree
        // and -1 when they oppose.
        const float sum = a.extent + b.extent;
        const float sign = a01 > 0.0f ? -1.0f : 1.0f;
        const float average = 0.5f * (b0 - sign * b1);
        const float lambda = clampTo(-average, -sum, sum);
        // Shares the shift in proportion to the extents, which keeps each parameter within its own
        // segment: extents 1 and 3 with lambda = 2 give s0 = 0.5 and s1 of magnitude 1.5.
        s1 = -sign * lambda * b.extent * guardedInverse(sum);
        s0 = lambda + sign * s1;
        distSq = std::fabs(lambda * (lambda + 2.0f * average) + c);
    }
    *onA = cv::madd(a.centre, a.direction, s0);
    *onB = cv::madd(b.centre, b.direction, s1);
    return distSq;
}

float BOX_closestPoint(const VEC3& point, const BOX_FORM& box, VEC3* inBox) {
    VEC3 clamped = cv::toFrame(box.axes, cv::sub(point, box.centre));
    float distSq = 0.0f;
    AABB_clampPointDistSq(&clamped, &distSq, box.extents);
    *inBox = cv::add(box.centre, cv::fromFrame(box.axes, clamped));
    return distSq;
}

float SEG_closestBox(const SEGMENT_FORM& s, const BOX_FORM& box, VEC3* onSegment, VEC3* inBox) {
    const VEC3 origin = cv::toFrame(box.axes, cv::sub(s.centre, box.centre));
    const VEC3 direction = cv::toFrame(box.axes, s.direction);
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    const float o[3] = {origin.x, origin.y, origin.z};
    const float d[3] = {direction.x, direction.y, direction.z};
    const float h[3] = {box.extents.x, box.extents.y, box.extents.z};
    float t = 0.0f;
    // This solves for the infinite line, so only t is used. Distance to a convex box is convex
    // along the line, hence clamping t to the segment still gives the nearest point, and the
    // distance is then measured afresh from there.
    AABBTREE_lineBoxSqrDistance(o, d, zero, h, &t);
    if (t > s.extent) {
        *onSegment = SEG_endPlus(s);
    } else if (t < -s.extent) {
        *onSegment = SEG_endMinus(s);
    } else {
        *onSegment = cv::madd(s.centre, s.direction, t);
    }
    return BOX_closestPoint(*onSegment, box, inBox);
}

float SEG_closestTriangle(const VEC3& start, const VEC3& end, const VEC3& p0, const VEC3& p1, const VEC3& p2) {
    const float o[3] = {start.x, start.y, start.z};
    // The full vector from start to end, not a unit direction as in SEGMENT_FORM.
    const float d[3] = {end.x - start.x, end.y - start.y, end.z - start.z};
    const float v0[3] = {p0.x, p0.y, p0.z};
    const float v1[3] = {p1.x, p1.y, p1.z};
    const float v2[3] = {p2.x, p2.y, p2.z};
    return AABBTREE_segmentTriangleSqrDistance(o, d, v0, v1, v2);
}
