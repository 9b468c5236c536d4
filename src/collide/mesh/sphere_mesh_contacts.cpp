// The sphere against a triangle soup: faces under the centre, convex ridges
// whose wedge holds the centre, convex corners.
#include <cmath>

#include "collide/mesh/mesh_connectivity.h"
#include "collide/mesh/mesh_contacts.h"
#include "collide/pair_geometry.h"
#include "collide/primitive.h"
#include "collide/vec3_ops.h"

using collide_mesh::MeshConnectivity;
using collide_mesh::MeshContactWriter;

bool PHYS_generateSphereMeshContacts(uint32_t vertexCount, RIGIDBODY* id, CONTACT* contacts, const VEC3* positions,
                                     const uint32_t* triangles, const VEC3* normals, uint32_t triangleCount,
                                     const CSpherePrimitive& sphere, float coefficientA, float coefficientB,
                                     float tolerance, uint32_t* count) {
    // count is both the room on entry and the result, so each return below first calls finish;
    // otherwise the caller would read the room as a number of contacts.
    MeshContactWriter out(contacts, count, id, coefficientA, coefficientB);
    MeshConnectivity mesh;
    if (!collide_mesh::MESH_buildConnectivity(mesh, vertexCount, positions, triangles, normals, triangleCount,
                                              tolerance)) {
        out.finish();
        return true;
    }
    const VEC3& c = sphere.position;
    const float r = sphere.radius;
    bool room = true;

    // Faces take the room before ridges and corners. room turns false only when an append is
    // refused, so a list that fills exactly with nothing more due still gives true.
    for (uint32_t t = 0; t < triangleCount && room; ++t) {
        if (!mesh.usable[t]) continue;
        const uint32_t* index = triangles + 3 * t;
        const VEC3& n = normals[t];
        float along = 0.0f, w2 = 0.0f, w1 = 0.0f;
        // Asks whether the centre projects into the triangle along n; the winding must agree with
        // n for a hit. With r = 1 and the centre 0.75 above the plane, along is -0.75 and the
        // depth 0.25.
        if (!COLL_rayTriangle(positions[index[0]], positions[index[1]], positions[index[2]], n, c, &along, &w2, &w1))
            continue;
        // along is minus the centre's height over the plane.
        if (along > -r) room = out.append(cv::madd(c, n, -r), along + r, n);
    }

    for (uint32_t e = 0; e < mesh.edgeCount && room; ++e) {
        const collide_mesh::MESHEDGE& edge = mesh.edges[e];
        if (edge.triangleCount != 2 || edge.flat) continue;
        const VEC3 d = cv::sub(positions[edge.b], positions[edge.a]);
        const VEC3 w = cv::sub(c, positions[edge.a]);
        const float s = cv::dot(w, d), dd = cv::dot(d, d);
        if (!(dd > 0.0f) || s < 0.0f || s > dd) continue;
        const VEC3 p = cv::madd(w, d, -s / dd);
        const VEC3& nA = normals[edge.firstTriangle];
        const VEC3& nB = normals[edge.lastTriangle];
        // p is perpendicular to the edge, so p = x nA + y nB, and the differences tested below are
        // x and y times 1 - k * k. For normals +z and +x and p = (0.3, 0, 0.4), k is 0 and they
        // are 0.4 and 0.3: inside.
        const float k = cv::dot(nA, nB), pA = cv::dot(nA, p), pB = cv::dot(nB, p);
        // Strictly inside the wedge between the two faces: p is not zero.
        if (!(pA - pB * k > 0.0f) || !(pB - pA * k > 0.0f)) continue;
        const float pp = cv::lengthSq(p);
        if (pp < r * r) room = out.appendRounded(c, r, p, std::sqrt(pp));
    }

    for (uint32_t v = 0; v < vertexCount && room; ++v) {
        // A corner touching a border edge gives no contact, and one with only flat edges is left
        // to the faces.
        if (!mesh.vertexIs(v, collide_mesh::MESHVERTEX_INTERIOR) || mesh.vertexIs(v, collide_mesh::MESHVERTEX_ALL_FLAT))
            continue;
        const VEC3 w = cv::sub(c, positions[v]);
        const float ww = cv::lengthSq(w);
        // A centre exactly on the vertex has no direction to push along.
        if (ww > r * r || ww == 0.0f) continue;
        if (collide_mesh::MESH_outsideCorner(mesh, v, w, normals)) room = out.appendRounded(c, r, w, std::sqrt(ww));
    }

    out.finish();
    return room;
}
