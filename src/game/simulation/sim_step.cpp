/*
 * Runs the rigid-body simulation of furniture-like entities in fixed steps. SIM_dueSteps turns
 * frame time into whole steps, SIM_moveBodies moves the bodies, and SIM_step then collects
 * contacts cell by cell, solves each cell and puts groups of touching bodies to sleep or wakes
 * them. Contacts reach the two reaction functions through the callbacks set by
 * SIM_installReactions, which must run once SIM_world exists; the reactions play sounds, break
 * things and leave wake bits that SIM_updateGroups acts on after solving. Contact groups are rings
 * linked through groupNext and are rebuilt in every step.
 */
#include "game/simulation/sim_step.h"

#include <cmath>
#include <vector>

#include "base/system/debug.h"
#include "collide/primitive.h"
#include "colltree/model/mesh_interface.h"
#include "dynamics/sim_info.h"
#include "dynamics/sim_solve.h"
#include "dynamics/sim_world.h"
#include "dynamics/tree_contacts.h"
#include "game/audio/game_audio.h"
#include "game/cells/cell.h"
#include "game/cells/cell_entity.h"
#include "game/cells/portal.h"
#include "game/entities/entity.h"
#include "game/entities/entity_flags.h"
#include "game/furniture/furniture.h"
#include "game/furniture/furniture_model.h"
#include "game/furniture/furniture_type.h"
#include "physics/collision_material.h"
#include "physics/contact.h"
#include "physics/rigid_body.h"
#include "physics/sim.h"

