/*
 * Turns a triangle list into a table of shared edges, per-vertex edge and triangle lists, and flat
 * or convex marks, and holds the writer that fills contact records for the mesh generators. The
 * build checks sizes and indices, merges edges, lays out the lists, classifies edges and last
 * derives vertex flags from those classes, so its steps cannot be reordered. Positions and normals
 * must share one frame, because the edge test multiplies them together.
 */
#include "collide/mesh/mesh_connectivity.h"

#include <cmath>

#include "collide/vec3_ops.h"
#include "physics/contact.h"

namespace collide_mesh {

namespace {

// A triangle takes part when its three indices are distinct vertices of the
// soup and its normal is a finite unit vector (a degenerate triangle's normal
// is zero).
bool triangleUsable(const uint32_t* index, const VEC3& normal) {
    if (index[0] == index[1] || index[1] == index[2] || index[2] == index[0]) return false;
    const float lengthSq = cv::lengthSq(normal);
    // The bound is on the squared length, so normals longer than 0.5 pass and rounding in a unit
    // normal does no harm. NaN and infinity are refused.
    return std::isfinite(lengthSq) && lengthSq > 0.25f;
}

// Edges come only from usable triangles, whose three indices differ, so the loop finds the corner
// that is not on the edge.
uint32_t oppositeVertex(const uint32_t* index, const MESHEDGE& edge) {
    for (int k = 0; k < 3; ++k) {
        if (index[k] != edge.a && index[k] != edge.b) return index[k];
    }
    return index[0];
}

// Either direction matches, since neighbours wound alike run along their shared edge in opposite
// directions. A third triangle replaces lastTriangle, but the count of 3 then keeps the edge out
// of tests that want exactly two.
void MESHEDGE_add(MeshConnectivity& mesh, uint32_t a, uint32_t b, uint32_t triangle) {
    for (uint32_t e = 0; e < mesh.edgeCount; ++e) {
        MESHEDGE& edge = mesh.edges[e];
        if ((edge.a == a && edge.b == b) || (edge.a == b && edge.b == a)) {
            ++edge.triangleCount;
            edge.lastTriangle = triangle;
            return;
        }
    }
    // Three edges per usable triangle at most, so the table never overflows.
    mesh.edges[mesh.edgeCount++] = MESHEDGE{a, b, triangle, triangle, 0, 0, 1, false};
}

}  // namespace

// On false all three counts are left at zero. One index out of range refuses the whole mesh, not
// just its triangle.
bool MESH_buildConnectivity(MeshConnectivity& mesh, uint32_t vertexCount, const VEC3* positions,
                            const uint32_t* triangles, const VEC3* normals, uint32_t triangleCount, float tolerance) {
    mesh.vertexCount = 0;
    mesh.triangleCount = 0;
    mesh.edgeCount = 0;
    if (vertexCount > MESH_MAX_VERTICES || triangleCount > MESH_MAX_TRIANGLES) return false;
    for (uint32_t t = 0; t < triangleCount * 3; ++t) {
        if (triangles[t] >= vertexCount) return false;
    }
    mesh.vertexCount = vertexCount;
    mesh.triangleCount = triangleCount;

    for (uint32_t t = 0; t < triangleCount; ++t) {
        const uint32_t* index = triangles + 3 * t;
        mesh.usable[t] = triangleUsable(index, normals[t]);
        // A skipped triangle adds no edges, so an edge it shared with one neighbour counts as a
        // boundary edge.
        if (!mesh.usable[t]) continue;
        MESHEDGE_add(mesh, index[0], index[1], t);
        MESHEDGE_add(mesh, index[1], index[2], t);
        MESHEDGE_add(mesh, index[2], index[0], t);
    }

    // Per-vertex lists as counted ranges: count, then turn counts into starts,
    // then fill in edge (triangle) order.
    uint32_t edgeFill[MESH_MAX_VERTICES + 1] = {};
    uint32_t triangleFill[MESH_MAX_VERTICES + 1] = {};
    for (uint32_t e = 0; e < mesh.edgeCount; ++e) {
        ++edgeFill[mesh.edges[e].a + 1];
        ++edgeFill[mesh.edges[e].b + 1];
    }
    for (uint32_t t = 0; t < triangleCount; ++t) {
        if (!mesh.usable[t]) continue;
        for (int k = 0; k < 3; ++k) ++triangleFill[triangles[3 * t + k] + 1];
    }
    mesh.edgeStart[0] = 0;
    mesh.triangleStart[0] = 0;
    // Slot v is overwritten with its start only after step v - 1 has read its count. Counts 2, 3,
    // 1 give starts 0, 2, 5 and the end 6; the fill arrays then serve as write cursors.
    for (uint32_t v = 0; v < vertexCount; ++v) {
        mesh.edgeStart[v + 1] = mesh.edgeStart[v] + edgeFill[v + 1];
        mesh.triangleStart[v + 1] = mesh.triangleStart[v] + triangleFill[v + 1];
        edgeFill[v] = mesh.edgeStart[v];
        triangleFill[v] = mesh.triangleStart[v];
    }
    for (uint32_t e = 0; e < mesh.edgeCount; ++e) {
        mesh.vertexEdges[edgeFill[mesh.edges[e].a]++] = e;
        mesh.vertexEdges[edgeFill[mesh.edges[e].b]++] = e;
    }
    for (uint32_t t = 0; t < triangleCount; ++t) {
        if (!mesh.usable[t]) continue;
        for (int k = 0; k < 3; ++k) {
            const uint32_t v = triangles[3 * t + k];
            mesh.vertexTriangles[triangleFill[v]++] = t;
        }
    }

    // A convex ridge gives a positive product; a valley or a coplanar pair zero
    // or less, so those are flat.
    for (uint32_t e = 0; e < mesh.edgeCount; ++e) {
        MESHEDGE& edge = mesh.edges[e];
        edge.oppositeFirst = oppositeVertex(triangles + 3 * edge.firstTriangle, edge);
        edge.oppositeLast = oppositeVertex(triangles + 3 * edge.lastTriangle, edge);
        // Edges without exactly two triangles keep flat false, so they clear the all-flat flag of
        // their vertices below.
        if (edge.triangleCount != 2) continue;
        const VEC3 normalTurn = cv::sub(normals[edge.lastTriangle], normals[edge.firstTriangle]);
        const VEC3 across = cv::sub(positions[edge.oppositeLast], positions[edge.oppositeFirst]);
        // Swapping first and last negates both vectors and leaves the product unchanged. It grows
        // with the triangles' size, so the tolerance is a length, not an angle.
        edge.flat = cv::dot(normalTurn, across) < tolerance;
    }

    for (uint32_t v = 0; v < vertexCount; ++v) {
        const uint32_t edgeCount = mesh.edgeStart[v + 1] - mesh.edgeStart[v];
        // A vertex without edges stays all-flat and never becomes interior.
        uint8_t flags = MESHVERTEX_ALL_FLAT;
        if (edgeCount > 2) flags |= MESHVERTEX_INTERIOR;
        for (uint32_t k = mesh.edgeStart[v]; k < mesh.edgeStart[v + 1]; ++k) {
            const MESHEDGE& edge = mesh.edges[mesh.vertexEdges[k]];
            // One boundary edge is enough to make the vertex not interior, however many edges meet
            // there.
            if (edge.triangleCount == 1) flags &= ~MESHVERTEX_INTERIOR;
            if (edge.flat) {
                flags |= MESHVERTEX_HAS_FLAT;
            } else {
                flags &= ~MESHVERTEX_ALL_FLAT;
            }
        }
        mesh.vertexFlags[v] = flags;
    }
    return true;
}

// The count is read as the room only when there is a record array; a null array gives no room.
MeshContactWriter::MeshContactWriter(CONTACT* contacts, uint32_t* count, RIGIDBODY* id, float coefficientA,
                                     float coefficientB)
    : contacts_(contacts),
      count_(count),
      room_(contacts != nullptr ? *count : 0),
      id_(id),
      coefficientA_(coefficientA),
      coefficientB_(coefficientB) {}

// False means the contact was dropped for lack of room.
bool MeshContactWriter::append(const VEC3& point, float depth, const VEC3& normal) {
    if (full()) return false;
    CONTACT& contact = contacts_[written_++];
    contact.bodyA = id_;
    contact.bodyB = nullptr;
    contact.secondProduct = coefficientA_;
    contact.friction = coefficientB_;
    contact.point = point;
    contact.depth = depth;
    contact.normal = normal;
    return true;
}

// The point is the rounded surface's deepest one, a radius from the core against the normal.
// Radius 0.5 and distance 0.3 give depth 0.2. The distance must be the non-zero length of away.
bool MeshContactWriter::appendRounded(const VEC3& core, float radius, const VEC3& away, float distance) {
    const VEC3 normal = cv::scale(away, 1.0f / distance);
    return append(cv::madd(core, normal, -radius), radius - distance, normal);
}

bool MESH_outsideCorner(const MeshConnectivity& mesh, uint32_t v, const VEC3& w, const VEC3* normals) {
    for (uint32_t k = mesh.triangleStart[v]; k < mesh.triangleStart[v + 1]; ++k) {
        // Written as a negated comparison so that a NaN product also counts as not outside. A
        // vertex without triangles answers true.
        if (!(cv::dot(w, normals[mesh.vertexTriangles[k]]) >= 0.0f)) return false;
    }
    return true;
}

}  // namespace collide_mesh
