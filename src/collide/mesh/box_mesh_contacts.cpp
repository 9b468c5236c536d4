// The box against a triangle soup, worked in the box's own frame in five
// passes: mesh corners inside the box, convex mesh edges against the box's
// edges, box corners against each face, box corners under concave mesh
// corners, box corners sunk below valley edges.
#include <cmath>

#include "collide/mesh/mesh_connectivity.h"
#include "collide/mesh/mesh_contacts.h"
#include "collide/pair_geometry.h"
#include "collide/primitive.h"
#include "collide/vec3_ops.h"
#include "physics/contact.h"

using collide_mesh::MeshConnectivity;
using collide_mesh::MeshContactWriter;
using collide_mesh::MESHEDGE;

namespace {

// Corners of each box face (face = 2 x axis + side); side 1 is the +h face.
constexpr int kFaceCorners[6][4] = {{0, 2, 4, 6}, {1, 3, 5, 7}, {0, 1, 4, 5}, {2, 3, 6, 7}, {0, 1, 2, 3}, {4, 5, 6, 7}};
// A nearly axis-aligned normal component, in the face-feature choice.
constexpr float kSmallComponent = 0.2f;

struct BoxFrame {
    const VEC3* axes;  // the box's orientation rows
    VEC3 centre;
    VEC3 half;

    VEC3 toLocal(const VEC3& p) const { return cv::toFrame(axes, cv::sub(p, centre)); }
    VEC3 pointToWorld(const VEC3& l) const { return cv::add(cv::fromFrame(axes, l), centre); }
    VEC3 vectorToWorld(const VEC3& l) const { return cv::fromFrame(axes, l); }
    float halfAt(int i) const { return cv::at(half, i); }
    // Corner k: coordinate i is +h_i when bit i of k is set.
    VEC3 corner(int k) const {
        return cv::make(k & 1 ? half.x : -half.x, k & 2 ? half.y : -half.y, k & 4 ? half.z : -half.z);
    }
    // The corner whose coordinate j is +h_j when n_j <= 0, else -h_j: the
    // corner reaching furthest against n.
    VEC3 cornerAgainst(const VEC3& n) const {
        return cv::make(n.x <= 0.0f ? half.x : -half.x, n.y <= 0.0f ? half.y : -half.y, n.z <= 0.0f ? half.z : -half.z);
    }
};

struct LocalSoup {
    VEC3 positions[MESH_MAX_VERTICES];
    VEC3 normals[MESH_MAX_TRIANGLES];
    float offsets[MESH_MAX_TRIANGLES];
};

class BoxMeshPasses {
public:
    BoxMeshPasses(MeshContactWriter& out, const MeshConnectivity& mesh, const LocalSoup& local, const BoxFrame& box,
                  const VEC3* worldNormals, const uint32_t* triangles, float extension, float tolerance)
        : out_(out),
          mesh_(mesh),
          L_(local.positions),
          local_(local),
          box_(box),
          worldNormals_(worldNormals),
          triangles_(triangles),
          extension_(extension),
          tolerance_(tolerance) {}

    bool meshCornersInside();
    bool convexEdges();
    bool faces();
    bool concaveCorners();
    bool valleyEdges();

private:
    bool strictlyInside(const VEC3& l) const {
        return std::fabs(l.x) < box_.half.x && std::fabs(l.y) < box_.half.y && std::fabs(l.z) < box_.half.z;
    }
    // A contact at box-local point q pushing along the local unit direction
    // from q to `target`, |target - q| deep. A zero depth has no direction and
    // gives none.
    bool towardContact(const VEC3& q, const VEC3& target) {
        const VEC3 toTarget = cv::sub(target, q);
        const float depth = cv::length(toTarget);
        if (!(depth > 0.0f)) return true;
        return out_.append(box_.pointToWorld(q), depth, box_.vectorToWorld(cv::scale(toTarget, 1.0f / depth)));
    }

