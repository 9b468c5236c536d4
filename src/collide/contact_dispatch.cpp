/*
 * Answers contact and overlap questions for two shapes by switching twice on type codes: the entry
 * point looks at the first shape and hands both to that type's dispatcher, which looks at the
 * second. On the contact side, a pair of solids goes on to a wrapper that fixes which shape is
 * first, runs the geometric routine and stamps the records, while a pair with a line goes through
 * a small adapter to a routine that stamps for itself. The overlap side follows the same two steps
 * but fills no list. No state is kept between calls; contact results travel through the return
 * value, `records` and `count`.
 */
#include "collide/contact_dispatch.h"

#include "collide/box_box.h"
#include "collide/box_capsule.h"
#include "collide/capsule_pairs.h"
#include "collide/contact_output.h"
#include "collide/line_tests.h"
#include "collide/primitive.h"
#include "collide/sphere_box_pairs.h"
#include "collide/vec3_ops.h"
#include "physics/contact.h"

namespace {

using collide_detail::ContactGeometry;

// This and the three casts below are unchecked, so the type code must already have been compared.
// Each call here sits in the `case` for its own type; calling one elsewhere on the wrong shape is
// undefined behaviour.
const CBoxPrimitive& asBox(const CPrimitive& shape) {
    return static_cast<const CBoxPrimitive&>(shape);
}
const CSpherePrimitive& asSphere(const CPrimitive& shape) {
    return static_cast<const CSpherePrimitive&>(shape);
}
const CCapsulePrimitive& asCapsule(const CPrimitive& shape) {
    return static_cast<const CCapsulePrimitive&>(shape);
}
const CLinePrimitive& asLine(const CPrimitive& shape) {
    return static_cast<const CLinePrimitive&>(shape);
}

// `count` still holds the caller's room at this point. Without the reset a miss would read as a
// list full of contacts.
int noContact(uint32_t* count) {
    *count = 0;
    return 0;
}

// Stamps the records a multi-contact routine wrote.
int stampAll(int touched, const CPrimitive& first, const CPrimitive& second, CONTACT* records, const uint32_t* count) {
    // With null records `count` is the number of contacts found, not of records written, so there
    // is nothing to walk. A touch with no room gives `count` 0: the loop runs zero times and the
    // result is still 1.
    if (touched && records != nullptr) {
        for (uint32_t k = 0; k < *count; ++k) {
            COLSHAPE_stampContact(&records[k], first, second);
        }
    }
    return touched;
}

// Hands one contact to the caller's list.
int singleContact(const ContactGeometry& contact, const CPrimitive& first, const CPrimitive& second, CONTACT* records,
                  uint32_t* count) {
    // This turns `count` from room into result, so it must run before the stamping loop reads it.
    // Room 4 gives count 1 and one stamped record; room 0 gives count 0; null records give count 1
    // with nothing written. The result is 1 in all three cases.
    collide_detail::emitContacts(&contact, 1, records, count);
    return stampAll(1, first, second, records, count);
}

// The line routines answer 0 when given no room; a scratch record lets them
// answer the touch question all the same.
template <class LineRoutine>
int lineContacts(CONTACT* records, uint32_t* count, LineRoutine routine) {
    // The null check comes first, so a caller without a list need not set `count` here. With room,
    // the routine writes and stamps the caller's record itself, which is why no stamping follows.
    if (records != nullptr && *count > 0) {
        return routine(records, count);
    }
    CONTACT scratch{};
    // One slot is enough, since the line routines write at most one record. The scratch record is
    // then dropped, and `count` becomes 1 for a hit with null records but 0 for a real list that
    // had no room.
    uint32_t one = 1;
    const int touched = routine(&scratch, &one);
    *count = touched && records == nullptr ? 1u : 0u;
    return touched;
}

}  // namespace

// --- Pair wrappers ---

int COLL_boxBoxContacts(const CBoxPrimitive& a, const CBoxPrimitive& b, CONTACT* records, uint32_t* count) {
    // `count` is passed as a pointer, so the stamping loop reads it after the box routine has
    // updated it, whatever order the arguments are evaluated in.
    return stampAll(COLL_boxBox(a, b, records, count, COLL_BOX_BOX_TOLERANCE), a, b, records, count);
}

