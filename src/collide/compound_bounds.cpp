/*
 * Each shape is first reduced to an oriented box with a volume, and the box of greatest volume
 * becomes the running bound. The other boxes are then folded into that bound one at a time, so the
 * result depends on the order of the array. A fold keeps one of its two boxes unchanged if that
 * box already holds the other; otherwise it averages the two frames as quaternions and refits the
 * extents to the corners. No state outlives a call, and the running bound lives in the caller's
 * output box.
 */
#include "collide/compound_bounds.h"

#include <cmath>
#include <limits>
#include <utility>

#include "base/maths/quaternion.h"
#include "collide/pair_geometry.h"
#include "collide/primitive.h"
#include "collide/vec3_ops.h"

namespace {

// Applied once, after the last merge; inside the merge loop it would compound with every shape.
constexpr float kGrowth = 1.05f;
// World units, added to each half extent in the inside test. A box accepted as contained may
// therefore stick out by up to this much along an axis.
constexpr float kInsideMargin = 0.01f;

// An eighth of the true volume. Comparing two boxes needs no factor, and shapeBound multiplies by
// 8 where the real size counts.
float boxVolume(const CBoxPrimitive& box) {
    return box.halfExtents.x * box.halfExtents.y * box.halfExtents.z;
}

// Copies what a whole-box copy carries: the base fields, the half extents and
// the half diagonal.
void copyWholeBox(CBoxPrimitive* out, const CBoxPrimitive& from) {
    COLSHAPE_copyBase(out, from);
    out->halfExtents = from.halfExtents;
    out->halfDiagonal = from.halfDiagonal;
}

// Testing corners is enough because a box is convex: if all eight lie inside the outer box, so
// does everything between them.
bool allCornersIn(const CBoxPrimitive& inner, const CBoxPrimitive& outer) {
    VEC3 corners[8];
    COLSHAPE_boxCorners(inner, corners);
    for (const VEC3& corner : corners) {
        if (!COLL_pointInBox(corner, outer)) {
            return false;
        }
    }
    return true;
}

// The rows of the rotation of unit quaternion q: row k is local axis k turned
// by q.
void rowsFromQuat(const QUAT& q, VEC3 rows[3]) {
    // The diagonal terms hold only for unit length, so normalise first. For q = (0, 0, 0.7071,
    // 0.7071), a quarter turn about z, row 0 comes out as (0, 1, 0).
    const float x = q.x;
    const float y = q.y;
    const float z = q.z;
    const float w = q.w;
    rows[0] = cv::make(2.0f * (x * x + w * w) - 1.0f, 2.0f * (x * y + w * z), 2.0f * (x * z - w * y));
    rows[1] = cv::make(2.0f * (x * y - w * z), 2.0f * (y * y + w * w) - 1.0f, 2.0f * (y * z + w * x));
    rows[2] = cv::make(2.0f * (x * z + w * y), 2.0f * (y * z - w * x), 2.0f * (z * z + w * w) - 1.0f);
}

// Each half extent moves with its axis, so the box still covers the same space and only the
// numbering of its axes changes.
void swapAxes(CBoxPrimitive* box, int i, int k) {
    std::swap(box->orientation[i], box->orientation[k]);
    const float hi = cv::at(box->halfExtents, i);
    cv::set(box->halfExtents, i, cv::at(box->halfExtents, k));
    cv::set(box->halfExtents, k, hi);
}

// A capsule of the set in its described form (centre at `position`, axis along
// the third row) put into segment form, and the box around it.
CBoxPrimitive boxAroundDescribedCapsule(const CCapsulePrimitive& described) {
    CCapsulePrimitive segment = described;
    const VEC3 row2 = described.orientation[2];
    // The segment starts at one end and runs back through the centre. With centre 0, row 2 = (0,
    // 0, 1) and length 4, it starts at z = 2 with axis (0, 0, -1), and the box centre comes back
    // to z = 2 - 2 = 0.
    segment.axis = cv::neg(row2);
    segment.position = cv::madd(described.position, row2, described.length * 0.5f);
    return COLSHAPE_boxAroundCapsule(segment);
}

// The shape's bounding box and volume; false for shapes that are not bounded
// (lines and unknown types).
bool shapeBound(const CPrimitive& shape, CBoxPrimitive* bound, float* volume) {
    // The volume is that of the bounding box, not of the solid, so all types compare on equal
    // terms: a sphere of radius 1 gives 8, a capsule of radius 1 and length 2 gives 4 * 2 * 2 =
    // 16.
    switch (shape.type) {
        case COLSHAPE_BOX: {
            const auto& box = static_cast<const CBoxPrimitive&>(shape);
            *bound = box;
            *volume = 8.0f * boxVolume(box);
            return true;
        }
        case COLSHAPE_SPHERE: {
            const auto& sphere = static_cast<const CSpherePrimitive&>(shape);
            *bound = COLSHAPE_boxAroundSphere(sphere);
            *volume = 8.0f * sphere.radius * sphere.radius * sphere.radius;
            return true;
        }
        case COLSHAPE_CAPSULE: {
            const auto& capsule = static_cast<const CCapsulePrimitive&>(shape);
            *bound = boxAroundDescribedCapsule(capsule);
            const float across = 2.0f * capsule.radius;
            *volume = (capsule.length + across) * across * across;
            return true;
        }
        default: return false;
    }
}

}  // namespace

