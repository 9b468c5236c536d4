// Index: common walk helpers; WORLD_queryContacts; WORLD_queryAny; the line
// set-up entry points.
#include "game/collision/world_query.h"

#include "collide/contact_dispatch.h"
#include "collide/material_filter.h"
#include "collide/vec3_ops.h"
#include "collide/world_line_tests.h"
#include "colltree/model/mesh_interface.h"
#include "game/cells/cell.h"
#include "game/cells/portal.h"
#include "game/collision/cell_doors.h"
#include "game/collision/collision_parts.h"
#include "game/collision/motion_body.h"
#include "game/core/person.h"
#include "game/furniture/furniture.h"
#include "physics/collision_material.h"
#include "physics/contact.h"
#include "physics/sim.h"

// Every query on this shared instance overwrites its inputs and working line, so a caller must
// read the results before anything else runs a query on it.
WORLDQUERY WORLD_query;

namespace {

// Compared with squared lengths when a walk decides whether to go on: a remaining line shorter
// than about 0.00035 units ends it.
constexpr float kQueryMinLengthSq = 1.1920929e-7f;

bool queryEntityHidden(const CELL_ENTITY* entity) {
    return (entity->flags & (ENTITY_FLAG_DELETE_REQUESTED | ENTITY_FLAG_DELETE_ARMED)) != 0;
}

// Furniture, cars and pickups: whether the queries look at the entity at all.
bool queryTestsSolid(const CELL_ENTITY* entity) {
    // A pickup with both low flag bits clear is skipped, and so is any solid entity that has an
    // owner.
    if (entity->type == CELL_ENTITY_PICKUP && (entity->flags & 0x3u) == 0) return false;
    return entity->owner == nullptr;
}

bool querySolidType(uint32_t type) {
    return type == CELL_ENTITY_FURNITURE || type == CELL_ENTITY_CAR || type == CELL_ENTITY_PICKUP;
}

// The first accepted hit of a cell's model along the working line: point,
// normal and the triangle's material.
bool queryModelHit(const CELL* cell, const CLinePrimitive& working, uint32_t* cache, CONTACT* contact,
                   COLLISMATERIAL** material) {
    SIM* sim = SIM_world;
    if (sim == nullptr) return false;
    const float length = cv::length(working.vector);
    // The model test needs a unit direction, so a zero-length line is turned away before the
    // division below. Written as a negation, the test also rejects a NaN length.
    if (!(length > 0.0f)) return false;
    CELL_MODEL_HIT hit;
    if (!CELL_modelLineHit(cell->collision, sim->rayCollider, working.position,
                           cv::scale(working.vector, 1.0f / length), length, cache, &hit)) {
        return false;
    }
    contact->point = hit.point;
    contact->normal = hit.normal;
    // A model without a material table uses an index beyond any table, which yields the default
    // material. The query's filter word plays no part in this test.
    const uint16_t* materials = cell->collision.triangleMaterials;
    *material = COLLISMATERIAL_get(materials != nullptr ? materials[hit.triangle] : 0xFFFFFFFFu);
    return true;
}

// The first portal of the cell, other than the one just used, through which
// the working line leaves for a cell not yet visited; with `limit` the crossing
// must also lie nearer than the best hit and the query's length.
PORTAL* queryCrossPortal(WORLDQUERY* q, CELL* current, const CELL* previous, const PORTAL* lastPortal, bool limit,
                         CELL** next) {
    // Portals are tried in list order and the first that qualifies is taken, not the nearest. The
    // working line is moved before returning, so callers must finish testing the current cell
    // first.
    for (int32_t i = 0; i < current->portalCount; ++i) {
        PORTAL* portal = CELL_portal(current, i);
        if (portal == nullptr || portal == lastPortal) continue;
        CELL* other = portal->firstCell == current ? portal->secondCell : portal->firstCell;
        // In the start cell previous is null, so a portal with nothing behind it is skipped here.
        // In later cells such a portal is returned with a null next, which the callers treat as
        // the end of the walk.
        if (other == previous || other == q->cell) continue;
        VEC3 p;
        if (!WORLD_lineBoxTest(q->working, portal->volume.min, portal->volume.max, &p)) continue;
        if (limit) {
            // Measured from the original start, like bestDistSq, so the two stay comparable after
            // crossings. With a best hit 3 units away (9), a portal crossed at 4 units (16) is not
            // followed.
            const float d = cv::lengthSq(cv::sub(p, q->shape.position));
            if (!(d < q->bestDistSq && d < q->maxDistSq)) continue;
        }
        // Shortens the vector by the part already travelled, so the end point stays put: from 0
        // with vector 10, crossing at 4 leaves origin 4 and vector 6. This must precede the next
        // line, which overwrites the old origin.
        q->working.vector = cv::sub(q->working.vector, cv::sub(p, q->working.position));
        q->working.position = p;
        *next = other;
        return portal;
    }
    return nullptr;
}

// Must run before any cell is tested, because the helpers read the working line and recordHit
// reads maxDistSq. The caller's shape stays unchanged and remains the reference for distances.
void queryStartWorking(WORLDQUERY* q) {
    COLSHAPE_copyBase(&q->working, q->shape);
    q->working.vector = q->shape.vector;
    q->working.radius = q->shape.radius;
    q->maxDistSq = cv::lengthSq(q->shape.vector);
}

// The door's parts when the door takes part in a line query: not being
// deleted, its material passing the filter, its bound (if any) met.
bool queryDoorParts(const WORLDQUERY* q, FURNITURE* door, COLLISION_PARTS* parts) {
    if (door == nullptr || queryEntityHidden(door) || !COLLISION_entityParts(door, parts)) return false;
    if (!WORLDQUERY_passesMaterial(q->filter, parts->material)) return false;
    // The bound is only a cheap rejection: a door that passes still has its primitives tested one
    // by one. A door without a bound goes straight to them.
    return parts->bounds == nullptr || COLSHAPE_lineOverlapDispatch(*parts->bounds, q->working) != 0;
}

// --- WORLD_queryContacts, one cell ---

void contactsStatics(WORLDQUERY* q, const CELL* cell, CONTACT* scratch) {
    const CELL_COLLISION& c = cell->collision;
    if (!q->testStatics || c.primitives == nullptr) return;
    for (int32_t i = 0; i < c.primitiveCount; ++i) {
        const CPrimitive* primitive = c.primitives[i];
        if (primitive == nullptr) continue;
        // Without a material table every primitive takes the default material, which must still
        // pass the filter.
        COLLISMATERIAL* material = c.primitiveMaterials != nullptr ? c.primitiveMaterials[i] : WORLD_defaultMaterial();
        if (!WORLDQUERY_passesMaterial(q->filter, material)) continue;
        if (!WORLD_lineNearShape(q->working, *primitive)) continue;
        // The count goes in as 1, for the single scratch record, and comes back as 0 when the line
        // misses.
        uint32_t count = 1;
        COLSHAPE_lineContactDispatch(&count, scratch, *primitive, q->working);
        if (count != 0 && WORLDQUERY_recordHit(q, *scratch, material)) {
            // An earlier cell may have left an entity as the best hit, so it has to be cleared
            // when static geometry turns out nearer.
            q->hitEntity = nullptr;
            q->hitPrimitive = primitive;
        }
    }
}

void contactsSolid(WORLDQUERY* q, CELL_ENTITY* entity, CONTACT* scratch) {
    COLLISION_PARTS parts;
    if (!queryTestsSolid(entity) || !COLLISION_entityParts(entity, &parts)) return;
    if (!WORLDQUERY_passesMaterial(q->filter, parts.material)) return;
    if (parts.bounds != nullptr && !COLL_overlap(q->working, *parts.bounds)) return;
    // All primitives are tried, since a later one may be nearer. Each accepted hit shortens the
    // working line, so the remaining tests cover only the stretch in front of it.
    for (int32_t i = 0; i < parts.primitiveCount; ++i) {
        const CPrimitive* primitive = parts.primitives[i];
        if (primitive == nullptr || !WORLD_lineNearShape(q->working, *primitive)) continue;
        uint32_t count = 1;
        COLL_contacts(q->working, *primitive, scratch, &count);
        if (count != 0 && WORLDQUERY_recordHit(q, *scratch, parts.material)) {
            q->hitEntity = entity;
            q->hitPrimitive = primitive;
        }
    }
}

void contactsEntities(WORLDQUERY* q, const CELL* cell, CONTACT* scratch) {
    if (q->typeMask == 0) return;
    for (ENTITY* e = cell->entities.first; e != nullptr; e = e->cellNext) {
        auto* entity = static_cast<CELL_ENTITY*>(e);
        // The limit of 32 keeps the shift defined for a 32-bit mask. The mask is tested by type
        // number, so type 3 needs bit 8 set.
        if (queryEntityHidden(entity) || entity->type >= 32 || !(q->typeMask & (1u << entity->type))) continue;
        if (querySolidType(entity->type)) {
            contactsSolid(q, entity, scratch);
        } else if (entity->type == CELL_ENTITY_CHARACTER) {
            const MOTIONBODY* body = PERSON_body(entity);
            if (body == nullptr || body->shape == nullptr) continue;
            // The whole-body shape only screens out distant characters; the body parts query
            // decides the hit and supplies its point and normal. Characters are not put through
            // the material filter, and their hit is recorded with a null material.
            if (!WORLD_lineNearShape(q->working, *body->shape)) continue;
            uint32_t count = 0;
            if (CHAR_queryBodyParts(q->working, entity, &count, scratch) && count != 0 &&
                WORLDQUERY_recordHit(q, *scratch, nullptr)) {
                q->hitEntity = entity;
                // The recorded primitive is the whole-body shape, even though the hit point comes
                // from the body parts query.
                q->hitPrimitive = body->shape;
            }
        }
    }
}

void contactsDoors(WORLDQUERY* q, const CELL* cell, CONTACT* scratch) {
    // Doors belong to portals rather than the entity list, so the furniture bit is checked
    // separately here.
    if (!(q->typeMask & (1u << CELL_ENTITY_FURNITURE))) return;
    COLLISION_anyDoor(cell, [&](FURNITURE* door) {
        COLLISION_PARTS parts;
        if (!queryDoorParts(q, door, &parts)) return false;
        for (int32_t k = 0; k < parts.primitiveCount; ++k) {
            const CPrimitive* primitive = parts.primitives[k];
            if (primitive == nullptr || !WORLD_lineNearShape(q->working, *primitive)) continue;
            uint32_t count = 1;
            COLSHAPE_lineContactDispatch(&count, scratch, *primitive, q->working);
            if (count != 0 && WORLDQUERY_recordHit(q, *scratch, parts.material)) {
                q->hitEntity = door;
                q->hitPrimitive = primitive;
            }
        }
        // Reporting false even after a hit keeps the door walk going, so that a nearer door can
        // still replace this one.
        return false;
    });
}

// --- WORLD_queryAny, one cell ---

bool anyStatics(const WORLDQUERY* q, const CELL* cell) {
    const CELL_COLLISION& c = cell->collision;
    if (!q->testStatics || c.primitives == nullptr) return false;
    for (int32_t i = 0; i < c.primitiveCount; ++i) {
        const CPrimitive* primitive = c.primitives[i];
        if (primitive == nullptr) continue;
        COLLISMATERIAL* material = c.primitiveMaterials != nullptr ? c.primitiveMaterials[i] : WORLD_defaultMaterial();
        // Any overlap settles the answer, so no contact point is computed and the working line is
        // not shortened.
        if (WORLDQUERY_passesMaterial(q->filter, material) && COLSHAPE_lineOverlapDispatch(*primitive, q->working)) {
            return true;
        }
    }
    return false;
}

bool anyEntities(const WORLDQUERY* q, const CELL* cell) {
    if (q->typeMask == 0) return false;
    for (ENTITY* e = cell->entities.first; e != nullptr; e = e->cellNext) {
        auto* entity = static_cast<CELL_ENTITY*>(e);
        if (queryEntityHidden(entity) || entity->type >= 32 || !(q->typeMask & (1u << entity->type))) continue;
        if (querySolidType(entity->type)) {
            COLLISION_PARTS parts;
            if (!queryTestsSolid(entity) || !COLLISION_entityParts(entity, &parts)) continue;
            if (!WORLDQUERY_passesMaterial(q->filter, parts.material)) continue;
            if (parts.bounds != nullptr && !COLL_overlap(q->working, *parts.bounds)) continue;
            for (int32_t i = 0; i < parts.primitiveCount; ++i) {
                if (parts.primitives[i] != nullptr && COLL_overlap(q->working, *parts.primitives[i])) return true;
            }
        } else if (entity->type == CELL_ENTITY_CHARACTER) {
            const MOTIONBODY* body = PERSON_body(entity);
            // Only the whole-body shape is tested here, so a line that enters it but misses the
            // body parts counts for WORLD_queryAny and not for WORLD_queryContacts.
            if (body != nullptr && body->shape != nullptr && COLL_overlap(q->working, *body->shape)) {
                return true;
            }
        }
    }
    return false;
}

bool anyDoors(const WORLDQUERY* q, const CELL* cell) {
    // The type mask is not consulted: a portal door can stop this query even when typeMask is 0.
    // The material filter still applies through queryDoorParts.
    return COLLISION_anyDoor(cell, [&](FURNITURE* door) {
        COLLISION_PARTS parts;
        if (!queryDoorParts(q, door, &parts)) return false;
        for (int32_t k = 0; k < parts.primitiveCount; ++k) {
            if (parts.primitives[k] != nullptr && COLSHAPE_lineOverlapDispatch(*parts.primitives[k], q->working)) {
                return true;
            }
        }
        return false;
    });
}

}  // namespace

