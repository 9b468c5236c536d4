// Geometric functions the pair routines, the mesh contact generators, the
// shapes' bounds code and the rigid-body side share.
#pragma once

#include "base/maths/math_types.h"

class CBoxPrimitive;

// The line O + t D against the triangle V0, V1, V2 (Moller-Trumbore with the
// two edges exchanged). Returns 1 on a hit with t (unbounded), w2 (weight of
// V2) and w1 (weight of V1), so that the hit is V0 + w1 (V1 - V0) + w2 (V2 - V0).
// Only a line travelling along the normal (V1 - V0) x (V2 - V0) hits; edges and
// corners count as hits.
int COLL_rayTriangle(const VEC3& v0, const VEC3& v1, const VEC3& v2, const VEC3& d, const VEC3& o, float* t, float* w2,
                     float* w1);

// The eight corners of a box: the -row2 face first in the sign order (-,-),
// (+,-), (+,+), (-,+) over row0 and row1, then the +row2 face in the same order.
void COLSHAPE_boxCorners(const CBoxPrimitive& box, VEC3 corners[8]);

// Closest points P + s u and Q + t v of two infinite lines with unit directions.
// Returns 1, or 0 with s = t = 0 when the lines are parallel within 1e-6.
int COLL_closestLineParams(const VEC3& p, const VEC3& u, const VEC3& q, const VEC3& v, float* s, float* t);

// Two vectors perpendicular to n; for a unit n they are unit and a x b = n.
// A zero n has no perpendicular: it gives the world x and y axes.
void PHYS_perpendicularBasis(const VEC3& n, VEC3* a, VEC3* b);

// Orthonormalises three orientation rows in place, keeping the direction of
// row 0 and taking row 1 as the hint for the second axis (row 2 is only
// written), and writes the quaternion of the rotation that carries local axis k
// onto row k. Row 1 parallel to row 0 leaves rows 1 and 2 zero.
void PHYS_basisFromDir(VEC3 rows[3], QUAT* q);

// A unit normal for a contact whose two closest points coincide, so that the
// pair's own geometry gives no direction. It is perpendicular to both shape
// directions a and b (either may be zero) and leans toward the world's up:
// - a and b not parallel: the unit a x b, turned so that its z is not negative;
// - otherwise, with d the direction that remains: +z with its component along
//   d removed, normalised; +x likewise when d is vertical; +z when both are
//   zero.
VEC3 COLL_degenerateNormal(const VEC3& a, const VEC3& b);