namespace {

// Either bit is enough to leave an entity out, so tests on this ask for a non-zero result;
// SIM_BODY_MOVING needs both of its bits and is compared whole in simMoving.
constexpr uint32_t SIM_GOING_AWAY = ENTITY_FLAG_DELETE_REQUESTED | ENTITY_FLAG_DELETE_ARMED;
constexpr uint32_t SIM_BODY_MOVING = ENTITY_FLAG_HAS_BODY | ENTITY_FLAG_MOVING;
// One matching bit is enough to skip a static primitive: a mask of 0x08 gives 0x08 and is skipped,
// a mask of 0x05 gives 0 and is collided with.
constexpr uint8_t SIM_STATIC_SKIP_BITS = 0xAA;
constexpr float SIM_BREAK_HIT = 100.0f;
// Closing speed (m/s) from which a body's contact is heard: a crate dropped from a
// third of a metre lands above it, one resting or sliding on the floor stays below it.
constexpr float SIM_IMPACT_SOUND_SPEED = 1.5f;

// The cells the scene loader has finished with.
bool simCellLoaded(const CELL* cell) {
    return (cell->flags & CELL_FLAG_LOADED) != 0;
}

bool simMoving(const ENTITY* e) {
    return (e->flags & SIM_BODY_MOVING) == SIM_BODY_MOVING;
}

// A tree without its triangles counts as no geometry, so contact generation is not started on a
// half-filled one.
bool simHasGeometry(const CELL* cell) {
    return cell->collision.tree.model != nullptr && cell->collision.tree.mesh != nullptr &&
           cell->collision.tree.mesh->triangles != nullptr;
}

// Callers cast to FURNITURE on the strength of this test, cars included, so a type added here must
// derive from FURNITURE.
bool simIsBodyKind(uint32_t type) {
    return type == CELL_ENTITY_FURNITURE || type == CELL_ENTITY_CAR || type == CELL_ENTITY_FURNITURE_SECOND;
}

// Both sides must accept each other: the type number is used as a bit index, so type 3 is looked
// up as 1 << 3 = 8 in the other's mask. Types must therefore stay below 32.
bool simMasksMeet(const CELL_ENTITY* a, const CELL_ENTITY* b) {
    return (a->collisionMask & (1u << b->type)) != 0 && (b->collisionMask & (1u << a->type)) != 0;
}

// The bounds only spare work. An entity without them counts as touching, which leaves the decision
// to the shape tests.
bool simBoundsMeet(const FURNITURE* a, const FURNITURE* b) {
    if (a->bounds == nullptr || b->bounds == nullptr) return true;
    return SIM_collidePair(*a->bounds, *b->bounds) != 0;
}

// The shapes of A against those of B (A's first), each pair made once and
// reported through the pair callback with the entities in report order and the
// shapes in pair order.
void simPairShapes(SIM* sim, FURNITURE* a, FURNITURE* b, FURNITURE* reportA, FURNITURE* reportB, int32_t door) {
    for (int32_t i = 0; i < a->primitiveCount; ++i) {
        for (int32_t j = 0; j < b->primitiveCount; ++j) {
            CPrimitive* sa = a->primitives[i];
            CPrimitive* sb = b->primitives[j];
            // Two entities may list the same shape, and a shape is not collided with itself.
            if (sa == sb) continue;
            // Taken before the collision call, because new contacts are appended from here: the
            // callback gets exactly the n contacts of this pair and may alter them before the
            // solver reads them.
            CONTACT* first = sim->contacts + sim->contactCount;
            const int32_t n = SIM_collidePairIn(sim, *sa, *sb);
            if (n > 0 && sim->pairCallback != nullptr) sim->pairCallback(reportA, reportB, sa, sb, door, first, n);
        }
    }
}

// Contacts of the entity's shapes against the level triangles of `geometry`,
// unless the bounding shape touches none of `pretest`'s triangles.
void simTreePass(SIM* sim, FURNITURE* e, const CELL* pretest, const CELL* geometry, const VEC3& direction) {
    if (pretest == nullptr || geometry == nullptr || !simHasGeometry(geometry)) return;
    // The bounds test is only a shortcut: without bounds, or when the pretest cell has no
    // triangles, every shape goes on to the full test.
    if (e->bounds != nullptr && simHasGeometry(pretest) &&
        !CONSTRAINTS_queryTree(*e->bounds, nullptr, pretest->collision.tree, sim)) {
        return;
    }
    for (int32_t i = 0; i < e->primitiveCount; ++i) {
        CONTACT* first = sim->contacts + sim->contactCount;
        const int32_t n =
            CONSTRAINTS_generateContacts(nullptr, sim, *e->primitives[i], geometry->collision.tree, &direction);
        if (n > 0 && sim->contactCallback != nullptr) sim->contactCallback(e, first, n);
    }
}

void simActivationRule(FURNITURE* f) {
    FURNITURE::Activate(f, 0);
}

// One line when bodies start moving after all were still, and one when all
// are still again: enough to follow a level's physics without a line a frame.
struct SimActivityLog {
    // True from the step that finds the first active body until the step that finds none.
    bool moving = false;
    float seconds = 0.0f;
    // The highest active count seen since the bodies began to move.
    int32_t most = 0;
};

SimActivityLog g_simActivity;

// World time not yet handed out as fixed steps.
double g_simClock = 0.0;

// The bodies the furniture update leaves to the fixed steps: those of the
// instances this frame's entity update reached (stamped with the frame) and
// updated, in an active cell, moving and held by no owner.
bool simStepsItsBody(const CELL_ENTITY* ce, uint32_t frame) {
    if (!CELL_ENTITY_isFurniture(ce->type) && ce->type != CELL_ENTITY_PICKUP) return false;
    if (ce->frameStamp != frame || (ce->flags & (SIM_GOING_AWAY | ENTITY_FLAG_FROZEN)) != 0 || !simMoving(ce)) {
        return false;
    }
    if (ce->cell == nullptr || (ce->cell->flags & CELL_FLAG_ACTIVE) == 0) return false;
    // The cast relies on the type test at the top, which lets pickups through as well as
    // furniture.
    const auto* f = static_cast<const FURNITURE*>(ce);
    return f->owner == nullptr && FURNITURE::HasSteppedBody(f);
}

// Called once per step. With counts of 0, 3, 5, 0 it prints "moving: 3" at the second call and "at
// most 5" at the fourth; the step that starts the run is not added to the seconds.
void simLogActivity(float h) {
    SimActivityLog& log = g_simActivity;
    const int32_t now = FURNITURE::ActiveCount();
    if (!log.moving) {
        if (now == 0) return;
        log = SimActivityLog{true, 0.0f, now};
        DEBUG_printf("SIM > bodies moving: %d\n", now);
        return;
    }
    log.seconds += h;
    if (now > log.most) log.most = now;
    if (now > 0) return;
    DEBUG_printf("SIM > all bodies at rest after %.1f s (at most %d moving at once)\n",
                 static_cast<double>(log.seconds), log.most);
    log.moving = false;
}

}  // namespace

