// Box-sphere and sphere-sphere pair routines: one contact each.
//
// Normals are unit and point from the routine's second shape toward its first
// (from the sphere toward the box; from sphere B toward sphere A); the depth is
// the penetration along the normal.
#pragma once

#include "base/maths/math_types.h"

class CBoxPrimitive;
class CSpherePrimitive;
struct CONTACT;

// 1 when the sphere touches or overlaps the box, else 0. With a record it also
// writes the contact's point (on the box surface), normal and depth, and
// nothing else; without one (null) it only answers.
int COLL_boxSphere(const CSpherePrimitive& sphere, CONTACT* record, const CBoxPrimitive& box);

// 1 when the sphere touches or overlaps the box, else 0, from the centre's
// distance to the box measured along the box's own axes (in double precision).
// A quicker yes/no than COLL_boxSphere for the world's box tests.
int COLL_sphereBoxOverlap(const CBoxPrimitive& box, const CSpherePrimitive& sphere);

// The depth of the contact of two spheres; 0 means none (apart, exactly
// touching or concentric). For a contact it writes the unit normal from B toward
// A and the point on the centre line at the fraction rB / (rA + rB) of the way
// from B to A. The normal output is written in every case (with the raw centre
// difference when there is no contact).
float COLL_sphereSphere(const CSpherePrimitive& a, const CSpherePrimitive& b, VEC3* normal, VEC3* point);
