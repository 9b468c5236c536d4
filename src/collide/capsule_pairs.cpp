#include "collide/capsule_pairs.h"

#include <algorithm>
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

// The contact of two rounded shapes from the closest points of their cores
// (axis points or centres) and their radii: the normal from the second core
// toward the first, the point on the first shape's surface. Cores that coincide
// give no direction of their own: `firstAxis` and `secondAxis` (either may be
// zero) choose one across them, along which a move by the full depth separates
// the shapes.
int roundedContact(const VEC3& firstCore, float firstRadius, const VEC3& firstAxis, const VEC3& secondCore,
                   float secondRadius, const VEC3& secondAxis, VEC3* point, VEC3* normal, float* depth) {
    const VEC3 v = cv::sub(firstCore, secondCore);
    const float dist = cv::length(v);
    *depth = (firstRadius + secondRadius) - dist;
    if (*depth < 0.0f) {
        return 0;
    }
    *normal = dist > 0.0f ? cv::scale(v, 1.0f / dist) : COLL_degenerateNormal(firstAxis, secondAxis);
    *point = cv::madd(firstCore, *normal, -firstRadius);
    return 1;
}

}  // namespace

int COLL_capsuleSphere(const CCapsulePrimitive& capsule, const CSpherePrimitive& sphere, VEC3* point, VEC3* normal,
                       float* depth) {
    const float radiusSum = capsule.radius + sphere.radius;
    float t = cv::dot(capsule.axis, cv::sub(sphere.position, capsule.position));
    if (t < -radiusSum || t > radiusSum + capsule.length) {
        return 0;
    }
    t = std::clamp(t, 0.0f, capsule.length);
    const VEC3 onAxis = cv::madd(capsule.position, capsule.axis, t);
    return roundedContact(onAxis, capsule.radius, capsule.axis, sphere.position, sphere.radius,
                          cv::make(0.0f, 0.0f, 0.0f), point, normal, depth);
}

int COLL_capsuleCapsule(const CCapsulePrimitive& second, const CCapsulePrimitive& first, VEC3* point, VEC3* normal,
                        float* depth) {
    const AxisPoints closest = closestAxisPoints(second, first);
    return roundedContact(closest.onY, first.radius, first.axis, closest.onX, second.radius, second.axis, point, normal,
                          depth);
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