// Adds the frame to the clock and takes out whole steps, at most SIM_MAX_FIXED_STEPS. The
// remainder waits for the next frame: with an empty clock, a frame of 2.4 steps gives 2 (if the
// cap allows) and keeps 0.4, so a next frame of 0.6 gives 1. A zero, negative or nan dt leaves the
// clock alone.
int32_t SIM_dueSteps(float dt) {
    if (!(dt > 0.0f)) return 0;
    g_simClock += dt;
    int32_t due = 0;
    while (g_simClock >= SIM_FIXED_STEP && due < SIM_MAX_FIXED_STEPS) {
        g_simClock -= SIM_FIXED_STEP;
        ++due;
    }
    // A frame longer than the steps handed out (a stall) is not caught up.
    if (g_simClock >= SIM_FIXED_STEP) g_simClock = 0.0;
    return due;
}

// Drops the held fraction of a step, so that time from before the reset cannot bring on an early
// step.
void SIM_resetClock() {
    g_simClock = 0.0;
}

void SIM_moveBodies(float h) {
    // Taken first: a body step may move its instance into another cell's list.
    static std::vector<FURNITURE*> bodies;
    // The vector is static so that its storage can be reused from step to step; it holds pointers
    // only for the length of this call, which must not be entered twice at once.
    bodies.clear();
    const uint32_t frame = ENTITY_getFrameNumber();
    for (CELL* cell = CELL::First(); cell != nullptr; cell = cell->next) {
        for (ENTITY* e = cell->entities.first; e != nullptr; e = CELL_ENTITY::Next(e)) {
            auto* ce = static_cast<CELL_ENTITY*>(e);
            if (simStepsItsBody(ce, frame)) bodies.push_back(static_cast<FURNITURE*>(ce));
        }
    }
    for (FURNITURE* f : bodies) {
        // Kept before the body moves: SIM_motionVector later subtracts it from the new position to
        // get the direction of travel for the triangle contacts.
        f->GetPosition(&f->lastPosition);
        FURNITURE::StepBody(f, h);
    }
}

// The group table and the members' own fields are cleared together. An id left over from the last
// step would otherwise pass for a group of this one, and the "== -1" tests that start a group
// would fail.
void SIM_resetGroups() {
    SIM_resetContactGroups();
    for (CELL* cell = CELL::First(); cell != nullptr; cell = cell->next) {
        if (!simCellLoaded(cell)) continue;
        for (ENTITY* e = cell->entities.first; e != nullptr; e = CELL_ENTITY::Next(e)) {
            auto* ce = static_cast<CELL_ENTITY*>(e);
            if (!simIsBodyKind(ce->type)) continue;
            auto* f = static_cast<FURNITURE*>(ce);
            f->contactGroup = -1;
            f->groupNext = nullptr;
        }
    }
}

// Returns true when the entity is not finite, so the caller skips it. It only requests the
// deletion, which keeps the cell's list intact while SIM_step is walking it.
bool SIM_checkFinite(FURNITURE* entity) {
    VEC3 p;
    entity->GetPosition(&p);
    bool finite = std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
    if (entity->body != nullptr) {
        const VEC3& v = entity->body->velocity;
        finite = finite && std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
    }
    if (!finite) entity->flags |= ENTITY_FLAG_DELETE_REQUESTED;
    return !finite;
}

// The unit direction from lastPosition to the present position, or the zero vector when the entity
// has not moved, which avoids a division by zero.
VEC3 SIM_motionVector(FURNITURE* entity) {
    VEC3 p;
    entity->GetPosition(&p);
    VEC3 d{p.x - entity->lastPosition.x, p.y - entity->lastPosition.y, p.z - entity->lastPosition.z};
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (length > 0.0f) d = VEC3{d.x / length, d.y / length, d.z / length};
    return d;
}

