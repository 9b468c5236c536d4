// Scene octree files (".smd"): the tag "SCMD", two words not used, the node count, then the root
// node and its subtree in pre-order. A node is four words the engine keeps, the eight corners of
// its box, a part id (the name id of a database object, 0xFFFFFFFF none) and eight child slots,
// each a child index (0 none) followed at once by that child's record and subtree.
#pragma once

#include "lib/lmd_writer.h"

#include <array>
#include <cstdint>
#include <vector>

namespace tools {

constexpr uint32_t kSmdNoPart = 0xFFFFFFFFu;

struct SmdNode {
    uint32_t words[4] = {};
    float corners[8][3] = {};
    uint32_t partId = kSmdNoPart;
    std::array<int32_t, 8> children{-1, -1, -1, -1, -1, -1, -1, -1};  // node indices, -1 none
};

// nodes[0] is the root; a child's index must be its pre-order position (buildSmdTree keeps it so).
struct SmdTree {
    std::vector<SmdNode> nodes;
};

// The box from (low) to (high) as the eight corners: corner c takes high on axis i when bit i
// of c is set.
void smdBoxCorners(const float low[3], const float high[3], float corners[8][3]);

// The file. The count written is the number of nodes unless countOverride is not negative.
std::vector<uint8_t> smdBytes(const SmdTree& tree, int64_t countOverride = -1);

// An octree over the mesh's parts: each node's box bounds its subtree's parts; a node holds the
// part with the largest box among those left, and the others go to its eight children by the
// octant of their centres (in turn when they all share one), so the depth grows with the log of
// the part count. Parts without vertices are left out. An empty mesh gives one node without a part.
SmdTree buildSmdTree(const LmdMesh& mesh);

}  // namespace tools
