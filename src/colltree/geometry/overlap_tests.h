// Overlap tests of the box and plane volumes against node boxes and triangles, the plane
// transform, and growing a box by a point. Touching counts as overlap; there is no tolerance.
#pragma once

#include <cstdint>

#include "colltree/tree/tree_shapes.h"

// Box centred at the origin with half extents e against triangle (a, b, c), by separating axes in
// this order: the three box axes, the triangle's plane (normal (b - a) x (c - b)), then the nine
// cross products of the edges b - a, c - b, a - c with x, y and z. A triangle without area never
// separates by its plane.
bool AABBTREE_boxTriangleOverlap(const float e[3], const float* a, const float* b, const float* c);

// Two axis-aligned boxes overlap unless they are apart on one of the axes x, y, z.
bool AABBTREE_aabbOverlapsBox(const AABB& query, const AABB& node);

// The planes whose bits are set in mask against a node box. False when the box lies wholly on the
// outer side of one plane. Otherwise true, with outMask holding the planes the box straddles
// (d in (-r, r]); 0 means the box lies inside every tested plane. Plane k is bit k (k < 32).
bool AABBTREE_planesOverlapBox(const Plane* planes, uint32_t mask, const AABB& box, uint32_t& outMask);

// False when all three vertices lie on the outer side (n . v + w > 0) of one plane of the mask.
// Conservative: a triangle outside the volume but not wholly beyond any single plane passes.
bool AABBTREE_planesTouchTriangle(const Plane* planes, uint32_t mask, const float* a, const float* b, const float* c);

// The plane moved by a row-vector matrix: n' = n x (3x3 of m), w' = w - n' . (row 3 of m).
void AABBTREE_transformPlane(const Plane& plane, const Matrix4x4& m, Plane& out);

// Per axis the box grows to hold the point.
void AABB_growByPoint(AABB& box, const float point[3]);
