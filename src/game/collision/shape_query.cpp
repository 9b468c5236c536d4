/*
 * Answers whether a shape touches anything solid in a cell, stopping at the first hit. The sphere
 * and capsule entry points build a primitive and pass it to the cell walk, which tries static
 * primitives, entities chosen by type mask, the triangle tree, and then each portal's doors and,
 * on request, the cell beyond. Furniture, cars and doors are weeded out by bound and material
 * before their parts are tested. The hit entity is written only for an entity or a door; a hit on
 * a static primitive or the tree leaves the caller's value in place.
 */
#include "game/collision/shape_query.h"

#include "collide/contact_dispatch.h"
#include "collide/line_tests.h"
#include "collide/material_filter.h"
#include "collide/primitive.h"
#include "collide/vec3_ops.h"
#include "dynamics/tree_contacts.h"
#include "game/cells/cell.h"
#include "game/cells/portal.h"
#include "game/collision/collision_parts.h"
#include "game/collision/motion_body.h"
#include "game/core/person.h"
#include "game/furniture/furniture.h"
#include "physics/collision_material.h"
#include "physics/sim.h"

namespace {

// A line against a sphere part: the segment's closest point within the two radii.
bool shapeSegmentNearSphere(const CLinePrimitive& line, const CSpherePrimitive& sphere) {
    const VEC3 c = cv::sub(sphere.position, line.position);
    const float dd = cv::dot(line.vector, line.vector);
    // Position of the sphere's centre projected on the line, as a fraction of its vector; a line
    // of zero length counts as its start point.
    float t = dd > 0.0f ? cv::dot(line.vector, c) / dd : 0.0f;
    // Clamping keeps the nearest point on the segment. With vector (4, 0, 0) and the centre at (6,
    // 1, 0) from the start, t is 24 / 16 = 1.5 and becomes 1; the squared distance left is 4 + 1 =
    // 5, so radii summing to 2 (squared 4) miss.
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    const float reach = sphere.radius + line.radius;
    return cv::lengthSq(cv::madd(c, line.vector, -t)) <= reach * reach;
}

// A door part (or bound) against the query shape, by the shape's type.
bool shapeMeetsDoorPart(const CPrimitive& shape, const CPrimitive& part, bool isBound) {
    switch (shape.type) {
        case COLSHAPE_BOX:
            return part.type == COLSHAPE_LINE && COLL_lineBoxOverlap(static_cast<const CBoxPrimitive&>(shape),
                                                                     static_cast<const CLinePrimitive&>(part)) != 0;
        case COLSHAPE_SPHERE:
            return COLSHAPE_sphereOverlapDispatch(part, static_cast<const CSpherePrimitive&>(shape)) != 0;
        case COLSHAPE_CAPSULE:
            return COLSHAPE_capsuleOverlapDispatch(part, static_cast<const CCapsulePrimitive&>(shape)) != 0;
        case COLSHAPE_LINE: {
            const auto& line = static_cast<const CLinePrimitive&>(shape);
            if (part.type == COLSHAPE_BOX) return COLL_lineBoxOverlap(static_cast<const CBoxPrimitive&>(part), line);
            if (part.type == COLSHAPE_SPHERE) {
                const auto& sphere = static_cast<const CSpherePrimitive&>(part);
                // The bound only decides whether the parts are worth testing, while a part's
                // answer is the hit itself, so parts take the segment test with both radii added.
                return isBound ? COLL_lineSphereOverlap(line, sphere) != 0 : shapeSegmentNearSphere(line, sphere);
            }
            if (part.type == COLSHAPE_CAPSULE) {
                return COLL_lineCapsuleOverlap(static_cast<const CCapsulePrimitive&>(part), line) != 0;
            }
            return false;
        }
        default: return false;
    }
}

// Runs the single tests before the loop over the parts, and the first part met settles it. A null
// door, as an empty slot of a portal may hold, counts as no hit.
bool shapeHitsDoor(const CPrimitive& shape, FURNITURE* door, uint32_t filter) {
    COLLISION_PARTS parts;
    if (door == nullptr) return false;
    if (door->flags & (ENTITY_FLAG_DELETE_REQUESTED | ENTITY_FLAG_DELETE_ARMED)) return false;
    if (!COLLISION_entityParts(door, &parts)) return false;
    // The bound has to enclose every part, since a miss here skips them all; without a bound the
    // parts are tested directly.
    if (parts.bounds != nullptr && !shapeMeetsDoorPart(shape, *parts.bounds, true)) return false;
    if (!WORLD_doorMaterialPasses(filter, parts.material)) return false;
    for (int32_t k = 0; k < parts.primitiveCount; ++k) {
        if (parts.primitives[k] != nullptr && shapeMeetsDoorPart(shape, *parts.primitives[k], false)) return true;
    }
    return false;
}

bool shapeHitsSolid(const CPrimitive& shape, CELL_ENTITY* entity, uint32_t filter) {
    COLLISION_PARTS parts;
    // An entity that has an owner is passed over before its parts are read. The deletion flags are
    // not looked at here because the cell walk has already checked them.
    if (entity->owner != nullptr || !COLLISION_entityParts(entity, &parts)) return false;
    if (parts.bounds != nullptr && !COLL_overlap(shape, *parts.bounds)) return false;
    if (!WORLD_furnitureMaterialPasses(filter, parts.material)) return false;
    for (int32_t i = 0; i < parts.primitiveCount; ++i) {
        if (parts.primitives[i] != nullptr && COLL_overlap(shape, *parts.primitives[i])) return true;
    }
    return false;
}

// The tree colliders know boxes, spheres and capsules: a line goes as the
// capsule it sweeps.
bool shapeTouchesTree(const CPrimitive& shape, const TREE_OWNER& tree) {
    // The caller must have made sure that SIM_world exists, as it is handed on unchecked.
    if (shape.type != COLSHAPE_LINE) return CONSTRAINTS_queryTree(shape, nullptr, tree, SIM_world) != 0;
    const auto& line = static_cast<const CLinePrimitive&>(shape);
    const float length = cv::length(line.vector);
    CCapsulePrimitive swept;
    COLSHAPE_initCapsule(&swept, line.position, line.radius, length, nullptr);
    // The capsule needs a direction apart from its length: a vector of (0, 3, 4) gives length 5
    // and axis (0, 0.6, 0.8). A zero vector would divide by zero, so it gets an arbitrary unit
    // axis, which does not matter at length 0.
    swept.axis = length > 0.0f ? cv::scale(line.vector, 1.0f / length) : VEC3{0.0f, 0.0f, 1.0f};
    return CONSTRAINTS_queryTree(swept, nullptr, tree, SIM_world) != 0;
}

}  // namespace

