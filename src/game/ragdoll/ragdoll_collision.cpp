// Index: query records; the nearby shape list; collide and solve; finding the
// hit part; impulses, hits and pushes; line hits; blasts; tools; views.
#include <cmath>

#include "base/system/debug.h"
#include "collide/bounding_sphere.h"
#include "collide/contact_dispatch.h"
#include "collide/primitive.h"
#include "collide/vec3_ops.h"
#include "colltree/model/mesh_interface.h"
#include "colltree/tree/tree_collider.h"
#include "dynamics/body.h"
#include "dynamics/sim_solve.h"
#include "dynamics/sim_world.h"
#include "dynamics/tree_contacts.h"
#include "game/cells/cell.h"
#include "game/cells/cell_entity.h"
#include "game/cells/portal.h"
#include "game/collision/motion_body.h"
#include "game/collision/world_query.h"
#include "game/core/person.h"
#include "game/entities/entity_flags.h"
#include "game/entities/entity_group.h"
#include "game/furniture/furniture.h"
#include "game/ragdoll/ragdoll.h"
#include "game/ragdoll/ragdoll_internal.h"
#include "lm/immediate/lm_immediate.h"
#include "physics/contact.h"
#include "physics/crib.h"
#include "physics/rigid_body.h"
#include "physics/sim.h"