int COLL_boxSphereContacts(const CBoxPrimitive& box, const CSpherePrimitive& sphere, CONTACT* records,
                           uint32_t* count) {
    // The routine reports through a whole CONTACT, but just its geometry is carried over; the
    // remaining fields of this temporary never reach the caller, whose record gets its stamp in
    // `singleContact`.
    CONTACT found{};
    if (!COLL_boxSphere(sphere, &found, box)) {
        return noContact(count);
    }
    // The initialiser is positional: point, depth, normal, as ContactGeometry declares them.
    // Swapping the two vectors there would still compile and would exchange point and normal here.
    return singleContact(ContactGeometry{found.point, found.depth, found.normal}, box, sphere, records, count);
}

int COLL_sphereBoxContacts(const CSpherePrimitive& sphere, const CBoxPrimitive& box, CONTACT* records,
                           uint32_t* count) {
    // Swapping the arguments does not flip the contact: the box stays first, and the normal is not
    // negated for a caller who passed the sphere first.
    return COLL_boxSphereContacts(box, sphere, records, count);
}

int COLL_boxCapsuleContacts(const CBoxPrimitive& box, const CCapsulePrimitive& capsule, CONTACT* records,
                            uint32_t* count) {
    const int touched = COLL_boxCapsule(records, count, box, capsule, COLL_BOX_CAPSULE_PARALLEL);
    return stampAll(touched, box, capsule, records, count);
}

int COLL_capsuleBoxContacts(const CCapsulePrimitive& capsule, const CBoxPrimitive& box, CONTACT* records,
                            uint32_t* count) {
    return COLL_boxCapsuleContacts(box, capsule, records, count);
}

int COLL_sphereSphereContacts(const CSpherePrimitive& a, const CSpherePrimitive& b, CONTACT* records, uint32_t* count) {
    ContactGeometry found{};
    found.depth = COLL_sphereSphere(a, b, &found.normal, &found.point);
    // Written as a negated comparison so that a NaN depth is refused along with zero and negative
    // ones; `depth <= 0.0f` would let NaN through.
    if (!(found.depth > 0.0f)) {
        return noContact(count);
    }
    return singleContact(found, a, b, records, count);
}

int COLL_sphereCapsuleContacts(const CSpherePrimitive& sphere, const CCapsulePrimitive& capsule, CONTACT* records,
                               uint32_t* count) {
    return COLL_capsuleSphereContacts(capsule, sphere, records, count);
}

int COLL_capsuleSphereContacts(const CCapsulePrimitive& capsule, const CSpherePrimitive& sphere, CONTACT* records,
                               uint32_t* count) {
    ContactGeometry found{};
    if (!COLL_capsuleSphere(capsule, sphere, &found.point, &found.normal, &found.depth)) {
        return noContact(count);
    }
    return singleContact(found, capsule, sphere, records, count);
}

int COLL_capsuleCapsuleContacts(const CCapsulePrimitive& a, const CCapsulePrimitive& b, CONTACT* records,
                                uint32_t* count) {
    ContactGeometry found{};
    // The routine's first capsule is B: the normal points from A toward B.
    if (!COLL_capsuleCapsule(a, b, &found.point, &found.normal, &found.depth)) {
        return noContact(count);
    }
    // The stamp order is swapped to match the normal, which must point from the second shape
    // toward the first. Making A the first shape would also require negating the normal.
    return singleContact(found, b, a, records, count);
}

// --- Contact dispatch ---

int COLSHAPE_boxContactDispatch(uint32_t* count, CONTACT* records, const CPrimitive& other, const CBoxPrimitive& box) {
    switch (other.type) {
        case COLSHAPE_BOX: return COLL_boxBoxContacts(box, asBox(other), records, count);
        case COLSHAPE_SPHERE: return COLL_boxSphereContacts(box, asSphere(other), records, count);
        case COLSHAPE_CAPSULE: return COLL_boxCapsuleContacts(box, asCapsule(other), records, count);
        case COLSHAPE_LINE:
            // The lambda hides the differing parameter orders of the line routines from
            // `lineContacts`. It captures by reference, which holds because it is called before
            // this function returns.
            return lineContacts(records, count, [&](CONTACT* r, uint32_t* c) {
                return COLL_lineBoxContacts(box, asLine(other), r, c);
            });
        default: return noContact(count);
    }
}

