// The capsule against a triangle soup: a face contact at each end that lies
// over a face, convex ridges met by the axis (or by an end cap), convex corners.
#include <cmath>

#include "collide/mesh/mesh_connectivity.h"
#include "collide/mesh/mesh_contacts.h"
#include "collide/pair_geometry.h"
#include "collide/primitive.h"
#include "collide/vec3_ops.h"

using collide_mesh::MeshConnectivity;
using collide_mesh::MeshContactWriter;
using collide_mesh::MESHEDGE;

namespace {

// The ridge test's denominator is minus the squared length of the cross product of edge and axis,
// so it is never positive in exact arithmetic. Values from here up to zero count as parallel and
// are not divided by.
constexpr float kParallel = -1e-6f;

struct CapsuleSoup {
    const VEC3* positions;
    const uint32_t* triangles;
    const VEC3* normals;
    VEC3 base;  // p
    VEC3 dir;
    VEC3 tip;  // q = p + L dir
    float length;
    float radius;
};

// How far w lies inside the ridge's outer wedge on either face's side.
void wedgeSides(const VEC3& nA, const VEC3& nB, float kk, const VEC3& w, float* g1, float* g2) {
    // If w = a nA + b nB, then g1 = a (1 - kk^2) and g2 = b (1 - kk^2). Both are positive exactly
    // when w lies between the two normals, and both negative when it points into the solid.
    const float wA = cv::dot(nA, w), wB = cv::dot(nB, w);
    *g1 = wA - wB * kk;
    *g2 = wB - wA * kk;
}

// An end point of the axis against the edge when the axis's closest point
// falls beyond that end. True when a contact was written.
bool endCapContact(MeshContactWriter& out, const CapsuleSoup& s, const VEC3& end, const VEC3& a, const VEC3& e,
                   const VEC3& nA, const VEC3& nB, float kk) {
    const VEC3 fromA = cv::sub(end, a);
    const float t = cv::dot(fromA, e), ee = cv::dot(e, e);
    // The end must project strictly between the edge's ends. A zero-length edge leaves this range
    // empty, so the division by ee below is never reached with zero.
    if (!(t > 0.0f && t < ee)) return false;
    const VEC3 w = cv::madd(fromA, e, -t / ee);
    float g1 = 0.0f, g2 = 0.0f;
    wedgeSides(nA, nB, kk, w, &g1, &g2);
    const float ww = cv::lengthSq(w);
    // A zero w fails here too, since both sides are then zero, so the normal below always has a
    // direction.
    if (!(g1 > 0.0f && g2 > 0.0f) || !(ww < s.radius * s.radius)) return false;
    return out.appendRounded(end, s.radius, w, std::sqrt(ww));
}

// One convex ridge. True when a contact was written.
bool capsuleRidgeContact(MeshContactWriter& out, const CapsuleSoup& s, const VEC3& a, const VEC3& b, const VEC3& nA,
                         const VEC3& nB) {
    const VEC3 e = cv::sub(b, a);
    const float kk = cv::dot(nA, nB);
    const float ed = cv::dot(e, s.dir), dd = cv::dot(s.dir, s.dir), ee = cv::dot(e, e);
    const float denominator = ed * ed - dd * ee;
    float edgeFraction = 0.5f, axis = 0.5f;
    bool onAxis = true;
    // Closest points of the two infinite lines: edgeFraction is a fraction of the edge, axis a
    // distance from the base. With base (-1, 0, 1), dir (1, 0, 0), a (0, -1, 0) and e (0, 2, 0),
    // the denominator is -4, edgeFraction 0.5 and axis 1.
    if (denominator < kParallel) {
        const VEC3 w0 = cv::sub(s.base, a);
        const float wd = cv::dot(w0, s.dir), we = cv::dot(w0, e);
        edgeFraction = (wd * ed - we * dd) / denominator;
        axis = (wd * ee - we * ed) / denominator;
        onAxis = edgeFraction > 0.0f && edgeFraction < 1.0f && axis > 0.0f;
    }
    if (onAxis && axis < s.length) {
        const VEC3 c = cv::madd(s.base, s.dir, axis);
        const VEC3 w = cv::sub(c, cv::madd(a, e, edgeFraction));
        float g1 = 0.0f, g2 = 0.0f;
        wedgeSides(nA, nB, kk, w, &g1, &g2);
        const float ww = cv::lengthSq(w);
        if (ww == 0.0f) return false;
        const float distance = std::sqrt(ww);
        if (g1 > 0.0f && g2 > 0.0f) {
            if (!(ww < s.radius * s.radius)) return false;
            return out.appendRounded(c, s.radius, w, distance);
        }
        if (g1 < 0.0f && g2 < 0.0f) {
            // The axis has passed through the ridge into the solid: push it back.
            const VEC3 normal = cv::scale(w, -1.0f / distance);
            // w points into the solid here, so the normal is its reverse and the depth adds the
            // radius: distance 0.1 and radius 0.3 give 0.4.
            return out.append(cv::madd(c, normal, -s.radius), distance + s.radius, normal);
        }
        // With mixed signs the axis point is not in the wedge between the normals, and the ridge
        // gives nothing.
        return false;
    }
    if (axis > s.length) return endCapContact(out, s, s.tip, a, e, nA, nB, kk);
    if (axis < 0.0f) return endCapContact(out, s, s.base, a, e, nA, nB, kk);
    return false;
}

}  // namespace

