/*
 * Turns a shape touching a level's triangle mesh into contacts appended to the world's contact
 * table. A contact request picks the collider and query record for the shape's kind, runs the tree
 * query, copies the touched triangles into one static scratch and passes that to the matching mesh
 * generator; box contacts are then thinned. The `room` variable carries the capacity in and the
 * written count out, and the table's count advances once, at the end. The yes-or-no query shares
 * the tree step but writes no contacts. Both entry points change collider option bits for the call
 * and put them back.
 */
#include "dynamics/tree_contacts.h"

#include <cmath>

#include "base/system/debug.h"
#include "collide/primitive.h"
#include "colltree/colliders/capsule_collider.h"
#include "colltree/colliders/oriented_box_collider.h"
#include "colltree/colliders/sphere_collider.h"
#include "colltree/geometry/indexed_triangle.h"
#include "colltree/model/mesh_interface.h"
#include "dynamics/sim_world.h"
#include "physics/contact.h"
#include "physics/sim.h"

namespace {

// A direction shorter than this in every component is no motion at all.
constexpr float kMotionThreshold = 1e-5f;
// Box contacts whose normals are this close to perpendicular contradict each
// other when either is deep.
constexpr float kPerpendicularDot = 0.1f;
constexpr float kDeepMargin = 0.1f;
// The box reduction sizes a stack array with this and returns early above it. Raising it costs
// stack space and pairwise work that grows with the square of the count.
constexpr uint32_t kMaxReducedContacts = 100;

// One scratch serves every kind of shape, so a generator must be done with it before the next
// fetch starts.
TREE_TRIANGLES g_fetched;

// The collider the kind's tree query runs on.
TreeCollider& kindCollider(SIM& sim, int32_t type) {
    // Any type other than box or capsule falls to the sphere collider. The switch in collideTree
    // must map types the same way, because the touched test there asks this collider about the
    // query that just ran.
    switch (type) {
        case COLSHAPE_BOX: return sim.boxCollider;
        case COLSHAPE_CAPSULE: return sim.capsuleCollider;
        default: return sim.sphereCollider;
    }
}

// Row i of the tree box's rotation is orientation[i], and the extents stay half sizes.
OBB treeBox(const CBoxPrimitive& box) {
    OBB obb{};
    const VEC3 centre = box.position, half = box.halfExtents;
    obb.centre[0] = centre.x, obb.centre[1] = centre.y, obb.centre[2] = centre.z;
    for (int i = 0; i < 3; ++i) {
        obb.rotation[i][0] = box.orientation[i].x;
        obb.rotation[i][1] = box.orientation[i].y;
        obb.rotation[i][2] = box.orientation[i].z;
    }
    obb.extents[0] = half.x, obb.extents[1] = half.y, obb.extents[2] = half.z;
    return obb;
}

// The primitive's position is one end of the segment, not its middle: position (0,0,0), axis
// (0,0,1) and length 2 give end points (0,0,0) and (0,0,2).
Capsule treeCapsule(const CCapsulePrimitive& capsule) {
    const VEC3& p = capsule.position;
    const VEC3 q{p.x + capsule.axis.x * capsule.length, p.y + capsule.axis.y * capsule.length,
                 p.z + capsule.axis.z * capsule.length};
    return Capsule{{p.x, p.y, p.z}, {q.x, q.y, q.z}, capsule.radius};
}

// A shape that is not a sphere becomes a sphere of radius 0 at its position, so
// CONSTRAINTS_queryTree asks about a single point for such types.
Sphere treeSphere(const CPrimitive& shape) {
    const float radius = shape.type == COLSHAPE_SPHERE ? static_cast<const CSpherePrimitive&>(shape).radius : 0.0f;
    return Sphere{{shape.position.x, shape.position.y, shape.position.z}, radius};
}

// Runs the tree query of the shape's kind; true when it succeeded and touched
// something.
bool collideTree(SIM& sim, const CPrimitive& shape, QueryRecord& query, const TREE_OWNER& owner) {
    // The casts below are unchecked: the record passed in must be of the shape's kind, which
    // CONSTRAINTS_defaultQuery ensures when the caller gives none.
    bool ran = false;
    switch (shape.type) {
        case COLSHAPE_BOX:
            ran = AABBTREE_obbCollide(sim.boxCollider, static_cast<BoxQueryRecord&>(query),
                                      treeBox(static_cast<const CBoxPrimitive&>(shape)), nullptr, owner.model, nullptr);
            break;
        case COLSHAPE_CAPSULE:
            ran = AABBTREE_capsuleCollide(owner.model, static_cast<CapsuleQueryRecord&>(query), sim.capsuleCollider,
                                          treeCapsule(static_cast<const CCapsulePrimitive&>(shape)), nullptr, nullptr);
            break;
        default:
            ran = AABBTREE_sphereCollide(owner.model, nullptr, static_cast<SphereQueryRecord&>(query),
                                         sim.sphereCollider, treeSphere(shape), nullptr);
            break;
    }
    // A query that did not run stops here, before the collider is asked for its result.
    return ran && kindCollider(sim, shape.type).touchedSomething();
}

// Null means the motion is unknown and no back faces are dropped. The test is per component, so
// (9e-6, 9e-6, 9e-6) counts as no motion although its length is about 1.6e-5.
bool directionCounts(const VEC3* direction) {
    return direction != nullptr &&
           (std::fabs(direction->x) > kMotionThreshold || std::fabs(direction->y) > kMotionThreshold ||
            std::fabs(direction->z) > kMotionThreshold);
}

bool filteredOut(uint32_t filter, const VEC3& normal) {
    // Everything that is not a floor counts as a wall, ceilings included, so with both filter bits
    // set no triangle passes.
    const bool floor = normal.z > SIM_FLOOR_NORMAL_Z;
    if ((filter & SIM_FILTER_DROP_FLOORS) && floor) return true;
    if ((filter & SIM_FILTER_DROP_WALLS) && !floor) return true;
    return false;
}

// Fetches the touched triangles (at most `limit`); false when nothing was
// touched, the list exceeds `limit` with `strict`, or no triangle was kept.
bool fetchTouched(SIM& sim, const TREE_OWNER& owner, const QueryRecord& query, const VEC3* direction, bool strict,
                  uint32_t* vertexCount, uint32_t* triangleCount) {
    // The strict test looks at the raw touched count, before back faces and filtered triangles are
    // dropped. A list that is too long is refused even if few of its triangles would have been
    // kept.
    uint32_t n = query.touched.count;
    if (strict && n > MESH_MAX_TRIANGLES) return false;
    if (n > MESH_MAX_TRIANGLES) n = MESH_MAX_TRIANGLES;
    *triangleCount = n;
    *vertexCount = CONSTRAINTS_fetchTriangles(*owner.mesh, direction, sim, query.touched, triangleCount);
    return *triangleCount > 0;
}

}  // namespace

