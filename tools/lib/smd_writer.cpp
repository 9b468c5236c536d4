/*
 * Builds a scene octree from a mesh's parts and writes such trees as file bytes. buildSmdTree
 * reduces each part to a box and an id, and buildNode places them recursively, one part to a node.
 * smdBytes writes the header and lets writeNode walk the tree from node 0. Both recursions visit a
 * node before its children, in slot order, which makes the stored indices match the record order.
 */
#include "lib/smd_writer.h"

#include "base/text/name_hash.h"

#include <algorithm>
#include <limits>

namespace tools {

namespace {

struct PartBox {
    uint32_t id;
    float low[3];
    float high[3];
};

// Sums the edges instead of multiplying them, so a flat part still has a size: 4 by 4 by 0 counts
// as 8.
float boxSize(const PartBox& box) {
    float size = 0;
    for (int i = 0; i < 3; ++i) size += box.high[i] - box.low[i];
    return size;
}

// Nodes are reached by index throughout, since the recursion grows the vector and may move its
// elements. Taking the index before any child is built gives the pre-order numbering.
int32_t buildNode(SmdTree& tree, std::vector<PartBox> parts) {
    const auto index = static_cast<int32_t>(tree.nodes.size());
    tree.nodes.emplace_back();
    float low[3], high[3];
    for (int i = 0; i < 3; ++i) {
        low[i] = std::numeric_limits<float>::max();
        high[i] = std::numeric_limits<float>::lowest();
    }
    for (const PartBox& part : parts) {
        for (int i = 0; i < 3; ++i) {
            low[i] = std::min(low[i], part.low[i]);
            high[i] = std::max(high[i], part.high[i]);
        }
    }
    if (parts.empty()) {
        for (int i = 0; i < 3; ++i) low[i] = high[i] = 0;
    }
    smdBoxCorners(low, high, tree.nodes[index].corners);
    if (parts.empty()) return index;

    const auto largest = std::max_element(parts.begin(), parts.end(),
                                          [](const PartBox& a, const PartBox& b) { return boxSize(a) < boxSize(b); });
    tree.nodes[index].partId = largest->id;
    // Each call uses up one part, which is what ends the recursion.
    parts.erase(largest);

    std::array<std::vector<PartBox>, 8> octants;
    for (const PartBox& part : parts) {
        int octant = 0;
        for (int i = 0; i < 3; ++i) {
            // A centre exactly on the middle stays on the low side. In a box from 0 to 10 on each
            // axis, a centre at (7, 8, 5) sets bits 0 and 1: octant 3.
            if ((part.low[i] + part.high[i]) / 2 > (low[i] + high[i]) / 2) octant |= 1 << i;
        }
        octants[octant].push_back(part);
    }
    for (std::vector<PartBox>& group : octants) {
        if (group.size() != parts.size() || parts.size() < 2) continue;
        // Every centre in one octant: share the parts out in turn so that each level divides them.
        for (std::vector<PartBox>& other : octants) other.clear();
        // Twenty parts put three in each of octants 0 to 3 and two in each of the rest.
        for (size_t k = 0; k < parts.size(); ++k) octants[k % 8].push_back(parts[k]);
        break;
    }
    for (int c = 0; c < 8; ++c) {
        if (octants[c].empty()) continue;
        const int32_t child = buildNode(tree, std::move(octants[c]));
        tree.nodes[index].children[c] = child;
    }
    return index;
}

void writeNode(ByteWriter& out, const SmdTree& tree, int32_t index) {
    const SmdNode& node = tree.nodes[static_cast<size_t>(index)];
    for (uint32_t word : node.words) out.u32(word);
    for (const auto& corner : node.corners) {
        for (float v : corner) out.f32(v);
    }
    out.u32(node.partId);
    for (int32_t child : node.children) {
        // Index 0 is the root, which is no node's child, so 0 can stand for an empty slot; -1 and
        // indices past the end are written that way too.
        if (child <= 0 || static_cast<size_t>(child) >= tree.nodes.size()) {
            out.u32(0);
            continue;
        }
        out.u32(static_cast<uint32_t>(child));
        writeNode(out, tree, child);
    }
}

}  // namespace

void smdBoxCorners(const float low[3], const float high[3], float corners[8][3]) {
    for (int c = 0; c < 8; ++c) {
        for (int i = 0; i < 3; ++i) corners[c][i] = (c >> i) & 1 ? high[i] : low[i];
    }
}

std::vector<uint8_t> smdBytes(const SmdTree& tree, int64_t countOverride) {
    ByteWriter out;
    out.text("SCMD");
    out.u32(0);
    out.u32(0);
    out.u32(countOverride >= 0 ? static_cast<uint32_t>(countOverride) : static_cast<uint32_t>(tree.nodes.size()));
    if (!tree.nodes.empty()) writeNode(out, tree, 0);
    return out.take();
}

SmdTree buildSmdTree(const LmdMesh& mesh) {
    std::vector<PartBox> parts;
    for (const LmdMeshPart& part : mesh.parts) {
        if (part.vertices.empty()) continue;
        PartBox box{STRING_hashNoCase(0, part.name.c_str()), {}, {}};
        for (int i = 0; i < 3; ++i) {
            // Starting from inverted limits lets the first vertex set both bounds.
            box.low[i] = std::numeric_limits<float>::max();
            box.high[i] = std::numeric_limits<float>::lowest();
        }
        for (const LmdMeshVertex& v : part.vertices) {
            for (int i = 0; i < 3; ++i) {
                box.low[i] = std::min(box.low[i], v.position[i]);
                box.high[i] = std::max(box.high[i], v.position[i]);
            }
        }
        parts.push_back(box);
    }
    SmdTree tree;
    buildNode(tree, std::move(parts));
    return tree;
}

}  // namespace tools
