// Index: sub-steps and vectors; capsule push-outs; the tree push-out;
// gathering; placing and resolving; touch callbacks; CHARMOTION_move; the
// nearest-bone line test.
#include "game/collision/character_motion.h"

#include <cmath>

#include "anim/anm_system.h"
#include "collide/contact_dispatch.h"
#include "collide/motion_distances.h"
#include "collide/vec3_ops.h"
#include "colltree/colliders/capsule_collider.h"
#include "colltree/model/mesh_interface.h"
#include "dynamics/sim_world.h"
#include "dynamics/tree_contacts.h"
#include "game/cells/cell.h"
#include "game/cells/portal.h"
#include "game/collision/collision_parts.h"
#include "game/core/person.h"
#include "game/core/player_hooks.h"
#include "game/furniture/furniture.h"
#include "game/vehicles/car.h"
#include "physics/collision_material.h"
#include "physics/contact.h"
#include "physics/rigid_body.h"
#include "physics/sim.h"

// A single global list, refilled by each CHARMOTION_move that gets as far as gathering and read
// again by its touch pass. A touch callback that started another move would overwrite it while
// CHARMOTION_notifyTouches is still walking it. Entry i of shape, owner and hits belong together.
MOTION_CANDIDATES MOTION_candidates;

namespace {

CSpherePrimitive MOTION_sweepSphere;

// Compared with the z of a unit normal: 0.7071 is the cosine of 45 degrees, so a triangle tilted
// less than that from level is floor and does not push the capsule.
constexpr float kMotionFloorZ = 0.7071f;
constexpr float kPushMargin = CHARMOTION_PUSH_MARGIN;
constexpr int kPushIterations = 4;
constexpr int32_t kDeferredCapacity = 64;
constexpr float kContactSumMaxDepth = 0.2f;
constexpr float kCarDamageSpeed = 5.0f;
constexpr float kCarHeadingDot = 0.7071f;
constexpr int32_t kNearestBones[14] = {2, 18, 19, 1, 7, 4, 15, 12, 3, 5, 6, 11, 13, 14};

VEC3 motionFrameRow(const MATRIX& m, int row) {
    return VEC3{m.m[row][0], m.m[row][1], m.m[row][2]};
}

// --- Push-outs ---

// The shared scheme: up to four horizontal moves of the capsule's copy away
// from the other's closest point, to the reach plus a margin.
template <typename Measure>
int32_t motionPushCapsuleBy(const CCapsulePrimitive& capsule, float reach, float minDistSq, Measure measure,
                            VEC3* push) {
    CCapsulePrimitive moved;
    COLSHAPE_copyCapsule(&moved, capsule);
    bool hit = false;
    for (int i = 0; i < kPushIterations; ++i) {
        VEC3 onCapsule;
        VEC3 onOther;
        // The measure gives a squared distance and the two closest points. It is taken again each
        // round because only the horizontal part of the gap is widened: with a reach of 1 and a
        // gap of 0.3 across and 0.4 up, the factor without the margin is 1, the gap across becomes
        // 0.6 and the distance 0.72, still too near.
        const float d2 = measure(SEG_fromCapsule(moved), &onCapsule, &onOther);
        // At or below the minimum there is no usable direction and d would be zero or nearly so as
        // a divisor, so a capsule that starts there gets no push; in a later round the moves
        // already made are kept.
        if (d2 <= minDistSq || d2 >= reach * reach) break;
        const float d = std::sqrt(d2);
        const float factor = (reach + kPushMargin - d) / d;
        moved.position.x += (onCapsule.x - onOther.x) * factor;
        moved.position.y += (onCapsule.y - onOther.y) * factor;
        hit = true;
    }
    if (!hit) {
        *push = VEC3{0.0f, 0.0f, 0.0f};
        return 0;
    }
    *push = VEC3{moved.position.x - capsule.position.x, moved.position.y - capsule.position.y, 0.0f};
    return 1;
}

// --- The tree push-out ---

struct TreeTriangle {
    VEC3 p[3];
};

TreeTriangle treeTriangle(const MeshInterface& mesh, uint32_t index) {
    const float* v[3];
    MESH_getTriangleVertices(mesh, index, v);
    TreeTriangle t;
    for (int k = 0; k < 3; ++k) t.p[k] = VEC3{v[k][0], v[k][1], v[k][2]};
    return t;
}

// Both edges leave p[1], so the winding picks the side: (1,0,0), (0,0,0), (0,1,0) gives (0,0,-1).
// The sign matters to the floor test and to the deferral in CHARMOTION_pushCapsuleTree.
VEC3 treeNormal(const TreeTriangle& t) {
    VEC3 n = cv::cross(cv::sub(t.p[2], t.p[1]), cv::sub(t.p[0], t.p[1]));
    VEC3_normalize(&n);
    return n;
}

// Moves the segment out of one triangle to the candidate nearer the radius.
bool treePushSegment(VEC3 segment[2], const TreeTriangle& t, const VEC3& n, float r) {
    const float d2 = SEG_closestTriangle(segment[0], segment[1], t.p[0], t.p[1], t.p[2]);
    if (!(d2 < r * r)) return false;
    const float d = std::sqrt(d2);
    // The distance has no sign, so both cases are tried. With r 0.4 and d 0.1 a segment in front
    // of the triangle needs 0.3 along the normal, while one that has slipped behind it needs 0.5
    // to come out in front at the radius.
    const VEC3 out[2] = {cv::madd(segment[0], n, r + d), cv::madd(segment[1], n, r + d)};
    const VEC3 in[2] = {cv::madd(segment[0], n, r - d), cv::madd(segment[1], n, r - d)};
    const float outErr = std::fabs(SEG_closestTriangle(out[0], out[1], t.p[0], t.p[1], t.p[2]) - r * r);
    const float inErr = std::fabs(SEG_closestTriangle(in[0], in[1], t.p[0], t.p[1], t.p[2]) - r * r);
    // The candidate whose squared distance ends nearer r * r wins; a tie takes the shorter move.
    const VEC3* chosen = outErr < inErr ? out : in;
    segment[0] = chosen[0];
    segment[1] = chosen[1];
    return true;
}

// --- Gathering ---

// The sphere that bounds the body's whole path from one point to the other.
void CHARMOTION_setSweepSphere(const MOTIONBODY* body, const VEC3& from, const VEC3& to) {
    MOTION_sweepSphere.position = cv::scale(cv::add(from, to), 0.5f);
    MOTION_sweepSphere.radius = cv::length(cv::sub(to, from)) * 0.5f + body->shape->GetBoundingRadius();
}

bool motionSweepPasses(const CPrimitive& shape) {
    const float r = shape.GetBoundingRadius() + MOTION_sweepSphere.radius;
    const VEC3 d = cv::sub(MOTION_sweepSphere.position, shape.position);
    if (std::fabs(d.x) > r || std::fabs(d.y) > r || std::fabs(d.z) > r) return false;
    return cv::lengthSq(d) <= r * r;
}

// A full list drops the shape silently, so what is gathered first has priority. Only the pointer
// is kept: the shape has to stay alive until the move ends. A null owner marks cell geometry,
// which CHARMOTION_notifyTouches skips.
void CHARMOTION_addCandidate(CELL_ENTITY* owner, const CPrimitive* shape) {
    MOTION_CANDIDATES& c = MOTION_candidates;
    if (c.count >= MOTION_CANDIDATE_CAPACITY) return;
    c.shape[c.count] = shape;
    c.owner[c.count] = owner;
    c.hits[c.count] = 0;
    ++c.count;
}

void CHARMOTION_addTouched(MOTIONBODY* body, CELL_ENTITY* entity) {
    if (body->touchedCount < MOTION_TOUCHED_CAPACITY) body->touched[body->touchedCount++] = entity;
}

void CHARMOTION_gatherCellPrimitives(const CELL* cell, const CELL_ENTITY* mover) {
    const CELL_COLLISION& c = cell->collision;
    if (c.primitives == nullptr) return;
    for (int32_t i = 0; i < c.primitiveCount; ++i) {
        const CPrimitive* primitive = c.primitives[i];
        if (primitive == nullptr) continue;
        const COLLISMATERIAL* material = c.primitiveMaterials != nullptr ? c.primitiveMaterials[i] : nullptr;
        const uint32_t flags = material != nullptr ? material->queryFlags : 0;
        if ((flags & COLLISMATERIAL_FLAG_PLAYER) && mover->type != CELL_ENTITY_PLAYER) continue;
        if (flags & (COLLISMATERIAL_FLAG_CAMERA | COLLISMATERIAL_FLAG_COVER | COLLISMATERIAL_FLAG_BULLET)) continue;
        if (motionSweepPasses(*primitive)) CHARMOTION_addCandidate(nullptr, primitive);
    }
}

}  // namespace