COLLISMATERIAL* WORLD_defaultMaterial() {
    return COLLISMATERIAL_get(0xFFFFFFFFu);
}

bool WORLDQUERY_recordHit(WORLDQUERY* q, const CONTACT& contact, COLLISMATERIAL* material) {
    // Distance is taken from the query's original start, not from the working origin, so hits in
    // different cells compare correctly. Of two equally distant hits the first stays, and one
    // exactly at the query's full length is refused.
    const float d = cv::lengthSq(cv::sub(contact.point, q->shape.position));
    if (!(d < q->bestDistSq && d < q->maxDistSq)) return false;
    q->bestDistSq = d;
    q->hitPoint = contact.point;
    q->hitNormal = contact.normal;
    q->hitMaterial = material;
    // The vector is relative to the working origin, which may have moved. With start 0, a crossing
    // at 4 and a hit at 7, bestDistSq becomes 49 while the vector becomes 3.
    q->working.vector = cv::sub(contact.point, q->working.position);
    return true;
}

bool WORLD_queryContacts(WORLDQUERY* q) {
    // Returning here leaves the results of an earlier query in place, so the caller must go by the
    // return value.
    if (q->cell == nullptr) return false;
    q->hitEntity = nullptr;
    q->hitPrimitive = nullptr;
    q->hitMaterial = WORLD_defaultMaterial();
    // Has to be reset before the walk, since every hit and every portal crossing is compared with
    // it.
    q->bestDistSq = WORLD_QUERY_NO_HIT;
    queryStartWorking(q);
    CONTACT scratch{};
    CELL* current = q->cell;
    CELL* previous = nullptr;
    const PORTAL* lastPortal = nullptr;
    for (int32_t visited = 1;; ++visited) {
        contactsStatics(q, current, &scratch);
        contactsEntities(q, current, &scratch);
        COLLISMATERIAL* material = nullptr;
        // The model is tested after primitives and entities, along a line they may already have
        // shortened. If its hit is accepted, the entity and primitive of any farther hit are
        // cleared.
        if (queryModelHit(current, q->working, &q->contactsCache, &scratch, &material) &&
            WORLDQUERY_recordHit(q, scratch, material)) {
            q->hitEntity = nullptr;
            q->hitPrimitive = nullptr;
        }
        contactsDoors(q, current, &scratch);
        CELL* next = current;
        // Crossing comes last, so the best hit found in this cell already limits which portals can
        // be reached.
        const PORTAL* crossed = queryCrossPortal(q, current, previous, lastPortal, true, &next);
        // The start cell counts as visit 1, so crossings happen after visits 1 to 4 and the walk
        // ends after the fifth cell at the latest.
        if (cv::lengthSq(q->working.vector) < kQueryMinLengthSq || crossed == nullptr ||
            visited >= WORLD_QUERY_MAX_CELLS || next == nullptr) {
            break;
        }
        lastPortal = crossed;
        previous = current;
        current = next;
    }
    // The threshold lies well below the no-hit value of 1e38, so any accepted distance under it is
    // told apart without an exact float comparison.
    return q->bestDistSq < 1e37f;
}

