// Line tests: a segment from a line's `position` o to o + `vector`, thickened by
// the line's `radius` into a swept sphere, against a box, a sphere or a capsule.
//
// Every normal written here is the solid's outward normal: it points from the
// solid (the first shape of the contact) toward the line (the second). The
// contact routines take a record list with its count word: on entry the count
// holds the room, on return the number written (0 or 1). With no room, or no
// records, nothing is written and the answer is 0.
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"

class CBoxPrimitive;
class CCapsulePrimitive;
class CLinePrimitive;
class CSpherePrimitive;
struct CONTACT;

// --- Overlap: 1 when the line, grown by its radius, meets the solid (touching
// counts), else 0 ---

// The box is grown by the line's radius on every axis with sharp edges, so near
// its edges and corners the answer is more generous than a true swept sphere.
int COLL_lineBoxOverlap(const CBoxPrimitive& box, const CLinePrimitive& line);
int COLL_lineSphereOverlap(const CLinePrimitive& line, const CSpherePrimitive& sphere);
// The same test under the name the sphere-first overlap dispatch uses.
int COLL_sphereLineOverlap(const CLinePrimitive& line, const CSpherePrimitive& sphere);
int COLL_lineCapsuleOverlap(const CCapsulePrimitive& capsule, const CLinePrimitive& line);

// --- Contacts: one record where the line meets the solid ---
//
// Each writes the point, the outward normal, the depth, the two owners (solid
// first, line second) and the coefficient products.

// The point where the line's axis crosses the surface of the box grown by the
// line's radius: its entry, or its exit when it starts inside. A line that
// never crosses that surface (wholly inside or wholly outside) gives none.
// Depth 0: the record marks a crossing, not a penetration.
int COLL_lineBoxContacts(const CBoxPrimitive& box, const CLinePrimitive& line, CONTACT* records, uint32_t* count);
// The point where the line's axis enters the sphere grown by the line's radius,
// or, for a line that starts inside, where the infinite line leaves it (which
// may lie beyond the segment's end). Depth 0, as for boxes.
int COLL_lineSphereContacts(CONTACT* records, const CLinePrimitive& line, const CSpherePrimitive& sphere,
                            uint32_t* count);
// Entry (or exit, for a line starting inside) as for spheres, against the
// capsule grown by the line's radius. Depth: with d the distance between line
// and axis and R the summed radii, sqrt(R^2 - d^2), how far the line runs
// inside from its closest approach.
// The point is the true entry rather than the closest approach stepped back by
// the depth: that step lands on the grown surface only for a line square to the
// capsule's axis; an oblique line through the straight part puts it inside the
// hull (through the axis at 45 degrees, 0.71 R from it), and near a cap it falls
// inside or beyond the hull, so blood and marks would sit off the body. A miss writes no
// record: the caller's count says how many records are the routine's, and a
// full table has no record to hold a negative depth.
int COLL_lineCapsuleContacts(CONTACT* records, const CLinePrimitive& line, const CCapsulePrimitive& capsule,
                             uint32_t* count);

// --- Hits: the contact routines' point and unit normal without a record ---

int COLL_lineSphereHit(const CLinePrimitive& line, const CSpherePrimitive& sphere, VEC3* point, VEC3* normal);
int COLL_lineCapsuleHit(const CLinePrimitive& line, const CCapsulePrimitive& capsule, VEC3* point, VEC3* normal);

// --- Clipping (Liang-Barsky) ---

// Keeps the part of [t0, t1] where t * den >= num. Returns 0 when nothing is
// left, else 1.
int COLL_clipSlab(float* t0, float* t1, float num, float den);
// Clips [t0, t1] (the caller starts with 0 and 1) of the segment s + t d, in the
// box's frame, against the box of half extents h, face by face (-x, +x, -y, +y,
// -z, +z). The entry (exit) normal becomes the local normal of the last face
// that moved t0 (t1). Returns 1 when the segment crosses the surface, 0 when it
// misses the box or lies wholly inside it.
int COLL_clipSegmentBox(float* t0, float* t1, const VEC3& s, const VEC3& d, const VEC3& h, VEC3* entryNormal,
                        VEC3* exitNormal);
