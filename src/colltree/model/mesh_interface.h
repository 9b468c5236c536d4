// The triangle mesh as the collision library sees it: four words pointing at arrays owned by
// whoever made the mesh. Triangle t uses vertex indices triangles[3t .. 3t+2]; vertex v is the
// three floats at vertices[3v].
#pragma once

#include <cstdint>

struct MeshInterface {
    uint32_t triangleCount = 0;
    uint32_t vertexCount = 0;
    uint32_t* triangles = nullptr;
    float* vertices = nullptr;
};

// Stores both arrays; false (nothing stored) when either is missing. Counts are the owner's.
bool MESH_setArrays(MeshInterface& mesh, uint32_t* triangles, float* vertices);
// All four fields non-zero.
bool MESH_isValid(const MeshInterface& mesh);
// Every vertex index of every triangle is below the vertex count (the mesh is valid as well).
bool MESH_indicesInRange(const MeshInterface& mesh);
// The addresses of the three vertices of triangle t, in index order.
void MESH_getTriangleVertices(const MeshInterface& mesh, uint32_t t, const float* out[3]);
// The triangle's centre on one axis (0 x, 1 y, 2 z): (a + b + c) x 0.33333334.
float MESH_triangleCentroid(const MeshInterface& mesh, uint32_t t, uint32_t axis);
// Number of triangles with two equal vertex indices.
uint32_t MESH_countDegenerate(const MeshInterface& mesh);
// Rewrites the triangle array so that new triangle i is old triangle permutation[i]. False, with
// nothing changed, when an argument is missing, count differs from the triangle count, an entry
// is out of range or the temporary copy cannot be allocated.
bool MESH_remapTriangles(MeshInterface& mesh, uint32_t count, const uint32_t* permutation);
