/*
 * Manages the life of the simulation world, a single pool block published through SIM_world, and
 * lets shape pairs write contacts into it. The pair writers hand COLL_contacts the free tail of
 * the contact table, which begins at contactCount. Contact groups sit in a static table of their
 * own, so destroying a world does not empty them. The shape services work on the shapes passed in
 * and can run without a world, the size check then falling back to SimInfo.
 */
#include "dynamics/sim_world.h"

#include <new>

#include "base/memory/memory_pool.h"
#include "base/system/debug.h"
#include "collide/box_box.h"
#include "collide/capsule_pairs.h"
#include "collide/contact_dispatch.h"
#include "collide/primitive.h"
#include "collide/sphere_box_pairs.h"
#include "colltree/support/alloc.h"
#include "dynamics/sim_info.h"
#include "physics/rigid_body.h"

// --- Life of the world ---

SIM* SIM_create() {
    if (!MEM_isInitialised()) MEM_init();
    void* memory = MEM_alloc(sizeof(SIM), 0);
    if (memory == nullptr) {
        SIM_world = nullptr;
        return nullptr;
    }
    // The object is built in place in pool memory, so it must not be given to delete; SIM_destroy
    // runs the destructor and frees the block as two separate steps.
    SIM* sim = new (memory) SIM();
    // This points at a member of the same world, so it holds only while the world stays at this
    // address.
    sim->rayCollider.hitList = &sim->rayHits;
    sim->rayCollider.closestHit = 1;
    sim->rayCollider.culling = 1;
    sim->rayCollider.bound = COLLTREE_FLOAT_MAX;
    sim->boxCollider.fullBoxTest = true;
    SIM_world = sim;
    return sim;
}

namespace {

void releaseVolumeCollider(VolumeTreeCollider& collider, GrowableArray& leaves) {
    leaves.empty();
    collider.touched = nullptr;
    // Just the two result bits are dropped, so options set through SIM_setColliderOptions survive
    // a release.
    collider.flags &= ~(COLLIDER_CONTACT | COLLIDER_TEMPORAL_HIT);
}

}  // namespace

void CONSTRAINTS_releaseColliders(SIM* sim) {
    if (sim == nullptr) return;
    sim->rayHits.empty();
    SIM& s = *sim;
    COLLTREE_free(s.planesCollider.planes);
    // Pointer and count are reset together, so a stale count cannot lead anyone into the freed
    // planes.
    s.planesCollider.planes = nullptr;
    s.planesCollider.planeCount = 0;
    releaseVolumeCollider(s.planesCollider, s.planesCollider.leaves);
    releaseVolumeCollider(s.capsuleCollider, s.capsuleCollider.leaves);
    releaseVolumeCollider(s.boxCollider, s.boxCollider.leaves);
    releaseVolumeCollider(s.aabbCollider, s.aabbCollider.leaves);
    releaseVolumeCollider(s.sphereCollider, s.sphereCollider.leaves);
    s.rayCollider.touchedLeaves.empty();
    s.rayCollider.flags &= ~(COLLIDER_CONTACT | COLLIDER_TEMPORAL_HIT);
}

void SIM_destroy(SIM* sim) {
    if (sim == nullptr) return;
    // The working arrays go first, while the colliders that hold them still exist; the destructor
    // then ends the object and MEM_freeMemory returns the raw block.
    CONSTRAINTS_releaseColliders(sim);
    sim->~SIM();
    MEM_freeMemory(sim);
    if (SIM_world == sim) SIM_world = nullptr;
}

// --- Contact writers ---

void SIM_bindParams() {
    if (SIM_world != nullptr) SIM_world->parameters = &SimInfo;
}

// With a capacity of 768 and a per-call limit of 16, a count of 100 gives 16 when capped, a count
// of 760 gives 8, and a full table gives 0.
int32_t SIM_contactRoom(const SIM& sim, bool capPerCall) {
    int32_t room = SIM_CONTACT_CAPACITY - sim.contactCount;
    if (capPerCall && room > sim.contactsPerCall) room = sim.contactsPerCall;
    return room > 0 ? room : 0;
}

