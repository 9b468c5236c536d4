// Small hand-made figures shared by the collision-tree tests.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "colltree/model/collision_model.h"
#include "colltree/tree/build_tree.h"
#include "colltree/tree/collision_tree.h"
#include "colltree/tree/tree_shapes.h"
#include "lib/mesh_generator.h"

namespace colltree_test {

using Point = std::array<float, 3>;

// One small triangle per centre (its centroid is the centre).
inline tools::TriangleMesh trianglesAt(const std::vector<Point>& centres, float size = 0.1f) {
    tools::TriangleMesh mesh;
    for (const Point& c : centres) {
        const uint32_t first = mesh.vertexCount();
        mesh.vertices.insert(mesh.vertices.end(), {c[0] - size, c[1] - size, c[2], c[0] + 2 * size, c[1] - size, c[2],
                                                   c[0] - size, c[1] + 2 * size, c[2]});
        mesh.indices.insert(mesh.indices.end(), {first, first + 1, first + 2});
    }
    return mesh;
}

inline AABB box(Point centre, Point extents) {
    return AABB{{centre[0], centre[1], centre[2]}, {extents[0], extents[1], extents[2]}};
}

// True when [minimum, maximum] lies inside the box, the box's faces computed as centre -/+ half
// extent. A relative slack allows for rounding where the box was not made to hold exactly.
inline bool boxHolds(const AABB& outer, const float minimum[3], const float maximum[3], float slack = 0.0f) {
    for (int a = 0; a < 3; ++a) {
        const float low = outer.centre[a] - outer.extents[a], high = outer.centre[a] + outer.extents[a];
        const float allowed = slack * (1.0f + std::fabs(outer.centre[a]) + std::fabs(outer.extents[a]));
        if (low > minimum[a] + allowed) return false;
        if (high < maximum[a] - allowed) return false;
    }
    return true;
}

inline tools::TriangleMesh smallTown(uint32_t cells = 4, uint32_t buildings = 1, uint32_t seed = 5) {
    tools::TownSettings settings;
    settings.gridCells = cells;
    settings.buildings = buildings;
    settings.seed = seed;
    return tools::generateTown(settings);
}

namespace detail {
template <typename Tree>
int nodeOf(const Tree& tree, uint32_t i, AABB& box, uint32_t links[2]) {
    const auto& node = tree.nodes[i];
    if constexpr (requires { node.box; }) {
        box = node.box;
    } else {
        COLLTREE_dequantize(node.centre, node.extents, tree.centreCoefficients, tree.extentCoefficients, box);
    }
    if constexpr (requires { node.data; }) {
        links[0] = node.data;
        links[1] = LINK_fromNode(LINK_node(node.data) + 1);
        return LINK_isLeaf(node.data) ? 1 : 2;
    } else {
        links[0] = node.positive;
        links[1] = node.negative;
        return 2;
    }
}
}  // namespace detail

// Node i of a tree of any layout: its box (dequantized) and the links leaving it; returns how
// many links there are.
inline int treeNode(const CollisionTree& tree, uint32_t i, AABB& box, uint32_t links[2]) {
    switch (tree.layoutFlags()) {
        case 0: return detail::nodeOf(static_cast<const LeafTree&>(tree), i, box, links);
        case MODEL_NO_LEAF: return detail::nodeOf(static_cast<const NoLeafTree&>(tree), i, box, links);
        case MODEL_QUANTIZED: return detail::nodeOf(static_cast<const QuantizedLeafTree&>(tree), i, box, links);
        default: return detail::nodeOf(static_cast<const QuantizedNoLeafTree&>(tree), i, box, links);
    }
}

inline AABB treeNodeBox(const CollisionTree& tree, uint32_t i) {
    AABB box;
    uint32_t links[2];
    treeNode(tree, i, box, links);
    return box;
}

// The leaves in the subtree of node i.
inline std::vector<uint32_t> leavesBelow(const CollisionTree& tree, uint32_t i) {
    std::vector<uint32_t> leaves, pending = {i};
    while (!pending.empty()) {
        const uint32_t n = pending.back();
        pending.pop_back();
        AABB box;
        uint32_t links[2];
        const int count = treeNode(tree, n, box, links);
        for (int k = 0; k < count; ++k) {
            if (LINK_isLeaf(links[k]))
                leaves.push_back(LINK_leaf(links[k]));
            else
                pending.push_back(LINK_node(links[k]));
        }
    }
    return leaves;
}

// A mesh with a model built over it.
struct ModelOptions {
    bool noLeaf = true;
    bool quantized = true;
    bool keepBuildTree = false;
    bool mayRemap = false;
};

template <typename Model>
struct BuiltModel {
    tools::TriangleMesh mesh;
    MeshInterface view;
    Model model;
    explicit BuiltModel(tools::TriangleMesh m) : mesh(std::move(m)), view(mesh.view()) {}
    bool build(const ModelOptions& options = {}) {
        ModelBuildParams params;
        params.mesh = &view;
        params.noLeaf = options.noLeaf;
        params.quantized = options.quantized;
        params.keepBuildTree = options.keepBuildTree;
        params.mayRemap = options.mayRemap;
        return model.build(params);
    }
};

// A mesh with a triangle build tree over it.
struct TriangleTree {
    tools::TriangleMesh mesh;
    MeshInterface view;
    TriangleTreeBuilder builder;
    BuildTree tree;
    explicit TriangleTree(tools::TriangleMesh m, uint32_t limit = 1) : mesh(std::move(m)), view(mesh.view()) {
        builder.mesh = &view;
        builder.primitiveCount = view.triangleCount;
        builder.limit = limit;
    }
    bool build() { return tree.build(&builder); }
};

}  // namespace colltree_test
