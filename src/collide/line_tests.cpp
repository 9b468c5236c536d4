#include "collide/line_tests.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "collide/pair_geometry.h"
#include "collide/primitive.h"
#include "collide/segment_geometry.h"
#include "collide/vec3_ops.h"
#include "physics/contact.h"

namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();
// Squared lengths below this carry no direction in single precision.
constexpr float kTinySq = 1e-20f;

struct Interval {
    float from;
    float to;
};

// The parameters t of the infinite line o + t v (v non-zero) within distance r
// of the point c. False when the line passes farther away.
bool sphereInterval(const VEC3& o, const VEC3& v, const VEC3& c, float r, Interval* out) {
    const VEC3 d = cv::sub(o, c);
    const float a = cv::lengthSq(v);
    const float b = cv::dot(v, d);
    const float disc = b * b - (cv::lengthSq(d) - r * r) * a;
    if (disc < 0.0f) {
        return false;
    }
    const float root = std::sqrt(disc);
    *out = Interval{(-b - root) / a, (root - b) / a};
    return true;
}

// The parameters of the infinite line o + t v (v non-zero) within distance r
// of the capsule axis p + s a, s in [0, length]: the hull of the parts inside
// the two end spheres and inside the cylinder between the end planes, which
// is the whole of it because the capsule is convex.
bool capsuleInterval(const VEC3& o, const VEC3& v, const CCapsulePrimitive& capsule, float r, Interval* out) {
    Interval hull{kInfinity, -kInfinity};
    auto take = [&hull](const Interval& part) {
        hull.from = std::min(hull.from, part.from);
        hull.to = std::max(hull.to, part.to);
    };
    const VEC3& a = capsule.axis;
    Interval part{};
    if (sphereInterval(o, v, capsule.position, r, &part)) {
        take(part);
    }
    if (sphereInterval(o, v, cv::madd(capsule.position, a, capsule.length), r, &part)) {
        take(part);
    }

    // The cylinder: the line's distance from the axis line, across the axis.
    const VEC3 w = cv::sub(o, capsule.position);
    const float along = cv::dot(a, w);
    const float alongRate = cv::dot(a, v);
    const VEC3 wAcross = cv::madd(w, a, -along);
    const VEC3 vAcross = cv::madd(v, a, -alongRate);
    const float aa = cv::lengthSq(vAcross);
    const float cc = cv::lengthSq(wAcross) - r * r;
    Interval cylinder{-kInfinity, kInfinity};
    bool inCylinder = true;
    if (aa > 1e-12f * cv::lengthSq(v)) {
        const float bb = cv::dot(vAcross, wAcross);
        const float disc = bb * bb - aa * cc;
        inCylinder = disc >= 0.0f;
        if (inCylinder) {
            const float root = std::sqrt(disc);
            cylinder = Interval{(-bb - root) / aa, (root - bb) / aa};
        }
    } else {
        // Along the axis: inside everywhere or nowhere.
        inCylinder = cc <= 0.0f;
    }
    // Between the end planes: 0 <= along + t alongRate <= length.
    if (inCylinder && alongRate != 0.0f) {
        const float t0 = -along / alongRate;
        const float t1 = (capsule.length - along) / alongRate;
        cylinder.from = std::max(cylinder.from, std::min(t0, t1));
        cylinder.to = std::min(cylinder.to, std::max(t0, t1));
    } else if (inCylinder) {
        inCylinder = along >= 0.0f && along <= capsule.length;
    }
    if (inCylinder && cylinder.from <= cylinder.to) {
        take(cylinder);
    }
    if (hull.from > hull.to) {
        return false;
    }
    *out = hull;
    return true;
}

// The outward normal at a hit: `outward` normalised. When it vanishes (a solid
// of radius 0 hit through its core) the normal faces back along the line, or up
// for a line of zero length.
VEC3 outwardNormal(const VEC3& outward, const VEC3& lineVector) {
    VEC3 n;
    if (VEC_normalise(&outward, &n) > 0.0f) {
        return n;
    }
    VEC3 back = cv::neg(lineVector);
    if (VEC_normalise(&back, &n) > 0.0f) {
        return n;
    }
    return cv::make(0.0f, 0.0f, 1.0f);
}