namespace {

// Either bit is enough to leave an entity out, both when shapes are gathered and when a blast
// looks for limp bodies.
constexpr uint32_t kNearbyGoingAway = ENTITY_FLAG_DELETE_REQUESTED | ENTITY_FLAG_DELETE_ARMED;
// Compared as a whole mask: nearbyPushable turns a piece away only when both bits are set, so one
// that has a body and already moves gets no push from a limb.
constexpr uint32_t kNearbyResting = ENTITY_FLAG_HAS_BODY | ENTITY_FLAG_MOVING;
// A furniture bit that keeps a group's touch from counting (no furniture sets it).
constexpr uint32_t kGroupTouchHeld = 0x40000;
// Contacts shallower than this push nothing.
constexpr float kContactPushDepth = 1.1920929e-7f;
// The query sphere reaches this far beyond the rig's box diagonal.
constexpr float kNearbyMargin = 0.25f;
// A hit line must pass a body centre closer than this (squared) to reach it.
constexpr float kHitReachSq = 0.5f;
// Scales the first strength in RAGDOLL_hit, RAGDOLL_hitScaled and RAGDOLL_lineHitPart;
// RAGDOLL_push takes its strengths without it.
constexpr float kHitStrengthScale = 0.15f;
constexpr float kHitSecondScale = 0.5f;
// Serves as both the threshold and the amount added: a settle timer of 0.5 becomes 2.5, while one
// already at 2.0 or more is left alone.
constexpr float kLineHitSettle = 2.0f;
constexpr float kRagdollDegreesToRadians = 0.017453292f;
constexpr uint32_t kDebugSphereSegments = 8;
constexpr uint32_t kDebugSphereColour = 0xFFFFFFFFu;

// Both pointers are borrowed from the cell, furniture or motion body, so an entry is good only for
// the sub-step that gathered it.
struct NearbyEntry {
    CPrimitive* shape;
    CELL_ENTITY* entity;  // null for a cell's static shape
};

// Three runs lie back to back: static shapes up to staticEnd, furniture and cars of the cells up
// to entityEnd, then group members up to count. With marks 12 and 20 and a count of 23, entries 12
// to 19 are cell entities and 20 to 22 come from groups. RAGDOLL_build decides by these marks what
// a touch does.
struct NearbyList {
    NearbyEntry entries[RAGDOLL_NEARBY_CAPACITY];
    int32_t count;
    int32_t staticEnd;
    int32_t entityEnd;
};

NearbyList g_nearby{};
// Shared scratch: the gather and RAGDOLL_lineHitPart each set it from the rig before testing
// against it, so nothing may rely on its value between calls.
CSpherePrimitive g_querySphere;

// A cell may have primitives but no triangle mesh. Only the tree collision needs this check; the
// primitives are gathered either way.
bool nearbyHasGeometry(const CELL* cell) {
    return cell != nullptr && cell->collision.tree.model != nullptr && cell->collision.tree.mesh != nullptr &&
           cell->collision.tree.mesh->triangles != nullptr;
}

// The query sphere's test of a candidate shape, box first.
bool nearbyTouchesSphere(const CPrimitive& shape) {
    // The per-axis test throws out most distant shapes without the squared length. With r = 1.5,
    // an offset of (1.6, 0, 0) fails at once, while (1.2, 1.2, 0) passes the box and then fails
    // because 2.88 is above 2.25.
    const float r = shape.GetBoundingRadius() + g_querySphere.radius;
    const VEC3 d = cv::sub(g_querySphere.position, shape.position);
    if (std::fabs(d.x) > r || std::fabs(d.y) > r || std::fabs(d.z) > r) return false;
    return cv::lengthSq(d) <= r * r;
}

void nearbyAdd(CPrimitive* shape, CELL_ENTITY* entity) {
    // A full list drops further shapes silently. Static shapes are gathered first, so furniture
    // and group members are the ones that lose their place.
    if (shape == nullptr || g_nearby.count >= RAGDOLL_NEARBY_CAPACITY || !nearbyTouchesSphere(*shape)) return;
    g_nearby.entries[g_nearby.count++] = NearbyEntry{shape, entity};
}

// The null entity keeps a static shape out of the furniture push and the group touch, which both
// need an entity.
void RAGDOLL_gatherCellShapes(const CELL* cell) {
    if (cell == nullptr || cell->collision.primitives == nullptr) return;
    for (int32_t i = 0; i < cell->collision.primitiveCount; ++i) nearbyAdd(cell->collision.primitives[i], nullptr);
}

// Two bounding spheres overlap.
bool ENTITY_overlap(const CPrimitive& bounds, const CSpherePrimitive& sphere) {
    const float r = bounds.GetBoundingRadius() + sphere.radius;
    return cv::lengthSq(cv::sub(bounds.position, sphere.position)) <= r * r;
}

void RAGDOLL_gatherCellEntities(const CELL* cell, const CELL_ENTITY* owner) {
    if (cell == nullptr) return;
    for (ENTITY* e = cell->entities.first; e != nullptr; e = CELL_ENTITY::Next(e)) {
        auto* entity = static_cast<CELL_ENTITY*>(e);
        if ((entity->flags & kNearbyGoingAway) != 0) continue;
        const uint32_t type = entity->type;
        // The owner's mask holds one bit per entity type, so a type the owner does not collide
        // with is skipped before its shapes are looked at.
        if ((owner->collisionMask & (1u << type)) == 0) continue;
        // The cast below depends on this filter: only furniture and cars are read as FURNITURE.
        // Another type let through here would need its own branch.
        if (type != CELL_ENTITY_FURNITURE && type != CELL_ENTITY_CAR) continue;
        auto* furniture = static_cast<FURNITURE*>(entity);
        // One test of the bounds spares a distant piece the test of each primitive; a piece
        // without bounds goes straight to those tests.
        if (furniture->bounds != nullptr && !ENTITY_overlap(*furniture->bounds, g_querySphere)) continue;
        for (int32_t i = 0; i < furniture->primitiveCount; ++i) nearbyAdd(furniture->primitives[i], entity);
    }
}

// The shapes of every member of the group: a piece of furniture's primitives, a living
// character's motion body shape.
void RAGDOLL_gatherGroup(const ENTITY_GROUP* group, const CELL_ENTITY* owner) {
    for (const ENTITY_GROUP_LINK* link = group->first; link != nullptr; link = link->next) {
        auto* entity = dynamic_cast<CELL_ENTITY*>(link->member);
        // The owner is skipped so that the limp body does not collide with its own character's
        // motion body. The cast gives null for a member that is not a cell entity.
        if (entity == nullptr || entity == owner || (entity->flags & kNearbyGoingAway) != 0) continue;
        if (auto* furniture = dynamic_cast<FURNITURE*>(entity)) {
            for (int32_t i = 0; i < furniture->primitiveCount; ++i) nearbyAdd(furniture->primitives[i], entity);
        } else if (PERSON_collidable(entity)) {
            // A dead character's body stays where it fell: only the living stand in the way.
            if (const MOTIONBODY* body = PERSON_body(entity)) nearbyAdd(body->shape, entity);
        }
    }
}

// A cell's entity groups are the named groups with a member standing in it.
bool groupStandsIn(const ENTITY_GROUP* group, const CELL* cell) {
    // One member in the cell is enough, and RAGDOLL_gatherGroup then offers every member, even
    // those standing in other cells; the query sphere sorts out the distant ones.
    for (const ENTITY_GROUP_LINK* link = group->first; link != nullptr; link = link->next) {
        const auto* entity = dynamic_cast<const CELL_ENTITY*>(link->member);
        if (entity != nullptr && entity->cell == cell) return true;
    }
    return false;
}

// The cells a rig reaches into: its owner's (both of a portal it stands in), and beyond each
// portal of those whose opening the rig's box reaches (with the query's margin) the cell on the
// other side. The owner's cell follows the rig's mean point, so a body thrown across a doorway
// kept its centre on one side while the limbs beyond it met no floor and sank; once the centre
// reached the portal the other room's floor pushed them back up from deep below it.
struct RagdollCells {
    CELL* cells[RAGDOLL_CELLS_MOST];
    int32_t count;
};

// Drops null cells, repeats and whatever exceeds the capacity. Without the check for repeats a
// cell reached through two portals would give its contacts twice.
void ragdollAddCell(RagdollCells* out, CELL* cell) {
    if (cell == nullptr || out->count >= RAGDOLL_CELLS_MOST) return;
    for (int32_t i = 0; i < out->count; ++i) {
        if (out->cells[i] == cell) return;
    }
    out->cells[out->count++] = cell;
}

RagdollCells ragdollCells(const CELL_ENTITY* owner, const CRIB* rig) {
    RagdollCells out{};
    ragdollAddCell(&out, owner->cell);
    if (const PORTAL* portal = owner->portal) {
        // Both sides are offered; the one that is the owner's cell is already listed and is
        // dropped as a repeat.
        ragdollAddCell(&out, portal->firstCell);
        ragdollAddCell(&out, portal->secondCell);
    }
    VEC3 min;
    VEC3 max;
    RAGDOLL_bounds(rig, &min, &max);
    const VEC3 margin{kNearbyMargin, kNearbyMargin, kNearbyMargin};
    min = cv::sub(min, margin);
    max = cv::add(max, margin);
    // The count is taken before the loop adds neighbours, so the search goes one portal deep:
    // cells found through a portal do not have their own portals followed.
    const int32_t own = out.count;
    for (int32_t c = 0; c < own; ++c) {
        CELL* cell = out.cells[c];
        for (int32_t i = 0; i < cell->portalCount; ++i) {
            const PORTAL* portal = CELL_portal(cell, i);
            if (portal == nullptr) continue;
            const VEC3& lo = portal->volume.min;
            const VEC3& hi = portal->volume.max;
            // Two boxes miss each other when they are apart on any one axis; touching counts as
            // reaching. A rig box ending at x = 1.8 grows to 2.05 with the margin and so reaches
            // an opening that starts at 2.0.
            if (max.x < lo.x || min.x > hi.x || max.y < lo.y || min.y > hi.y || max.z < lo.z || min.z > hi.z) continue;
            ragdollAddCell(&out, portal->firstCell == cell ? portal->secondCell : portal->firstCell);
        }
    }
    return out;
}

// A room's walls are faces without thickness, and the room beyond a doorway has its own face in
// the same plane, turned the other way: a limb lying against this side of the wall stands
// behind that face, and its contact pushed the limb through the wall into the other room (and
// the body's own side pushed it back, throwing the body across the floor). So the rig's own cell
// holds every part, and another cell only the parts that lie inside it or in one of its doorways.
bool ragdollPartMeetsCell(const CELL* cell, const CELL_ENTITY* owner, const VEC3& centre) {
    if (cell == owner->cell || CELL::ContainsPoint(cell, centre)) return true;
    // A part whose centre is in a doorway meets the geometry of this cell as well as that of the
    // rig's own, so it has floor on both sides while it crosses.
    for (int32_t i = 0; i < cell->portalCount; ++i) {
        const PORTAL* portal = CELL_portal(cell, i);
        if (portal != nullptr && CELL_boxContains(portal->volume.min, portal->volume.max, centre)) return true;
    }
    return false;
}

void RAGDOLL_gatherNearby(const CELL_ENTITY* owner, const CRIB* rig, const RagdollCells& cells, int32_t touched) {
    VEC3 min;
    VEC3 max;
    RAGDOLL_bounds(rig, &min, &max);
    g_querySphere.position = cv::scale(cv::add(min, max), 0.5f);
    // The radius is the whole diagonal, not half of it. Shape positions spanning 1.2 by 1.6 give a
    // diagonal of 2.0 and a radius of 2.25, though the corners lie 1.0 from the centre. The bounds
    // cover positions only, so the excess leaves room for the shapes' own size.
    g_querySphere.radius = cv::length(cv::sub(max, min)) + kNearbyMargin;
    g_nearby.count = 0;
    // The three passes must keep this order, since each mark is the count reached when its pass
    // ends.
    for (int32_t i = 0; i < cells.count; ++i) RAGDOLL_gatherCellShapes(cells.cells[i]);
    g_nearby.staticEnd = g_nearby.count;
    for (int32_t i = 0; i < cells.count; ++i) RAGDOLL_gatherCellEntities(cells.cells[i], owner);
    g_nearby.entityEnd = g_nearby.count;
    const CELL* cell = owner->cell;
    // Both marks are set before this return, so RAGDOLL_build can still sort the entries when
    // groups are left out. Bit 0 of touched is set there on the first group touch.
    if ((touched & 1) != 0 || cell == nullptr) return;
    // Groups are chosen by the owner's own cell alone; the neighbouring cells add their shapes and
    // entities but no groups.
    for (const ENTITY_GROUP* group = ENTITY_GROUP::First(); group != nullptr; group = group->next) {
        if (groupStandsIn(group, cell)) RAGDOLL_gatherGroup(group, owner);
    }
}

// A group's furniture with a body that the ragdoll touched: the slot stops gathering groups.
bool nearbyGroupTouch(const CELL_ENTITY* entity) {
    return entity != nullptr && entity->type == CELL_ENTITY_FURNITURE && (entity->flags & ENTITY_FLAG_HAS_BODY) != 0 &&
           (entity->flags & kGroupTouchHeld) == 0;
}

// A resting body of furniture that a touch may wake and push.
bool nearbyPushable(const CELL_ENTITY* entity) {
    // Cars are gathered beside furniture but stop here, so a limp body collides with a car without
    // pushing it. The check for a body further down is what lets nearbyPushFurniture use it
    // unchecked.
    if (entity == nullptr || entity->type != CELL_ENTITY_FURNITURE) return false;
    const auto* furniture = static_cast<const FURNITURE*>(entity);
    const uint32_t flags = furniture->flags;
    return furniture->body != nullptr && (flags & ENTITY_FLAG_HAS_BODY) != 0 &&
           (flags & ENTITY_FLAG_NOT_WOKEN_BY_TOUCH) == 0 && (flags & kNearbyResting) != kNearbyResting;
}

void nearbyPushFurniture(CELL_ENTITY* entity, const CONTACT* first, int32_t count, const RIGIDBODY* body) {
    auto* furniture = static_cast<FURNITURE*>(entity);
    // The wake request is held back once the active limit is reached, but the force is added
    // regardless. Several limbs touching one piece add up their forces.
    if (FURNITURE::ActiveCount() < FURNITURE_MAX_ACTIVE) furniture->stateBits |= FURNITURE_STATE_WAKE;
    furniture->body->force = cv::add(furniture->body->force, RAGDOLL_contactPush(first, count, body));
}

// A zero vector stays zero instead of being divided by its length, and a length that is not a
// number fails the comparison and gives zero too. Callers therefore need no check of their own for
// a body at rest or a missing direction.
VEC3 ragdollUnitOrZero(const VEC3& v) {
    const float length = cv::length(v);
    return length > 0.0f ? cv::scale(v, 1.0f / length) : VEC3{0.0f, 0.0f, 0.0f};
}

// The part a hit reaches on a limp body and the strength it takes there.
bool ragdollHitPart(const RAGDOLL* ragdoll, const VEC3& d, const VEC3& o, int32_t* row) {
    *row = RAGDOLL_hitBodyPart(d, o, ragdoll, nullptr);
    return *row >= 0;
}

}  // namespace