// Adds contacts between the entity's shapes and the cell's static primitives. Nothing is reported
// to the callbacks from here, unlike the triangle and pair passes.
void SIM_collideStatics(CELL* cell, FURNITURE* entity) {
    SIM* sim = SIM_world;
    if (sim == nullptr || cell->collision.primitives == nullptr) return;
    for (int32_t k = 0; k < cell->collision.primitiveCount; ++k) {
        CPrimitive* p = cell->collision.primitives[k];
        if (p == nullptr) continue;
        if (cell->collision.primitiveMasks != nullptr &&
            (cell->collision.primitiveMasks[k] & SIM_STATIC_SKIP_BITS) != 0) {
            continue;
        }
        if (entity->bounds != nullptr && !SIM_collidePair(*entity->bounds, *p)) continue;
        for (int32_t i = 0; i < entity->primitiveCount; ++i) SIM_collidePairIn(sim, *entity->primitives[i], *p);
    }
}

// Pairs the entity with others in its cell so that two moving bodies meet once. In a list of still
// S, then moving M1 and M2, M1 takes S and M2, while M2 takes only S, since M1 has had its turn.
// This relies on SIM_step walking the same list in the same order.
void SIM_collideEntities(FURNITURE* entity) {
    SIM* sim = SIM_world;
    if (sim == nullptr || entity->cell == nullptr) return;
    bool before = true;
    for (ENTITY* e = entity->cell->entities.first; e != nullptr; e = CELL_ENTITY::Next(e)) {
        if (e == entity) {
            before = false;
            continue;
        }
        auto* other = static_cast<CELL_ENTITY*>(e);
        if (other->flags & SIM_GOING_AWAY) continue;
        const uint32_t t = other->type;
        // A still body gets no turn of its own in SIM_step, so one standing earlier in the list
        // has to be picked up by the moving entity.
        if (before) {
            if (t != CELL_ENTITY_FURNITURE && t != CELL_ENTITY_CAR) continue;
            // A moving body before E has already paired with E.
            if (simMoving(other)) continue;
        } else {
            // The second furniture kind is met only when it stands later in the list, and not by
            // an entity of that same kind.
            const bool kind = t == CELL_ENTITY_FURNITURE || t == CELL_ENTITY_CAR ||
                              (t == CELL_ENTITY_FURNITURE_SECOND && entity->CELL_ENTITY::type != t);
            if (!kind) continue;
        }
        if (!simMasksMeet(entity, other)) continue;
        auto* f = static_cast<FURNITURE*>(other);
        if (!simBoundsMeet(entity, f)) continue;
        simPairShapes(sim, entity, f, entity, f, 0);
    }
}

// Doors are reached through the portals of the entity's cell, not through its entity list. The
// entity's mask must accept furniture; the door's own mask is not consulted.
void SIM_collideDoors(FURNITURE* entity) {
    SIM* sim = SIM_world;
    if (sim == nullptr || entity->cell == nullptr || !simMoving(entity)) return;
    if ((entity->collisionMask & (1u << CELL_ENTITY_FURNITURE)) == 0) return;
    CELL* cell = entity->cell;
    for (int32_t i = 0; i < cell->portalCount; ++i) {
        PORTAL* portal = CELL_portal(cell, i);
        if (portal == nullptr) continue;
        for (int32_t d = 0; d < portal->doorCount && d < PORTAL_MAX_DOORS; ++d) {
            FURNITURE* door = portal->doors[d];
            if (door == nullptr || door == entity || !simBoundsMeet(door, entity)) continue;
            // The door's shapes go first into the contacts, but the entity is reported first:
            // SIM_pairReaction then sees the entity as A and the door as B, and the 1 keeps the
            // door out of grouping, waking and breaking.
            simPairShapes(sim, door, entity, entity, door, 1);
        }
    }
}

// A breakSpeed of 0 means unbreakable, and the speed must exceed the limit, not just equal it.
// Deletion is requested only when Hit returns true.
void SIM_breakTestSpeed(FURNITURE* entity, float speed) {
    if (entity->body == nullptr || entity->breakSpeed == 0.0f || !(speed > entity->breakSpeed)) return;
    if (entity->Hit(SIM_BREAK_HIT, FURNITURE_HIT_CRUSH)) entity->flags |= ENTITY_FLAG_DELETE_REQUESTED;
}