// The parts are filled before the material is judged, so a caller can go on with them after true.
// An entity without a material passes the flag test; a state other than 0 lets walkers through.
bool CHARMOTION_walkMeets(const CELL_ENTITY* entity, COLLISION_PARTS* parts) {
    if (!COLLISION_entityParts(entity, parts)) return false;
    const uint32_t flags = parts->material != nullptr ? parts->material->queryFlags : 0;
    return (flags & (COLLISMATERIAL_FLAG_CAMERA | COLLISMATERIAL_FLAG_BULLET)) == 0 && parts->state == 0;
}

namespace {

void CHARMOTION_gatherCellEntities(MOTIONBODY* body, CELL_ENTITY* mover, const CELL* cell) {
    // A seated NPC leaves its car's kind out: it sits inside the car's shapes.
    const uint32_t mask = mover != nullptr ? mover->collisionMask : 0xFFFFFFFFu;
    const auto addPerson = [body](CELL_ENTITY* person, CPrimitive* shape) {
        if (shape == nullptr || !motionSweepPasses(*shape)) return;
        CHARMOTION_addCandidate(person, shape);
        CHARMOTION_addTouched(body, person);
    };
    for (ENTITY* e = cell->entities.first; e != nullptr; e = e->cellNext) {
        auto* entity = static_cast<CELL_ENTITY*>(e);
        // The type is tested against 32 before the shift, since shifting a 32-bit value by 32 or
        // more is undefined; for type 3 the mask bit is 8.
        if (entity == body->ignore || entity->type >= 32 || !(mask & (1u << entity->type))) continue;
        switch (entity->type) {
            case CELL_ENTITY_CHARACTER: {
                if (entity == mover) break;
                if (PERSON_collidable(entity)) addPerson(entity, PERSON_body(entity)->shape);
                break;
            }
            case CELL_ENTITY_PLAYER:
                if (entity != mover && PLAYER_isPlayer1(entity)) addPerson(entity, PLAYER_hooks().body(entity)->shape);
                break;
            case CELL_ENTITY_FURNITURE:
            case CELL_ENTITY_CAR:
            case CELL_ENTITY_PICKUP: {
                COLLISION_PARTS parts;
                // Turning collideWorld off drops these kinds along with cell geometry and portal
                // doors, while persons and the player are still gathered above.
                if (!body->collideWorld || !CHARMOTION_walkMeets(entity, &parts)) break;
                if (parts.bounds != nullptr && !motionSweepPasses(*parts.bounds)) break;
                for (int32_t i = 0; i < parts.primitiveCount; ++i) {
                    if (parts.primitives[i] == nullptr || !motionSweepPasses(*parts.primitives[i])) continue;
                    CHARMOTION_addCandidate(entity, parts.primitives[i]);
                    CHARMOTION_addTouched(body, entity);
                }
                break;
            }
            default: break;
        }
    }
}

void CHARMOTION_gatherPortalDoors(const PORTAL* portal) {
    for (int32_t d = 0; d < portal->doorCount && d < PORTAL_MAX_DOORS; ++d) {
        COLLISION_PARTS parts;
        FURNITURE* door = portal->doors[d];
        if (door == nullptr || !COLLISION_entityParts(door, &parts)) continue;
        for (int32_t i = 0; i < parts.primitiveCount; ++i) {
            if (parts.primitives[i] != nullptr && motionSweepPasses(*parts.primitives[i])) {
                CHARMOTION_addCandidate(door, parts.primitives[i]);
            }
        }
    }
}

void CHARMOTION_gather(MOTIONBODY* body, CELL_ENTITY* mover, const CELL* cell, const CELL* neighbour) {
    // The order sets what survives a full list: the mover's cell first, then the neighbour, and
    // last the doors on the portals of the mover's cell. The neighbour's portals are not walked.
    // Without a cell the list is left empty.
    MOTION_candidates.count = 0;
    if (cell == nullptr) return;
    if (body->collideWorld) CHARMOTION_gatherCellPrimitives(cell, mover);
    CHARMOTION_gatherCellEntities(body, mover, cell);
    if (neighbour != nullptr) {
        if (body->collideWorld) CHARMOTION_gatherCellPrimitives(neighbour, mover);
        CHARMOTION_gatherCellEntities(body, mover, neighbour);
    }
    if (!body->collideWorld) return;
    for (int32_t i = 0; i < cell->portalCount; ++i) {
        const PORTAL* portal = CELL_portal(cell, i);
        if (portal != nullptr) CHARMOTION_gatherPortalDoors(portal);
    }
}

// --- Placing and resolving ---

void CHARMOTION_placeShape(MOTIONBODY* body, const VEC3& p) {
    CPrimitive* shape = body->shape;
    switch (shape->type) {
        case COLSHAPE_BOX: COLSHAPE_setPositionIdentity(body->mode, shape, p); break;
        case COLSHAPE_CAPSULE: {
            auto* capsule = static_cast<CCapsulePrimitive*>(shape);
            if (body->mode >= MOTION_MODE_AXIS_X && body->mode <= MOTION_MODE_AXIS_Z) {
                capsule->SetFromPointAxis(p, body->mode);
            } else if (body->mode == MOTION_MODE_FRAME) {
                const VEC3 rows[3] = {motionFrameRow(body->frame, 0), motionFrameRow(body->frame, 1),
                                      motionFrameRow(body->frame, 2)};
                capsule->SetFromPointOrientation(p, rows);
            }
            break;
        }
        default: shape->position = p; break;
    }
    // The rigid body's position is the point asked for, which need not be the shape's own
    // position, as a capsule's is one end of its axis. motionMoveBody therefore shifts both by the
    // same vector to keep them together.
    body->rigidBody->position = p;
    body->rigidBody->changed = 1;
}

void motionMoveBody(MOTIONBODY* body, const VEC3& by) {
    body->shape->position = cv::add(body->shape->position, by);
    body->rigidBody->position = cv::add(body->rigidBody->position, by);
    body->rigidBody->changed = 1;
}

// The horizontal sum of this body's contacts in the simulation's table (each
// no deeper than 0.2), applied to the body.
void CHARMOTION_contactSum(MOTIONBODY* body) {
    const SIM* sim = SIM_world;
    VEC3 sum{0.0f, 0.0f, 0.0f};
    for (int32_t i = 0; i < sim->contactCount; ++i) {
        const CONTACT& c = sim->contacts[i];
        if (c.depth > kContactSumMaxDepth) continue;
        // Dropping z keeps contacts from lifting or sinking the body. The normal counts towards
        // body A: depth 0.1 along (1,0,0) moves this body by +0.1 as A and by -0.1 as B. Two such
        // contacts add up to 0.2.
        const VEC3 p{c.normal.x * c.depth, c.normal.y * c.depth, 0.0f};
        if (c.bodyA == body->rigidBody) {
            sum = cv::add(sum, p);
        } else if (c.bodyB == body->rigidBody) {
            sum = cv::sub(sum, p);
        }
    }
    motionMoveBody(body, sum);
}

int32_t motionPushByCandidate(const CCapsulePrimitive& capsule, const CPrimitive& other, VEC3* push) {
    switch (other.type) {
        case COLSHAPE_BOX: return CHARMOTION_pushCapsuleBox(capsule, static_cast<const CBoxPrimitive&>(other), push);
        case COLSHAPE_SPHERE:
            return CHARMOTION_pushCapsuleSphere(capsule, static_cast<const CSpherePrimitive&>(other), push);
        case COLSHAPE_CAPSULE:
            return CHARMOTION_pushCapsuleCapsule(capsule, static_cast<const CCapsulePrimitive&>(other), push);
        default: return 0;
    }
}

}  // namespace