// The next writer starts at the same record and overwrites these contacts, so a caller that wants
// them must read them first.
int32_t SIM_collidePair(const CPrimitive& a, const CPrimitive& b) {
    SIM* sim = SIM_world;
    if (&a == &b || sim == nullptr) return 0;
    uint32_t room = static_cast<uint32_t>(SIM_contactRoom(*sim, false));
    // With no room left the pair still answers whether the shapes touch.
    return COLL_contacts(a, b, room > 0 ? sim->contacts + sim->contactCount : nullptr, &room) ? 1 : 0;
}

int32_t SIM_collidePairIn(SIM* sim, const CPrimitive& a, const CPrimitive& b) {
    if (&a == &b || sim == nullptr) return 0;
    uint32_t room = static_cast<uint32_t>(SIM_contactRoom(*sim, true));
    if (room == 0) return 0;
    // On entry room is the capacity offered, and afterwards it is taken as the number written. The
    // count therefore relies on COLL_contacts storing the true number there, zero included, since
    // its return value is not looked at.
    COLL_contacts(a, b, sim->contacts + sim->contactCount, &room);
    sim->contactCount += static_cast<int32_t>(room);
    return static_cast<int32_t>(room);
}

void SIM_initContact(SIM* sim, int32_t index) {
    // The index is checked against the capacity and not against contactCount, so a record beyond
    // the current count can be prepared too.
    if (sim == nullptr || index < 0 || index >= SIM_CONTACT_CAPACITY) return;
    sim->contacts[index] = CONTACT{};
}

// --- Contact groups ---

namespace {

// Ids are handed out in rising order and count is the next one. Clearing an entry does not lower
// count, so a cleared id is not handed out again until SIM_resetContactGroups.
struct ContactGroups {
    void* leaders[SIM_CONTACT_GROUP_CAPACITY] = {};
    int32_t count = 0;
};

ContactGroups& contactGroups() {
    static ContactGroups groups;
    return groups;
}

}  // namespace

int32_t SIM_newContactGroup(void* entity) {
    ContactGroups& groups = contactGroups();
    if (groups.count >= SIM_CONTACT_GROUP_CAPACITY) return -1;
    groups.leaders[groups.count] = entity;
    return groups.count++;
}

void SIM_clearContactGroup(int32_t id) {
    if (id < 0 || id >= SIM_CONTACT_GROUP_CAPACITY) return;
    contactGroups().leaders[id] = nullptr;
}

void* SIM_contactGroupLeader(int32_t id) {
    if (id < 0 || id >= SIM_CONTACT_GROUP_CAPACITY) return nullptr;
    // An id within the table that was never handed out also gives null, because the entries start
    // out null.
    return contactGroups().leaders[id];
}

int32_t SIM_contactGroupCount() {
    return contactGroups().count;
}

void SIM_resetContactGroups() {
    contactGroups() = ContactGroups{};
}

// --- Collider options ---

void SIM_setColliderOptions(TreeCollider& collider, int32_t firstContact, int32_t temporalCoherence) {
    // Both bits are dropped first so that a zero argument switches its option off; the other flags
    // keep their values.
    collider.flags &= ~(COLLIDER_FIRST_CONTACT | COLLIDER_TEMPORAL_COHERENCE);
    if (firstContact) collider.flags |= COLLIDER_FIRST_CONTACT;
    if (temporalCoherence) collider.flags |= COLLIDER_TEMPORAL_COHERENCE;
}

void SIM_getColliderOptions(const TreeCollider& collider, int32_t* firstContact, int32_t* temporalCoherence) {
    *firstContact = (collider.flags & COLLIDER_FIRST_CONTACT) ? 1 : 0;
    *temporalCoherence = (collider.flags & COLLIDER_TEMPORAL_COHERENCE) ? 1 : 0;
}

// --- Shape services ---

int32_t CONSTRAINTS_overlapBox(const CPrimitive& shape, const CBoxPrimitive& box) {
    switch (shape.type) {
        case COLSHAPE_BOX: return COLL_boxBoxOverlap(static_cast<const CBoxPrimitive&>(shape), box) ? 1 : 0;
        case COLSHAPE_SPHERE: return COLL_sphereBoxOverlap(box, static_cast<const CSpherePrimitive&>(shape));
        case COLSHAPE_CAPSULE: {
            CONTACT scratch{};
            // One record is enough for a yes or no answer, so the routine is offered room for just
            // one contact.
            uint32_t room = 1;
            return COLL_capsuleBoxContacts(static_cast<const CCapsulePrimitive&>(shape), box, &scratch, &room) &&
                           room == 1
                       ? 1
                       : 0;
        }
        default: return 0;
    }
}

