/*
 * Writes level cells one after another into a single unpadded byte stream, building each modelled
 * cell's collision model on the way, and makes a flat two-triangle mesh that can serve as such a
 * cell's floor.
 */
#include "collision_bin_writer.h"

#include "byte_writer.h"
#include "collision_model_writer.h"

namespace tools {

bool writeCollisionBin(const std::vector<CollisionBinCell>& cells, std::vector<uint8_t>* bytes, std::string* error) {
    ByteWriter out;
    for (size_t i = 0; i < cells.size(); ++i) {
        const CollisionBinCell& cell = cells[i];
        out.u32(cell.hasModel ? 1 : 0);
        if (cell.hasModel) {
            std::vector<uint8_t> model;
            std::string why;
            // Building the model first also checks the mesh, so the counts and arrays written
            // below are known to be whole triangles with indices in range.
            if (!buildCollisionModel(cell.mesh, CollisionModelOptions{}, model, &why)) {
                *error = "cell " + std::to_string(i) + ": " + why;
                return false;
            }
            out.raw(model.data(), model.size());
            out.u32(cell.mesh.vertexCount());
            for (float v : cell.mesh.vertices) out.f32(v);
            const uint32_t triangles = cell.mesh.triangleCount();
            out.u32(triangles);
            for (uint32_t index : cell.mesh.indices) out.u32(index);
            // Exactly one material follows per triangle whatever the list's length: two triangles
            // with materials {5} give 5, 0, and surplus entries are dropped.
            for (uint32_t t = 0; t < triangles; ++t) out.u16(t < cell.materials.size() ? cell.materials[t] : 0);
        }
        out.u32(static_cast<uint32_t>(cell.shapes.size()));
        out.raw(cell.shapes.data(), cell.shapes.size());
    }
    *bytes = out.take();
    return true;
}

TriangleMesh boxFloorMesh(const float centre[3], const float halfExtents[3]) {
    TriangleMesh mesh;
    const float z = centre[2] - halfExtents[2];
    const float x0 = centre[0] - halfExtents[0];
    const float x1 = centre[0] + halfExtents[0];
    const float y0 = centre[1] - halfExtents[1];
    const float y1 = centre[1] + halfExtents[1];
    mesh.vertices = {x0, y0, z, x1, y0, z, x1, y1, z, x0, y1, z};
    mesh.indices = {0, 1, 2, 0, 2, 3};
    return mesh;
}

}  // namespace tools