// --- Query records ---

void RAGDOLL_makeQueries(const CRIB* crib, RAGDOLL_QUERY_LIST* list) {
    // The list is overwritten, not freed, so it must be empty on entry. A rig without live bodies
    // leaves it at null and zero, which RAGDOLL_freeQueries accepts.
    list->count = 0;
    list->records = nullptr;
    if (crib->liveBodyCount <= 0) return;
    // The trailing parentheses clear the array, so an index that no body claims reads as null and
    // RAGDOLL_resetQueries can skip it.
    list->records = new QueryRecord*[crib->liveBodyCount]();
    list->count = crib->liveBodyCount;
    for (int32_t i = 0; i < crib->bodyCount; ++i) {
        const CCribBody& body = crib->bodies[i];
        // Records are stored by live index, the order RAGDOLL_build walks, while this loop runs
        // over all bodies of the rig; those without a live index get no record.
        if (body.liveIndex < 0) continue;
        QueryRecord* record = nullptr;
        switch (body.shape) {
            case CRIB_SHAPE_BOX: {
                auto* box = new BoxQueryRecord;
                COLLIDER_initBoxQuery(*box);
                record = box;
                break;
            }
            case CRIB_SHAPE_SPHERE: {
                auto* sphere = new SphereQueryRecord;
                COLLIDER_initSphereQuery(*sphere);
                record = sphere;
                break;
            }
            case CRIB_SHAPE_CAPSULE: {
                auto* capsule = new CapsuleQueryRecord;
                COLLIDER_initCapsuleQuery(*capsule);
                record = capsule;
                break;
            }
            default: DEBUG_ABORT("RAGDOLL > body %d of the rig has shape kind %d\n", i, body.shape);
        }
        list->records[body.liveIndex] = record;
    }
}