bool WORLD_queryAny(WORLDQUERY* q) {
    if (q->cell == nullptr) return false;
    queryStartWorking(q);
    CELL* current = q->cell;
    CELL* previous = nullptr;
    const PORTAL* lastPortal = nullptr;
    for (int32_t visited = 1;; ++visited) {
        // The cheaper answer comes from stopping at the first overlap, whatever its distance, so
        // the hit fields are never filled in and still describe an earlier contact query.
        if (anyStatics(q, current) || anyEntities(q, current)) return true;
        const CELL_COLLISION& c = current->collision;
        if (c.tree.model != nullptr && c.tree.mesh != nullptr && c.tree.mesh->triangles != nullptr) {
            if (cv::length(q->working.vector) <= kQueryMinLengthSq) return false;
            CONTACT scratch{};
            COLLISMATERIAL* material = nullptr;
            if (queryModelHit(current, q->working, &q->anyCache, &scratch, &material)) return true;
        }
        if (anyDoors(q, current)) return true;
        CELL* next = current;
        // The distance limit is off because this query does not reset bestDistSq, which may hold a
        // value from an earlier query.
        const PORTAL* crossed = queryCrossPortal(q, current, previous, lastPortal, false, &next);
        if (cv::lengthSq(q->working.vector) < kQueryMinLengthSq || crossed == nullptr ||
            visited >= WORLD_QUERY_MAX_CELLS || next == nullptr) {
            return false;
        }
        lastPortal = crossed;
        previous = current;
        current = next;
    }
}