struct Hit {
    VEC3 point;
    VEC3 normal;
    float depth;
};

// Parameter in [0, 1] of the segment o + t v closest to q.
float closestSegmentParameter(const VEC3& o, const VEC3& v, const VEC3& q) {
    const float s = cv::dot(cv::sub(q, o), v);
    if (s <= 0.0f) {
        return 0.0f;
    }
    const float vv = cv::lengthSq(v);
    return s >= vv ? 1.0f : s / vv;
}

// Where a touching line reports its hit: the entry of the interval inside the
// solid, or its exit when the line starts inside. `closest` is a parameter of
// the segment known to be inside; the entry comes no later than it and the exit
// no earlier, which also absorbs rounding at grazing touches (and stands in
// when rounding loses the interval altogether).
float reportedParameter(bool found, const Interval& inside, float closest) {
    if (!found) {
        return closest;
    }
    return inside.from < 0.0f ? std::max(inside.to, closest) : std::min(inside.from, closest);
}

bool lineSphereHit(const CLinePrimitive& line, const CSpherePrimitive& sphere, Hit* hit) {
    const VEC3& o = line.position;
    const VEC3& v = line.vector;
    const float r = sphere.radius + line.radius;
    const float closest = closestSegmentParameter(o, v, sphere.position);
    if (cv::lengthSq(cv::sub(sphere.position, cv::madd(o, v, closest))) > r * r) {
        return false;
    }
    // A line of zero length is its origin, which lies inside.
    float t = 0.0f;
    if (cv::lengthSq(v) > kTinySq) {
        Interval inside{};
        const bool found = sphereInterval(o, v, sphere.position, r, &inside);
        t = reportedParameter(found, inside, closest);
    }
    hit->point = cv::madd(o, v, t);
    hit->normal = outwardNormal(cv::sub(hit->point, sphere.position), v);
    hit->depth = 0.0f;
    return true;
}

// The axis point of the capsule closest to q.
VEC3 closestAxisPoint(const CCapsulePrimitive& capsule, const VEC3& q) {
    const float s = std::clamp(cv::dot(capsule.axis, cv::sub(q, capsule.position)), 0.0f, capsule.length);
    return cv::madd(capsule.position, capsule.axis, s);
}

bool lineCapsuleHit(const CLinePrimitive& line, const CCapsulePrimitive& capsule, Hit* hit) {
    const VEC3& o = line.position;
    const VEC3& v = line.vector;
    const float r = capsule.radius + line.radius;
    const VEC3 axisVector = cv::scale(capsule.axis, capsule.length);
    float s = 0.0f;
    float t = 0.0f;
    PHYS_closestSegmentParams(o, v, capsule.position, axisVector, &s, &t);
    const VEC3 closestOnLine = cv::madd(o, v, s);
    const VEC3 closestOnAxis = cv::madd(capsule.position, axisVector, t);
    const float g = r * r - cv::lengthSq(cv::sub(closestOnLine, closestOnAxis));
    if (g < 0.0f) {
        return false;
    }
    hit->depth = std::sqrt(g);
    if (cv::lengthSq(v) <= kTinySq) {
        hit->point = o;
        const VEC3 out = cv::sub(o, closestOnAxis);
        hit->normal = cv::lengthSq(out) > 0.0f ? outwardNormal(out, v)
                                               : COLL_degenerateNormal(capsule.axis, cv::make(0.0f, 0.0f, 0.0f));
        return true;
    }
    Interval inside{};
    const bool found = capsuleInterval(o, v, capsule, r, &inside);
    hit->point = cv::madd(o, v, reportedParameter(found, inside, s));
    hit->normal = outwardNormal(cv::sub(hit->point, closestAxisPoint(capsule, hit->point)), v);
    return true;
}