void RAGDOLL_resetQueries(RAGDOLL_QUERY_LIST* list) {
    for (int32_t k = 0; k < list->count; ++k) {
        // Only the model pointer is cleared; the records stay allocated for the slot's next use.
        if (list->records[k] != nullptr) list->records[k]->model = nullptr;
    }
}

// The record type is not stored, so the crib's shape kinds choose the type to delete. The crib
// must still exist and have the shapes it had in RAGDOLL_makeQueries, and a new shape kind needs a
// case in both functions.
void RAGDOLL_freeQueries(const CRIB* crib, RAGDOLL_QUERY_LIST* list) {
    for (int32_t i = 0; i < crib->bodyCount && list->records != nullptr; ++i) {
        const CCribBody& body = crib->bodies[i];
        if (body.liveIndex < 0 || body.liveIndex >= list->count) continue;
        QueryRecord* record = list->records[body.liveIndex];
        switch (body.shape) {
            case CRIB_SHAPE_BOX: delete static_cast<BoxQueryRecord*>(record); break;
            case CRIB_SHAPE_SPHERE: delete static_cast<SphereQueryRecord*>(record); break;
            default: delete static_cast<CapsuleQueryRecord*>(record); break;
        }
    }
    // Deleting a null array is harmless, and the cleared fields make a second call do nothing.
    delete[] list->records;
    list->records = nullptr;
    list->count = 0;
}

