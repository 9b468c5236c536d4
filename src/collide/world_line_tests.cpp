/*
 * Answers where a query line meets an axis-aligned box, and whether it passes close enough to a
 * candidate shape to need an exact test. The box crossing classifies both ends by outcode, settles
 * the easy cases from the codes, then intersects the planes the start lies beyond. The near tests
 * compare a squared distance from line to shape centre with a squared combined reach, picked by
 * the shape's type word. No state is kept between calls.
 */
#include "collide/world_line_tests.h"

#include <cmath>

#include "collide/primitive.h"
#include "collide/vec3_ops.h"

namespace {

// The point where the segment reaches `plane` on `axis`, and whether it lies in
// the box on the two other axes.
bool worldCrossFace(const VEC3& o, const VEC3& d, int axis, float plane, const VEC3& boxMin, const VEC3& boxMax,
                    VEC3* point) {
    const float den = cv::at(d, axis);
    if (den == 0.0f) return false;
    const float t = (plane - cv::at(o, axis)) / den;
    VEC3 p = cv::madd(o, d, t);
    // Pins the coordinate to the plane, so rounding in t cannot leave the point slightly off the
    // face.
    cv::set(p, axis, plane);
    for (int i = 0; i < 3; ++i) {
        if (i == axis) continue;
        const float v = cv::at(p, i);
        if (v < cv::at(boxMin, i) || v > cv::at(boxMax, i)) return false;
    }
    *point = p;
    return true;
}

// t is not clamped, so this measures to the infinite line, never more than the distance to the
// segment. A zero vector gives t = 0, the distance to the origin.
float worldLineDistSqToPoint(const CLinePrimitive& line, const VEC3& centre) {
    const VEC3 c = cv::sub(centre, line.position);
    const float dd = cv::dot(line.vector, line.vector);
    const float t = dd > 0.0f ? cv::dot(line.vector, c) / dd : 0.0f;
    return cv::lengthSq(cv::madd(c, line.vector, -t));
}

}  // namespace

uint32_t WORLD_boxOutcode(const VEC3& p, const VEC3& boxMin, const VEC3& boxMax) {
    uint32_t code = 0;
    // Strict comparisons: a point exactly on a face counts as inside and sets no bit.
    if (p.x > boxMax.x) {
        code |= 1;
    } else if (p.x < boxMin.x) {
        code |= 2;
    }
    if (p.y > boxMax.y) {
        code |= 4;
    } else if (p.y < boxMin.y) {
        code |= 8;
    }
    if (p.z > boxMax.z) {
        code |= 32;
    } else if (p.z < boxMin.z) {
        code |= 16;
    }
    return code;
}

bool WORLD_lineBoxTest(const CLinePrimitive& line, const VEC3& boxMin, const VEC3& boxMax, VEC3* point) {
    const VEC3& o = line.position;
    const VEC3& d = line.vector;
    const uint32_t startCode = WORLD_boxOutcode(o, boxMin, boxMax);
    if (startCode == 0) {
        *point = o;
        return true;
    }
    const VEC3 e = cv::add(o, d);
    const uint32_t endCode = WORLD_boxOutcode(e, boxMin, boxMax);
    if (endCode == 0) {
        *point = e;
        return true;
    }
    // A shared bit puts both ends beyond one plane. Past this check the end is not beyond any
    // plane the start is, so each t below falls within the segment without a range test. With box
    // 0..1, start (-1, 0.5, 0.5) and vector (3, 0, 0), the codes are 2 and 1, and t = 1/3 gives
    // (0, 0.5, 0.5).
    if (startCode & endCode) return false;
    if (startCode & 3) {
        if (worldCrossFace(o, d, 0, (startCode & 1) ? boxMax.x : boxMin.x, boxMin, boxMax, point)) return true;
    }
    if (startCode & 12) {
        if (worldCrossFace(o, d, 1, (startCode & 4) ? boxMax.y : boxMin.y, boxMin, boxMax, point)) return true;
    }
    if ((startCode & 48) == 0) return false;
    return worldCrossFace(o, d, 2, startCode >= 32 ? boxMax.z : boxMin.z, boxMin, boxMax, point);
}

bool WORLD_segmentOverlapsBox(const CLinePrimitive& line, const VEC3& boxMin, const VEC3& boxMax) {
    const float length = cv::length(line.vector);
    // A zero-length segment keeps a zero u, which reduces the tests below to point in box.
    const VEC3 u = length != 0.0f ? cv::scale(line.vector, 1.0f / length) : line.vector;
    const float h = length * 0.5f;
    const VEC3 mid = cv::madd(line.position, line.vector, 0.5f);
    const VEC3 centre = cv::scale(cv::add(boxMin, boxMax), 0.5f);
    const VEC3 ext = cv::scale(cv::sub(boxMax, boxMin), 0.5f);
    const VEC3 c = cv::sub(centre, mid);
    for (int i = 0; i < 3; ++i) {
        if (std::fabs(cv::at(c, i)) > std::fabs(cv::at(u, i)) * h + cv::at(ext, i)) return false;
    }
    // Cross products of u with the box axes catch diagonal misses. For a box of ±1 and a segment
    // from (3, 0, 0) to (0, 3, 0), the face axes pass, but the z product gives 2.12 > 1.41.
    if (std::fabs(u.z * c.y - u.y * c.z) > std::fabs(u.y) * ext.z + std::fabs(u.z) * ext.y) return false;
    if (std::fabs(u.x * c.z - u.z * c.x) > std::fabs(u.x) * ext.z + std::fabs(u.z) * ext.x) return false;
    if (std::fabs(u.y * c.x - u.x * c.y) > std::fabs(u.x) * ext.y + std::fabs(u.y) * ext.x) return false;
    return true;
}

bool WORLD_lineOverlapsBox(const VEC3& boxMin, const VEC3& boxMax, const CLinePrimitive& line) {
    return WORLD_segmentOverlapsBox(line, boxMin, boxMax);
}

bool WORLD_lineNearSphere(const CLinePrimitive& line, const CPrimitive& sphere) {
    const float reach = line.radius + sphere.GetBoundingRadius();
    return worldLineDistSqToPoint(line, sphere.position) <= reach * reach;
}

bool WORLD_lineNearBox(const CLinePrimitive& line, const CPrimitive& box) {
    const float reach = line.radius + box.GetBoundingRadius();
    return worldLineDistSqToPoint(line, box.position) <= reach * reach;
}

bool WORLD_lineNearCapsule(const CLinePrimitive& line, const CPrimitive& shape) {
    const auto& capsule = static_cast<const CCapsulePrimitive&>(shape);
    // Measured from the axis midpoint, since position is one end: length 4 and radius 1 need a
    // reach of 3 here, against 5 from position.
    const VEC3 centre = cv::madd(capsule.position, capsule.axis, capsule.length * 0.5f);
    const float reach = line.radius + capsule.length * 0.5f + capsule.radius;
    const VEC3 c = cv::sub(centre, line.position);
    const float dc = cv::dot(line.vector, c);
    const float dd = cv::dot(line.vector, line.vector);
    if (dc < 0.0f) return false;
    if (dc - dd > reach * reach) return false;
    return worldLineDistSqToPoint(line, centre) <= reach * reach;
}

bool WORLD_lineNearShape(const CLinePrimitive& line, const CPrimitive& shape) {
    switch (shape.type) {
        case COLSHAPE_BOX: return WORLD_lineNearBox(line, shape);
        case COLSHAPE_SPHERE: return WORLD_lineNearSphere(line, shape);
        case COLSHAPE_CAPSULE: return WORLD_lineNearCapsule(line, shape);
        default: return true;
    }
}
