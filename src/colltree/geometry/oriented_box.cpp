/*
 * Converts between an oriented box and other shapes, and tests what the box contains. Each row of
 * the rotation is one box axis in world space, and the code uses that in two directions: weighting
 * the rows and summing them takes a local offset out to the world, while a dot product with a row
 * gives a world offset's coordinate on that axis. Both readings agree only while the rows are unit
 * length and perpendicular. The functions share no state, and a box filled by OBB_fromAabb can go
 * straight into the others.
 */
#include "colltree/geometry/oriented_box.h"

#include <cmath>

#include "colltree/geometry/bounding_box.h"
#include "colltree/geometry/transform_matrix.h"

namespace {

float dot3(const float* a, const float* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Row vector times the box rotation: a local direction in world axes.
void rotate(const OBB& box, const float local[3], float out[3]) {
    for (int c = 0; c < 3; ++c)
        out[c] = local[0] * box.rotation[0][c] + local[1] * box.rotation[1][c] + local[2] * box.rotation[2][c];
}

}  // namespace

bool OBB_corners(const OBB& box, float (*corners)[3]) {
    if (!corners) return false;
    const float(*signs)[3] = AABB_cornerNormals();
    for (int i = 0; i < 8; ++i) {
        for (int c = 0; c < 3; ++c) {
            float value = box.centre[c];
            for (int k = 0; k < 3; ++k) {
                const float offset = box.extents[k] * box.rotation[k][c];
                // Only the sign of the table entry counts, not its size, so the corner lies a full
                // half extent along each axis.
                value = signs[i][k] > 0.0f ? value + offset : value - offset;
            }
            corners[i][c] = value;
        }
    }
    return true;
}

bool OBB_facePlanes(const OBB& box, Plane* planes) {
    if (!planes) return false;
    for (int k = 0; k < 3; ++k) {
        for (int side = 0; side < 2; ++side) {
            Plane& plane = planes[k * 2 + side];
            const float sign = side == 0 ? 1.0f : -1.0f;
            float face[3];
            for (int c = 0; c < 3; ++c) {
                plane.normal[c] = sign * box.rotation[k][c];
                face[c] = box.centre[c] + sign * box.extents[k] * box.rotation[k][c];
            }
            // This makes normal . x + w zero on the face and negative inside the box. With axis 0
            // along x, centre x = 5 and half extent 2, the two w are -7 and 3, and the centre
            // gives -2 for both planes.
            plane.w = -dot3(plane.normal, face);
        }
    }
    return true;
}

bool OBB_edgeNormal(const OBB& box, uint32_t i, float* normal) {
    if (!normal || i >= 12) return false;
    rotate(box, AABB_edgeNormals()[i], normal);
    return true;
}

bool OBB_cornerDirections(const OBB& box, float (*directions)[3]) {
    if (!directions) return false;
    for (int i = 0; i < 8; ++i) rotate(box, AABB_cornerNormals()[i], directions[i]);
    return true;
}

bool OBB_toCapsule(const OBB& box, Capsule* capsule) {
    if (!capsule) return false;
    int axis = 0;
    if (box.extents[1] > box.extents[axis]) axis = 1;
    if (box.extents[2] > box.extents[axis]) axis = 2;
    // Extents (1, 4, 2) choose axis 1, radius (2 + 1) / 2 = 1.5 and reach 2.5, so the round caps
    // end at 4, level with the box's end faces. Reach cannot go negative, because the longest
    // extent is at least the mean of the other two. Box corners may stick out of the capsule.
    const float radius = (box.extents[(axis + 1) % 3] + box.extents[(axis + 2) % 3]) * 0.5f;
    const float reach = box.extents[axis] - radius;
    for (int c = 0; c < 3; ++c) {
        capsule->start[c] = box.centre[c] + reach * box.rotation[axis][c];
        capsule->end[c] = box.centre[c] - reach * box.rotation[axis][c];
    }
    capsule->radius = radius;
    return true;
}

bool OBB_containsPoint(const OBB& box, const float point[3]) {
    const float offset[3] = {point[0] - box.centre[0], point[1] - box.centre[1], point[2] - box.centre[2]};
    for (int k = 0; k < 3; ++k) {
        const float d = dot3(offset, box.rotation[k]);
        // The negated form also rejects NaN, and a box with a zero extent contains no point.
        if (!(d > -box.extents[k] && d < box.extents[k])) return false;
    }
    return true;
}

bool OBB_fromAabb(const AABB& box, const Matrix4x4& transform, OBB* out) {
    if (!out) return false;
    const auto& m = transform.m;
    for (int c = 0; c < 3; ++c) {
        out->centre[c] = box.centre[0] * m[0][c] + box.centre[1] * m[1][c] + box.centre[2] * m[2][c] + m[3][c];
        for (int r = 0; r < 3; ++r) out->rotation[r][c] = m[r][c];
        // Extents are copied unscaled, so any scale in the matrix would stay in the rotation rows;
        // the matrix has to be rigid.
        out->extents[c] = box.extents[c];
    }
    return true;
}

bool OBB_containsBox(const OBB& outer, const OBB& inner) {
    // Inner's centre and axes in outer's frame, through the rigid inverse of outer's transform.
    Matrix4x4 frame{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) frame.m[r][c] = outer.rotation[r][c];
    for (int c = 0; c < 3; ++c) frame.m[3][c] = outer.centre[c];
    frame.m[3][3] = 1.0f;
    Matrix4x4 toOuter;
    AABBTREE_invertTransform(frame, toOuter);
    float centre[3], axes[3][3];
    AABBTREE_transformPoint(inner.centre, toOuter, centre);
    // Axes are directions, so they are only rotated, whereas the centre above also takes the
    // translation.
    for (int j = 0; j < 3; ++j) AABBTREE_rotateVector(inner.rotation[j], toOuter, axes[j]);
    for (int i = 0; i < 3; ++i) {
        float reach = 0.0f;
        // Absolute values pick inner's farthest corner along this axis. A unit cube of half extent
        // 1 turned 45 degrees about z reaches about 1.414 on x, so an outer half extent of 1.5
        // leaves its centre about 0.086 of play. If reach exceeds the outer extent, the range
        // below is empty and the test fails.
        for (int j = 0; j < 3; ++j) reach += std::fabs(axes[j][i]) * inner.extents[j];
        if (!(reach - outer.extents[i] <= centre[i] && centre[i] <= outer.extents[i] - reach)) return false;
    }
    return true;
}