// Writes a line contact into the first record when there is room.
int writeContact(const Hit& hit, const CPrimitive& solid, const CLinePrimitive& line, CONTACT* records,
                 uint32_t* count) {
    if (records == nullptr || *count == 0) {
        *count = 0;
        return 0;
    }
    CONTACT& record = records[0];
    record.point = hit.point;
    record.normal = hit.normal;
    record.depth = hit.depth;
    COLSHAPE_stampContact(&record, solid, line);
    *count = 1;
    return 1;
}

}  // namespace

// --- Overlap ---

int COLL_lineBoxOverlap(const CBoxPrimitive& box, const CLinePrimitive& line) {
    const VEC3 halfVector = cv::scale(line.vector, 0.5f);
    const VEC3 d = cv::sub(cv::add(line.position, halfVector), box.position);
    const float l = cv::length(halfVector);
    const VEC3 u = l != 0.0f ? cv::scale(halfVector, 1.0f / l) : halfVector;
    const VEC3 e =
        cv::make(box.halfExtents.x + line.radius, box.halfExtents.y + line.radius, box.halfExtents.z + line.radius);
    const VEC3* rows = box.orientation;
    for (int i = 0; i < 3; ++i) {
        if (std::fabs(cv::dot(d, rows[i])) > l * std::fabs(cv::dot(u, rows[i])) + cv::at(e, i)) {
            return 0;
        }
    }
    const VEC3 c = cv::cross(u, d);
    const float u0 = std::fabs(cv::dot(u, rows[0]));
    const float u1 = std::fabs(cv::dot(u, rows[1]));
    const float u2 = std::fabs(cv::dot(u, rows[2]));
    if (std::fabs(cv::dot(c, rows[0])) > e.y * u2 + e.z * u1) {
        return 0;
    }
    if (std::fabs(cv::dot(c, rows[1])) > e.x * u2 + e.z * u0) {
        return 0;
    }
    if (std::fabs(cv::dot(c, rows[2])) > e.x * u1 + e.y * u0) {
        return 0;
    }
    return 1;
}

int COLL_lineSphereOverlap(const CLinePrimitive& line, const CSpherePrimitive& sphere) {
    const VEC3& o = line.position;
    const VEC3& v = line.vector;
    const VEC3 closest = cv::madd(o, v, closestSegmentParameter(o, v, sphere.position));
    const float r = sphere.radius + line.radius;
    return r * r >= cv::lengthSq(cv::sub(sphere.position, closest)) ? 1 : 0;
}

int COLL_sphereLineOverlap(const CLinePrimitive& line, const CSpherePrimitive& sphere) {
    return COLL_lineSphereOverlap(line, sphere);
}

int COLL_lineCapsuleOverlap(const CCapsulePrimitive& capsule, const CLinePrimitive& line) {
    const VEC3 axisVector = cv::scale(capsule.axis, capsule.length);
    float s = 0.0f;
    float t = 0.0f;
    PHYS_closestSegmentParams(line.position, line.vector, capsule.position, axisVector, &s, &t);
    const VEC3 gap = cv::sub(cv::madd(line.position, line.vector, s), cv::madd(capsule.position, axisVector, t));
    const float r = capsule.radius + line.radius;
    return r * r >= cv::lengthSq(gap) ? 1 : 0;
}

// --- Contacts ---

