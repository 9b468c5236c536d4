// Contact and overlap questions about any pair of collision shapes.
//
// COLL_contacts and COLL_overlap choose a routine by the first shape's type and
// then by the second's. A type code outside 0 .. 3 on either side gives no
// contact and no overlap. Between them and the geometric pair routines stand
// the pair wrappers, which stamp each contact with the owners of its two shapes
// and the products of their coefficients.
//
// Roles. Every contact names a first and a second shape; its normal points from
// the second toward the first. The roles are fixed per pair of types and do not
// follow the order of the arguments:
//
//   A \ B     box        sphere     capsule    line
//   box       A, B       box        box        box
//   sphere    box        A, B       capsule    sphere
//   capsule   box        capsule    B, A       capsule
//   line      box        sphere     capsule    (none)
//
// (the entry names the first shape; the other one is second). Contacts with a
// line carry the solid's outward normal instead (see line_tests.h).
//
// Lists. `count` holds the room on entry and the number of records written on
// return; a pair never writes more than the room and drops what does not fit,
// so a count equal to the room on return means the list filled up. The result
// is 1 when the shapes touch whatever the room, so a touch with no room is 1
// with count 0. With null `records` nothing is written and `count` receives
// how many contacts the pair has.
#pragma once

#include <cstdint>

class CPrimitive;
class CBoxPrimitive;
class CSpherePrimitive;
class CCapsulePrimitive;
class CLinePrimitive;
struct CONTACT;

// --- Entry points ---

// The contacts of A against B; 1 when they touch, else 0 with count 0.
int COLL_contacts(const CPrimitive& a, const CPrimitive& b, CONTACT* records, uint32_t* count);
// 1 when A and B touch or overlap, else 0. The answer does not depend on the
// order of the two shapes (within rounding at an exact touch).
int COLL_overlap(const CPrimitive& a, const CPrimitive& b);

// --- Per-type dispatchers: the row of the first shape's type ---

int COLSHAPE_boxContactDispatch(uint32_t* count, CONTACT* records, const CPrimitive& other, const CBoxPrimitive& box);
int COLSHAPE_sphereContactDispatch(uint32_t* count, CONTACT* records, const CPrimitive& other,
                                   const CSpherePrimitive& sphere);
int COLSHAPE_capsuleContactDispatch(uint32_t* count, CONTACT* records, const CPrimitive& other,
                                    const CCapsulePrimitive& capsule);
int COLSHAPE_lineContactDispatch(uint32_t* count, CONTACT* records, const CPrimitive& other,
                                 const CLinePrimitive& line);

int COLSHAPE_boxOverlapDispatch(const CPrimitive& other, const CBoxPrimitive& box);
int COLSHAPE_sphereOverlapDispatch(const CPrimitive& other, const CSpherePrimitive& sphere);
int COLSHAPE_capsuleOverlapDispatch(const CPrimitive& other, const CCapsulePrimitive& capsule);
int COLSHAPE_lineOverlapDispatch(const CPrimitive& other, const CLinePrimitive& line);

// --- Pair wrappers: the routine of one pair of types, with ids and
// coefficient products stamped into every record written ---

// First A, second B; several contacts (face clipping with tolerance 0.1).
int COLL_boxBoxContacts(const CBoxPrimitive& a, const CBoxPrimitive& b, CONTACT* records, uint32_t* count);
// First the box; one contact.
int COLL_boxSphereContacts(const CBoxPrimitive& box, const CSpherePrimitive& sphere, CONTACT* records, uint32_t* count);
int COLL_sphereBoxContacts(const CSpherePrimitive& sphere, const CBoxPrimitive& box, CONTACT* records, uint32_t* count);
// First the box; several contacts (flat-lying threshold 0.1).
int COLL_boxCapsuleContacts(const CBoxPrimitive& box, const CCapsulePrimitive& capsule, CONTACT* records,
                            uint32_t* count);
int COLL_capsuleBoxContacts(const CCapsulePrimitive& capsule, const CBoxPrimitive& box, CONTACT* records,
                            uint32_t* count);
// First A; one contact, only for a depth above 0 (touching or concentric
// spheres give none).
int COLL_sphereSphereContacts(const CSpherePrimitive& a, const CSpherePrimitive& b, CONTACT* records, uint32_t* count);
// First the capsule; one contact.
int COLL_sphereCapsuleContacts(const CSpherePrimitive& sphere, const CCapsulePrimitive& capsule, CONTACT* records,
                               uint32_t* count);
int COLL_capsuleSphereContacts(const CCapsulePrimitive& capsule, const CSpherePrimitive& sphere, CONTACT* records,
                               uint32_t* count);
// First B, second A; one contact.
int COLL_capsuleCapsuleContacts(const CCapsulePrimitive& a, const CCapsulePrimitive& b, CONTACT* records,
                                uint32_t* count);