// Capsules take a computed push from each candidate and leave the contact table alone; other
// shapes go through the simulation's pair test and do nothing without a simulation. Each push is
// applied at once, so a later candidate meets the body where the earlier ones left it.
int32_t CHARMOTION_resolveDynamic(MOTIONBODY* body) {
    int32_t result = 0;
    MOTION_CANDIDATES& c = MOTION_candidates;
    SIM* sim = body->shape->type == COLSHAPE_CAPSULE ? nullptr : SIM_world;
    // The pass starts from an empty table: what is left in it (the last solve's
    // contacts, the static pass's) was applied already. Within the pass every
    // candidate's contacts are kept, and each hit sums the whole table again.
    if (sim != nullptr) sim->contactCount = 0;
    for (int32_t i = 0; i < c.count; ++i) {
        if (body->shape->type == COLSHAPE_CAPSULE) {
            VEC3 push;
            if (!motionPushByCandidate(*static_cast<CCapsulePrimitive*>(body->shape), *c.shape[i], &push)) continue;
            motionMoveBody(body, push);
        } else {
            if (sim == nullptr || SIM_collidePairIn(sim, *body->shape, *c.shape[i]) == 0) continue;
            CHARMOTION_contactSum(body);
        }
        if (c.hits[i] < 255) ++c.hits[i];
        result = 1;
    }
    return result;
}