// Encloses the shape positions, not their extents, which is why the collision callers add
// kNearbyMargin. A rig without live bodies gives a single point at the origin.
void RAGDOLL_bounds(const CRIB* rig, VEC3* min, VEC3* max) {
    *min = *max = rig->liveBodyCount > 0 ? rig->shapes[0]->position : VEC3{0.0f, 0.0f, 0.0f};
    for (int32_t k = 1; k < rig->liveBodyCount; ++k) {
        const VEC3& p = rig->shapes[k]->position;
        *min = VEC3{std::fmin(min->x, p.x), std::fmin(min->y, p.y), std::fmin(min->z, p.z)};
        *max = VEC3{std::fmax(max->x, p.x), std::fmax(max->y, p.y), std::fmax(max->z, p.z)};
    }
}

// --- Collide and solve ---

VEC3 RAGDOLL_contactPush(const CONTACT* first, int32_t count, const RIGIDBODY* body) {
    VEC3 push{0.0f, 0.0f, 0.0f};
    for (int32_t i = 0; i < count; ++i) {
        const CONTACT& c = first[i];
        // Written as a negated comparison so that a depth that is not a number is skipped along
        // with the shallow ones.
        if (!(c.depth > kContactPushDepth)) continue;
        float sign = 0.0f;
        // The sign turns the normal towards the other side of the contact. With depth 0.02 and
        // normal (0, 0, 1), a limb on side A adds (0, 0, -0.02) and one on side B adds (0, 0,
        // 0.02).
        if (c.bodyA == body) {
            sign = -1.0f;
        } else if (c.bodyB == body) {
            sign = 1.0f;
        } else {
            continue;
        }
        push = cv::madd(push, c.normal, sign * c.depth);
    }
    return push;
}

