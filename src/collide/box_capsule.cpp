#include "collide/box_capsule.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "collide/contact_output.h"
#include "collide/pair_geometry.h"
#include "collide/primitive.h"
#include "collide/segment_geometry.h"
#include "collide/sphere_box_pairs.h"
#include "collide/vec3_ops.h"
#include "physics/contact.h"

// Everything below works in box coordinates (a world vector v becomes
// (v . R0, v . R1, v . R2)), with the capsule's axis segment given by its
// centre d, its half axis h and its end points E- = d - h (the capsule's
// position) and E+ = d + h. The test is a separating-axis test over the three
// box face axes and the three axes across a box axis and the capsule axis,
// followed by the features the rounded surface adds: an end point against a
// box edge, a box corner against the segment and a box corner against an end
// point. These reject most pairs early; the exact closest points of the axis
// segment and the box settle the rest and, for an axis outside the box, make
// the contacts. An axis that meets the box is pushed out along the axis of
// least overlap.

namespace {

using collide_detail::ContactGeometry;

// A face pair of the flat-lying capsule can give its deepest point, four
// crossings of the face rectangle and two end points.
constexpr int kMaxContacts = 8;
// A direction from the axis to the box within this cosine of a face normal
// counts as straight over that face.
constexpr float kFaceCosine = 0.99999f;

// Which test gave the least overlap.
enum BestCase : int {
    kFaceX = 0,  // 0, 1, 2: box face axis i
    kEdgeX = 3,  // 3, 4, 5: box axis i across the capsule axis
    kEndPointEdge = 6,
    kCornerSegment = 7,
};

// The pair in box coordinates: radius r, axis length L, box half extents e, capsule centre d,
// half axis h, unit axis u, end points E+ and E-, the signs s of d, and w = h x d.
struct CapsuleInBox {
    const CBoxPrimitive& box;
    const CCapsulePrimitive& capsule;
    float r;
    float L;
    float e[3];
    float d[3];
    float h[3];
    float u[3];
    float ePlus[3];
    float eMinus[3];
    float s[3];
    float w[3];

    VEC3 worldPoint(const float local[3]) const { return cv::add(box.position, worldVector(local)); }
    VEC3 worldVector(const float local[3]) const {
        return cv::fromFrame(box.orientation, cv::make(local[0], local[1], local[2]));
    }
};

struct ContactList {
    ContactGeometry found[kMaxContacts];
    uint32_t count = 0;