namespace {

int32_t CHARMOTION_resolveStatic(MOTIONBODY* body, const CELL* cell) {
    if (body->shape->type == COLSHAPE_CAPSULE) {
        VEC3 push;
        if (!CHARMOTION_pushCapsuleTree(cell, *static_cast<CCapsulePrimitive*>(body->shape), &body->capsuleQuery,
                                        body->direction, &push)) {
            return 0;
        }
        // The tree push runs along triangle normals and can have a height part; it is dropped, so
        // a sloping wall moves the capsule sideways only.
        motionMoveBody(body, VEC3{push.x, push.y, 0.0f});
        return 1;
    }
    SIM* sim = SIM_world;
    if (sim == nullptr || cell->collision.tree.model == nullptr) return 0;
    // The table is emptied first, or the sum would apply the dynamic pass's contacts a second
    // time.
    sim->contactCount = 0;
    if (CONSTRAINTS_generateContacts(body->query, sim, *body->shape, cell->collision.tree, &body->direction) == 0) {
        return 0;
    }
    CHARMOTION_contactSum(body);
    return 1;
}

// Pushing out of one thing can push into another, so the dynamic and static passes repeat until a
// cycle hits nothing, at most MOTION_RESOLVE_CYCLES times. The body counts as stuck only when a
// candidate still pushes it in the last cycle; cell triangles alone do not set it.
int32_t CHARMOTION_resolve(MOTIONBODY* body, const CELL* cell, const CELL* neighbour) {
    body->stuck = 0;
    int32_t result = 0;
    for (int32_t cycle = 0; cycle < MOTION_RESOLVE_CYCLES; ++cycle) {
        int32_t cycleHit = CHARMOTION_resolveDynamic(body);
        if (cycleHit && cycle == MOTION_RESOLVE_CYCLES - 1) body->stuck = 1;
        if (body->collideWorld && cell != nullptr) {
            if (CHARMOTION_resolveStatic(body, cell)) cycleHit = 1;
            if (neighbour != nullptr && CHARMOTION_resolveStatic(body, neighbour)) cycleHit = 1;
        }
        if (!cycleHit) break;
        result = 1;
    }
    return result;
}

// The gathering lists every piece of furniture near the step's path; only what the step was
// pushed by touches the body. An NPC walking past a crate, read as touching it, was held as
// hemmed in and refused every route it asked for.
void CHARMOTION_keepHitTouches(MOTIONBODY* body) {
    const MOTION_CANDIDATES& c = MOTION_candidates;
    // Compacts the list in place: kept never passes t, so no unread entry is overwritten. Persons,
    // cars and pickups stay even without a hit; furniture needs at least one candidate with a hit.
    int32_t kept = 0;
    for (int32_t t = 0; t < body->touchedCount; ++t) {
        CELL_ENTITY* entity = body->touched[t];
        bool pushed = entity == nullptr || entity->type != CELL_ENTITY_FURNITURE;
        for (int32_t i = 0; i < c.count && !pushed; ++i) pushed = c.owner[i] == entity && c.hits[i] != 0;
        if (pushed) body->touched[kept++] = entity;
    }
    body->touchedCount = kept;
}

void CHARMOTION_notifyTouches(MOTIONBODY* body) {
    if (body->onTouchFurniture == nullptr && body->onTouchCar == nullptr) return;
    const MOTION_CANDIDATES& c = MOTION_candidates;
    const CELL_ENTITY* handled = nullptr;
    for (int32_t i = 0; i < c.count; ++i) {
        CELL_ENTITY* owner = c.owner[i];
        // Only the last owner handled is remembered, which works for primitives of one entity
        // gathered in a run: hits owned by A, A, B, A call A, B and then A again.
        if (c.hits[i] == 0 || owner == nullptr || owner == handled) continue;
        handled = owner;
        if (owner->type == CELL_ENTITY_CAR && body->onTouchCar != nullptr) {
            body->onTouchCar(body->mover, owner);
        } else if (owner->type == CELL_ENTITY_FURNITURE && body->onTouchFurniture != nullptr) {
            body->onTouchFurniture(body->mover, owner);
        }
    }
}

}  // namespace

