// Builds collision models from triangle meshes and writes their saved form ("BYHO" grouped, or
// "LDMO" plain). Also reads the simple text mesh the command line takes: a subset of Wavefront
// OBJ ("v x y z" vertices, "f a b c ..." faces with 1-based or negative indices, optional
// "/vt/vn" parts ignored, polygons fanned into triangles, every other line ignored).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mesh_generator.h"

namespace tools {

struct CollisionModelOptions {
    bool plain = false;     // "LDMO" with one triangle per leaf instead of the grouped "BYHO"
    bool quantized = true;  // 16-bit node boxes (QuantizedNoLeafTree) or floats (NoLeafTree)
    uint32_t splitRules = 34;
};

// Builds the model over a copy of the mesh and returns its saved form. False with a message when
// the mesh is unusable (no triangles, indices beyond the vertices, non-finite coordinates) or the
// build fails.
bool buildCollisionModel(const TriangleMesh& mesh, const CollisionModelOptions& options, std::vector<uint8_t>& bytes,
                         std::string* error);
// The same, written to a file.
bool writeCollisionModelFile(const std::string& path, const TriangleMesh& mesh, const CollisionModelOptions& options,
                             std::string* error);

bool parseObjMesh(std::string_view text, TriangleMesh& mesh, std::string* error);
bool readObjMeshFile(const std::string& path, TriangleMesh& mesh, std::string* error);

}  // namespace tools
