/*
 * Checks, reads and reorders indexed triangle arrays that belong to the caller. The readers of
 * single triangles test no bounds, so validity and index range have to be established beforehand.
 */
#include "colltree/model/mesh_interface.h"

#include <cstring>

#include "colltree/support/alloc.h"

bool MESH_setArrays(MeshInterface& mesh, uint32_t* triangles, float* vertices) {
    if (!triangles || !vertices) return false;
    mesh.triangles = triangles;
    mesh.vertices = vertices;
    return true;
}

bool MESH_isValid(const MeshInterface& mesh) {
    return mesh.triangleCount != 0 && mesh.vertexCount != 0 && mesh.triangles && mesh.vertices;
}

bool MESH_indicesInRange(const MeshInterface& mesh) {
    if (!MESH_isValid(mesh)) return false;
    // Widened before multiplying: 1,500,000,000 triangles have 4,500,000,000 indices, more than 32
    // bits hold.
    const uint64_t entries = uint64_t(mesh.triangleCount) * 3;
    for (uint64_t i = 0; i < entries; ++i)
        if (mesh.triangles[i] >= mesh.vertexCount) return false;
    return true;
}

void MESH_getTriangleVertices(const MeshInterface& mesh, uint32_t t, const float* out[3]) {
    const uint32_t* triangle = mesh.triangles + size_t(t) * 3;
    for (int k = 0; k < 3; ++k) out[k] = mesh.vertices + size_t(triangle[k]) * 3;
}

float MESH_triangleCentroid(const MeshInterface& mesh, uint32_t t, uint32_t axis) {
    const float* v[3];
    MESH_getTriangleVertices(mesh, t, v);
    return (v[0][axis] + v[1][axis] + v[2][axis]) * 0.33333334f;
}

uint32_t MESH_countDegenerate(const MeshInterface& mesh) {
    uint32_t count = 0;
    for (uint32_t t = 0; t < mesh.triangleCount; ++t) {
        const uint32_t* i = mesh.triangles + size_t(t) * 3;
        // Compares indices, not positions: distinct vertices at the same place are not counted.
        if (i[0] == i[1] || i[0] == i[2] || i[1] == i[2]) ++count;
    }
    return count;
}

bool MESH_remapTriangles(MeshInterface& mesh, uint32_t count, const uint32_t* permutation) {
    if (count == 0 || !permutation || !mesh.triangles || count != mesh.triangleCount) return false;
    // The whole permutation is tested before the first write, so a refusal changes nothing.
    // Repeats are not detected; {0, 0} would store triangle 0 twice and lose triangle 1.
    for (uint32_t i = 0; i < count; ++i)
        if (permutation[i] >= count) return false;
    const size_t entries = size_t(count) * 3;
    // Reordering in place would destroy input: with {2, 0, 1}, the first step overwrites old
    // triangle 0, which the second still needs.
    uint32_t* copy = COLLTREE_allocArray<uint32_t>(entries);
    if (!copy) return false;
    std::memcpy(copy, mesh.triangles, entries * sizeof(uint32_t));
    for (uint32_t i = 0; i < count; ++i)
        for (int k = 0; k < 3; ++k) mesh.triangles[size_t(i) * 3 + k] = copy[size_t(permutation[i]) * 3 + k];
    COLLTREE_free(copy);
    return true;
}