// The largest axis of the move is cut into pieces no longer than a quarter of the bounding radius,
// until the cap is met: radius 0.4 and a move of 0.25 give 2.5 quarters and so 3 steps. Longer
// pieces could carry the body through a thin wall between two tests.
int32_t CHARMOTION_subStepCount(float largest, float boundingRadius) {
    if (!(boundingRadius > 0.0f)) return 1;
    const float quarters = largest / (boundingRadius * 0.25f);
    if (!(quarters < float(MOTION_MAX_SUBSTEPS))) return MOTION_MAX_SUBSTEPS;
    const int32_t n = int32_t(quarters) + 1;
    return n < MOTION_MAX_SUBSTEPS ? n : MOTION_MAX_SUBSTEPS;
}

// Dividing by the largest component first keeps the squares from overflowing or vanishing. For
// (3,0,4) the major axis is z, a is 0.75, s is 0.8 and the result (0.6,0,0.8). Dividing by the
// absolute value preserves the signs of the other two. A zero vector comes back unchanged.
VEC3 VEC3_normaliseByMax(const VEC3& v) {
    const float ax = std::fabs(v.x);
    const float ay = std::fabs(v.y);
    const float az = std::fabs(v.z);
    int major = 2;
    if (ay > ax && ay >= az) {
        major = 1;
    } else if (ax >= ay && ax >= az) {
        major = 0;
    }
    const float m = cv::at(v, major);
    if (m == 0.0f) return v;
    const float mm = std::fabs(m);
    const int i1 = (major + 1) % 3;
    const int i2 = (major + 2) % 3;
    const float a = cv::at(v, i1) / mm;
    const float b = cv::at(v, i2) / mm;
    const float s = 1.0f / std::sqrt(1.0f + a * a + b * b);
    VEC3 out{};
    cv::set(out, major, m < 0.0f ? -s : s);
    cv::set(out, i1, a * s);
    cv::set(out, i2, b * s);
    return out;
}

// Axes nearer than about 0.00035, the root of the minimum passed here, count as crossing and give
// no push, as the direction between them would be little more than rounding.
int32_t CHARMOTION_pushCapsuleCapsule(const CCapsulePrimitive& capsule, const CCapsulePrimitive& other, VEC3* push) {
    const SEGMENT_FORM otherSegment = SEG_fromCapsule(other);
    return motionPushCapsuleBy(
        capsule, capsule.radius + other.radius, 1.1920929e-7f,
        [&](const SEGMENT_FORM& s, VEC3* onCapsule, VEC3* onOther) {
            return SEG_closestSegment(s, otherSegment, onCapsule, onOther);
        },
        push);
}

