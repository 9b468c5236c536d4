// Lines and floor searches through the cells' static collision: the ground
// probes of cars and characters, and lines that stop at the first wall, shape or
// piece of furniture they meet in a cell.
#include <cmath>
#include <cstring>

#include "collide/contact_dispatch.h"
#include "collide/primitive.h"
#include "collide/vec3_ops.h"
#include "colltree/colliders/raycast_query.h"
#include "colltree/geometry/indexed_triangle.h"
#include "colltree/model/mesh_interface.h"
#include "game/cells/cell.h"
#include "game/cells/cell_entity.h"
#include "game/cells/cell_internal.h"
#include "game/collision/collision_parts.h"
#include "physics/contact.h"

namespace {

// Each ray of a floor search starts this far below the top of the cell's box,
// or below the last surface it found, and reaches this far past the bottom.
constexpr float kFloorStep = 0.01f;
constexpr float kFloorOvershoot = 0.02f;
// A cell's furniture takes part with its first shapes only.
constexpr int32_t kLineFurnitureShapes = 4;

// The cells' own ray collider: a closest-hit query with its hit list, kept
// from query to query so that the searches allocate nothing once warm.
struct CellRay {
    CellRay() {
        collider.hitList = &hits;
        collider.closestHit = 1;
        collider.culling = 1;
    }
    GroupedRayCollider collider;
    GrowableArray hits;
};

CellRay& cellRay() {
    static CellRay ray;
    return ray;
}

bool cellHasModel(const CELL* cell) {
    const CELL_COLLISION& c = cell->collision;
    return c.tree.model != nullptr && c.tree.mesh != nullptr && c.tree.mesh->triangles != nullptr;
}

// Takes a hit at that fraction of the query's line when it is the nearest yet.
bool lineKeep(CELL_LINE_QUERY* query, float fraction, VEC3 point, VEC3 normal, int32_t triangle) {
    if (!(fraction < query->fraction)) return false;
    query->fraction = fraction;
    query->hitPoint = point;
    query->hitHeight = point.z;
    query->normal = normal;
    query->hitIndex = triangle;
    query->clear = 0;
    return true;
}

// A shape against the line; the contact's distance along it as a fraction.
bool lineShape(const CLinePrimitive& line, const CPrimitive& shape, CELL_LINE_QUERY* query, float length) {
    CONTACT contact{};
    uint32_t count = 1;
    COLSHAPE_lineContactDispatch(&count, &contact, shape, line);
    if (count == 0) return false;
    const float along = cv::dot(cv::sub(contact.point, line.position), query->direction);
    return lineKeep(query, along / length, contact.point, contact.normal, -1);
}

}  // namespace

bool CELL_modelLineHit(const CELL_COLLISION& collision, GroupedRayCollider& collider, VEC3 start, VEC3 direction,
                       float length, uint32_t* cache, CELL_MODEL_HIT* hit) {
    const MeshInterface* mesh = collision.tree.mesh;
    if (collision.tree.model == nullptr || mesh == nullptr || mesh->triangles == nullptr || !(length > 0.0f)) {
        return false;
    }
    collider.bound = length;
    const Ray ray{{start.x, start.y, start.z}, {direction.x, direction.y, direction.z}};
    if (!RAYCAST_query(collision.tree.model, collider, ray, nullptr, cache)) return false;
    const GrowableArray* hits = collider.hitList;
    if (!collider.touchedSomething() || hits == nullptr || hits->count < RAY_HIT_WORDS) return false;
    const uint32_t triangle = hits->data[0];
    if (triangle >= mesh->triangleCount) return false;
    float u;
    float v;
    std::memcpy(&hit->distance, &hits->data[1], sizeof hit->distance);
    std::memcpy(&u, &hits->data[2], sizeof u);
    std::memcpy(&v, &hits->data[3], sizeof v);
    const float* corners[3];
    MESH_getTriangleVertices(*mesh, triangle, corners);
    const float w = 1.0f - u - v;
    hit->triangle = triangle;
    hit->point = VEC3{w * corners[0][0] + u * corners[1][0] + v * corners[2][0],
                      w * corners[0][1] + u * corners[1][1] + v * corners[2][1],
                      w * corners[0][2] + u * corners[1][2] + v * corners[2][2]};
    float normal[3];
    AABBTREE_triangleNormal(corners[0], corners[1], corners[2], normal);
    hit->normal = VEC3{normal[0], normal[1], normal[2]};
    return true;
}

void CELLS_INTERNAL_releaseLineTests() {
    CellRay& ray = cellRay();
    ray.hits.empty();
    ray.collider.touchedLeaves.empty();
}