// Both points are read at once and must not be null. Equal points give a zero vector and a
// maxDistSq of 0, so WORLD_queryContacts then accepts no hit. Earlier results and the ray caches
// are left alone.
void WORLDQUERY_setLine(WORLDQUERY* q, uint32_t filter, uint32_t testStatics, const VEC3* start, const VEC3* end,
                        CELL* cell, uint32_t typeMask, float radius) {
    q->filter = filter;
    q->testStatics = testStatics;
    q->typeMask = typeMask;
    q->cell = cell;
    q->shape.position = *start;
    q->shape.vector = cv::sub(*end, *start);
    q->shape.radius = radius;
}

bool WORLD_queryAnyLine(WORLDQUERY* q, uint32_t filter, uint32_t testStatics, const VEC3& start, const VEC3& end,
                        CELL* cell, uint32_t typeMask, float radius) {
    WORLDQUERY_setLine(q, filter, testStatics, &start, &end, cell, typeMask, radius);
    return WORLD_queryAny(q);
}

bool WORLD_queryContactsLine(WORLDQUERY* q, uint32_t filter, uint32_t testStatics, const VEC3& start, const VEC3& end,
                             CELL* cell, uint32_t typeMask, float radius) {
    WORLDQUERY_setLine(q, filter, testStatics, &start, &end, cell, typeMask, radius);
    return WORLD_queryContacts(q);
}

bool WORLD_getQueryHit(const WORLDQUERY* q, VEC3* point, VEC3* normal, CELL_ENTITY** hit) {
    // Only meaningful after WORLD_queryContacts has run on this query with a cell, since that call
    // sets bestDistSq and WORLD_queryAny does not.
    if (!(q->bestDistSq < 1e37f)) return false;
    if (point != nullptr) *point = q->hitPoint;
    if (normal != nullptr) *normal = q->hitNormal;
    if (hit != nullptr) *hit = q->hitEntity;
    return true;
}
