// One oriented box around a set of collision shapes: the overall bound of a
// furniture model.
#pragma once

#include "base/maths/math_types.h"

class CPrimitive;
class CBoxPrimitive;
class CSpherePrimitive;
class CCapsulePrimitive;

// Wraps the boxes, spheres and capsules of `shapes` (lines and unknown types
// are passed over) in one box, grown by 5 % in each half extent. A capsule in
// the set is read in its described form: `position` is its centre and its
// axis runs along its third orientation row. Starts from the largest shape
// (the first of equals) and merges the others in array order.
//
// Writes `out`'s position, orientation, half extents and half diagonal (and,
// from a box it starts from or that holds the rest, its other base fields).
// Returns 1, or 0 with `out` untouched when there is nothing to bound.
int COLL_compoundBounds(const CPrimitive* const* shapes, int count, CBoxPrimitive* out);

// out = a box holding A and B. When one box holds all eight corners of the
// other (within 0.01) it is copied whole; otherwise the result is aligned with
// the average of the two boxes' frames and fitted to their sixteen corners.
// `out` may be the same object as either input. The half diagonal of the
// result is recomputed from its half extents.
void COLL_mergeBoxes(const CBoxPrimitive& a, CBoxPrimitive* out, const CBoxPrimitive& b);

// With V the product of a box's half extents: when V(Y) > V(X), 1 if all
// eight corners of X lie in Y; when V(X) >= V(Y), 0 if all eight corners of Y
// lie in X; otherwise -1.
int COLL_boxContainment(const CBoxPrimitive& x, const CBoxPrimitive& y);

// 1 when q lies in the box grown by 0.01 on every side, else 0.
int COLL_pointInBox(const VEC3& q, const CBoxPrimitive& box);

// Boxes around a sphere (default orientation, full size 2 radius) and around a
// capsule (the capsule's orientation rows, full sizes 2r, 2r and length + 2r,
// centred on the middle of its axis segment). Owner null, coefficients 0, 1.
CBoxPrimitive COLSHAPE_boxAroundSphere(const CSpherePrimitive& sphere);
CBoxPrimitive COLSHAPE_boxAroundCapsule(const CCapsulePrimitive& capsule);