bool WORLD_queryCells(const CPrimitive& shape, CELL* cell, uint32_t typeMask, uint32_t filter, uint32_t testStatics,
                      uint32_t testTree, CELL_ENTITY** hitEntity, uint32_t recurse, uint32_t testDoors) {
    if (cell == nullptr) return false;
    const CELL_COLLISION& c = cell->collision;
    if (testStatics && c.primitives != nullptr) {
        for (int32_t i = 0; i < c.primitiveCount; ++i) {
            const CPrimitive* primitive = c.primitives[i];
            if (primitive == nullptr) continue;
            const COLLISMATERIAL* material = c.primitiveMaterials != nullptr ? c.primitiveMaterials[i] : nullptr;
            // A primitive without a material is not skipped: it goes through the filter with no
            // flags set.
            const uint32_t flags = material != nullptr ? material->queryFlags : 0;
            if (WORLD_primitiveMaterialPasses(filter, flags) && COLL_overlap(shape, *primitive)) return true;
        }
    }
    if (typeMask != 0) {
        // With a nonzero mask, *hitEntity is an input too, so the caller must set it to null or to
        // the entity to leave out. It is written only just before returning true, so the search of
        // a neighbouring cell still reads the same exclusion.
        CELL_ENTITY* ignored = *hitEntity;
        for (ENTITY* e = cell->entities.first; e != nullptr; e = e->cellNext) {
            auto* entity = static_cast<CELL_ENTITY*>(e);
            if (entity->flags & (ENTITY_FLAG_DELETE_REQUESTED | ENTITY_FLAG_DELETE_ARMED)) continue;
            // Bit n of the mask admits type n, so type 3 needs the bit of value 8. The upper limit
            // is checked first, which keeps larger type values out of the shift.
            if (entity->type > CELL_ENTITY_CAR || !(typeMask & (1u << entity->type))) continue;
            // A thrown object asks what it touches: it never touches itself.
            if (entity == ignored) continue;
            switch (entity->type) {
                case CELL_ENTITY_FURNITURE:
                case CELL_ENTITY_CAR:
                    if (shapeHitsSolid(shape, entity, filter)) {
                        *hitEntity = entity;
                        return true;
                    }
                    break;
                case CELL_ENTITY_CHARACTER:
                case CELL_ENTITY_CORPSE: {
                    // Characters and corpses are tested by the current shape of their motion body
                    // alone; the material filter is not consulted for them.
                    const MOTIONBODY* person = PERSON_body(entity);
                    if (person != nullptr && person->shape != nullptr && COLL_overlap(shape, *person->shape)) {
                        *hitEntity = entity;
                        return true;
                    }
                    break;
                }
                default: break;
            }
        }
    }
    // The tree needs both a running simulation and a loaded model. The filter argument is not
    // passed on, so it does not narrow this test.
    if (testTree && SIM_world != nullptr && c.tree.model != nullptr && shapeTouchesTree(shape, c.tree)) return true;
    for (int32_t i = 0; i < cell->portalCount; ++i) {
        PORTAL* portal = CELL_portal(cell, i);
        if (portal == nullptr) continue;
        // Doors answer to testDoors and not to the type mask. The second limit keeps the index
        // within PORTAL_MAX_DOORS even if doorCount is larger.
        for (int32_t d = 0; testDoors && d < portal->doorCount && d < PORTAL_MAX_DOORS; ++d) {
            if (shapeHitsDoor(shape, portal->doors[d], filter)) {
                *hitEntity = portal->doors[d];
                return true;
            }
        }
        if (!recurse) continue;
        // A portal joins two cells, so the one that is not the current cell lies beyond it; it may
        // be null.
        CELL* other = portal->firstCell == cell ? portal->secondCell : portal->firstCell;
        // The portal test comes first to spare a full search of cells the shape cannot reach. The
        // nested call passes 0 for recurse, so the search goes one portal deep and cannot bounce
        // back and forth between two cells.
        if (other != nullptr && WORLD_shapeReachesPortal(portal, shape) &&
            WORLD_queryCells(shape, other, typeMask, filter, testStatics, testTree, hitEntity, 0, testDoors)) {
            return true;
        }
    }
    return false;
}