void RAGDOLL_build(CELL_ENTITY* owner, RAGDOLL* ragdoll, float h, int32_t* touched) {
    SIM* sim = SIM_world;
    CRIB* rig = RAGDOLL_rigOf(ragdoll);
    if (sim == nullptr || rig == nullptr || owner == nullptr) return;
    // Found once per sub-step and used for both the gather and the triangle contacts, so the two
    // work on the same set of cells.
    const RagdollCells cells = ragdollCells(owner, rig);
    // The world is shared, so the ragdoll parameters are set again here for each solve, and the
    // contact count is cleared so that the solve sees this rig's contacts alone.
    sim->parameters = RAGDOLL_parameters();
    sim->contactCount = 0;
    RAGDOLL_gatherNearby(owner, rig, cells, touched != nullptr ? *touched : 0);
    const RAGDOLL_QUERY_LIST& queries = RAGDOLL_tables()->queries[ragdoll->slot];
    for (int32_t k = 0; k < rig->liveBodyCount; ++k) {
        CPrimitive* shape = rig->shapes[k];
        RIGIDBODY* body = &rig->liveBodies[k];
        const VEC3 direction = ragdollUnitOrZero(body->velocity);
        // The slot's query records cache the owner's cell's triangles.
        QueryRecord* query = k < queries.count ? queries.records[k] : nullptr;
        for (int32_t i = 0; i < cells.count; ++i) {
            const CELL* cell = cells.cells[i];
            if (!nearbyHasGeometry(cell) || !ragdollPartMeetsCell(cell, owner, shape->position)) continue;
            // Only the owner's cell uses the cached record; a neighbour passes null so that its
            // triangles do not replace the cached ones.
            CONSTRAINTS_generateContacts(cell == owner->cell ? query : nullptr, sim, *shape, cell->collision.tree,
                                         &direction);
        }
        for (int32_t j = 0; j < g_nearby.count; ++j) {
            const NearbyEntry& entry = g_nearby.entries[j];
            if (entry.shape == shape) continue;
            // Taken before the pair is collided, because new contacts are appended at the current
            // count; afterwards the count would already be past them.
            CONTACT* first = sim->contacts + sim->contactCount;
            const int32_t n = SIM_collidePairIn(sim, *shape, *entry.shape);
            if (n <= 0) continue;
            if (j < g_nearby.entityEnd && nearbyPushable(entry.entity))
                nearbyPushFurniture(entry.entity, first, n, body);
            // Once set, the bit makes the next gather leave groups out; entries already in this
            // sub-step's list are still collided.
            if (j >= g_nearby.entityEnd && touched != nullptr && nearbyGroupTouch(entry.entity)) *touched |= 1;
            // Each contact keeps only the limb as a body, so the solver moves the rig and treats
            // the other side as fixed. Furniture has had its share as a force just above.
            for (int32_t c = 0; c < n; ++c) {
                if (first[c].bodyA != body) first[c].bodyA = nullptr;
                if (first[c].bodyB != body) first[c].bodyB = nullptr;
            }
        }
    }
    // Solved once, after every part has added its contacts, because the parts are joined and must
    // be settled together.
    SIM_solve(sim, rig, h);
}

// --- Hits ---

int32_t RAGDOLL_hitBodyPart(const VEC3& d, const VEC3& o, const RAGDOLL* ragdoll, VEC3* at) {
    const CRIB* rig = RAGDOLL_rigOf(ragdoll);
    const float dd = cv::dot(d, d);
    // A direction of zero length defines no line and would divide by zero below, so it counts as a
    // miss.
    if (rig == nullptr || !(dd > 0.0f)) return -1;
    float best = kHitReachSq;
    int32_t winner = -1;
    for (int32_t row = 0; row < RAGDOLL_BODY_PARTS; ++row) {
        const int32_t index = RAGDOLL_bodyParts[row].body;
        if (index >= rig->liveBodyCount) continue;
        const VEC3& c = rig->liveBodies[index].position;
        const VEC3 w = cv::sub(c, o);
        // Dividing by the squared length lets d have any length. For o at the origin, d = (0, 2,
        // 0) and a centre at (0.3, 4, 0.4), t is 8 / 4 = 2, the remainder is (0.3, 0, 0.4) and e
        // is 0.25, within reach. As t is not clamped, the line counts in both directions from o.
        const float t = cv::dot(w, d) / dd;
        const float e = cv::lengthSq(cv::madd(w, d, -t));
        if (e < best) {
            best = e;
            winner = row;
        }
    }
    if (winner >= 0 && at != nullptr) *at = rig->liveBodies[RAGDOLL_bodyParts[winner].body].position;
    return winner;
}

void RAGDOLL_applyImpulse(CRIB* rig, int32_t body, const VEC3& a, const VEC3& b, float s1, float s2) {
    if (rig == nullptr || body < 0 || body >= rig->liveBodyCount) return;
    const VEC3 ua = ragdollUnitOrZero(a);
    const VEC3 ub = ragdollUnitOrZero(b);
    RIGIDBODY* hit = &rig->liveBodies[body];
    // The force goes to the struck body alone, whereas the loop below gives all bodies the same
    // velocity change, so the figure is carried along as one.
    hit->force = cv::madd(hit->force, ua, s1);
    for (int32_t k = 0; k < rig->liveBodyCount; ++k) {
        RIGIDBODY* live = &rig->liveBodies[k];
        live->velocity = cv::madd(live->velocity, ub, s2);
        // Clamped after each addition, so a run of hits cannot build up a speed beyond the limit.
        PHYS_clampComponents(&live->velocity, PHYS_MAX_LINEAR_VELOCITY);
        // Assigned, not added: a hit replaces whatever spin the bodies had, and a zero b stops it.
        live->angularVelocity = cv::scale(ub, s1);
        PHYS_clampComponents(&live->angularVelocity, PHYS_MAX_ANGULAR_VELOCITY);
        live->changed = 1;
    }
}