const TREE_TRIANGLES& CONSTRAINTS_fetchedTriangles() {
    return g_fetched;
}

// Each record is a function-local static filled by its lambda the first time that kind is asked
// for. Later calls return the same record with whatever the last query left in it, and the caller
// must not free it.
QueryRecord* CONSTRAINTS_defaultQuery(int32_t kind) {
    switch (kind) {
        case COLSHAPE_BOX: {
            static BoxQueryRecord box = [] {
                BoxQueryRecord record;
                COLLIDER_initBoxQuery(record);
                return record;
            }();
            return &box;
        }
        case COLSHAPE_CAPSULE: {
            static CapsuleQueryRecord capsule = [] {
                CapsuleQueryRecord record;
                COLLIDER_initCapsuleQuery(record);
                return record;
            }();
            return &capsule;
        }
        default: {
            static SphereQueryRecord sphere = [] {
                SphereQueryRecord record;
                COLLIDER_initSphereQuery(record);
                return record;
            }();
            return &sphere;
        }
    }
}

uint32_t CONSTRAINTS_fetchTriangles(const MeshInterface& mesh, const VEC3* direction, const SIM& sim,
                                    const GrowableArray& touched, uint32_t* count) {
    // The limit applies to the touched list before any triangle is dropped, so a dropped triangle
    // is not replaced by a later one from beyond the limit.
    uint32_t wanted = *count;
    if (wanted > touched.count) wanted = touched.count;
    if (wanted > MESH_MAX_TRIANGLES) wanted = MESH_MAX_TRIANGLES;
    *count = 0;
    // Cleared before the early return, so a fetch that finds nothing leaves an empty scratch and
    // not the previous shape's triangles.
    g_fetched.vertexCount = 0;
    g_fetched.triangleCount = 0;
    if (wanted == 0 || mesh.triangles == nullptr || mesh.vertices == nullptr) return 0;
    const bool useDirection = directionCounts(direction);
    uint32_t vertexCount = 0, kept = 0;
    for (uint32_t k = 0; k < wanted; ++k) {
        const uint32_t t = touched.data[k];
        // Triangle and vertex numbers outside the mesh are skipped before they are used to form
        // pointers.
        if (t >= mesh.triangleCount) continue;
        const uint32_t* index = mesh.triangles + size_t(t) * 3;
        if (index[0] >= mesh.vertexCount || index[1] >= mesh.vertexCount || index[2] >= mesh.vertexCount) continue;
        const float* v[3] = {mesh.vertices + size_t(index[0]) * 3, mesh.vertices + size_t(index[1]) * 3,
                             mesh.vertices + size_t(index[2]) * 3};
        float n[3];
        AABBTREE_triangleNormal(v[0], v[1], v[2], n);
        const VEC3 normal{n[0], n[1], n[2]};
        // A degenerate triangle has a zero normal and no side to push from.
        if (normal.x == 0.0f && normal.y == 0.0f && normal.z == 0.0f) continue;
        // Motion (0,0,-1) onto a floor with normal (0,0,1) gives -1 and is kept, while the
        // underside gives 1 and is dropped. A triangle parallel to the motion gives 0 and stays.
        if (useDirection && normal.x * direction->x + normal.y * direction->y + normal.z * direction->z > 0.0f)
            continue;
        if (filteredOut(sim.triangleFilter, normal)) continue;
        // Normals and index triples are both placed by `kept`, which advances only after the whole
        // triangle is stored, so the two arrays stay aligned whatever was skipped.
        g_fetched.normals[kept] = normal;
        for (int corner = 0; corner < 3; ++corner) {
            // Vertices are matched by mesh index, not by position. Triangles (4,7,9) and (7,9,12)
            // store the vertices 4, 7, 9, 12 and the positions 0,1,2 and 1,2,3; the returned count
            // is 4.
            uint32_t position = 0;
            while (position < vertexCount && g_fetched.vertexIndices[position] != index[corner]) ++position;
            if (position == vertexCount) {
                g_fetched.vertexIndices[vertexCount] = index[corner];
                g_fetched.vertices[vertexCount] = VEC3{v[corner][0], v[corner][1], v[corner][2]};
                ++vertexCount;
            }
            g_fetched.triangles[3 * kept + corner] = position;
        }
        ++kept;
    }
    *count = kept;
    g_fetched.vertexCount = vertexCount;
    g_fetched.triangleCount = kept;
    return vertexCount;
}