    MeshContactWriter& out_;
    const MeshConnectivity& mesh_;
    const VEC3* L_;
    const LocalSoup& local_;
    const BoxFrame& box_;
    const VEC3* worldNormals_;
    const uint32_t* triangles_;
    float extension_;
    float tolerance_;
};

// A mesh corner poking into the box is pushed out along the box axis of least
// depth on which all its neighbours lie to one side. Several spikes pushing
// along the same normal keep only the deepest.
bool BoxMeshPasses::meshCornersInside() {
    for (uint32_t v = 0; v < mesh_.vertexCount; ++v) {
        if (mesh_.vertexIs(v, collide_mesh::MESHVERTEX_ALL_FLAT) || !strictlyInside(L_[v])) continue;
        int bestAxis = -1;
        float bestDepth = 0.0f, bestDirection = 0.0f;
        for (int i = 0; i < 3; ++i) {
            const float li = cv::at(L_[v], i);
            bool allBelow = true, allAbove = true;
            for (uint32_t k = mesh_.edgeStart[v]; k < mesh_.edgeStart[v + 1]; ++k) {
                const float ni = cv::at(L_[mesh_.otherEnd(mesh_.vertexEdges[k], v)], i);
                allBelow = allBelow && ni <= li;
                allAbove = allAbove && ni > li;
            }
            float depth = 0.0f, direction = 0.0f;
            if (allBelow) {
                depth = li + box_.halfAt(i);
                direction = -1.0f;
            } else if (allAbove) {
                depth = box_.halfAt(i) - li;
                direction = 1.0f;
            } else {
                continue;
            }
            if (bestAxis < 0 || depth < bestDepth) {
                bestAxis = i;
                bestDepth = depth;
                bestDirection = direction;
            }
        }
        if (bestAxis < 0) continue;
        const VEC3 normal = cv::scale(box_.axes[bestAxis], -bestDirection);
        const VEC3 point = cv::madd(box_.pointToWorld(L_[v]), normal, -bestDepth);
        bool merged = false;
        for (uint32_t k = 0; k < out_.written() && !merged; ++k) {
            CONTACT* existing = out_.record(k);
            if (existing->normal.x != normal.x || existing->normal.y != normal.y || existing->normal.z != normal.z)
                continue;
            merged = true;
            if (bestDepth > existing->depth) {
                existing->depth = bestDepth;
                existing->point = point;
                existing->normal = normal;
            }
        }
        if (!merged && !out_.append(point, bestDepth, normal)) return false;
    }
    return true;
}

// Convex mesh edges against the box's edges, separated along the cross
// product of the two edge directions.
bool BoxMeshPasses::convexEdges() {
    const float cosTolerance = 1.0f - tolerance_ * tolerance_ / 2.0f;
    for (uint32_t e = 0; e < mesh_.edgeCount; ++e) {
        const MESHEDGE& edge = mesh_.edges[e];
        if (edge.flat || edge.triangleCount != 2) continue;
        const VEC3 span = cv::sub(L_[edge.b], L_[edge.a]);
        const float length = cv::length(span);
        // A zero-length edge has no direction.
        if (!(length > 0.0f)) continue;
        const VEC3 u = cv::scale(span, 1.0f / length);
        const VEC3& nA = local_.normals[edge.firstTriangle];
        const VEC3& nB = local_.normals[edge.lastTriangle];
        const float k = cv::dot(nA, nB);
        const float extendA = mesh_.vertexIs(edge.a, collide_mesh::MESHVERTEX_HAS_FLAT) &&
                                      !mesh_.vertexIs(edge.a, collide_mesh::MESHVERTEX_ALL_FLAT)
                                  ? extension_ * length
                                  : 0.0f;
        const float extendB = mesh_.vertexIs(edge.b, collide_mesh::MESHVERTEX_HAS_FLAT) &&
                                      !mesh_.vertexIs(edge.b, collide_mesh::MESHVERTEX_ALL_FLAT)
                                  ? extension_ * length
                                  : 0.0f;
        for (int i = 0; i < 3; ++i) {
            VEC3 axis = cv::make(0.0f, 0.0f, 0.0f);
            cv::set(axis, i, 1.0f);
            VEC3 m = cv::cross(u, axis);
            const float mLength = cv::length(m);
            if (!(mLength > 0.0f)) continue;
            m = cv::scale(m, 1.0f / mLength);
            const float sA = cv::dot(nA, m), sB = cv::dot(nB, m);
            if (std::fabs(k) <= cosTolerance) {
                const float g1 = sB - sA * k, g2 = sA - sB * k;
                if (g1 * g2 < 0.0f) continue;
                if (g1 < 0.0f && g2 < 0.0f) m = cv::neg(m);
            } else {
                if (!(std::fabs(sA) > cosTolerance || std::fabs(sB) > cosTolerance)) continue;
                if (sA < 0.0f) m = cv::neg(m);
            }
            const float depth = box_.half.x * std::fabs(m.x) + box_.half.y * std::fabs(m.y) +
                                box_.half.z * std::fabs(m.z) + cv::dot(L_[edge.a], m);
            if (!(depth > 0.0f)) continue;
            // The box edge along axis i through the corner reaching furthest
            // against m (its coordinate i is 0: the edge's midpoint).
            VEC3 edgeMid = cv::make(m.x > 0.0f ? -box_.half.x : box_.half.x, m.y > 0.0f ? -box_.half.y : box_.half.y,
                                    m.z > 0.0f ? -box_.half.z : box_.half.z);
            cv::set(edgeMid, i, 0.0f);
            float s = 0.0f, t = 0.0f;
            COLL_closestLineParams(edgeMid, axis, L_[edge.a], u, &s, &t);
            if (!(s > -box_.halfAt(i) && s < box_.halfAt(i))) continue;
            if (!(t > -extendA && t < length + extendB)) continue;
            if (!out_.append(box_.pointToWorld(cv::madd(edgeMid, axis, s)), depth, box_.vectorToWorld(m))) return false;
        }
    }
    return true;
}

// The box's face, edge or corner that reaches furthest against each
// triangle's normal, where it lies below the triangle's plane over the face.
bool BoxMeshPasses::faces() {
    for (uint32_t t = 0; t < mesh_.triangleCount; ++t) {
        if (!mesh_.usable[t]) continue;
        const VEC3& n = local_.normals[t];
        const float d = local_.offsets[t];
        int smallCount = 0, smallAxis = -1;
        for (int j = 0; j < 3; ++j) {
            if (std::fabs(cv::at(n, j)) < kSmallComponent) {
                ++smallCount;
                smallAxis = j;
            }
        }
        VEC3 corners[4];
        int cornerCount = 0;
        if (smallCount >= 2) {
            const int axis = std::fabs(n.x) > 0.5f ? 0 : (std::fabs(n.y) > 0.5f ? 1 : 2);
            const int side = cv::at(n, axis) <= 0.0f ? 1 : 0;
            for (int k = 0; k < 4; ++k) corners[cornerCount++] = box_.corner(kFaceCorners[2 * axis + side][k]);
        } else if (smallCount == 1) {
            VEC3 end = box_.cornerAgainst(n);
            cv::set(end, smallAxis, box_.halfAt(smallAxis));
            corners[cornerCount++] = end;
            cv::set(end, smallAxis, -box_.halfAt(smallAxis));
            corners[cornerCount++] = end;
        } else {
            corners[cornerCount++] = box_.cornerAgainst(n);
        }
        const uint32_t* index = triangles_ + 3 * t;
        for (int k = 0; k < cornerCount; ++k) {
            const VEC3& q = corners[k];
            const float depth = d - cv::dot(n, q);
            if (!(depth > 0.0f)) continue;
            float along = 0.0f, w2 = 0.0f, w1 = 0.0f;
            if (!COLL_rayTriangle(L_[index[0]], L_[index[1]], L_[index[2]], n, q, &along, &w2, &w1)) continue;
            if (!out_.append(box_.pointToWorld(q), depth, worldNormals_[t])) return false;
        }
    }
    return true;
}

// Box corners in the pit of a concave mesh corner, pushed toward the vertex.
// Where the corner's edges all lie in one plane (an inner vertex of a flat
// floor), being behind every edge only puts the box corner on the line through
// the vertex along the normal, on either side: a corner above the floor, such
// as the top corner of a box standing on that vertex, would be pulled down
// through it. So a corner must also lie behind the plane of a triangle at the
// vertex, inside the solid, for the push toward the vertex to lead out of it.
bool BoxMeshPasses::concaveCorners() {
    for (uint32_t v = 0; v < mesh_.vertexCount; ++v) {
        if (!mesh_.vertexIs(v, collide_mesh::MESHVERTEX_INTERIOR) ||
            !mesh_.vertexIs(v, collide_mesh::MESHVERTEX_ALL_FLAT))
            continue;
        for (int c = 0; c < 8; ++c) {
            const VEC3 q = box_.corner(c);
            const VEC3 fromVertex = cv::sub(q, L_[v]);
            bool behindAll = true;
            for (uint32_t k = mesh_.edgeStart[v]; k < mesh_.edgeStart[v + 1] && behindAll; ++k) {
                const VEC3 toNeighbour = cv::sub(L_[mesh_.otherEnd(mesh_.vertexEdges[k], v)], L_[v]);
                behindAll = cv::dot(fromVertex, toNeighbour) <= 0.0f;
            }
            if (!behindAll || collide_mesh::MESH_outsideCorner(mesh_, v, fromVertex, local_.normals)) continue;
            if (!towardContact(q, L_[v])) return false;
        }
    }
    return true;
}

// Box corners sunk below the bottom edge of a valley, pushed toward the edge.
bool BoxMeshPasses::valleyEdges() {
    for (uint32_t e = 0; e < mesh_.edgeCount; ++e) {
        const MESHEDGE& edge = mesh_.edges[e];
        if (!edge.flat || edge.triangleCount != 2) continue;
        const VEC3& a = L_[edge.a];
        const VEC3 span = cv::sub(L_[edge.b], a);
        const float ee = cv::dot(span, span);
        if (!(ee > 0.0f)) continue;
        auto across = [&](uint32_t opposite) {
            const VEC3 f = cv::sub(L_[opposite], a);
            return cv::madd(f, span, -cv::dot(f, span) / ee);
        };
        const VEC3 fA = across(edge.oppositeFirst), fB = across(edge.oppositeLast);
        const VEC3& nA = local_.normals[edge.firstTriangle];
        const VEC3& nB = local_.normals[edge.lastTriangle];
        const float dA = local_.offsets[edge.firstTriangle], dB = local_.offsets[edge.lastTriangle];
        const float fAa = cv::dot(fA, a), fBa = cv::dot(fB, a), ea = cv::dot(span, a);
        for (int c = 0; c < 8; ++c) {
            const VEC3 q = box_.corner(c);
            if (!(cv::dot(nA, q) < dA && cv::dot(nB, q) < dB)) continue;
            if (!(cv::dot(fA, q) < fAa && cv::dot(fB, q) < fBa)) continue;
            const float along = cv::dot(span, q) - ea;
            if (!(along > 0.0f && along < ee)) continue;
            if (!towardContact(q, cv::madd(a, span, along / ee))) return false;
        }
    }
    return true;
}

}  // namespace

