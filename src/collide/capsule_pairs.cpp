#include "collide/capsule_pairs.h"

#include <cmath>
#include <tuple>

#include "collide/pair_geometry.h"
#include "collide/primitive.h"
#include "collide/segment_geometry.h"
#include "collide/vec3_ops.h"

namespace {

struct AxisPoints {
    VEC3 onX;
    VEC3 onY;
};

// The closest points of the two capsule axes. They are the exact closest pair
// of the two segments (clamping each axis parameter on its own and comparing
// start points for parallel axes would miss capsules that overlap along their
// length or near their ends).
AxisPoints closestAxisPoints(const CCapsulePrimitive& x, const CCapsulePrimitive& y) {
    const VEC3 dx = cv::scale(x.axis, x.length);
    const VEC3 dy = cv::scale(y.axis, y.length);
    float s = 0.0f;
    float t = 0.0f;
    PHYS_closestSegmentParams(x.position, dx, y.position, dy, &s, &t);
    return AxisPoints{cv::madd(x.position, dx, s), cv::madd(y.position, dy, t)};
}

} // namespace

int COLL_capsuleSphere(const CCapsulePrimitive& capsule, const CSpherePrimitive& sphere, VEC3* point,
                       VEC3* normal, float* depth) {
    const float radiusSum = capsule.radius + sphere.radius;
    float t = cv::dot(capsule.axis, cv::sub(sphere.position, capsule.position));
    if (t < -radiusSum || t > radiusSum + capsule.length) {
        return 0;
    }
    if (t < 0.0f) {
        t = 0.0f;
    } else if (t > capsule.length) {
        t = capsule.length;
    }
    const VEC3 onAxis = cv::madd(capsule.position, capsule.axis, t);
    const VEC3 v = cv::sub(onAxis, sphere.position);
    const float dist = cv::length(v);
    *depth = radiusSum - dist;
    if (*depth < 0.0f) {
        return 0;
    }
    if (dist > 0.0f) {
        *normal = cv::scale(v, 1.0f / dist);
    } else {
        // The sphere's centre lies on the axis: no direction between them.
        // Push out sideways from the axis, leaning up; a sideways move by the
        // full depth separates the shapes.
        *normal = COLL_degenerateNormal(capsule.axis, cv::make(0.0f, 0.0f, 0.0f));
    }
    *point = cv::madd(onAxis, *normal, -capsule.radius);
    return 1;
}

int COLL_capsuleCapsule(const CCapsulePrimitive& second, const CCapsulePrimitive& first, VEC3* point,
                        VEC3* normal, float* depth) {
    const AxisPoints closest = closestAxisPoints(second, first);
    const VEC3 v = cv::sub(closest.onY, closest.onX);
    const float dist = cv::length(v);
    *depth = (second.radius + first.radius) - dist;
    if (*depth < 0.0f) {
        return 0;
    }
    if (dist > 0.0f) {
        *normal = cv::scale(v, 1.0f / dist);
    } else {
        // The axes meet: any direction perpendicular to both separates the
        // capsules by the full depth.
        *normal = COLL_degenerateNormal(second.axis, first.axis);
    }
    *point = cv::madd(closest.onY, *normal, -first.radius);
    return 1;
}

int COLL_capsuleCapsuleOverlap(const CCapsulePrimitive& a, const CCapsulePrimitive& b) {
    // Rounding in the closest points depends on which axis comes first; a fixed
    // order by value makes the answer the same for (a, b) and (b, a) even for
    // capsules that touch to the last bit.
    const bool swap = std::tie(b.position.x, b.position.y, b.position.z, b.axis.x, b.axis.y, b.axis.z, b.length) <
                      std::tie(a.position.x, a.position.y, a.position.z, a.axis.x, a.axis.y, a.axis.z, a.length);
    const AxisPoints closest = swap ? closestAxisPoints(b, a) : closestAxisPoints(a, b);
    return cv::length(cv::sub(closest.onY, closest.onX)) <= a.radius + b.radius ? 1 : 0;
}