int32_t CONSTRAINTS_boxTreeContacts(SIM* sim, const TREE_OWNER& owner, CONTACT* first, uint32_t* room,
                                    QueryRecord* query, const VEC3* direction, const CBoxPrimitive& box) {
    uint32_t vertexCount = 0, triangleCount = 0;
    // `room` still holds the capacity at this point. It has to be zeroed on failure because the
    // caller adds it to the world's contact count.
    if (!collideTree(*sim, box, *query, owner) ||
        !fetchTouched(*sim, owner, *query, direction, true, &vertexCount, &triangleCount)) {
        *room = 0;
        return 0;
    }
    PHYS_generateBoxMeshContacts(vertexCount, box.id, first, room, g_fetched.vertices, g_fetched.normals, triangleCount,
                                 g_fetched.triangles, box, box.coefficientA, box.coefficientB, MESH_BOX_EXTENSION,
                                 MESH_BOX_TOLERANCE);
    // Runs after the generator and compacts the same records in place, so `room` may shrink again
    // before the result is taken from it.
    CONSTRAINTS_reduceBoxContacts(box, first, room);
    return *room > 0 ? 1 : 0;
}

int32_t CONSTRAINTS_sphereTreeContacts(SIM* sim, const TREE_OWNER& owner, CONTACT* first, uint32_t* room,
                                       QueryRecord* query, const VEC3* direction, const CSpherePrimitive& sphere) {
    uint32_t vertexCount = 0, triangleCount = 0;
    // The fetch is not strict here, so with too many touched triangles the order of the touched
    // list decides which ones can push the sphere.
    if (!collideTree(*sim, sphere, *query, owner) ||
        !fetchTouched(*sim, owner, *query, direction, false, &vertexCount, &triangleCount)) {
        *room = 0;
        return 0;
    }
    PHYS_generateSphereMeshContacts(vertexCount, sphere.id, first, g_fetched.vertices, g_fetched.triangles,
                                    g_fetched.normals, triangleCount, sphere, sphere.coefficientA, sphere.coefficientB,
                                    MESH_SPHERE_TOLERANCE, room);
    return *room > 0 ? 1 : 0;
}

