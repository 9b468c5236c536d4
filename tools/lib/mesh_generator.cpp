/*
 * Builds seeded meshes by appending to one pair of vertex and index arrays. Each append reads the
 * vertex count before adding its own vertices and offsets its indices by it, so shapes can follow
 * one another in one mesh. generateTown lays the terrain first and then the boxes, which draw from
 * a random stream of their own. Results depend on the order of the draws, so moving one changes
 * the mesh a seed gives.
 */
#include "mesh_generator.h"

#include <cmath>

namespace tools {
namespace {

// Small deterministic generator (64-bit LCG, high bits) so meshes do not depend on the standard
// library's distributions.
class SeededRandom {
public:
    explicit SeededRandom(uint32_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
    float unit() {  // in [0, 1)
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        // The shift leaves 24 bits, which a float holds exactly, so the largest result is 16777215
        // / 16777216 and 1 is never reached.
        return float(uint32_t(state_ >> 40)) / float(1u << 24);
    }
    float range(float low, float high) { return low + (high - low) * unit(); }

private:
    uint64_t state_;
};

}  // namespace

MeshInterface TriangleMesh::view() {
    MeshInterface mesh;
    mesh.triangleCount = triangleCount();
    mesh.vertexCount = vertexCount();
    mesh.triangles = indices.empty() ? nullptr : indices.data();
    mesh.vertices = vertices.empty() ? nullptr : vertices.data();
    return mesh;
}

void appendTerrain(TriangleMesh& mesh, uint32_t cellsX, uint32_t cellsY, float spacing, float height, uint32_t seed) {
    SeededRandom random(seed);
    float phase[4], frequency[4];
    for (int i = 0; i < 4; ++i) {
        phase[i] = random.range(0.0f, 6.2831853f);
        frequency[i] = random.range(0.05f, 0.3f);
    }
    const uint32_t first = mesh.vertexCount();
    const float originX = -0.5f * spacing * float(cellsX);
    const float originY = -0.5f * spacing * float(cellsY);
    for (uint32_t j = 0; j <= cellsY; ++j) {
        for (uint32_t i = 0; i <= cellsX; ++i) {
            const float x = originX + spacing * float(i);
            const float y = originY + spacing * float(j);
            const float z =
                height * 0.5f * (std::sin(x * frequency[0] + phase[0]) + std::sin(y * frequency[1] + phase[1])) +
                height * 0.25f * std::sin((x + y) * frequency[2] + phase[2]) * std::cos(y * frequency[3] + phase[3]);
            mesh.vertices.insert(mesh.vertices.end(), {x, y, z});
        }
    }
    const uint32_t row = cellsX + 1;
    for (uint32_t j = 0; j < cellsY; ++j) {
        for (uint32_t i = 0; i < cellsX; ++i) {
            // A row holds one more vertex than it has cells: with cellsX 2 and first 0, cell i 1,
            // j 0 gives a 1, b 2, c 4, d 5. Both triangles share the edge a-d and wind
            // anticlockwise seen from +z.
            const uint32_t a = first + j * row + i, b = a + 1, c = a + row, d = c + 1;
            mesh.indices.insert(mesh.indices.end(), {a, b, d, a, d, c});
        }
    }
}

void appendBox(TriangleMesh& mesh, const float centre[3], const float halfExtents[3]) {
    const uint32_t first = mesh.vertexCount();
    for (int corner = 0; corner < 8; ++corner) {
        // Corner order: bit 0 x, bit 1 y, bit 2 z (set = maximum side).
        for (int a = 0; a < 3; ++a)
            mesh.vertices.push_back(centre[a] + ((corner >> a) & 1 ? halfExtents[a] : -halfExtents[a]));
    }
    // Corners run anticlockwise seen from outside, so splitting a face at its first and third
    // corner keeps the outward winding. This holds while the half extents are positive.
    static constexpr uint32_t kFaces[6][4] = {
        {0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6},
    };
    for (const auto& face : kFaces) {
        mesh.indices.insert(mesh.indices.end(), {first + face[0], first + face[1], first + face[2]});
        mesh.indices.insert(mesh.indices.end(), {first + face[0], first + face[2], first + face[3]});
    }
}

TriangleMesh generateTown(const TownSettings& settings) {
    TriangleMesh mesh;
    appendTerrain(mesh, settings.gridCells, settings.gridCells, settings.spacing, settings.hillHeight, settings.seed);
    SeededRandom random(settings.seed ^ 0xB0C5u);
    const float reach = 0.45f * settings.spacing * float(settings.gridCells);
    for (uint32_t k = 0; k < settings.buildings; ++k) {
        const float half[3] = {random.range(2.0f, 8.0f), random.range(2.0f, 8.0f), random.range(3.0f, 15.0f)};
        // The base sits at -hillHeight: with half height 10 and hillHeight 3 the centre is at 7
        // and the box spans -3 to 17.
        const float centre[3] = {random.range(-reach, reach), random.range(-reach, reach),
                                 half[2] - settings.hillHeight};
        appendBox(mesh, centre, half);
    }
    return mesh;
}

}  // namespace tools
