// Seeded triangle meshes for tests, benchmarks and sample data: a rolling terrain grid and
// box-shaped buildings standing on it. The same settings always give the same mesh.
#pragma once

#include <cstdint>
#include <vector>

#include "colltree/model/mesh_interface.h"

namespace tools {

struct TriangleMesh {
    std::vector<float> vertices;    // x, y, z per vertex
    std::vector<uint32_t> indices;  // three vertex indices per triangle

    uint32_t vertexCount() const { return uint32_t(vertices.size() / 3); }
    uint32_t triangleCount() const { return uint32_t(indices.size() / 3); }
    // A mesh interface onto the two arrays; valid while they are not resized.
    MeshInterface view();
};

// cellsX x cellsY grid cells of two triangles each, `spacing` apart, centred on the origin, with
// heights (z) up to about +/- height from a seeded sum of waves.
void appendTerrain(TriangleMesh& mesh, uint32_t cellsX, uint32_t cellsY, float spacing, float height, uint32_t seed);
// An axis-aligned box as 12 triangles wound outwards.
void appendBox(TriangleMesh& mesh, const float centre[3], const float halfExtents[3]);

struct TownSettings {
    uint32_t gridCells = 72;  // per side: 72 x 72 x 2 = 10368 terrain triangles
    float spacing = 2.0f;
    float hillHeight = 3.0f;
    uint32_t buildings = 40;  // 12 triangles each
    uint32_t seed = 1;
};

// Terrain plus buildings placed at seeded spots.
TriangleMesh generateTown(const TownSettings& settings);

}  // namespace tools