int32_t CONSTRAINTS_capsuleTreeContacts(SIM* sim, const TREE_OWNER& owner, CONTACT* first, uint32_t* room,
                                        QueryRecord* query, const VEC3* direction, const CCapsulePrimitive& capsule) {
    uint32_t vertexCount = 0, triangleCount = 0;
    // Strict as for the box, but the generated contacts are used as they come, with no reduction
    // afterwards.
    if (!collideTree(*sim, capsule, *query, owner) ||
        !fetchTouched(*sim, owner, *query, direction, true, &vertexCount, &triangleCount)) {
        *room = 0;
        return 0;
    }
    PHYS_generateCapsuleMeshContacts(vertexCount, capsule.id, first, g_fetched.vertices, g_fetched.triangles,
                                     g_fetched.normals, triangleCount, capsule, capsule.coefficientA,
                                     capsule.coefficientB, MESH_CAPSULE_TOLERANCE, room);
    return *room > 0 ? 1 : 0;
}

int32_t CONSTRAINTS_generateContacts(QueryRecord* query, SIM* sim, const CPrimitive& shape, const TREE_OWNER& owner,
                                     const VEC3* direction) {
    if (sim == nullptr || owner.model == nullptr || owner.mesh == nullptr) return 0;
    // Must be positive before the conversion to unsigned below, where a negative room would turn
    // into a huge capacity.
    const int32_t capped = SIM_contactRoom(*sim, true);
    if (capped <= 0) return 0;
    if (shape.type != COLSHAPE_BOX && shape.type != COLSHAPE_SPHERE && shape.type != COLSHAPE_CAPSULE) {
        DEBUG_ABORT("This really should never happen!");
    }
    TreeCollider& collider = kindCollider(*sim, shape.type);
    // Saved before the default record is chosen, so the option can be restored on the common path
    // below for both cases.
    const uint32_t temporal = collider.flags & COLLIDER_TEMPORAL_COHERENCE;
    // The default record is shared by all calls for this kind, so its contents may belong to
    // another shape and must not be taken as this shape's previous result.
    if (query == nullptr) {
        collider.flags &= ~COLLIDER_TEMPORAL_COHERENCE;
        query = CONSTRAINTS_defaultQuery(shape.type);
    }
    // Generators write straight into the free end of the table. The world's count stays put until
    // they return, so these records are not yet part of it.
    CONTACT* first = sim->contacts + sim->contactCount;
    uint32_t room = static_cast<uint32_t>(capped);
    switch (shape.type) {
        case COLSHAPE_BOX:
            CONSTRAINTS_boxTreeContacts(sim, owner, first, &room, query, direction,
                                        static_cast<const CBoxPrimitive&>(shape));
            break;
        case COLSHAPE_SPHERE:
            CONSTRAINTS_sphereTreeContacts(sim, owner, first, &room, query, direction,
                                           static_cast<const CSpherePrimitive&>(shape));
            break;
        default:
            CONSTRAINTS_capsuleTreeContacts(sim, owner, first, &room, query, direction,
                                            static_cast<const CCapsulePrimitive&>(shape));
            break;
    }
    // Restores just the one bit and leaves the collider's other flags as they now stand.
    collider.flags = (collider.flags & ~COLLIDER_TEMPORAL_COHERENCE) | temporal;
    sim->contactCount += static_cast<int32_t>(room);
    return static_cast<int32_t>(room);
}