bool PHYS_generateBoxMeshContacts(uint32_t vertexCount, RIGIDBODY* id, CONTACT* contacts, uint32_t* count,
                                  const VEC3* positions, const VEC3* normals, uint32_t triangleCount,
                                  const uint32_t* triangles, const CBoxPrimitive& box, float coefficientA,
                                  float coefficientB, float extension, float tolerance) {
    MeshContactWriter out(contacts, count, id, coefficientA, coefficientB);
    if (vertexCount > MESH_MAX_VERTICES || triangleCount > MESH_MAX_TRIANGLES) {
        out.finish();
        return true;
    }
    const BoxFrame frame{box.orientation, box.position, box.halfExtents};
    LocalSoup local;
    for (uint32_t v = 0; v < vertexCount; ++v) local.positions[v] = frame.toLocal(positions[v]);
    for (uint32_t t = 0; t < triangleCount; ++t) {
        local.normals[t] = cv::toFrame(box.orientation, normals[t]);
        const uint32_t first = triangles[3 * t];
        local.offsets[t] = first < vertexCount ? cv::dot(local.normals[t], local.positions[first]) : 0.0f;
    }
    MeshConnectivity mesh;
    if (!collide_mesh::MESH_buildConnectivity(mesh, vertexCount, local.positions, triangles, local.normals,
                                              triangleCount, tolerance)) {
        out.finish();
        return true;
    }
    BoxMeshPasses passes(out, mesh, local, frame, normals, triangles, extension, tolerance);
    const bool room = passes.meshCornersInside() && passes.convexEdges() && passes.faces() && passes.concaveCorners() &&
                      passes.valleyEdges();
    out.finish();
    return room;
}
