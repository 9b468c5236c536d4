// Writer of a level's "COLLISION.BIN": one entry per cell, in CELLPORT.BIN
// record order (a leading "setup" record has none), no header, no padding:
//   u32 model flag; with the flag: the saved collision model ("BYHO"), u32
//   vertex count and the vertices (3 x f32), u32 triangle count, the triangles
//   (3 x u32) and one u16 material per triangle; then u32 byte size of the
//   cell's static shape image (a ".cpr" image, 0 = none) and the image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mesh_generator.h"

namespace tools {

struct CollisionBinCell {
    bool hasModel = false;
    TriangleMesh mesh;                // the model is built over it
    std::vector<uint16_t> materials;  // per triangle; missing ones are 0
    std::vector<uint8_t> shapes;      // static shape image, empty for none
};

// False with a message when a cell's mesh cannot carry a collision model.
bool writeCollisionBin(const std::vector<CollisionBinCell>& cells, std::vector<uint8_t>* bytes, std::string* error);

// The floor of a box (its bottom face, two triangles facing up), the simplest
// mesh a walkable cell has.
TriangleMesh boxFloorMesh(const float centre[3], const float halfExtents[3]);

}  // namespace tools