int COLL_pointInBox(const VEC3& q, const CBoxPrimitive& box) {
    const VEC3 offset = cv::sub(q, box.position);
    for (int i = 0; i < 3; ++i) {
        // Written as a negated <= so that a NaN coordinate counts as outside.
        if (!(std::fabs(cv::dot(offset, box.orientation[i])) <= cv::at(box.halfExtents, i) + kInsideMargin)) {
            return 0;
        }
    }
    return 1;
}

int COLL_boxContainment(const CBoxPrimitive& x, const CBoxPrimitive& y) {
    // Only the smaller box is tested against the larger. Equal volumes take the second path, so
    // two identical boxes give 0.
    if (boxVolume(y) > boxVolume(x)) {
        return allCornersIn(x, y) ? 1 : -1;
    }
    return allCornersIn(y, x) ? 0 : -1;
}

CBoxPrimitive COLSHAPE_boxAroundSphere(const CSpherePrimitive& sphere) {
    const float size = 2.0f * sphere.radius;
    CBoxPrimitive box;
    COLSHAPE_initBoxFromSize(&box, sphere.position, cv::make(size, size, size));
    return box;
}

CBoxPrimitive COLSHAPE_boxAroundCapsule(const CCapsulePrimitive& capsule) {
    const float across = 2.0f * capsule.radius;
    CBoxPrimitive box;
    COLSHAPE_initBoxFromSize(&box, cv::madd(capsule.position, capsule.axis, capsule.length * 0.5f),
                             cv::make(across, across, capsule.length + across));
    // Must follow the initialisation, which sets a default orientation. The long size is on the
    // third axis, so the capsule's row 2 has to run along its axis, in either direction.
    for (int i = 0; i < 3; ++i) {
        box.orientation[i] = capsule.orientation[i];
    }
    return box;
}