void RAGDOLL_hit(RAGDOLL* ragdoll, const VEC3& d, const VEC3& o, const VEC3& b, const float* strength, float f,
                 float g) {
    int32_t row = -1;
    if (strength == nullptr || !ragdollHitPart(ragdoll, d, o, &row)) return;
    const RAGDOLL_BODY_PART& part = RAGDOLL_bodyParts[row];
    // With a hit factor of 1, a strength of 10, f = 2 and g = 3, the force strength is 10 x 0.15 =
    // 1.5 and the velocity gain 2 x 3 x 0.5 = 3.
    RAGDOLL_applyImpulse(RAGDOLL_rigOf(ragdoll), part.body, d, b, part.hitFactor * *strength * kHitStrengthScale,
                         f * g * kHitSecondScale);
}

void RAGDOLL_hitScaled(RAGDOLL* ragdoll, const VEC3& d, const VEC3& o, const float strengths[2], float scale) {
    int32_t row = -1;
    if (strengths == nullptr || !ragdollHitPart(ragdoll, d, o, &row)) return;
    const RAGDOLL_BODY_PART& part = RAGDOLL_bodyParts[row];
    // The line's direction serves for both the force and the velocity, and scale affects only the
    // second strength.
    RAGDOLL_applyImpulse(RAGDOLL_rigOf(ragdoll), part.body, d, d, part.hitFactor * strengths[0] * kHitStrengthScale,
                         strengths[1] * scale * kHitSecondScale);
}

void RAGDOLL_push(RAGDOLL* ragdoll, const VEC3& d, const VEC3& o, float strength, float secondStrength) {
    int32_t row = -1;
    if (!ragdollHitPart(ragdoll, d, o, &row)) return;
    const RAGDOLL_BODY_PART& part = RAGDOLL_bodyParts[row];
    // The caller's values go in directly: the hit factor weights the first, and the second becomes
    // the velocity gain unchanged.
    RAGDOLL_applyImpulse(RAGDOLL_rigOf(ragdoll), part.body, d, d, part.hitFactor * strength, secondStrength);
}

int32_t RAGDOLL_lineHitPart(RAGDOLL* ragdoll, const CPrimitive& shape, float strength, VEC3* at) {
    CRIB* rig = RAGDOLL_rigOf(ragdoll);
    if (rig == nullptr) return 0;
    VEC3 min;
    VEC3 max;
    RAGDOLL_bounds(rig, &min, &max);
    // The same sphere as in the gather serves here as a coarse test, so that a shape far from the
    // rig is refused before the parts are searched.
    g_querySphere.position = cv::scale(cv::add(min, max), 0.5f);
    g_querySphere.radius = cv::length(cv::sub(max, min)) + kNearbyMargin;
    int overlap = 0;
    VEC3 direction{0.0f, 0.0f, 0.0f};
    switch (shape.type) {
        case COLSHAPE_SPHERE:
            overlap = COLSHAPE_sphereOverlapDispatch(g_querySphere, static_cast<const CSpherePrimitive&>(shape));
            break;
        case COLSHAPE_CAPSULE: {
            const auto& capsule = static_cast<const CCapsulePrimitive&>(shape);
            overlap = COLSHAPE_capsuleOverlapDispatch(g_querySphere, capsule);
            // Axis times length gives the capsule a direction in the same form as a line's vector,
            // so both can use the same part search.
            direction = cv::scale(capsule.axis, capsule.length);
            break;
        }
        case COLSHAPE_LINE: {
            const auto& line = static_cast<const CLinePrimitive&>(shape);
            overlap = COLSHAPE_lineOverlapDispatch(g_querySphere, line);
            direction = line.vector;
            break;
        }
        default: break;
    }
    if (!overlap) return 0;
    VEC3 partAt;
    const int32_t row = RAGDOLL_hitBodyPart(direction, shape.position, ragdoll, &partAt);
    if (row < 0) return 0;
    if (at != nullptr) *at = partAt;
    const RAGDOLL_BODY_PART& part = RAGDOLL_bodyParts[row];
    RIGIDBODY* body = &rig->liveBodies[part.body];
    // Only the part reached gets a force; unlike RAGDOLL_applyImpulse, the other bodies'
    // velocities and the spin stay as they are.
    body->force = cv::madd(body->force, ragdollUnitOrZero(direction), part.hitFactor * kHitStrengthScale * strength);
    if (ragdoll->settleTimer < kLineHitSettle) ragdoll->settleTimer += kLineHitSettle;
    return 1;
}

// --- Blasts ---