int32_t CONSTRAINTS_queryTree(const CPrimitive& shape, QueryRecord* query, const TREE_OWNER& owner, SIM* sim) {
    if (sim == nullptr || owner.model == nullptr) return 0;
    // Chosen once so that the default record and the collider match the branch collideTree takes
    // for this shape.
    const int32_t kind = shape.type == COLSHAPE_BOX || shape.type == COLSHAPE_CAPSULE ? shape.type : COLSHAPE_SPHERE;
    if (query == nullptr) query = CONSTRAINTS_defaultQuery(kind);
    TreeCollider& collider = kindCollider(*sim, kind);
    const uint32_t options = collider.flags & (COLLIDER_FIRST_CONTACT | COLLIDER_TEMPORAL_COHERENCE);
    // One touched triangle answers the question, so the search may stop there. Temporal coherence
    // is off even when the caller supplies a record, unlike in contact generation.
    collider.flags = (collider.flags & ~COLLIDER_TEMPORAL_COHERENCE) | COLLIDER_FIRST_CONTACT;
    const bool touched = collideTree(*sim, shape, *query, owner);
    // Both bits are cleared before the saved ones are put back; otherwise first-contact mode would
    // stay on and later contact queries could miss triangles.
    collider.flags = (collider.flags & ~(COLLIDER_FIRST_CONTACT | COLLIDER_TEMPORAL_COHERENCE)) | options;
    return touched ? 1 : 0;
}

void CONSTRAINTS_reduceBoxContacts(const CBoxPrimitive& box, CONTACT* first, uint32_t* count) {
    const uint32_t n = *count;
    if (n < 2 || n > kMaxReducedContacts) return;
    const VEC3& h = box.halfExtents;
    // Half extents (1, 2, 0.5) give a smallest of 0.5 and a threshold of 0.6.
    const float smallest = h.x < h.y ? (h.x < h.z ? h.x : h.z) : (h.y < h.z ? h.y : h.z);
    const float threshold = smallest + kDeepMargin;
    bool removed[kMaxReducedContacts] = {};
    bool any = false;
    // A contact already marked still takes part in later pairs. With threshold 0.6 and three
    // mutually perpendicular normals of depths 0.9, 0.8 and 0.7, the first falls to the second and
    // the second to the third, leaving only the last.
    for (uint32_t i = 0; i < n; ++i) {
        for (uint32_t j = i + 1; j < n; ++j) {
            const CONTACT &a = first[i], &b = first[j];
            if (!(a.depth > threshold || b.depth > threshold)) continue;
            const float d = a.normal.x * b.normal.x + a.normal.y * b.normal.y + a.normal.z * b.normal.z;
            if (!(std::fabs(d) < kPerpendicularDot)) continue;
            // At equal depth the later contact of the pair goes.
            removed[a.depth > b.depth ? i : j] = true;
            any = true;
        }
    }
    if (!any) return;
    uint32_t kept = 0;
    for (uint32_t k = 0; k < n; ++k) {
        if (removed[k]) continue;
        // `kept` never passes k, so the copy cannot overwrite a record that has yet to be read.
        if (kept != k) first[kept] = first[k];
        ++kept;
    }
    *count = kept;
}