void COLL_mergeBoxes(const CBoxPrimitive& a, CBoxPrimitive* out, const CBoxPrimitive& b) {
    // The arguments are reversed: 1 means B lies in A, 0 means A lies in B. On equal volumes B is
    // kept, which in COLL_compoundBounds is the running bound itself.
    const int holds = COLL_boxContainment(b, a);
    if (holds == 1) {
        copyWholeBox(out, a);
        return;
    }
    if (holds == 0) {
        copyWholeBox(out, b);
        return;
    }

    // Line A's axes up with B's before averaging the two frames, so that the
    // average turns neither box by more than it must.
    CBoxPrimitive c = a;
    CBoxPrimitive other = b;
    // Two rounds suffice, since the third axis is whatever remains. The sign of the dot product is
    // ignored when matching.
    for (int i = 0; i < 2; ++i) {
        int k = 0;
        float most = -1.0f;
        for (int row = 0; row < 3; ++row) {
            const float along = std::fabs(cv::dot(c.orientation[row], other.orientation[i]));
            if (along > most) {
                most = along;
                k = row;
            }
        }
        if (k != i) {
            swapAxes(&c, i, k);
        }
    }
    // Only a reference point for measuring the corners; the fit below moves the centre to where it
    // belongs.
    const VEC3 middle = cv::scale(cv::add(a.position, b.position), 0.5f);

    QUAT qb;
    QUAT qc;
    PHYS_basisFromDir(other.orientation, &qb);
    PHYS_basisFromDir(c.orientation, &qc);
    // q and -q are the same rotation. Taking the one on the same side as qb keeps the sum from
    // cancelling, so there is a usable length to normalise.
    if (QUAT_dot(&qc, &qb) < 0.0f) {
        qc = QUAT{-qc.x, -qc.y, -qc.z, -qc.w};
    }
    QUAT q{qc.x + qb.x, qc.y + qb.y, qc.z + qb.z, qc.w + qb.w};
    QUAT_normalize(&q);
    VEC3 rows[3];
    rowsFromQuat(q, rows);

    // Fit the averaged frame to the sixteen corners.
    float lo[3];
    float hi[3];
    for (int j = 0; j < 3; ++j) {
        lo[j] = std::numeric_limits<float>::max();
        hi[j] = -std::numeric_limits<float>::max();
    }
    VEC3 corners[16];
    COLSHAPE_boxCorners(other, corners);
    COLSHAPE_boxCorners(c, corners + 8);
    for (const VEC3& corner : corners) {
        const VEC3 p = cv::sub(corner, middle);
        for (int j = 0; j < 3; ++j) {
            const float along = cv::dot(p, rows[j]);
            lo[j] = std::fmin(lo[j], along);
            hi[j] = std::fmax(hi[j], along);
        }
    }
    VEC3 centre = middle;
    // The corners need not lie evenly about the reference point. With lo = -3 and hi = 5 the
    // centre shifts by 1 along that axis and the half extent becomes 4.
    for (int j = 0; j < 3; ++j) {
        centre = cv::madd(centre, rows[j], (lo[j] + hi[j]) * 0.5f);
        out->orientation[j] = rows[j];
    }
    // Both inputs have been read for the last time by now, which is what lets `out` be one of
    // them.
    out->position = centre;
    out->halfExtents = cv::make((hi[0] - lo[0]) * 0.5f, (hi[1] - lo[1]) * 0.5f, (hi[2] - lo[2]) * 0.5f);
    out->halfDiagonal = cv::length(out->halfExtents);
}

int COLL_compoundBounds(const CPrimitive* const* shapes, int count, CBoxPrimitive* out) {
    int largest = -1;
    // Starting below zero lets a shape of zero volume, such as a sphere of radius 0, still be
    // chosen.
    float largestVolume = -std::numeric_limits<float>::max();
    CBoxPrimitive bound;
    for (int k = 0; k < count; ++k) {
        float volume = 0.0f;
        if (shapes[k] != nullptr && shapeBound(*shapes[k], &bound, &volume) && volume > largestVolume) {
            largest = k;
            largestVolume = volume;
        }
    }
    if (largest < 0) {
        return 0;
    }
    float volume = 0.0f;
    // Computed again because `bound` was overwritten by later shapes during the search.
    shapeBound(*shapes[largest], &bound, &volume);
    copyWholeBox(out, bound);
    for (int k = 0; k < count; ++k) {
        if (k != largest && shapes[k] != nullptr && shapeBound(*shapes[k], &bound, &volume)) {
            COLL_mergeBoxes(bound, out, *out);
        }
    }
    out->halfExtents = cv::scale(out->halfExtents, kGrowth);
    // Growing the extents makes the copied or merged half diagonal stale, so it is derived afresh.
    out->halfDiagonal = cv::length(out->halfExtents);
    return 1;
}