int COLSHAPE_sphereContactDispatch(uint32_t* count, CONTACT* records, const CPrimitive& other,
                                   const CSpherePrimitive& sphere) {
    switch (other.type) {
        case COLSHAPE_BOX: return COLL_sphereBoxContacts(sphere, asBox(other), records, count);
        case COLSHAPE_SPHERE: return COLL_sphereSphereContacts(sphere, asSphere(other), records, count);
        case COLSHAPE_CAPSULE: return COLL_sphereCapsuleContacts(sphere, asCapsule(other), records, count);
        case COLSHAPE_LINE:
            return lineContacts(records, count, [&](CONTACT* r, uint32_t* c) {
                return COLL_lineSphereContacts(r, asLine(other), sphere, c);
            });
        default: return noContact(count);
    }
}

int COLSHAPE_capsuleContactDispatch(uint32_t* count, CONTACT* records, const CPrimitive& other,
                                    const CCapsulePrimitive& capsule) {
    switch (other.type) {
        case COLSHAPE_BOX: return COLL_capsuleBoxContacts(capsule, asBox(other), records, count);
        case COLSHAPE_SPHERE: return COLL_capsuleSphereContacts(capsule, asSphere(other), records, count);
        case COLSHAPE_CAPSULE: return COLL_capsuleCapsuleContacts(capsule, asCapsule(other), records, count);
        case COLSHAPE_LINE:
            return lineContacts(records, count, [&](CONTACT* r, uint32_t* c) {
                return COLL_lineCapsuleContacts(r, asLine(other), capsule, c);
            });
        default: return noContact(count);
    }
}

// Each case makes the same routine call, with the same roles, as the line case in the solid's own
// dispatcher. The solid is therefore stamped first whichever way round the pair arrives.
int COLSHAPE_lineContactDispatch(uint32_t* count, CONTACT* records, const CPrimitive& other,
                                 const CLinePrimitive& line) {
    switch (other.type) {
        case COLSHAPE_BOX:
            return lineContacts(records, count, [&](CONTACT* r, uint32_t* c) {
                return COLL_lineBoxContacts(asBox(other), line, r, c);
            });
        case COLSHAPE_SPHERE:
            return lineContacts(records, count, [&](CONTACT* r, uint32_t* c) {
                return COLL_lineSphereContacts(r, line, asSphere(other), c);
            });
        case COLSHAPE_CAPSULE:
            return lineContacts(records, count, [&](CONTACT* r, uint32_t* c) {
                return COLL_lineCapsuleContacts(r, line, asCapsule(other), c);
            });
        default:
            // Two lines are never tested against each other.
            return noContact(count);
    }
}

// For a sphere A and a box B, control goes through the sphere dispatcher to
// `COLL_sphereBoxContacts`, which swaps them for `COLL_boxSphereContacts`; a hit comes back with
// the box first and the sphere second. An unknown type for A ends here without B being looked at.
int COLL_contacts(const CPrimitive& a, const CPrimitive& b, CONTACT* records, uint32_t* count) {
    switch (a.type) {
        case COLSHAPE_BOX: return COLSHAPE_boxContactDispatch(count, records, b, asBox(a));
        case COLSHAPE_SPHERE: return COLSHAPE_sphereContactDispatch(count, records, b, asSphere(a));
        case COLSHAPE_CAPSULE: return COLSHAPE_capsuleContactDispatch(count, records, b, asCapsule(a));
        case COLSHAPE_LINE: return COLSHAPE_lineContactDispatch(count, records, b, asLine(a));
        default: return noContact(count);
    }
}

// --- Overlap dispatch ---

namespace {

int boxCapsuleOverlap(const CBoxPrimitive& box, const CCapsulePrimitive& capsule) {
    uint32_t found = 0;
    // This is the routine and threshold the contact wrapper uses, so both questions rest on one
    // test. `found` is there to satisfy the parameter; the answer is the return value.
    return COLL_boxCapsule(nullptr, &found, box, capsule, COLL_BOX_CAPSULE_PARALLEL);
}

int capsuleSphereOverlap(const CCapsulePrimitive& capsule, const CSpherePrimitive& sphere) {
    // The routine reports geometry through its pointers, so it gets somewhere to write; the values
    // are discarded.
    ContactGeometry scratch{};
    return COLL_capsuleSphere(capsule, sphere, &scratch.point, &scratch.normal, &scratch.depth);
}

}  // namespace