void RAGDOLL_blastPush(RAGDOLL* ragdoll, const VEC3& centre, float radius, float strength) {
    CRIB* rig = RAGDOLL_rigOf(ragdoll);
    if (rig == nullptr) return;
    for (int32_t k = 0; k < rig->liveBodyCount; ++k) {
        const VEC3 away = cv::sub(rig->liveBodies[k].position, centre);
        // The first live body within the radius, edge included, sets the direction for the whole
        // rig, and the return below ensures a rig is pushed once however many of its bodies are in
        // range.
        if (!(cv::lengthSq(away) <= radius * radius)) continue;
        // The strength does not fall off with distance. For an offset of (0, 3, 4), a radius of 6
        // and a strength of 10, each body gains a force of (0, 6, 8). A body exactly at the centre
        // gives no direction, hence no push.
        const VEC3 push = cv::scale(ragdollUnitOrZero(away), strength);
        for (int32_t i = 0; i < rig->liveBodyCount; ++i) {
            rig->liveBodies[i].force = cv::add(rig->liveBodies[i].force, push);
        }
        return;
    }
}

// Takes strength before radius, while RAGDOLL_blastPush takes radius before strength; both are
// floats, so the compiler does not notice a swap.
void RAGDOLL_forEachActive(const VEC3& centre, float strength, float radius) {
    RAGDOLL_SLOT_TABLES* tables = RAGDOLL_tables();
    if (tables == nullptr) return;
    for (int32_t slot = 0; slot < RAGDOLL_SLOTS; ++slot) {
        CELL_ENTITY* owner = tables->owners[slot];
        if (tables->flags[slot] != RAGDOLL_SLOT_IN_USE || owner == nullptr) continue;
        if ((owner->flags & kNearbyGoingAway) != 0) continue;
        RAGDOLL* ragdoll = PERSON_ragdoll(owner);
        // The record must name this slot as well, so an owner whose ragdoll has moved to another
        // slot is not pushed through the old one.
        if (ragdoll != nullptr && ragdoll->slot == slot) RAGDOLL_blastPush(ragdoll, centre, radius, strength);
    }
}

// --- Tools ---

void RAGDOLL_debugDraw(const RAGDOLL* ragdoll) {
    const CRIB* rig = RAGDOLL_rigOf(ragdoll);
    if (rig == nullptr) return;
    VEC3 min;
    VEC3 max;
    RAGDOLL_bounds(rig, &min, &max);
    const D3DXVECTOR3 low(min.x, min.y, min.z);
    const D3DXVECTOR3 high(max.x, max.y, max.z);
    LM_drawBox3D(&low, &high);
    VEC3 points[RAGDOLL_NEARBY_CAPACITY];
    // Capped at the size of the local array, whatever the rig's body count.
    const int32_t count = rig->liveBodyCount < RAGDOLL_NEARBY_CAPACITY ? rig->liveBodyCount : RAGDOLL_NEARBY_CAPACITY;
    for (int32_t k = 0; k < count; ++k) points[k] = rig->shapes[k]->position;
    CSpherePrimitive sphere;
    COLL_minimalBoundingSphere(&sphere, count, points);
    const D3DXVECTOR3 centre(sphere.position.x, sphere.position.y, sphere.position.z);
    LM_addDebugSphere(&centre, sphere.radius, kDebugSphereSegments, kDebugSphereColour);
}

bool RAGDOLL_isHeadingClear(const MATRIX* world, CELL* cell, float degrees, float distance) {
    if (world == nullptr) return false;
    const MATRIX& w = *world;
    // The model faces along its second axis; the heading turns it about z.
    const float turn = degrees * kRagdollDegreesToRadians;
    const float c = std::cos(turn);
    const float s = std::sin(turn);
    // With the second axis at (0, 1, 0) and a turn of 90 degrees this gives (-1, 0, 0). The z part
    // is dropped, so the line runs level even when the model leans.
    const VEC3 forward{w.m[1][0] * c - w.m[1][1] * s, w.m[1][0] * s + w.m[1][1] * c, 0.0f};
    const VEC3 start{w.m[3][0], w.m[3][1], w.m[3][2]};
    // Normalising first makes distance a true length even when the matrix is scaled. An axis
    // pointing straight up leaves no heading, and the line shrinks to its start point.
    const VEC3 end = cv::madd(start, ragdollUnitOrZero(forward), distance);
    return !WORLD_queryAnyLine(&WORLD_query, 0, 1, start, end, cell, 0, 0.0f);
}

// --- Views ---

int32_t RAGDOLL_nearbyCount() {
    // The list is not cleared after the solve, so the views show the last gather until the next
    // one begins.
    return g_nearby.count;
}

int32_t RAGDOLL_nearbyStaticEnd() {
    return g_nearby.staticEnd;
}

int32_t RAGDOLL_nearbyEntityEnd() {
    return g_nearby.entityEnd;
}