    void add(const VEC3& point, const VEC3& normal, float depth) {
        if (count < kMaxContacts) {
            found[count++] = ContactGeometry{point, depth, normal};
        }
    }
};

void toArray(const VEC3& v, float out[3]) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

float dot3(const float a[3], const float b[3]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// A direction from the capsule toward the box for contacts whose own geometry
// gives none (a box corner or edge exactly on the capsule's axis): across the
// axis toward the box centre, or any direction across the axis when the centre
// lies on it too.
VEC3 fallbackNormal(const CapsuleInBox& p) {
    const VEC3 centre = cv::madd(p.capsule.position, p.capsule.axis, p.L * 0.5f);
    const VEC3 toBox = cv::sub(p.box.position, centre);
    const VEC3 across = cv::madd(toBox, p.capsule.axis, -cv::dot(toBox, p.capsule.axis));
    VEC3 n;
    if (VEC_normalise(&across, &n) > 0.0f) {
        return n;
    }
    return COLL_degenerateNormal(p.capsule.axis, cv::make(0.0f, 0.0f, 0.0f));
}

VEC3 unitOrFallback(const CapsuleInBox& p, const VEC3& v) {
    VEC3 n;
    return VEC_normalise(&v, &n) > 0.0f ? n : fallbackNormal(p);
}

// The parameter t in [0, 1] of the point of the segment start + t dir
// closest to the box of half extents e about the origin (the first such
// point), and its squared distance. The squared distance to the box is convex
// and piecewise quadratic along the segment, with pieces ending where the
// segment crosses a face plane; the least value of each piece is exact.
float closestToBox(const float start[3], const float dir[3], const float e[3], float* distanceSq) {
    auto at = [&](float t) {
        float sum = 0.0f;
        for (int i = 0; i < 3; ++i) {
            const float x = std::fabs(start[i] + dir[i] * t) - e[i];
            if (x > 0.0f) {
                sum += x * x;
            }
        }
        return sum;
    };
    float breaks[8] = {0.0f, 1.0f};
    int breakCount = 2;
    for (int i = 0; i < 3; ++i) {
        if (dir[i] == 0.0f) {
            continue;
        }
        for (float side : {-1.0f, 1.0f}) {
            const float t = (side * e[i] - start[i]) / dir[i];
            if (t > 0.0f && t < 1.0f) {
                breaks[breakCount++] = t;
            }
        }
    }
    // Insertion sort: at most eight values.
    for (int a = 1; a < breakCount; ++a) {
        const float value = breaks[a];
        int b = a;
        for (; b > 0 && breaks[b - 1] > value; --b) {
            breaks[b] = breaks[b - 1];
        }
        breaks[b] = value;
    }
    float bestT = 0.0f;
    float best = at(0.0f);
    for (int b = 0; b + 1 < breakCount; ++b) {
        const float t0 = breaks[b];
        const float t1 = breaks[b + 1];
        const float mid = (t0 + t1) * 0.5f;
        // The coordinates outside the box on this piece make the quadratic.
        float num = 0.0f;
        float den = 0.0f;
        for (int i = 0; i < 3; ++i) {
            const float x = start[i] + dir[i] * mid;
            if (x > e[i]) {
                num += (start[i] - e[i]) * dir[i];
            } else if (x < -e[i]) {
                num += (start[i] + e[i]) * dir[i];
            } else {
                continue;
            }
            den += dir[i] * dir[i];
        }
        const float t = den > 0.0f ? std::clamp(-num / den, t0, t1) : t0;
        const float value = at(t);
        if (value < best) {
            best = value;
            bestT = t;
        }
    }
    if (at(1.0f) < best) {
        best = at(1.0f);
        bestT = 1.0f;
    }
    *distanceSq = best;
    return bestT;
}

// --- Contact generation ---

// Contacts of a capsule on face f: `side` is +1 when the capsule lies on the
// face's positive side, -1 on its negative side; the normal is the face's,
// turned toward the box.

// The contact under a point Y of the axis lying over face f: the capsule's
// surface point below Y, with the face normal.
void addFaceContact(const CapsuleInBox& p, int f, float side, const float y[3], ContactList* out) {
    const float depth = side < 0.0f ? p.e[f] + y[f] + p.r : p.e[f] + p.r - y[f];
    if (depth > 0.0f) {
        const VEC3 normal = cv::scale(p.box.orientation[f], -side);
        out->add(cv::madd(p.worldPoint(y), normal, p.r), normal, depth);
    }
}

bool insideFace(const CapsuleInBox& p, int j, int k, const float x[3]) {
    return std::fabs(x[j]) < p.e[j] && std::fabs(x[k]) < p.e[k];
}

void pointOnAxis(const float from[3], const float step[3], float t, float out[3]) {
    for (int i = 0; i < 3; ++i) {
        out[i] = from[i] + step[i] * t;
    }
}

// The capsule lies flat on face f: contacts where its axis crosses the face
// rectangle's border, then at the end points over the face.
void clipOnFace(const CapsuleInBox& p, int f, float side, ContactList* out) {
    const int j = f == 0 ? 1 : 0;
    const int k = f == 2 ? 1 : 2;
    float crossings[4];
    int crossingCount = 0;
    float t = 0.0f;
    float u = 0.0f;
    for (float edge : {1.0f, -1.0f}) {
        if (PHYS_lineParamsSwapped(p.eMinus[j], p.eMinus[k], p.h[k], edge * p.e[j], -p.e[k], 2.0f * p.e[k], p.h[j], &t,
                                   &u)) {
            crossings[crossingCount++] = t;
        }
    }
    for (float edge : {1.0f, -1.0f}) {
        if (PHYS_lineParams(p.eMinus[j], p.eMinus[k], p.h[j], -p.e[j], edge * p.e[k], 2.0f * p.e[j], p.h[k], &t, &u)) {
            crossings[crossingCount++] = t;
        }
    }
    for (int c = 0; c < crossingCount; ++c) {
        float y[3];
        pointOnAxis(p.eMinus, p.h, crossings[c], y);
        addFaceContact(p, f, side, y, out);
    }
    if (insideFace(p, j, k, p.ePlus)) {
        addFaceContact(p, f, side, p.ePlus, out);
    }
    if (insideFace(p, j, k, p.eMinus)) {
        addFaceContact(p, f, side, p.eMinus, out);
    }
}

// A capsule lying flat on the face rests on it where its axis is over the
// face: clipped on the face rectangle, it gives the end points over the face
// and the points where the axis leaves it. Otherwise (or when nothing of a
// flat capsule is over the face) the one contact is the capsule's surface
// point below `deep`, an axis point over the face.
void faceContacts(const CapsuleInBox& p, int f, float side, const float deep[3], float depth, float parallelThreshold,
                  ContactList* out) {
    if (std::fabs(p.h[f]) < parallelThreshold) {
        clipOnFace(p, f, side, out);
        if (out->count > 0) {
            return;
        }
    }
    const VEC3 normal = cv::scale(p.box.orientation[f], -side);
    out->add(cv::madd(p.worldPoint(deep), normal, p.r), normal, depth);
}

// The end point that reaches deepest across face f.
const float* deepEnd(const CapsuleInBox& p, int f, float side) {
    const bool minus = side < 0.0f ? p.h[f] <= 0.0f : p.h[f] > 0.0f;
    return minus ? p.eMinus : p.ePlus;
}

// The axis meets the box and the least overlap is across box edge direction
// i: a capsule flat on a face along that edge is clipped on that face, any
// other gives one contact on the edge, at its point closest to the axis.
void edgeContact(const CapsuleInBox& p, int i, float depth, float parallelThreshold, ContactList* out) {
    const int j = (i + 1) % 3;
    const int k = (i + 2) % 3;
    const int firstFace = i == 0 ? 1 : 0;
    const int secondFace = i == 2 ? 1 : 2;
    for (int f : {firstFace, secondFace}) {
        if (std::fabs(p.h[f]) < parallelThreshold) {
            clipOnFace(p, f, p.d[f] <= 0.0f ? -1.0f : 1.0f, out);
            // Nothing of the capsule with depth over that face: the edge
            // contact below stands in.
            if (out->count > 0) {
                return;
            }
            break;
        }
    }
    // The edge along axis i on the capsule's side of the box.
    float sigma = p.u[k] > 0.0f ? 1.0f : -1.0f;
    float tau = p.u[j] < 0.0f ? 1.0f : -1.0f;
    if (p.u[k] * p.d[j] - p.u[j] * p.d[k] <= 0.0f) {
        sigma = -sigma;
        tau = -tau;
    }
    VEC3 edgeStart{};
    cv::set(edgeStart, i, -p.e[i]);
    cv::set(edgeStart, j, sigma * p.e[j]);
    cv::set(edgeStart, k, tau * p.e[k]);
    VEC3 edge{};
    cv::set(edge, i, 2.0f * p.e[i]);
    // The closest points of the edge and the axis as segments: the closest
    // points of their lines may lie far beyond either.
    const VEC3 axisStart = cv::make(p.eMinus[0], p.eMinus[1], p.eMinus[2]);
    const VEC3 axis = cv::make(2.0f * p.h[0], 2.0f * p.h[1], 2.0f * p.h[2]);
    float te = 0.0f;
    float tc = 0.0f;
    PHYS_closestSegmentParams(edgeStart, edge, axisStart, axis, &te, &tc);
    const VEC3 onEdge = cv::madd(edgeStart, edge, te);
    const VEC3 onAxis = cv::madd(axisStart, axis, tc);
    VEC3 normal = unitOrFallback(p, cv::fromFrame(p.box.orientation, cv::sub(onEdge, onAxis)));
    // Past the edge the axis point lies inside the box: the way out is back.
    if (depth > p.r) {
        normal = cv::neg(normal);
    }
    out->add(cv::add(p.box.position, cv::fromFrame(p.box.orientation, onEdge)), normal, depth);
}

// The least overlap found so far, which test gave it and the feature it names.
struct LeastOverlap {
    float overlap = 0.0f;
    int which = 0;
    float edgePoint[3] = {0.0f, 0.0f, 0.0f};      // kEndPointEdge: the point on the box edge
    float edgeDirection[3] = {0.0f, 0.0f, 0.0f};  // kEndPointEdge: from the end point to it
    float corner[3] = {0.0f, 0.0f, 0.0f};         // kCornerSegment: the box corner
    float cornerGap[3] = {0.0f, 0.0f, 0.0f};      // kCornerSegment: from the axis to the corner
};

CapsuleInBox capsuleInBox(const CBoxPrimitive& box, const CCapsulePrimitive& capsule) {
    CapsuleInBox p{box, capsule, capsule.radius, capsule.length, {}, {}, {}, {}, {}, {}, {}, {}};
    const VEC3 halfAxis = cv::scale(capsule.axis, capsule.length * 0.5f);
    const VEC3 centre = cv::add(capsule.position, halfAxis);
    const VEC3 offset = cv::sub(centre, box.position);
    toArray(box.halfExtents, p.e);
    toArray(cv::toFrame(box.orientation, offset), p.d);
    toArray(cv::toFrame(box.orientation, halfAxis), p.h);
    toArray(cv::toFrame(box.orientation, cv::cross(halfAxis, offset)), p.w);
    VEC3 signs;
    PHYS_signVector(cv::make(p.d[0], p.d[1], p.d[2]), &signs);
    toArray(signs, p.s);
    for (int i = 0; i < 3; ++i) {
        p.u[i] = p.h[i] * (2.0f / p.L);
        p.ePlus[i] = p.d[i] + p.h[i];
        p.eMinus[i] = p.d[i] - p.h[i];
    }
    return p;
}

// Where the axis segment starts along its own direction, measured from the box centre.
float segmentStartAlongAxis(const CapsuleInBox& p) {
    return dot3(p.u, p.d) - p.L * 0.5f;
}

// Separating axes: the box faces, then box axis i across the capsule axis. False when one
// separates the pair.
bool faceAndEdgeAxes(const CapsuleInBox& p, LeastOverlap* best) {
    auto consider = [&](float overlap, int which) {
        if (which == 0 || overlap < best->overlap) {
            best->overlap = overlap;
            best->which = which;
        }
    };
    for (int i = 0; i < 3; ++i) {
        const float overlap = p.e[i] + std::fabs(p.h[i]) - std::fabs(p.d[i]) + p.r;
        if (overlap < 0.0f) {
            return false;
        }
        consider(overlap, kFaceX + i);
    }
    for (int i = 0; i < 3; ++i) {
        const int j = i == 0 ? 1 : 0;
        const int k = i == 2 ? 1 : 2;
        const float lengthSq = p.h[j] * p.h[j] + p.h[k] * p.h[k];
        if (lengthSq == 0.0f) {
            continue;
        }
        const float overlap =
            (p.e[j] * std::fabs(p.h[k]) + p.e[k] * std::fabs(p.h[j]) - std::fabs(p.w[i])) / std::sqrt(lengthSq) + p.r;
        if (overlap < 0.0f) {
            return false;
        }
        consider(overlap, kEdgeX + i);
    }
    return true;
}

// An end point against a box edge, in the region of that edge. False when it separates the pair.
bool endPointAgainstEdge(const CapsuleInBox& p, LeastOverlap* best) {
    for (int i = 0; i < 3; ++i) {
        const int j = i == 0 ? 1 : 0;
        const int k = i == 2 ? 1 : 2;
        const bool plus = p.d[j] * p.h[j] + p.d[k] * p.h[k] <= 0.0f;
        const float* end = plus ? p.ePlus : p.eMinus;
        const float dj = p.s[j] * p.e[j] - end[j];
        const float dk = p.s[k] * p.e[k] - end[k];
        const float along = p.h[j] * dj + p.h[k] * dk;
        const bool inRegion = -p.e[i] < end[i] && end[i] < p.e[i] && p.d[j] * dj < 0.0f && p.d[k] * dk < 0.0f &&
                              (plus ? along > 0.0f : along < 0.0f);
        if (!inRegion) {
            continue;
        }
        const float overlap = p.r - std::sqrt(dj * dj + dk * dk);
        if (overlap < 0.0f) {
            return false;
        }
        if (overlap < best->overlap) {
            best->overlap = overlap;
            best->which = kEndPointEdge;
            best->edgePoint[i] = end[i];
            best->edgePoint[j] = p.s[j] * p.e[j];
            best->edgePoint[k] = p.s[k] * p.e[k];
            best->edgeDirection[i] = 0.0f;
            best->edgeDirection[j] = dj;
            best->edgeDirection[k] = dk;
        }
    }
    return true;
}

// The box corner nearest the axis line against the segment. False when it separates the pair.
bool cornerAgainstSegment(const CapsuleInBox& p, LeastOverlap* best) {
    const float ud = dot3(p.u, p.d);
    const float c0 = segmentStartAlongAxis(p);
    float x[3];
    float corner[3];
    for (int i = 0; i < 3; ++i) {
        x[i] = p.d[i] - p.u[i] * ud;
        corner[i] = x[i] > 0.0f ? p.e[i] : -p.e[i];
    }
    const float uv = dot3(p.u, corner);
    if (!(c0 < uv && uv < c0 + p.L)) {
        return true;
    }
    float rel[3];
    for (int i = 0; i < 3; ++i) {
        rel[i] = corner[i] - p.d[i];
    }
    const float along = dot3(p.u, rel);
    float gap[3];
    bool inRegion = true;
    for (int i = 0; i < 3; ++i) {
        gap[i] = rel[i] - p.u[i] * along;
        inRegion = inRegion && gap[i] * x[i] < 0.0f;
    }
    if (!inRegion) {
        return true;
    }
    const float overlap = p.r - std::sqrt(dot3(gap, gap));
    if (overlap < 0.0f) {
        return false;
    }
    if (overlap < best->overlap) {
        best->overlap = overlap;
        best->which = kCornerSegment;
        std::copy(corner, corner + 3, best->corner);
        std::copy(gap, gap + 3, best->cornerGap);
    }
    return true;
}

enum class EndCapResult { Undecided, Separated, Contact };

// The box corner on the capsule centre's side against an end cap beyond it: when that is the
// least overlap, its one contact decides the pair at once.
EndCapResult endCapAgainstCorner(const CapsuleInBox& p, float leastOverlap, ContactList* out) {
    const float c0 = segmentStartAlongAxis(p);
    float v[3];
    for (int i = 0; i < 3; ++i) {
        v[i] = p.d[i] > 0.0f ? p.e[i] : -p.e[i];
    }
    const float q = dot3(p.u, v);
    const float* end = nullptr;
    if (q < c0 && c0 > 0.0f) {
        end = p.eMinus;
    } else if (q > c0 + p.L && c0 + p.L < 0.0f) {
        end = p.ePlus;
    }
    if (end == nullptr) {
        return EndCapResult::Undecided;
    }
    float gap[3];
    bool inRegion = true;
    for (int i = 0; i < 3; ++i) {
        gap[i] = v[i] - end[i];
        inRegion = inRegion && gap[i] * p.d[i] < 0.0f;
    }
    if (!inRegion) {
        return EndCapResult::Undecided;
    }
    const float overlap = p.r - std::sqrt(dot3(gap, gap));
    if (overlap < 0.0f) {
        return EndCapResult::Separated;
    }
    if (!(overlap < leastOverlap)) {
        return EndCapResult::Undecided;
    }
    out->add(p.worldPoint(v), unitOrFallback(p, p.worldVector(gap)), overlap);
    return EndCapResult::Contact;
}

// The axes and features above cannot see every way a capsule passes a box: a capsule running
// along a box edge, just beyond it, overlaps on every axis tested. The exact closest points of
// the axis segment and the box settle those, and for an axis outside the box they are the
// contact: the least overlap of the axes above can belong to a face the capsule only passes
// beside. False when the capsule misses the box; *meets set when the axis (within rounding)
// meets the box, leaving the contacts to the least overlap.
bool closestPointContacts(const CapsuleInBox& p, float parallelThreshold, bool* meets, ContactList* out) {
    *meets = false;
    float axis[3] = {2.0f * p.h[0], 2.0f * p.h[1], 2.0f * p.h[2]};
    float distSq = 0.0f;
    const float t = closestToBox(p.eMinus, axis, p.e, &distSq);
    const float r = p.r;
    if (distSq > r * r * 1.00001f + 1e-12f) {
        return false;
    }
    // Exact closest points need a distance that rounding leaves a direction in; an axis this
    // close to the box is treated as meeting it.
    if (!(distSq > 1e-8f * r * r)) {
        *meets = true;
        return true;
    }
    float onAxis[3];
    float onBox[3];
    pointOnAxis(p.eMinus, axis, t, onAxis);
    VEC3 toBox{};
    for (int i = 0; i < 3; ++i) {
        onBox[i] = std::clamp(onAxis[i], -p.e[i], p.e[i]);
        cv::set(toBox, i, onBox[i] - onAxis[i]);
    }
    const float dist = std::sqrt(distSq);
    const VEC3 direction = cv::scale(toBox, 1.0f / dist);
    // Straight over a face (within rounding at its border): the face's contacts. Otherwise an
    // edge or a corner is nearest: one contact on it.
    int face = -1;
    for (int i = 0; i < 3; ++i) {
        if (std::fabs(cv::at(direction, i)) > kFaceCosine) {
            face = i;
        }
    }
    if (face >= 0) {
        faceContacts(p, face, onAxis[face] > 0.0f ? 1.0f : -1.0f, onAxis, r - dist, parallelThreshold, out);
    } else {
        out->add(p.worldPoint(onBox), unitOrFallback(p, cv::fromFrame(p.box.orientation, direction)), r - dist);
    }
    return true;
}

// The axis meets the box: contacts by the test of least overlap.
void leastOverlapContacts(const CapsuleInBox& p, const LeastOverlap& best, float parallelThreshold, ContactList* out) {
    if (best.which < kEdgeX) {
        const float side = p.d[best.which] <= 0.0f ? -1.0f : 1.0f;
        faceContacts(p, best.which, side, deepEnd(p, best.which, side), best.overlap, parallelThreshold, out);
    } else if (best.which < kEndPointEdge) {
        edgeContact(p, best.which - kEdgeX, best.overlap, parallelThreshold, out);
    } else if (best.which == kEndPointEdge) {
        out->add(p.worldPoint(best.edgePoint), unitOrFallback(p, p.worldVector(best.edgeDirection)), best.overlap);
    } else {
        out->add(p.worldPoint(best.corner), unitOrFallback(p, p.worldVector(best.cornerGap)), best.overlap);
    }
}

}  // namespace

int COLL_boxCapsule(CONTACT* records, uint32_t* count, const CBoxPrimitive& box, const CCapsulePrimitive& capsule,
                    float parallelThreshold) {
    const uint32_t room = *count;
    *count = 0;
    if (!(capsule.length > 0.0f)) {
        // No axis to work along: the capsule is the sphere about its position.
        CSpherePrimitive ball;
        COLSHAPE_initSphere(&ball, capsule.position, capsule.radius, nullptr);
        CONTACT scratch{};
        if (!COLL_boxSphere(ball, &scratch, box)) {
            return 0;
        }
        const ContactGeometry one{scratch.point, scratch.depth, scratch.normal};
        *count = room;
        collide_detail::emitContacts(&one, 1, records, count);
        return 1;
    }

    const CapsuleInBox p = capsuleInBox(box, capsule);
    LeastOverlap best;
    if (!faceAndEdgeAxes(p, &best) || !endPointAgainstEdge(p, &best) || !cornerAgainstSegment(p, &best)) {
        return 0;
    }
    ContactList out;
    const EndCapResult endCap = endCapAgainstCorner(p, best.overlap, &out);
    if (endCap == EndCapResult::Separated) {
        return 0;
    }
    if (endCap == EndCapResult::Undecided) {
        bool meets = false;
        if (!closestPointContacts(p, parallelThreshold, &meets, &out)) {
            return 0;
        }
        if (meets) {
            leastOverlapContacts(p, best, parallelThreshold, &out);
        }
    }
    *count = room;
    collide_detail::emitContacts(out.found, out.count, records, count);
    return 1;
}
