// Operations on the library's oriented box (centre, rotation rows = box axes, half extents).
// Outputs go to caller storage; a missing output pointer makes an operation return false and
// write nothing. The corner, edge and edge-normal tables are those of bounding_box.h.
#pragma once

#include <cstdint>

#include "colltree/tree/tree_shapes.h"

// The 8 corners, centre +/- each half extent times its axis, in corner order.
bool OBB_corners(const OBB& box, float (*corners)[3]);
// 6 planes: +axis 0, -axis 0, +axis 1, -axis 1, +axis 2, -axis 2, each through its face centre.
bool OBB_facePlanes(const OBB& box, Plane* planes);
// Edge normal i (0..11) of the table turned by the box rotation. False for i > 11.
bool OBB_edgeNormal(const OBB& box, uint32_t i, float* normal);
// The 8 corner directions of the table turned by the box rotation.
bool OBB_cornerDirections(const OBB& box, float (*directions)[3]);
// Capsule along the longest axis (ties: x before y before z): radius = half the sum of the other
// two half extents, end points centre +/- (longest half extent - radius) x axis.
bool OBB_toCapsule(const OBB& box, Capsule* capsule);
// Strictly inside on every axis: a point on a face is outside.
bool OBB_containsPoint(const OBB& box, const float point[3]);
// True when inner lies inside outer (both boxes in one space): inner's projection radius on each
// of outer's axes, around inner's centre taken in outer's frame, stays within outer's half
// extent. Touching outer's faces from inside counts as inside.
bool OBB_containsBox(const OBB& outer, const OBB& inner);
// The axis-aligned box moved by the matrix: centre x M (with translation), rotation = M's 3x3.
bool OBB_fromAabb(const AABB& box, const Matrix4x4& transform, OBB* out);
