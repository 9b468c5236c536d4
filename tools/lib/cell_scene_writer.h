// The engine scenes of a level's cells, for the level builder: each cell's database (".lmd")
// is a floor and four walls over the cell's box, facing into the cell, with a doorway cut
// wherever a portal's box meets a wall, and its octree (".smd") is built over those parts. The
// same floor and walls are the cell's collision. The cell's angles are not applied (the box
// stays axis-aligned).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lib/cellport_writer.h"
#include "lib/lmd_writer.h"
#include "lib/mesh_generator.h"

namespace tools {

// The cells' two textures, written beside the scenes: "<cell folder>/floor.wim" (a grey
// checker, one square a unit) and "<cell folder>/wall.wim" (pale courses of blocks).
constexpr const char* kCellSceneFloorTexture = "floor";
constexpr const char* kCellSceneWallTexture = "wall";
std::vector<uint8_t> cellSceneFloorWim();
std::vector<uint8_t> cellSceneWallWim();

// The mesh of one cell: the part "<cell>_floor" and, unless every wall is a doorway, the part
// "<cell>_walls", both unlit (a cell with a lit floor: the floor lit, from its colour).
// textureFolder is the folder the two textures are read from as the game names it (the level's
// cell folder from the data tree, "places\sample\s01\cells"); empty: the materials name no
// texture and show the engine's default one.
LmdMesh cellSceneMesh(const CellportCell& cell, const std::vector<CellportPortal>& portals,
                      const std::string& textureFolder);

// The triangles of a cell's scene as a collision mesh: every part's triangles, each wound so
// that it faces where its vertices' normals point (into the cell), as the ray tests and
// contacts of the game see only a triangle's front.
TriangleMesh cellSceneCollisionMesh(const LmdMesh& scene);

}  // namespace tools
