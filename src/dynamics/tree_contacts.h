// Contacts of a moving box, sphere or capsule against a level's collision tree.
//
// The world's collider of the shape's kind finds the triangles the shape
// touches; at most MESH_MAX_TRIANGLES of them are copied into the static
// triangle scratch with shared vertices stored once, back faces (with respect
// to the motion) and the triangles the world's filter excludes dropped, and
// the shape's mesh contact generator (collide/mesh/mesh_contacts.h) writes the
// contacts into the world's table. Everything here runs on one thread: the
// scratch and the default query records are shared statics.
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"
#include "collide/mesh/mesh_contacts.h"

struct SIM;
struct CONTACT;
struct GrowableArray;
struct MeshInterface;
struct QueryRecord;
class GroupedCollisionModel;
class CPrimitive;
class CBoxPrimitive;
class CSpherePrimitive;
class CCapsulePrimitive;

// What carries a level's triangles: the collision model (tree) and the mesh it
// was built over. A cell holds one.
struct TREE_OWNER {
    const GroupedCollisionModel* model = nullptr;
    const MeshInterface* mesh = nullptr;
};

// The triangles of the last fetch: distinct vertices, unit normals, and per
// triangle three positions into the vertex list. Overwritten by the next fetch.
struct TREE_TRIANGLES {
    uint32_t vertexCount;
    uint32_t triangleCount;
    uint32_t vertexIndices[MESH_MAX_VERTICES];
    VEC3 vertices[MESH_MAX_VERTICES];
    VEC3 normals[MESH_MAX_TRIANGLES];
    uint32_t triangles[3 * MESH_MAX_TRIANGLES];
};
const TREE_TRIANGLES& CONSTRAINTS_fetchedTriangles();

// The number of contacts added to the world's table (at most the room left and
// the world's per-call limit) for the shape against the owner's tree, by the
// shape's type; a type other than box, sphere or capsule is fatal. Without a
// query record the kind's default record is used and the collider's
// temporal-coherence option is off for the call; the option is as it was
// afterwards either way. `direction` (or null) is the shape's motion.
int32_t CONSTRAINTS_generateContacts(QueryRecord* query, SIM* sim, const CPrimitive& shape, const TREE_OWNER& owner,
                                     const VEC3* direction);

// 1 when the shape touches at least one triangle of the owner's tree (the
// kind's collider runs in first-contact mode for the call), else 0. Types other
// than box and capsule are asked as spheres.
int32_t CONSTRAINTS_queryTree(const CPrimitive& shape, QueryRecord* query, const TREE_OWNER& owner, SIM* sim);

// The per-kind generators: `room` holds the records that may be written from
// `first` on entry and the number written on return; the result is 1 when any
// contact was written. More than MESH_MAX_TRIANGLES touched triangles give no
// contact for a box or capsule; a sphere uses the first MESH_MAX_TRIANGLES.
int32_t CONSTRAINTS_boxTreeContacts(SIM* sim, const TREE_OWNER& owner, CONTACT* first, uint32_t* room,
                                    QueryRecord* query, const VEC3* direction, const CBoxPrimitive& box);
int32_t CONSTRAINTS_sphereTreeContacts(SIM* sim, const TREE_OWNER& owner, CONTACT* first, uint32_t* room,
                                       QueryRecord* query, const VEC3* direction, const CSpherePrimitive& sphere);
int32_t CONSTRAINTS_capsuleTreeContacts(SIM* sim, const TREE_OWNER& owner, CONTACT* first, uint32_t* room,
                                        QueryRecord* query, const VEC3* direction, const CCapsulePrimitive& capsule);

// Copies the first `count` (at most MESH_MAX_TRIANGLES) triangles of the
// touched list into the scratch and returns the number of distinct vertices;
// `count` receives the number of triangles kept. Dropped: degenerate triangles,
// those facing along `direction` (normal . direction > 0, when a component of
// the direction exceeds 1e-5 in magnitude), and those the world's filter word
// excludes by their normal's z.
uint32_t CONSTRAINTS_fetchTriangles(const MeshInterface& mesh, const VEC3* direction, const SIM& sim,
                                    const GrowableArray& touched, uint32_t* count);

// Removes contradictory deep contacts of a box: of two contacts with nearly
// perpendicular normals (|dot| < 0.1) where either is deeper than the box's
// smallest half extent + 0.1, the deeper goes. Survivors keep their order.
// Only for 2 to 100 contacts.
void CONSTRAINTS_reduceBoxContacts(const CBoxPrimitive& box, CONTACT* first, uint32_t* count);

// The static default query record of a shape kind (0 box, 2 capsule, any other
// the sphere's), built on first use.
QueryRecord* CONSTRAINTS_defaultQuery(int32_t kind);