int COLSHAPE_boxOverlapDispatch(const CPrimitive& other, const CBoxPrimitive& box) {
    switch (other.type) {
        case COLSHAPE_BOX: return COLL_boxBoxOverlap(box, asBox(other));
        // Null stands where the contact would go, since just the yes or no is wanted.
        case COLSHAPE_SPHERE: return COLL_boxSphere(asSphere(other), nullptr, box);
        case COLSHAPE_CAPSULE: return boxCapsuleOverlap(box, asCapsule(other));
        case COLSHAPE_LINE: return COLL_lineBoxOverlap(box, asLine(other));
        default: return 0;
    }
}

int COLSHAPE_sphereOverlapDispatch(const CPrimitive& other, const CSpherePrimitive& sphere) {
    switch (other.type) {
        case COLSHAPE_BOX: return COLL_boxSphere(sphere, nullptr, asBox(other));
        case COLSHAPE_SPHERE: {
            // Spheres overlap where they would make a contact: touching at exactly
            // the radius sum is not overlapping. Asked directly rather than through
            // the contact routine, which has no direction for concentric spheres and
            // so makes no contact for them, though one lies inside the other.
            const CSpherePrimitive& b = asSphere(other);
            const float reach = sphere.radius + b.radius;
            // Comparing squares avoids a square root. With radii 1 and 2, reach is 3: centres 2.9
            // apart give 8.41 < 9 and overlap, centres 3 apart give 9 < 9 and do not, and
            // concentric ones give 0 < 9 and do. The line against sphere test differs at the
            // limit, counting an exact touch as overlap.
            return cv::lengthSq(cv::sub(sphere.position, b.position)) < reach * reach ? 1 : 0;
        }
        case COLSHAPE_CAPSULE: return capsuleSphereOverlap(asCapsule(other), sphere);
        case COLSHAPE_LINE: return COLL_sphereLineOverlap(asLine(other), sphere);
        default: return 0;
    }
}

int COLSHAPE_capsuleOverlapDispatch(const CPrimitive& other, const CCapsulePrimitive& capsule) {
    switch (other.type) {
        case COLSHAPE_BOX: return boxCapsuleOverlap(asBox(other), capsule);
        case COLSHAPE_SPHERE: return capsuleSphereOverlap(capsule, asSphere(other));
        case COLSHAPE_CAPSULE: return COLL_capsuleCapsuleOverlap(capsule, asCapsule(other));
        case COLSHAPE_LINE: return COLL_lineCapsuleOverlap(capsule, asLine(other));
        default: return 0;
    }
}

// A second line falls to the default and gives 0, matching the contact side.
int COLSHAPE_lineOverlapDispatch(const CPrimitive& other, const CLinePrimitive& line) {
    switch (other.type) {
        case COLSHAPE_BOX: return COLL_lineBoxOverlap(asBox(other), line);
        case COLSHAPE_SPHERE: return COLL_lineSphereOverlap(line, asSphere(other));
        case COLSHAPE_CAPSULE: return COLL_lineCapsuleOverlap(asCapsule(other), line);
        default: return 0;
    }
}

// Two different types reach the same test with the same roles in either order, so a new routine
// for a mixed pair has to go into both dispatchers. For two shapes of one type the arguments do
// trade places, which is where rounding can differ.
int COLL_overlap(const CPrimitive& a, const CPrimitive& b) {
    switch (a.type) {
        case COLSHAPE_BOX: return COLSHAPE_boxOverlapDispatch(b, asBox(a));
        case COLSHAPE_SPHERE: return COLSHAPE_sphereOverlapDispatch(b, asSphere(a));
        case COLSHAPE_CAPSULE: return COLSHAPE_capsuleOverlapDispatch(b, asCapsule(a));
        case COLSHAPE_LINE: return COLSHAPE_lineOverlapDispatch(b, asLine(a));
        default: return 0;
    }
}
