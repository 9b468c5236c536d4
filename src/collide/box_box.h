// Box-box contacts and the plain box-box overlap test.
#pragma once

#include <cstdint>

class CBoxPrimitive;
struct CONTACT;

// The pair wrapper's angle tolerance.
inline constexpr float COLL_BOX_BOX_TOLERANCE = 0.1f;

// Returns 1 when the boxes touch or overlap, else 0 (count 0).
//
// Contacts, written from `records` on: the point (world), the depth (the
// penetration along the normal, 0 only for boxes exactly touching) and the
// unit normal, pointing from B toward A. Nothing else of a record is touched.
//
// The axis of least penetration gives one contact: a corner of one box against
// a face of the other, or the closest points of two edges. When a face of A and
// a face of B are parallel within `tol` radians, the two facing rectangles are
// clipped against each other instead: the corners of either that lie over the
// other and the crossings of their edges, each with the normal of the face it
// was projected onto. Clipped contacts more than twice as deep as the single
// contact are not trusted, and the single contact is kept alone. A `tol` of 0
// or less gives exactly one contact.
//
// `count` holds the room on entry and the number written on return; contacts
// beyond the room are dropped (the later ones in the order above), so a count
// equal to the room means the list filled up. With null `records` nothing is
// written and `count` receives the number of contacts.
int COLL_boxBox(const CBoxPrimitive& a, const CBoxPrimitive& b, CONTACT* records, uint32_t* count, float tol);

// 1 when no separating axis exists (touching counts), else 0.
int COLL_boxBoxOverlap(const CBoxPrimitive& a, const CBoxPrimitive& b);
