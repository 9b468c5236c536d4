// The smallest sphere around a set of points (randomised incremental
// construction: the points are shuffled with the program's C-runtime rand, a
// support set of up to four points defines the current sphere, and every point
// found outside it joins a new support set).
#pragma once

#include "base/maths/math_types.h"

class CSpherePrimitive;

// The squared radius the exact-sphere routines give for points that define no
// sphere (coincident or collinear, or coplanar for four).
inline constexpr float COLL_DEGENERATE_RADIUS_SQ = 1e38f;

// Writes into `out` type 1, position = centre, the default orientation, id
// null, coefficients 0 and 1, and the radius; the rest of `out` is left as it
// is. Every point lies inside the written sphere. Points within about 0.0316 of
// a support point do not join the support set, and so may lie outside the
// minimal sphere by that much: the radius is then grown to take them in. An
// empty set (count < 1) gives a sphere of radius 0 at the origin. The result
// depends on the rand sequence (the same seed gives the same sphere). Returns
// `out`.
CSpherePrimitive* COLL_minimalBoundingSphere(CSpherePrimitive* out, int count, const VEC3* points);

// Exact spheres through two, three and four points. The radius field holds the
// squared radius; points that define no sphere give centre 0 and
// COLL_DEGENERATE_RADIUS_SQ.
CSpherePrimitive COLL_sphereFrom2(const VEC3& a, const VEC3& b);
CSpherePrimitive COLL_sphereFrom3(const VEC3& p0, const VEC3& p1, const VEC3& p2);
CSpherePrimitive COLL_sphereFrom4(const VEC3& p0, const VEC3& p1, const VEC3& p2, const VEC3& p3);

// The support set: `count` (1 to 4) entries of the order array.
struct BSPHERE_SUPPORT {
    int count;
    int index[4];
};

// Support updates for a support set of 1, 2, 3 and 4 points: the smallest
// sphere through the order's point `i` that holds the support points, found
// among the spheres through `i` and some of them. Returns that sphere (squared
// radius in the radius field) and rewrites `support` to its defining points.
// A result with a squared radius of COLL_DEGENERATE_RADIUS_SQ or more is no
// sphere (only degenerate candidates); the caller then keeps its own support.
CSpherePrimitive COLL_updateSupport1(int i, const VEC3* const* order, BSPHERE_SUPPORT* support);
CSpherePrimitive COLL_updateSupport2(int i, const VEC3* const* order, BSPHERE_SUPPORT* support);
CSpherePrimitive COLL_updateSupport3(int i, const VEC3* const* order, BSPHERE_SUPPORT* support);
CSpherePrimitive COLL_updateSupport4(int i, const VEC3* const* order, BSPHERE_SUPPORT* support);