// Uses the body's whole speed, not its closing speed. The reactions call it before SIM_solve, so
// it sees the speed from before the contacts are solved.
void SIM_breakTest(FURNITURE* entity) {
    if (entity->body == nullptr) return;
    const VEC3& v = entity->body->velocity;
    SIM_breakTestSpeed(entity, std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z));
}

namespace {

// The fastest closing speed among the contacts (the solver has not yet stopped them), and
// where it happens. A body that is none (static geometry, or ground this frame) stands still.
float simClosingSpeed(const CONTACT* contacts, int32_t count, VEC3* point) {
    float fastest = 0.0f;
    for (int32_t i = 0; i < count; ++i) {
        const CONTACT& c = contacts[i];
        const VEC3 a = c.bodyA != nullptr ? c.bodyA->velocity : VEC3{0.0f, 0.0f, 0.0f};
        const VEC3 b = c.bodyB != nullptr ? c.bodyB->velocity : VEC3{0.0f, 0.0f, 0.0f};
        // Positive when A moves against the normal. A falling at 3 m/s onto still ground with
        // normal (0, 1, 0) gives -(-3 * 1) = 3; a separating pair gives a negative value and
        // cannot become the fastest.
        const float closing = -((a.x - b.x) * c.normal.x + (a.y - b.y) * c.normal.y + (a.z - b.z) * c.normal.z);
        if (closing > fastest) {
            fastest = closing;
            *point = c.point;
        }
    }
    return fastest;
}

// A body striking something hard enough is heard: one of its material's impact sounds at
// the point of the strike.
void simImpactSound(FURNITURE* e, const CONTACT* contacts, int32_t count) {
    // Without a type or a material there is no sound to pick from.
    if (e->type == nullptr || e->type->material == nullptr) return;
    VEC3 point{};
    if (!(simClosingSpeed(contacts, count, &point) > SIM_IMPACT_SOUND_SPEED)) return;
    const float at[3] = {point.x, point.y, point.z};
    AUDIO::PlayHandleStoreVoice(COLLISMATERIAL_pickImpactSound(e->type->material, -1), at);
}

}  // namespace

// The contact callback for level triangles; simTreePass passes the contacts of one shape at a
// time, so an entity can come here several times in a step.
void SIM_contactReaction(void* entity, CONTACT* first, int32_t count) {
    if (first == nullptr || entity == nullptr) return;
    auto* e = static_cast<FURNITURE*>(entity);
    simImpactSound(e, first, count);
    if (e->body != nullptr) SIM_breakTest(e);
    e->stateBits |= FURNITURE_STATE_TOUCHED;
    // A body that already has a group keeps it; with the table full it stays at -1 and belongs to
    // no ring.
    if (e->contactGroup == -1 && SIM_contactGroupCount() < SIM_CONTACT_GROUP_CAPACITY) {
        const int32_t id = SIM_newContactGroup(e);
        if (id != -1) {
            e->contactGroup = id;
            e->groupNext = e;
        }
    }
}

// The pair callback. A is the entity whose turn it is; B may be moving, still or a door. Still
// bodies are only marked for waking here and are activated after every cell has been solved.
void SIM_pairReaction(void* entityA, void* entityB, CPrimitive*, CPrimitive*, int32_t door, CONTACT* first,
                      int32_t count) {
    if (first == nullptr || entityA == nullptr || entityB == nullptr) return;
    auto* a = static_cast<FURNITURE*>(entityA);
    auto* b = static_cast<FURNITURE*>(entityB);
    if (door == 0) FURNITURE::JoinContactGroup(a, b);
    // Must come before B's body is taken out of the contacts below, as B's velocity would then
    // count as zero in the closing speed.
    simImpactSound(a, first, count);
    const bool bMoving = simMoving(b);
    if (!bMoving) {
        if (door == 0 && (b->flags & ENTITY_FLAG_HAS_BODY) && !(b->flags & ENTITY_FLAG_NOT_WOKEN_BY_TOUCH) &&
            b->body != nullptr) {
            // The wake bit is set only while there is room for another active body, and is taken
            // back when B's group as a whole cannot be activated.
            if (FURNITURE::ActiveCount() < FURNITURE_MAX_ACTIVE) b->stateBits |= FURNITURE_STATE_WAKE;
            if (!FURNITURE::CanActivateGroup(b)) b->stateBits &= ~FURNITURE_STATE_WAKE;
        }
        // This frame the body below acts as ground.
        if (b->body != nullptr) {
            // With a null body the solver has nothing of B's to move through these contacts. Only
            // this pair's contacts are changed, on whichever side B stands.
            for (int32_t i = 0; i < count; ++i) {
                if (first[i].bodyA == b->body) {
                    first[i].bodyA = nullptr;
                } else if (first[i].bodyB == b->body) {
                    first[i].bodyB = nullptr;
                }
            }
        }
    }
    if (door != 0 || !bMoving) a->stateBits |= FURNITURE_STATE_TOUCHED_STILL;
    SIM_breakTest(a);
    if (door == 0) SIM_breakTest(b);
}

