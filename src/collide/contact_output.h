// How the multi-contact pair routines hand their contacts to a caller's list.
// Private to the collision code.
//
// A routine first finds all of its contacts in a small buffer of its own, so
// that no decision it makes depends on the room the caller happens to give,
// and then copies them out in order. The caller's list receives at most its
// room; the rest are dropped, and a count equal to the room on return is how
// the caller sees that its list filled up. With no list at all (null records)
// nothing is written and the count receives how many contacts there are.
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"
#include "physics/contact.h"

namespace collide_detail {

// The geometry of one contact: the only fields a pair routine writes.
struct ContactGeometry {
    VEC3 point;
    float depth;
    VEC3 normal;
};

inline void emitContacts(const ContactGeometry* found, uint32_t foundCount, CONTACT* records, uint32_t* count) {
    if (records == nullptr) {
        *count = foundCount;
        return;
    }
    const uint32_t written = foundCount < *count ? foundCount : *count;
    for (uint32_t k = 0; k < written; ++k) {
        records[k].point = found[k].point;
        records[k].depth = found[k].depth;
        records[k].normal = found[k].normal;
    }
    *count = written;
}

}  // namespace collide_detail