int32_t CHARMOTION_pushCapsuleSphere(const CCapsulePrimitive& capsule, const CSpherePrimitive& sphere, VEC3* push) {
    return motionPushCapsuleBy(
        capsule, capsule.radius + sphere.radius, 0.0f,
        [&](const SEGMENT_FORM& s, VEC3* onCapsule, VEC3* onOther) {
            *onOther = sphere.position;
            return SEG_closestPoint(sphere.position, s, onCapsule);
        },
        push);
}

int32_t CHARMOTION_pushCapsuleBox(const CCapsulePrimitive& capsule, const CBoxPrimitive& box, VEC3* push) {
    const BOX_FORM form = BOX_fromShape(box);
    return motionPushCapsuleBy(
        capsule, capsule.radius, 0.0f,
        [&](const SEGMENT_FORM& s, VEC3* onCapsule, VEC3* onOther) {
            return SEG_closestBox(s, form, onCapsule, onOther);
        },
        push);
}

int32_t CHARMOTION_pushCapsuleTree(const CELL* cell, const CCapsulePrimitive& capsule, CapsuleQueryRecord* query,
                                   const VEC3& direction, VEC3* push) {
    const MeshInterface* mesh = cell->collision.tree.mesh;
    SIM* sim = SIM_world;
    if (sim == nullptr || mesh == nullptr || mesh->triangles == nullptr) return 0;
    const VEC3 a = capsule.position;
    // A capsule's position is one end of its axis, not the middle; the other end lies length
    // further along.
    const VEC3 b = cv::madd(capsule.position, capsule.axis, capsule.length);
    const float r = capsule.radius;
    const Capsule swept{{a.x, a.y, a.z}, {b.x, b.y, b.z}, r};
    if (!AABBTREE_capsuleCollide(cell->collision.tree.model, *query, sim->capsuleCollider, swept, nullptr, nullptr)) {
        return 0;
    }
    if (!sim->capsuleCollider.touchedSomething()) return 0;
    VEC3 segment[2] = {a, b};
    bool pushed = false;
    uint32_t deferred[kDeferredCapacity];
    int32_t deferredCount = 0;
    const GrowableArray& touched = query->touched;
    for (uint32_t i = 0; i < touched.count; ++i) {
        const uint32_t index = touched.data[i];
        if (index >= mesh->triangleCount) continue;
        const TreeTriangle t = treeTriangle(*mesh, index);
        const VEC3 n = treeNormal(t);
        if (n.z > kMotionFloorZ) continue;
        // A triangle facing the way the body moves is being left or was met from behind. It waits
        // until the triangles that face the movement have pushed, as the segment may be clear of
        // it by then; past the buffer's capacity such triangles are dropped.
        if (cv::dot(n, direction) > 0.0f) {
            if (deferredCount < kDeferredCapacity) deferred[deferredCount++] = index;
            continue;
        }
        // The call has to stand before the ||: the other way round, a first push would stop all
        // later triangles from being tried.
        pushed = treePushSegment(segment, t, n, r) || pushed;
    }
    for (int32_t i = 0; i < deferredCount; ++i) {
        const TreeTriangle t = treeTriangle(*mesh, deferred[i]);
        pushed = treePushSegment(segment, t, treeNormal(t), r) || pushed;
    }
    if (!pushed) return 0;
    *push = cv::sub(segment[0], capsule.position);
    return 1;
}

void CHARMOTION_onTouchFurniture(CELL_ENTITY* mover, CELL_ENTITY* furniture) {
    COLLISION_PARTS parts;
    if (!COLLISION_entityParts(furniture, &parts)) return;
    if (!(parts.modelFlags & COLLISION_MODEL_PUSHABLE) || parts.rigidBody == nullptr) return;
    VEC3 at;
    VEC3 from;
    furniture->GetSecondPosition(&at);
    mover->GetSecondPosition(&from);
    const VEC3 d = cv::sub(at, from);
    const uint32_t moving = ENTITY_FLAG_HAS_BODY | ENTITY_FLAG_MOVING;
    if ((furniture->flags & moving) != moving) {
        auto* instance = dynamic_cast<FURNITURE*>(furniture);
        if (instance == nullptr || FURNITURE::ActiveCount() >= FURNITURE_MAX_ACTIVE) return;
        FURNITURE::Activate(instance, 0);
    }
    // The push leads from the mover to the furniture and grows with the distance, with the height
    // part reversed: furniture 0.6 along x and 0.4 lower gets (3, 0, 0.4). It is added to the
    // force already there.
    parts.rigidBody->force = cv::add(parts.rigidBody->force, VEC3{d.x * 5.0f, d.y * 5.0f, d.z * -1.0f});
}