// The activity log and the clock start afresh even without a world; the callbacks need SIM_world
// to exist already.
void SIM_installReactions() {
    g_simActivity = SimActivityLog{};
    SIM_resetClock();
    if (SIM_world == nullptr) return;
    SIM_world->contactCallback = SIM_contactReaction;
    SIM_world->pairCallback = SIM_pairReaction;
}

// Walks the ring twice, first to judge the group and then to act on it, because one restless
// member keeps the others from being put to sleep. If all members with a body are at rest, all are
// deactivated; otherwise, if any is still, the members without an owner are activated while there
// is room.
void SIM_updateGroup(int32_t id, float h) {
    auto* leader = static_cast<FURNITURE*>(SIM_contactGroupLeader(id));
    if (leader == nullptr) return;
    bool allAtRest = true;
    bool someStill = false;
    FURNITURE* m = leader;
    // A ring never holds more than the moving bodies and those they touch.
    for (int32_t steps = 0; m != nullptr && steps < 2 * FURNITURE_MAX_ACTIVE; ++steps) {
        if (m->body != nullptr) {
            if (m->stateBits & FURNITURE_STATE_WAKE) {
                // Even when the active limit or an owner prevents activation, a wake request
                // counts as unrest and keeps the group from sleeping in this step.
                if (FURNITURE::ActiveCount() < FURNITURE_MAX_ACTIVE && m->owner == nullptr) simActivationRule(m);
                allAtRest = false;
            } else if (!m->IsAtRest(m->body, h)) {
                allAtRest = false;
            }
            // Checked after the activation above, so a member just set moving does not count as
            // still.
            if (!simMoving(m)) someStill = true;
        }
        m = m->groupNext;
        if (m == leader) break;
    }
    m = leader;
    for (int32_t steps = 0; m != nullptr && steps < 2 * FURNITURE_MAX_ACTIVE; ++steps) {
        if (m->body != nullptr) {
            if (allAtRest) {
                FURNITURE::Deactivate(m);
            } else if (someStill && FURNITURE::ActiveCount() < FURNITURE_MAX_ACTIVE && m->owner == nullptr) {
                simActivationRule(m);
            }
        }
        m = m->groupNext;
        if (m == leader) break;
    }
}

// Wakes marked bodies first, whether or not they are in a group, then settles each group. The
// active limit is tested again for each entity, since every activation may use up a place.
void SIM_updateGroups(float h) {
    for (CELL* cell = CELL::First(); cell != nullptr; cell = cell->next) {
        if (!simCellLoaded(cell)) continue;
        for (ENTITY* e = cell->entities.first; e != nullptr; e = CELL_ENTITY::Next(e)) {
            if (FURNITURE::ActiveCount() >= FURNITURE_MAX_ACTIVE) break;
            auto* ce = static_cast<CELL_ENTITY*>(e);
            if (!CELL_ENTITY_isFurniture(ce->type) || (ce->flags & SIM_GOING_AWAY) || simMoving(ce)) continue;
            auto* f = static_cast<FURNITURE*>(ce);
            if ((f->stateBits & FURNITURE_STATE_WAKE) && f->owner == nullptr && f->body != nullptr) {
                simActivationRule(f);
            }
        }
    }
    const int32_t groups = SIM_contactGroupCount();
    for (int32_t id = 0; id < groups; ++id) SIM_updateGroup(id, h);
}