int32_t CONSTRAINTS_overlapCapsule(const CCapsulePrimitive& capsule, const CPrimitive& shape) {
    CONTACT scratch{};
    uint32_t room = 1;
    switch (shape.type) {
        case COLSHAPE_BOX:
            return COLL_capsuleBoxContacts(capsule, static_cast<const CBoxPrimitive&>(shape), &scratch, &room) &&
                           room == 1
                       ? 1
                       : 0;
        case COLSHAPE_SPHERE:
            return COLL_capsuleSphereContacts(capsule, static_cast<const CSpherePrimitive&>(shape), &scratch, &room)
                       ? 1
                       : 0;
        case COLSHAPE_CAPSULE:
            return COLL_capsuleCapsuleOverlap(capsule, static_cast<const CCapsulePrimitive&>(shape)) ? 1 : 0;
        default: return 0;
    }
}

namespace {

void placeScaled(const MATRIX& scale, const PRIMITIVE_PLACEMENT& record, CPrimitive& shape, const RIGIDBODY& body) {
    // Only the diagonal is used, and the orientation passes through unscaled: an offset of (1, 2,
    // 0) with diagonal (2, 0.5, 1) becomes (2, 1, 0). The shape's own size is not changed here.
    const VEC3 offset{record.offset.x * scale.m[0][0], record.offset.y * scale.m[1][1],
                      record.offset.z * scale.m[2][2]};
    shape.PlaceAtBodyOriented(body, offset, record.orientation);
}

}  // namespace

void CONSTRAINTS_setPrimitivesScaled(const MATRIX& scale, const PRIMITIVE_PLACEMENT* boundingRecord,
                                     CPrimitive* boundingShape, const RIGIDBODY& body,
                                     const PRIMITIVE_PLACEMENT* records, CPrimitive* const* shapes, int32_t count) {
    if (boundingRecord != nullptr && boundingShape != nullptr)
        placeScaled(scale, *boundingRecord, *boundingShape, body);
    // Record k belongs to shape k, and unlike the bounding shape these entries are not tested, so
    // all count pointers must be valid.
    for (int32_t k = 0; k < count; ++k) placeScaled(scale, records[k], *shapes[k], body);
}

namespace {

// Raises value to minimum when it is at or below it; false then.
bool sizeAboveMinimum(float& value, float minimum, int32_t enlarge) {
    // The comparison is strict: a size equal to the minimum counts as too small. A size that was
    // raised therefore still fails a second check made with the same parameters.
    if (minimum < value) return true;
    if (enlarge) value = minimum;
    return false;
}

}  // namespace

int32_t CONSTRAINTS_checkShapeSize(CPrimitive* shape, int32_t enlarge) {
    const SIMINFO* parameters =
        SIM_world != nullptr && SIM_world->parameters != nullptr ? SIM_world->parameters : &SimInfo;
    const float minimum = 2.0f * parameters->contact_buffer_width;
    bool fits = true;
    switch (shape->type) {
        case COLSHAPE_BOX: {
            auto* box = static_cast<CBoxPrimitive*>(shape);
            // The results are joined with &= and not &&, so every extent is visited and raised
            // even after one has failed. With a buffer width of 0.05 the minimum is 0.1, and half
            // extents (0.2, 0.05, 0.3) give 0 and, with enlarge, become (0.2, 0.1, 0.3).
            fits &= sizeAboveMinimum(box->halfExtents.x, minimum, enlarge);
            fits &= sizeAboveMinimum(box->halfExtents.y, minimum, enlarge);
            fits &= sizeAboveMinimum(box->halfExtents.z, minimum, enlarge);
            break;
        }
        case COLSHAPE_SPHERE:
            fits &= sizeAboveMinimum(static_cast<CSpherePrimitive*>(shape)->radius, minimum, enlarge);
            break;
        case COLSHAPE_CAPSULE: {
            auto* capsule = static_cast<CCapsulePrimitive*>(shape);
            fits &= sizeAboveMinimum(capsule->radius, minimum, enlarge);
            fits &= sizeAboveMinimum(capsule->length, minimum, enlarge);
            break;
        }
        default: DEBUG_ABORT("ERROR:Unsupported primitive type");
    }
    return fits ? 1 : 0;
}