void CHARMOTION_onTouchCar(CELL_ENTITY* mover, CELL_ENTITY* car) {
    VEC3 from;
    VEC3 at;
    mover->GetSecondPosition(&from);
    car->GetSecondPosition(&at);
    VEC3 d = cv::sub(from, at);
    const float length = cv::length(d);
    if (length > 0.0f) d = cv::scale(d, 1.0f / length);
    const auto* moving = dynamic_cast<const CCar*>(car);
    if (moving == nullptr) return;
    const float speed = moving->speed;
    const VEC3 heading = moving->heading;
    // Damage needs a car faster than 5 and, with a unit heading, a mover within 45 degrees of
    // straight ahead. At speed 8 that makes 80; a mover beside or behind the car takes nothing.
    if (speed <= kCarDamageSpeed || cv::dot(heading, d) <= kCarHeadingDot) return;
    if (mover->type == CELL_ENTITY_PLAYER) {
        if (PLAYER_isPlayer1(mover)) PLAYER_hooks().onDamage(nullptr, 0.0f, speed * 10.0f);
    } else if (mover->type == CELL_ENTITY_CHARACTER) {
        PERSON_damage(mover, speed * 10.0f);
    }
}

int32_t CHARMOTION_move(MOTIONBODY* body, CELL_ENTITY* mover, const MATRIX& frame, VEC3* position) {
    // Cleared before any early return, so a call that does not move the body leaves no touches
    // from the last one.
    body->touchedCount = 0;
    body->mover = mover;
    if (mover == nullptr || body->shape == nullptr || body->rigidBody == nullptr) return 0;
    body->frame = frame;
    body->frame.m[3][0] = body->frame.m[3][1] = body->frame.m[3][2] = 0.0f;
    const VEC3& o = body->offset;
    const VEC3 rotatedOffset{o.x * frame.m[0][0] + o.y * frame.m[1][0] + o.z * frame.m[2][0],
                             o.x * frame.m[0][1] + o.y * frame.m[1][1] + o.z * frame.m[2][1],
                             o.x * frame.m[0][2] + o.y * frame.m[1][2] + o.z * frame.m[2][2]};
    const VEC3 target = cv::add(*position, rotatedOffset);
    if (body->upright) {
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) body->frame.m[r][c] = r == c ? 1.0f : 0.0f;
        }
    }
    const VEC3 last = body->lastPosition;
    if (last.x == MOTION_UNSET && last.y == MOTION_UNSET && last.z == MOTION_UNSET) {
        // The first call places the body where its owner stands: one that never moves after it
        // (a sentry) must still be found there by blows and shape queries.
        body->lastPosition = target;
        CHARMOTION_placeShape(body, target);
        return 0;
    }
    const VEC3 delta = cv::sub(target, last);
    const float largest = std::fmax(std::fabs(delta.x), std::fmax(std::fabs(delta.y), std::fabs(delta.z)));
    // A body at rest is not resolved at all: nothing is gathered, and something that moves into it
    // does not push it here until it moves itself.
    if (largest == 0.0f) return 0;
    body->direction = VEC3_normaliseByMax(delta);
    const int32_t steps = CHARMOTION_subStepCount(largest, body->shape->GetBoundingRadius());
    const VEC3 step = cv::scale(delta, 1.0f / float(steps));

    CELL* cell = mover->cell;
    CELL* neighbour = nullptr;
    if (mover->portal != nullptr) {
        neighbour = mover->portal->firstCell != cell ? mover->portal->firstCell : mover->portal->secondCell;
    }
    // The order is fixed: gathering filters by the sweep sphere, and the shape must be back at the
    // last position because the steps below only add to it.
    CHARMOTION_setSweepSphere(body, last, target);
    CHARMOTION_gather(body, mover, cell, neighbour);
    CHARMOTION_placeShape(body, last);

    SIM* sim = SIM_world;
    // The filter holds for the steps only. The loop is left by break and never by return, so the
    // reset to 0 after it is always reached; it clears the other bits too.
    if (sim != nullptr) sim->triangleFilter |= SIM_FILTER_DROP_FLOORS;
    body->stuck = 0;
    int32_t hit = 0;
    for (int32_t i = 0; i < steps; ++i) {
        // A push is kept while the next step adds the same vector again, which is what makes the
        // body slide along a wall instead of stopping.
        motionMoveBody(body, step);
        if (CHARMOTION_resolve(body, cell, neighbour)) hit = 1;
        if (body->stuck) break;
    }
    if (sim != nullptr) sim->triangleFilter = 0;
    CHARMOTION_keepHitTouches(body);

    if (hit) {
        CHARMOTION_notifyTouches(body);
        if (body->stuck || body->revertOnHit) {
            // The stored position is the body's: take the offset off, or a
            // body stuck against a wall would rise by it every frame.
            *position = cv::sub(body->lastPosition, rotatedOffset);
            CHARMOTION_placeShape(body, body->lastPosition);
        } else {
            *position = cv::sub(body->rigidBody->position, rotatedOffset);
        }
    }
    body->lastPosition = body->rigidBody->position;
    return hit;
}

