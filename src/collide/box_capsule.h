// Box-capsule contacts: whether an oriented box and a capsule touch and, when
// they do, one or more contact records describing the touch.
#pragma once

#include <cstdint>

class CBoxPrimitive;
class CCapsulePrimitive;
struct CONTACT;

// The pair wrappers' value of the parallel threshold below.
inline constexpr float COLL_BOX_CAPSULE_PARALLEL = 0.1f;

// Returns 1 when the box and the capsule touch or overlap, else 0 (count 0).
//
// Contacts, written from `records` on: the point (world), the depth (the
// penetration, 0 when exactly touching) and the unit normal, pointing from the
// capsule toward the box. Nothing else of a record is touched.
//
// A capsule whose axis stays outside the box touches it at one place: over a
// face, the contact is the capsule's surface point nearest the face, with the
// face normal; at an edge or a corner, it is the box point nearest the axis,
// with the normal from the axis toward it. A capsule lying flat on a face
// rests on it where its axis is over the face instead: its end points over the
// face and the points where its axis leaves the face rectangle (usually two
// contacts). A capsule whose axis meets the box is pushed out along the box
// face or edge direction of least overlap.
//
// A capsule lies flat on box face i when its half axis projected on that face's
// normal is shorter than `parallelThreshold` (world units).
//
// `count` holds the room on entry and the number written on return; contacts
// beyond the room are dropped, so a count equal to the room means the list
// filled up. With null `records` nothing is written and `count` receives the
// number of contacts. A capsule of length 0 or less is treated as a sphere.
int COLL_boxCapsule(CONTACT* records, uint32_t* count, const CBoxPrimitive& box, const CCapsulePrimitive& capsule,
                    float parallelThreshold);