// One step: clear the groups, then for each loaded cell gather contacts and solve them, and last
// update sleeping and waking. A zero h or a missing world does nothing. Groups can span the whole
// step, so they are judged only after the last cell is solved.
void SIM_step(float h) {
    if (h == 0.0f) return;
    SIM* sim = SIM_world;
    if (sim == nullptr) return;
    SIM_resetGroups();
    for (CELL* cell = CELL::First(); cell != nullptr; cell = cell->next) {
        if (!simCellLoaded(cell)) continue;
        sim->parameters = &SimInfo;
        SimInfo.timestep = h;
        // Each cell is solved by itself, so the contact array starts empty again for each one.
        sim->contactCount = 0;
        const bool geometry = simHasGeometry(cell);
        for (ENTITY* e = cell->entities.first; e != nullptr; e = CELL_ENTITY::Next(e)) {
            auto* ce = static_cast<CELL_ENTITY*>(e);
            // An entity whose mask lacks its own type's bit takes no turn here, though another
            // body's turn may still look at it.
            if ((ce->flags & SIM_GOING_AWAY) || (ce->collisionMask & (1u << ce->type)) == 0) continue;
            if (!simIsBodyKind(ce->type) || !simMoving(ce)) continue;
            auto* f = static_cast<FURNITURE*>(ce);
            // A body gone non-finite is dropped wherever it is.
            if (SIM_checkFinite(f)) continue;
            if (geometry) {
                if (f->contactGroup == -1) {
                    const int32_t id = SIM_newContactGroup(f);
                    if (id != -1) {
                        // A ring of one points to itself, which ends the walk in SIM_updateGroup
                        // after a single member.
                        f->groupNext = f;
                        f->contactGroup = id;
                    }
                }
                const VEC3 direction = SIM_motionVector(f);
                SIM_collideStatics(cell, f);
                // A body reaching into a neighbouring cell also needs that cell's triangles; its
                // contacts are still solved with those of the cell it is listed in.
                if (f->neighbourCell != nullptr) simTreePass(sim, f, f->neighbourCell, f->neighbourCell, direction);
                simTreePass(sim, f, f->cell, cell, direction);
            }
            SIM_collideEntities(f);
            if (f->CELL_ENTITY::type != CELL_ENTITY_CAR) SIM_collideDoors(f);
        }
        SIM_solve(sim, cell->crib, h);
    }
    SIM_updateGroups(h);
    simLogActivity(h);
}

// Pushes furniture in this one cell straight away from the centre, with the same speed at any
// distance inside the radius. With the centre at the origin, radius 6 and speed 2, a piece at (3,
// 0, 4) has squared distance 25 < 36, direction (0.6, 0, 0.8) and gains (1.2, 0, 1.6).
void WORLD_pushFurnitureInRadius(CELL* cell, const VEC3& centre, float radius, float speed) {
    if (cell == nullptr || !simCellLoaded(cell)) return;
    for (ENTITY* e = cell->entities.first; e != nullptr; e = CELL_ENTITY::Next(e)) {
        auto* ce = static_cast<CELL_ENTITY*>(e);
        if ((ce->flags & SIM_GOING_AWAY) || ce->type != CELL_ENTITY_FURNITURE) continue;
        if ((ce->flags & ENTITY_FLAG_HAS_BODY) == 0) continue;
        auto* f = static_cast<FURNITURE*>(ce);
        if (f->model != nullptr && f->model->pushExempt != 0) continue;
        VEC3 p;
        f->GetPosition(&p);
        VEC3 d{p.x - centre.x, p.y - centre.y, p.z - centre.z};
        const float squared = d.x * d.x + d.y * d.y + d.z * d.z;
        if (!(radius * radius > squared)) continue;
        // A piece exactly at the centre has no direction to go: d stays zero, and so does the
        // added velocity.
        if (squared > 0.0f) {
            const float length = std::sqrt(squared);
            d = VEC3{d.x / length, d.y / length, d.z / length};
        }
        FURNITURE::AddVelocity(f, VEC3{d.x * speed, d.y * speed, d.z * speed});
    }
}
