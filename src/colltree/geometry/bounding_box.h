// Small operations on the library's axis-aligned boxes: conversions into other figures, the
// corner, edge and normal tables, containment and distance tests, the screen silhouette of a box,
// the transform of an oriented box, and capsule containment.
//
// Corner numbering used by every table: 0 (-x,-y,-z) 1 (+x,-y,-z) 2 (+x,+y,-z) 3 (-x,+y,-z)
// 4 (-x,-y,+z) 5 (+x,-y,+z) 6 (+x,+y,+z) 7 (-x,+y,+z).
#pragma once

#include <cstdint>

#include "colltree/tree/tree_shapes.h"

// 12 unit vectors, one per edge, each the normalised sum of its two faces' normals.
const float (*AABB_edgeNormals())[3];
// 12 pairs of corner numbers.
const uint8_t (*AABB_edges())[2];
// 8 unit vectors, one per corner, pointing away from the centre.
const float (*AABB_cornerNormals())[3];

// The six face planes in the order +x, -x, +y, -y, +z, -z with outward unit normals. True.
bool AABB_toPlanes(const AABB& box, Plane planes[6]);
// True when b lies inside a (touching faces count as inside).
bool AABB_contains(const AABB& a, const AABB& b);
// Same centre, every half extent the largest of the three.
void AABB_toCube(const AABB& box, AABB& cube);
// Same centre, radius = length of the half-extent vector x 1.00001.
void AABB_toSphere(const AABB& box, Sphere& sphere);
// The eight corners in corner order. True.
bool AABB_toCorners(const AABB& box, float corners[8][3]);
// box becomes the smallest box holding both.
void AABB_merge(AABB& box, const AABB& other);

// Which sides of the box the eye is outside of (1 -x, 2 +x, 4 -y, 8 +y, 16 -z, 32 +z) chooses a
// silhouette: up to 7 corner numbers (the outline, closed by repeating its first corner, 255
// after it) and the corner count in byte 7. Returns the entry, or nullptr (count 0) when the
// eye sees no outline (for example from inside the box).
const uint8_t* AABB_outcode(const AABB& box, const float eye[3], uint32_t* count);
// Projects the silhouette corners seen from eye through a view-projection matrix onto a screen
// of half size (halfWidth, halfHeight): (W + W x/w, H - H y/w, z/w) per corner. Returns the
// number of points written (also in *count), 0 when the eye sees no outline.
uint32_t AABB_projectSilhouette(const float eye[3], const AABB& box, uint32_t* count, const Matrix4x4& viewProjection,
                                float halfWidth, float halfHeight, float points[][3]);

// Per axis the smallest and largest coordinate of the three vertices.
void AABB_triangleBounds(const float* a, const float* b, const float* c, float minimum[3], float maximum[3]);
// Squared distance from a point to the box (0 inside).
float AABB_pointDistSq(const float point[3], const AABB& box);

// Squared distance between the segment (start, end) and the box (0 when they touch).
float AABB_segmentDistSq(const float start[3], const float end[3], const AABB& box);
// The same for the segment (origin, origin + direction).
float AABB_segmentFromRay(const float origin[3], const float direction[3], const AABB& box);

// Moves an oriented box by a rigid transform: centre x R + t, rotation x R, extents copied.
void OBB_transform(const OBB& box, const Matrix4x4& transform, OBB& out);

// True when the sphere lies inside the capsule.
bool AABBTREE_capsuleContainsSphere(const Capsule& capsule, const Sphere& sphere);
// True when both end spheres of the inner capsule lie inside the outer one.
bool AABBTREE_capsuleContainsCapsule(const Capsule& outer, const Capsule& inner);