// Faces go first, then ridges, then corners, so face contacts claim the room first. False means
// the list is full, even if the last contact just fitted; a mesh that cannot be built writes
// nothing and returns true.
bool PHYS_generateCapsuleMeshContacts(uint32_t vertexCount, RIGIDBODY* id, CONTACT* contacts, const VEC3* positions,
                                      const uint32_t* triangles, const VEC3* normals, uint32_t triangleCount,
                                      const CCapsulePrimitive& capsule, float coefficientA, float coefficientB,
                                      float tolerance, uint32_t* count) {
    MeshContactWriter out(contacts, count, id, coefficientA, coefficientB);
    MeshConnectivity mesh;
    // The build also checks the counts and every index, so the loops below may index positions and
    // normals freely.
    const bool built = collide_mesh::MESH_buildConnectivity(mesh, vertexCount, positions, triangles, normals,
                                                            triangleCount, tolerance);
    if (out.full() || !built) {
        out.finish();
        return built ? false : true;
    }
    // The capsule's position is one end of its axis, not the middle. Distances along the axis are
    // compared with length directly, which needs a unit axis.
    CapsuleSoup s{positions,        triangles,     normals,
                  capsule.position, capsule.axis,  cv::madd(capsule.position, capsule.axis, capsule.length),
                  capsule.length,   capsule.radius};
    const float r = s.radius;

    // After each contact written: a full list ends the generator.
    auto wrote = [&](bool written) { return written && out.full(); };

    for (uint32_t t = 0; t < triangleCount; ++t) {
        if (!mesh.usable[t]) continue;
        const uint32_t* index = triangles + 3 * t;
        const VEC3& n = normals[t];
        const float k = cv::dot(s.dir, n);
        const VEC3 &v0 = positions[index[0]], &v1 = positions[index[1]], &v2 = positions[index[2]];
        float along = 0.0f, w2 = 0.0f, w1 = 0.0f;
        // The base is tested when the axis does not run into the face, the tip when it does not
        // run out of it. An axis within the tolerance of parallel gets both, so a lying capsule is
        // held at each end. With r 0.5 and along -0.3 the depth is 0.2.
        if (k > -tolerance && COLL_rayTriangle(v0, v1, v2, n, s.base, &along, &w2, &w1) && along > -r) {
            if (wrote(out.append(cv::madd(s.base, n, -r), along + r, n))) break;
        }
        if (k < tolerance && COLL_rayTriangle(v0, v1, v2, n, s.tip, &along, &w2, &w1) && along > -r) {
            if (wrote(out.append(cv::madd(s.tip, n, -r), along + r, n))) break;
        }
    }

    for (uint32_t e = 0; e < mesh.edgeCount && !out.full(); ++e) {
        const MESHEDGE& edge = mesh.edges[e];
        // Boundary edges and edges shared by three or more triangles have no single pair of faces
        // to form a wedge, so they are skipped.
        if (edge.triangleCount != 2 || edge.flat) continue;
        capsuleRidgeContact(out, s, positions[edge.a], positions[edge.b], normals[edge.firstTriangle],
                            normals[edge.lastTriangle]);
    }

    for (uint32_t v = 0; v < vertexCount && !out.full(); ++v) {
        if (!mesh.vertexIs(v, collide_mesh::MESHVERTEX_INTERIOR) || mesh.vertexIs(v, collide_mesh::MESHVERTEX_ALL_FLAT))
            continue;
        const float u = cv::dot(s.dir, cv::sub(positions[v], s.base));
        // The closest axis point to the vertex, clamped to the two ends.
        const VEC3 c = u < 0.0f ? s.base : (u > s.length ? s.tip : cv::madd(s.base, s.dir, u));
        const VEC3 w = cv::sub(c, positions[v]);
        const float ww = cv::lengthSq(w);
        // An axis point exactly on the vertex has no push direction and would divide by zero. One
        // exactly r away still gives a contact of depth 0.
        if (ww > r * r || ww == 0.0f) continue;
        if (collide_mesh::MESH_outsideCorner(mesh, v, w, normals)) out.appendRounded(c, r, w, std::sqrt(ww));
    }

    out.finish();
    return !out.full();
}
