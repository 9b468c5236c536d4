// Which triangles of a soup share an edge, which edges and triangles meet at a
// vertex, and which shared edges are convex ridges. Private to the mesh contact
// generators.
//
// An edge is the unordered pair {a, b}, stored once however many triangles
// list it, in order of first appearance. Every per-vertex list is in edge (or
// triangle) order, as the generators' contact order depends on it.
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"
#include "collide/mesh/mesh_contacts.h"
#include "physics/contact.h"

struct RIGIDBODY;

namespace collide_mesh {

// At most three distinct edges per triangle.
inline constexpr uint32_t MESH_MAX_EDGES = 3 * MESH_MAX_TRIANGLES;

struct MESHEDGE {
    uint32_t a;
    uint32_t b;
    uint32_t firstTriangle;
    uint32_t lastTriangle;
    // The vertex of the first (last) triangle that is neither a nor b.
    uint32_t oppositeFirst;
    uint32_t oppositeLast;
    uint32_t triangleCount;
    // Set for a shared edge between coplanar or valley triangles; a convex
    // ridge, a border edge and an edge of three or more triangles keep 0.
    bool flat;
};

enum : uint8_t {
    MESHVERTEX_INTERIOR = 1,  // at least three edges, none of them a border edge
    MESHVERTEX_ALL_FLAT = 2,  // every incident edge is flat
    MESHVERTEX_HAS_FLAT = 4,  // at least one incident edge is flat
};

struct MeshConnectivity {
    uint32_t vertexCount = 0;
    uint32_t triangleCount = 0;
    // Triangles that take part: well-formed, with a unit normal.
    bool usable[MESH_MAX_TRIANGLES] = {};
    uint32_t edgeCount = 0;
    MESHEDGE edges[MESH_MAX_EDGES] = {};
    // Edges of vertex v: vertexEdges[edgeStart[v] .. edgeStart[v + 1]).
    uint32_t edgeStart[MESH_MAX_VERTICES + 1] = {};
    uint32_t vertexEdges[2 * MESH_MAX_EDGES] = {};
    // Triangles of vertex v: vertexTriangles[triangleStart[v] .. triangleStart[v + 1]).
    uint32_t triangleStart[MESH_MAX_VERTICES + 1] = {};
    uint32_t vertexTriangles[3 * MESH_MAX_TRIANGLES] = {};
    uint8_t vertexFlags[MESH_MAX_VERTICES] = {};

    // The vertex at the other end of edge e from v.
    uint32_t otherEnd(uint32_t e, uint32_t v) const { return edges[e].a == v ? edges[e].b : edges[e].a; }
    bool vertexIs(uint32_t v, uint8_t flag) const { return (vertexFlags[v] & flag) != 0; }
};

// Builds the connectivity, classifying a shared edge as flat when
// (nB - nA) . (P[oB] - P[oA]) < tolerance. False, with nothing usable, when the
// soup is larger than the limits or names a vertex beyond vertexCount.
bool MESH_buildConnectivity(MeshConnectivity& mesh, uint32_t vertexCount, const VEC3* positions,
                            const uint32_t* triangles, const VEC3* normals, uint32_t triangleCount, float tolerance);

// True when w (from vertex v toward a shape) has a non-negative dot product
// with the normal of every triangle at v: the shape is outside the corner.
bool MESH_outsideCorner(const MeshConnectivity& mesh, uint32_t v, const VEC3& w, const VEC3* normals);

// Appends contacts for one generator call, refusing once the room is used up.
class MeshContactWriter {
public:
    MeshContactWriter(CONTACT* contacts, uint32_t* count, RIGIDBODY* id, float coefficientA, float coefficientB);
    bool full() const { return written_ >= room_; }
    // Writes the next record; false (nothing written) when the room is used up.
    bool append(const VEC3& point, float depth, const VEC3& normal);
    // A contact on a rounded shape's surface: the feature lies `distance` (> 0)
    // from the core point `core` against `away` (pointing from the feature to
    // the core); the normal is away / distance.
    bool appendRounded(const VEC3& core, float radius, const VEC3& away, float distance);
    uint32_t written() const { return written_; }
    CONTACT* record(uint32_t k) const { return contacts_ + k; }
    // Stores the number written into the caller's count word.
    void finish() const { *count_ = written_; }

private:
    CONTACT* contacts_;
    uint32_t* count_;
    uint32_t room_;
    uint32_t written_ = 0;
    RIGIDBODY* id_;
    float coefficientA_;
    float coefficientB_;
};

}  // namespace collide_mesh