bool WORLD_querySphere(const VEC3& centre, float radius, CELL* cell, uint32_t typeMask, uint32_t filter,
                       uint32_t testStatics, uint32_t testTree, CELL_ENTITY** hitEntity, uint32_t recurse) {
    CSpherePrimitive sphere;
    COLSHAPE_initSphere(&sphere, centre, radius, nullptr);
    // No door argument is given, so the declared default of testDoors applies; a caller who must
    // choose it has to use WORLD_queryCells directly.
    return WORLD_queryCells(sphere, cell, typeMask, filter, testStatics, testTree, hitEntity, recurse);
}

bool WORLD_queryCapsule(const VEC3& base, float length, float radius, const VEC3& axis, CELL* cell, uint32_t typeMask,
                        uint32_t filter, uint32_t testStatics, uint32_t testTree, CELL_ENTITY** hitEntity,
                        uint32_t recurse, uint32_t testDoors) {
    CCapsulePrimitive capsule;
    COLSHAPE_initCapsule(&capsule, base, radius, length, nullptr);
    // The axis is taken as given, without normalising. It should be a unit vector, since length
    // carries the extent, as in the capsule built from a line above.
    capsule.axis = axis;
    return WORLD_queryCells(capsule, cell, typeMask, filter, testStatics, testTree, hitEntity, recurse, testDoors);
}

bool WORLD_shapeHitsDoor(const CPrimitive& shape, FURNITURE* door) {
    // Uses the same test as the cell walk with the filter fixed at 1, so the door's bound and
    // material can still rule it out.
    return shapeHitsDoor(shape, door, 1);
}

bool WORLD_shapeReachesPortal(const PORTAL* portal, const CPrimitive& shape) {
    CSpherePrimitive sphere;
    // The portal's volume is tested as a plain sphere, so a shape near the opening counts as
    // reaching it without having to pass through.
    COLSHAPE_initSphere(&sphere, portal->volume.centre, portal->volume.radius, nullptr);
    switch (shape.type) {
        case COLSHAPE_SPHERE:
            return COLSHAPE_sphereOverlapDispatch(sphere, static_cast<const CSpherePrimitive&>(shape)) != 0;
        case COLSHAPE_CAPSULE:
            return COLSHAPE_capsuleOverlapDispatch(sphere, static_cast<const CCapsulePrimitive&>(shape)) != 0;
        case COLSHAPE_LINE: return COLSHAPE_lineOverlapDispatch(sphere, static_cast<const CLinePrimitive&>(shape)) != 0;
        // Other types, boxes among them, reach no portal, so a box query stays within the cell it
        // was given.
        default: return false;
    }
}