float CELL::FindFloorBelow(VEC3 point, float tolerance, VEC3* normal, CELL** cell, uint32_t* material) {
    float best = CELL_NO_FLOOR;
    float bestDifference = std::fabs(CELL_NO_FLOOR - point.z);
    GroupedRayCollider& collider = cellRay().collider;
    const VEC3 down{0.0f, 0.0f, -1.0f};
    // Every surface of the column in every cell is seen: each ray starts just
    // below the last surface hit.
    for (CELL* c = First(); c != nullptr; c = c->next) {
        if (!cellHasModel(c)) continue;
        const float bottom = c->volume.min.z;
        for (float top = c->volume.max.z - kFloorStep; top > bottom;) {
            CELL_MODEL_HIT hit;
            const float length = std::fabs(top - bottom) + kFloorOvershoot;
            if (!CELL_modelLineHit(c->collision, collider, VEC3{point.x, point.y, top}, down, length, nullptr, &hit)) {
                break;
            }
            const float height = hit.point.z;
            const float difference = std::fabs(height - point.z);
            if ((difference < tolerance && height > best) || best == CELL_NO_FLOOR ||
                (tolerance < bestDifference && difference < bestDifference)) {
                best = height;
                bestDifference = difference;
                if (normal != nullptr) *normal = hit.normal;
                if (cell != nullptr) *cell = c;
                if (material != nullptr) {
                    const uint16_t* materials = c->collision.triangleMaterials;
                    *material = materials != nullptr ? materials[hit.triangle] : 0xFFFFFFFFu;
                }
            }
            top = height - kFloorStep;
        }
    }
    return best;
}

bool CELL::RayTestModel(const CELL* cell, VEC3 start, CELL_LINE_QUERY* query) {
    if (cell == nullptr || !(query->length > 0.0f)) return false;
    const float length = query->length;
    CELL_MODEL_HIT modelHit;
    if (!CELL_modelLineHit(cell->collision, cellRay().collider, start, query->direction, length, nullptr, &modelHit)) {
        return false;
    }
    return lineKeep(query, modelHit.distance / length, modelHit.point, modelHit.normal,
                    static_cast<int32_t>(modelHit.triangle));
}

bool CELL::RayTestCell(const CELL* cell, VEC3 start, CELL_LINE_QUERY* query) {
    if (cell == nullptr || !(query->length > 0.0f)) return false;
    const float length = query->length;
    const VEC3 direction = query->direction;
    bool hit = RayTestModel(cell, start, query);
    CLinePrimitive line;
    COLSHAPE_initLine(&line, start, cv::scale(direction, length));
    const CELL_COLLISION& c = cell->collision;
    for (int32_t i = 0; c.primitives != nullptr && i < c.primitiveCount; ++i) {
        if (c.primitives[i] != nullptr && lineShape(line, *c.primitives[i], query, length)) hit = true;
    }
    for (ENTITY* e = cell->entities.first; e != nullptr; e = e->cellNext) {
        auto* entity = static_cast<CELL_ENTITY*>(e);
        if (entity->type != CELL_ENTITY_FURNITURE) continue;
        if (entity->flags & (ENTITY_FLAG_DELETE_REQUESTED | ENTITY_FLAG_DELETE_ARMED)) continue;
        COLLISION_PARTS parts;
        if (!COLLISION_entityParts(entity, &parts)) continue;
        const int32_t count = parts.primitiveCount < kLineFurnitureShapes ? parts.primitiveCount : kLineFurnitureShapes;
        for (int32_t i = 0; i < count; ++i) {
            if (parts.primitives[i] != nullptr && lineShape(line, *parts.primitives[i], query, length)) hit = true;
        }
    }
    return hit;
}

bool CELL::LineTest(CELL_ENTITY* entity, const VEC3* point, CELL_LINE_QUERY* query) {
    if (entity == nullptr || entity->cell == nullptr) return false;
    VEC3 start;
    if (point != nullptr) {
        start = *point;
    } else {
        entity->GetPosition(&start);
    }
    if (query->hitHeight == CELL_FLOOR_PROBE) {
        query->hitHeight = FindFloorBelow(start, query->length, &query->normal, nullptr);
        return true;
    }
    query->clear = 1;
    query->hitIndex = -1;
    query->fraction = 1.0f;
    bool hit = RayTestCell(entity->cell, start, query);
    // An entity in a doorway may stand on the floor of the cell beyond it.
    if (entity->portal != nullptr && RayTestCell(CELL_otherCell(entity->portal, entity->cell), start, query)) {
        hit = true;
    }
    return hit;
}