// Height of the shape's middle above its lowest point, for an upright shape: a capsule of length
// 1.2 and radius 0.3 gives 0.6 + 0.3 = 0.9.
float CHARMOTION_standingLift(const MOTIONBODY* body) {
    const CPrimitive* shape = body->shape;
    if (shape == nullptr) return 0.0f;
    switch (shape->type) {
        case COLSHAPE_CAPSULE: {
            const auto* capsule = static_cast<const CCapsulePrimitive*>(shape);
            return capsule->length * 0.5f + capsule->radius;
        }
        case COLSHAPE_SPHERE: return static_cast<const CSpherePrimitive*>(shape)->radius;
        case COLSHAPE_BOX: return static_cast<const CBoxPrimitive*>(shape)->halfExtents.z;
        default: return 0.0f;
    }
}

// The move works with the shape's middle, so the lift goes on before and comes off after. The feet
// are written back only on a hit and otherwise stay as the caller set them.
int32_t CHARMOTION_moveStanding(MOTIONBODY* body, CELL_ENTITY* mover, const MATRIX& frame, VEC3* feet) {
    const float lift = CHARMOTION_standingLift(body);
    VEC3 at{feet->x, feet->y, feet->z + lift};
    const int32_t hit = CHARMOTION_move(body, mover, frame, &at);
    if (hit == 1) *feet = VEC3{at.x, at.y, at.z - lift};
    return hit;
}

int32_t WORLD_lineNearestBone(MOTIONBODY* body, const CLinePrimitive& line, CELL_ENTITY* owner) {
    const float sphereRadius = body->sphere.radius;
    const float capsuleRadius = body->capsule.radius;
    // The scale lasts for this one test, and the radii go back before the first return; it has an
    // effect only where the body's shape is one of these two members.
    body->sphere.radius *= body->lineRadiusScale;
    body->capsule.radius *= body->lineRadiusScale;
    const int overlap = body->shape != nullptr ? COLL_overlap(*body->shape, line) : 0;
    body->sphere.radius = sphereRadius;
    body->capsule.radius = capsuleRadius;
    if (!overlap) return 0;
    // Set only once the line overlaps: after a result of 0 the last bone found still stands. With
    // a result of 1 it stays -1 when there is no person, no pose or none of the listed bones.
    body->nearestBone = -1;
    if (owner == nullptr) return 1;
    const uint32_t type = owner->type;
    if (type != CELL_ENTITY_PLAYER && type != CELL_ENTITY_CHARACTER && type != CELL_ENTITY_CORPSE) return 1;
    CHARANIM* animation = PERSON_animation(owner);
    const ANM_SKELETON* skeleton = animation != nullptr ? PERSON_skeleton(animation) : nullptr;
    const MATRIX* world = animation != nullptr ? PERSON_world(animation) : nullptr;
    if (skeleton == nullptr || world == nullptr) return 1;
    const MATRIX* bones = skeleton->pose[skeleton->current & 1];
    float best = 3.4028235e38f;
    const float vv = cv::lengthSq(line.vector);
    for (int32_t k = 0; k < int32_t(sizeof kNearestBones / sizeof kNearestBones[0]); ++k) {
        const int32_t bone = kNearestBones[k];
        // A skeleton with fewer bones simply has no such bone to hit.
        if (bone >= skeleton->boneCount) continue;
        const MATRIX& m = bones[bone];
        const MATRIX& w = *world;
        const VEC3 local{m.m[3][0], m.m[3][1], m.m[3][2]};
        const VEC3 at{local.x * w.m[0][0] + local.y * w.m[1][0] + local.z * w.m[2][0] + w.m[3][0],
                      local.x * w.m[0][1] + local.y * w.m[1][1] + local.z * w.m[2][1] + w.m[3][1],
                      local.x * w.m[0][2] + local.y * w.m[1][2] + local.z * w.m[2][2] + w.m[3][2]};
        VEC3 d = cv::sub(at, line.position);
        const float t = cv::dot(line.vector, d);
        // Distance to the segment, not the endless line: t at or below 0 measures from the start,
        // t of vv or more from the end. For vector (10,0,0) and d (4,3,0), t is 40 and vv 100, so
        // d becomes (0,3,0). A line of length zero has t 0 and never divides.
        if (t > 0.0f) d = t < vv ? cv::madd(d, line.vector, -t / vv) : cv::sub(d, line.vector);
        const float d2 = cv::lengthSq(d);
        if (d2 < best) {
            best = d2;
            body->nearestBone = bone;
            body->nearestPoint = at;
        }
    }
    return 1;
}
