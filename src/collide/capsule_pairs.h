// Capsule-sphere and capsule-capsule pair routines: one contact, or a yes/no
// overlap answer.
//
// The contact routines write the geometry of one contact: the point, the unit
// normal (pointing from the routine's second shape toward its first) and the
// depth (sum of the radii minus the distance of the closest axis points, 0 when
// touching). They return 1 for a contact; on 0 the outputs may hold
// intermediate values and must not be used.
#pragma once

#include "base/maths/math_types.h"

class CCapsulePrimitive;
class CSpherePrimitive;

// The normal points from the sphere toward the capsule; the point lies on the
// capsule's surface where it faces the sphere.
int COLL_capsuleSphere(const CCapsulePrimitive& capsule, const CSpherePrimitive& sphere, VEC3* point, VEC3* normal,
                       float* depth);

// The normal points from the second capsule toward the first; the point lies on
// the first capsule's surface, deepest inside the second.
int COLL_capsuleCapsule(const CCapsulePrimitive& second, const CCapsulePrimitive& first, VEC3* point, VEC3* normal,
                        float* depth);

// 1 when the capsules overlap or touch; symmetric in its arguments.
int COLL_capsuleCapsuleOverlap(const CCapsulePrimitive& a, const CCapsulePrimitive& b);