int COLL_lineBoxContacts(const CBoxPrimitive& box, const CLinePrimitive& line, CONTACT* records, uint32_t* count) {
    const VEC3 start = cv::toFrame(box.orientation, cv::sub(line.position, box.position));
    const VEC3 direction = cv::toFrame(box.orientation, line.vector);
    const VEC3 grown =
        cv::make(box.halfExtents.x + line.radius, box.halfExtents.y + line.radius, box.halfExtents.z + line.radius);
    float t0 = 0.0f;
    float t1 = 1.0f;
    VEC3 entryNormal = {0.0f, 0.0f, 0.0f};
    VEC3 exitNormal = {0.0f, 0.0f, 0.0f};
    if (!COLL_clipSegmentBox(&t0, &t1, start, direction, grown, &entryNormal, &exitNormal)) {
        *count = 0;
        return 0;
    }
    // Entry when the line starts outside; exit when it starts inside. A graze
    // (t1 == t0 within the segment) reports the exit face.
    float t = 0.0f;
    VEC3 localNormal{};
    if (t0 > 0.0f && t1 < 1.0f) {
        const bool entry = t1 > t0;
        t = entry ? t0 : t1;
        localNormal = entry ? entryNormal : exitNormal;
    } else if (t0 > 0.0f) {
        t = t0;
        localNormal = entryNormal;
    } else if (t1 < 1.0f) {
        t = t1;
        localNormal = exitNormal;
    } else {
        *count = 0;
        return 0;
    }
    Hit hit{};
    hit.point = cv::madd(line.position, line.vector, t);
    hit.normal = cv::fromFrame(box.orientation, localNormal);
    VEC3_normalize(&hit.normal);
    hit.depth = 0.0f;
    return writeContact(hit, box, line, records, count);
}

int COLL_lineSphereContacts(CONTACT* records, const CLinePrimitive& line, const CSpherePrimitive& sphere,
                            uint32_t* count) {
    Hit hit{};
    if (!lineSphereHit(line, sphere, &hit)) {
        *count = 0;
        return 0;
    }
    return writeContact(hit, sphere, line, records, count);
}

int COLL_lineCapsuleContacts(CONTACT* records, const CLinePrimitive& line, const CCapsulePrimitive& capsule,
                             uint32_t* count) {
    Hit hit{};
    if (!lineCapsuleHit(line, capsule, &hit)) {
        *count = 0;
        return 0;
    }
    return writeContact(hit, capsule, line, records, count);
}

// --- Hits ---

int COLL_lineSphereHit(const CLinePrimitive& line, const CSpherePrimitive& sphere, VEC3* point, VEC3* normal) {
    Hit hit{};
    if (!lineSphereHit(line, sphere, &hit)) {
        return 0;
    }
    *point = hit.point;
    *normal = hit.normal;
    return 1;
}

int COLL_lineCapsuleHit(const CLinePrimitive& line, const CCapsulePrimitive& capsule, VEC3* point, VEC3* normal) {
    Hit hit{};
    if (!lineCapsuleHit(line, capsule, &hit)) {
        return 0;
    }
    *point = hit.point;
    *normal = hit.normal;
    return 1;
}

// --- Clipping ---

int COLL_clipSlab(float* t0, float* t1, float num, float den) {
    if (den > 0.0f) {
        if (num > *t1 * den) {
            return 0;
        }
        if (num > *t0 * den) {
            *t0 = num / den;
        }
    } else if (den < 0.0f) {
        if (num > *t0 * den) {
            return 0;
        }
        if (num > *t1 * den) {
            *t1 = num / den;
        }
    } else if (num > 0.0f) {
        return 0;
    }
    return 1;
}

int COLL_clipSegmentBox(float* t0, float* t1, const VEC3& s, const VEC3& d, const VEC3& h, VEC3* entryNormal,
                        VEC3* exitNormal) {
    const float startT0 = *t0;
    const float startT1 = *t1;
    for (int axis = 0; axis < 3; ++axis) {
        const float sa = cv::at(s, axis);
        const float da = cv::at(d, axis);
        const float ha = cv::at(h, axis);
        // The negative face first, then the positive one.
        for (int side = -1; side <= 1; side += 2) {
            const float num = side < 0 ? -sa - ha : sa - ha;
            const float den = side < 0 ? da : -da;
            const float before0 = *t0;
            const float before1 = *t1;
            if (!COLL_clipSlab(t0, t1, num, den)) {
                return 0;
            }
            VEC3 faceNormal = {0.0f, 0.0f, 0.0f};
            cv::set(faceNormal, axis, static_cast<float>(side));
            if (*t0 != before0) {
                *entryNormal = faceNormal;
            }
            if (*t1 != before1) {
                *exitNormal = faceNormal;
            }
        }
    }
    return (*t0 != startT0 || *t1 != startT1) ? 1 : 0;
}
