/*
 * Converts finished build trees into four collision tree layouts, with or without leaf nodes and
 * with float or quantized boxes, and checks links, boxes, refitting, walking and saving. Each test
 * first makes a build tree from boxes or a mesh, passes it to buildFrom, and then compares the
 * result with the source boxes or with the float layout of the same tree. Decoding helpers turn
 * quantized nodes back into float boxes, so one containment check serves every layout. The source
 * tree has to be complete, with one primitive per leaf, before a conversion can succeed.
 */
#include "colltree/tree/collision_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "colltree/model/model_stream.h"
#include "colltree/tree/build_tree.h"
#include "colltree/tree/colltree_fixtures.h"

namespace {

using colltree_test::box;
using colltree_test::boxHolds;

// The vector is moved into place before its address is taken, because the builder keeps a raw
// pointer into it; resizing boxes afterwards would leave that pointer dangling. The constructor
// uses EXPECT_TRUE since a fatal gtest assertion cannot be used in a constructor.
struct BoxSet {
    std::vector<AABB> boxes;
    BoxTreeBuilder builder;
    BuildTree tree;
    explicit BoxSet(std::vector<AABB> b, uint32_t limit = 1) : boxes(std::move(b)) {
        builder.boxes = boxes.data();
        builder.primitiveCount = uint32_t(boxes.size());
        builder.limit = limit;
        EXPECT_TRUE(tree.build(&builder));
    }
};

std::vector<AABB> scatteredBoxes(uint32_t count, float offsetX = 0.0f) {
    std::vector<AABB> boxes;
    // The fixed start value yields the same number sequence on each call. The unsigned product
    // wraps modulo 2^32, and the top 24 bits divided by 2^24 give a float in [0, 1) without
    // rounding, since a float holds 24 significant bits.
    uint32_t state = 12345;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return float(state >> 8) / float(1u << 24);
    };
    // Centres cover 200 units in x, 50 in y and 10 in z, and half extents start at 0.1, 0.1 and
    // 0.01, so no box is flat unless a test makes it so.
    for (uint32_t i = 0; i < count; ++i)
        boxes.push_back(box({offsetX + 200 * next() - 100, 50 * next() - 25, 10 * next()},
                            {0.1f + 5 * next(), 0.1f + 5 * next(), 0.01f + next()}));
    return boxes;
}

std::unique_ptr<CollisionTree> treeOf(uint32_t flags) {
    return std::unique_ptr<CollisionTree>(COLLTREE_newTree(flags));
}

// Covers every combination of the two layout flags; a test that loops over it has to give
// expectations that depend on the flags, such as the node count.
constexpr uint32_t kLayoutFlags[4] = {0, MODEL_NO_LEAF, MODEL_QUANTIZED, MODEL_NO_LEAF | MODEL_QUANTIZED};

using colltree_test::treeNodeBox;

// Every node's box holds the boxes of all leaves below it; every leaf is named once.
void expectNodesHoldTheirLeaves(const CollisionTree& tree, const std::vector<AABB>& leaves) {
    const char* problem = nullptr;
    // The links are checked first because the loop below follows them down from every node. A
    // failure leaves only this helper, not the test that called it.
    ASSERT_TRUE(tree.checkLinks(uint32_t(leaves.size()), &problem)) << problem;
    for (uint32_t i = 0; i < tree.nodeCount; ++i) {
        const AABB outer = treeNodeBox(tree, i);
        for (uint32_t leaf : colltree_test::leavesBelow(tree, i)) {
            float minimum[3], maximum[3];
            AABB_minMax(leaves[leaf], minimum, maximum);
            // Unions kept as centre and half extents may fall short by rounding.
            EXPECT_TRUE(boxHolds(outer, minimum, maximum, 1e-6f)) << "node " << i << " leaf " << leaf;
        }
    }
}

TEST(CollisionTree, NodeCountsOfTheLayouts) {
    BoxSet four(scatteredBoxes(4));
    ASSERT_TRUE(four.tree.isComplete());
    for (uint32_t flags : kLayoutFlags) {
        auto tree = treeOf(flags);
        ASSERT_EQ(tree->layoutFlags(), flags);
        ASSERT_TRUE(tree->buildFrom(&four.tree));
        // Four primitives need 2 x 4 - 1 = 7 nodes when leaves are stored. Without them only the 4
        // - 1 = 3 inner nodes remain, and their links name the primitives directly.
        EXPECT_EQ(tree->nodeCount, flags & MODEL_NO_LEAF ? 3u : 7u);
        const AABB root = treeNodeBox(*tree, 0);
        float minimum[3], maximum[3];
        AABB_minMax(four.tree.root.box, minimum, maximum);
        EXPECT_TRUE(boxHolds(root, minimum, maximum)) << "node 0 is the root";
        expectNodesHoldTheirLeaves(*tree, four.boxes);
    }
}

TEST(CollisionTree, EveryLayoutHoldsItsLeaves) {
    BoxSet many(scatteredBoxes(300));
    for (uint32_t flags : kLayoutFlags) {
        auto tree = treeOf(flags);
        ASSERT_TRUE(tree->buildFrom(&many.tree));
        expectNodesHoldTheirLeaves(*tree, many.boxes);
    }
}

TEST(CollisionTree, FloatLayoutsCopyTheBuildTreeBoxesInFillOrder) {
    BoxSet set(scatteredBoxes(5));
    NoLeafTree noLeaf;
    LeafTree leaf;
    ASSERT_TRUE(noLeaf.buildFrom(&set.tree));
    ASSERT_TRUE(leaf.buildFrom(&set.tree));
    const BuildNode& root = set.tree.root;
    // Exact equality holds because the float layouts take boxes over unchanged; the quantized ones
    // can only be tested for containment.
    EXPECT_EQ(noLeaf.nodes[0].box.centre[0], root.box.centre[0]);
    // Leaf layout: node 0's children are nodes 1 and 2, positive first.
    EXPECT_EQ(leaf.nodes[0].data, LINK_fromNode(1));
    EXPECT_EQ(leaf.nodes[1].box.centre[1], root.positive()->box.centre[1]);
    EXPECT_EQ(leaf.nodes[2].box.centre[1], root.negative()->box.centre[1]);
    // No-leaf layout: an inner positive child is numbered right after its parent.
    const uint32_t expected =
        root.positive()->isLeaf() ? LINK_fromLeaf(root.positive()->primitives[0]) : LINK_fromNode(1);
    EXPECT_EQ(noLeaf.nodes[0].positive, expected);
}

TEST(CollisionTree, IncompleteBuildTreesAreRefused) {
    BoxSet grouped(scatteredBoxes(40), 4);  // leaves of up to 4 primitives
    ASSERT_FALSE(grouped.tree.isComplete());
    BoxSet single(scatteredBoxes(1));
    for (uint32_t flags : kLayoutFlags) {
        auto tree = treeOf(flags);
        EXPECT_FALSE(tree->buildFrom(&grouped.tree)) << flags;
        EXPECT_FALSE(tree->buildFrom(nullptr)) << flags;
        // One primitive makes a build tree that is a single leaf. The leaf layouts store it as one
        // node, but a no-leaf layout would have n - 1 = 0 nodes and refuses.
        EXPECT_EQ(tree->buildFrom(&single.tree), !(flags & MODEL_NO_LEAF)) << "a no-leaf tree needs two primitives";
    }
}

TEST(CollisionTree, QuantizedBoxesHoldTheirFloatBoxes) {
    struct Case {
        const char* name;
        std::vector<AABB> boxes;
    };
    // With every x centre at zero, the largest magnitude on that axis is zero too, so a scale
    // derived from it has nothing to divide by.
    std::vector<AABB> centredX = scatteredBoxes(60);
    for (AABB& b : centredX) b.centre[0] = 0.0f;
    // Flat boxes far from the origin: every z extent is tiny next to one step of the z centres.
    std::vector<AABB> flatFloor = scatteredBoxes(60, 5000.0f);
    // At z = 250 one step of a signed 16-bit centre is about 250 / 32767 = 0.0076, far more than
    // the largest half extent here, 0.0001. Rounding a centre can therefore push the box off its
    // source unless the extents make up for it, and extents scaled to 0.0001 alone could not reach
    // that far.
    for (AABB& b : flatFloor) {
        b.centre[2] = 250.0f;
        b.extents[2] = 0.0f;
    }
    flatFloor[3].extents[2] = 1e-4f;
    const Case cases[] = {{"scattered", scatteredBoxes(200)}, {"centre x 0", centredX}, {"flat floor", flatFloor}};
    for (const Case& c : cases) {
        BoxSet set(c.boxes);
        LeafTree floatLeaf;
        NoLeafTree floatNoLeaf;
        QuantizedLeafTree quantizedLeaf;
        QuantizedNoLeafTree quantizedNoLeaf;
        ASSERT_TRUE(floatLeaf.buildFrom(&set.tree));
        ASSERT_TRUE(floatNoLeaf.buildFrom(&set.tree));
        ASSERT_TRUE(quantizedLeaf.buildFrom(&set.tree));
        ASSERT_TRUE(quantizedNoLeaf.buildFrom(&set.tree));
        // Both trees come from the same build tree and number their nodes alike, so node i can be
        // compared with node i, links included.
        for (uint32_t i = 0; i < floatLeaf.nodeCount; ++i) {
            float minimum[3], maximum[3];
            AABB_minMax(floatLeaf.nodes[i].box, minimum, maximum);
            EXPECT_TRUE(boxHolds(treeNodeBox(quantizedLeaf, i), minimum, maximum))
                << c.name << " leaf layout node " << i;
            EXPECT_EQ(quantizedLeaf.nodes[i].data, floatLeaf.nodes[i].data);
            // 65535 is the largest 16-bit extent. A value there could be one that was cut off and
            // no longer covers the float box.
            for (int a = 0; a < 3; ++a) EXPECT_LT(quantizedLeaf.nodes[i].extents[a], 65535) << c.name << " saturated";
        }
        for (uint32_t i = 0; i < floatNoLeaf.nodeCount; ++i) {
            float minimum[3], maximum[3];
            AABB_minMax(floatNoLeaf.nodes[i].box, minimum, maximum);
            EXPECT_TRUE(boxHolds(treeNodeBox(quantizedNoLeaf, i), minimum, maximum)) << c.name << " node " << i;
            EXPECT_EQ(quantizedNoLeaf.nodes[i].positive, floatNoLeaf.nodes[i].positive);
            EXPECT_EQ(quantizedNoLeaf.nodes[i].negative, floatNoLeaf.nodes[i].negative);
        }
        // The coefficient has to be exactly zero and each stored x centre zero, so decoding gives
        // back x = 0 and no NaN or infinity from a division by zero.
        if (std::string(c.name) == "centre x 0") {
            EXPECT_EQ(quantizedNoLeaf.centreCoefficients[0], 0.0f);
            for (uint32_t i = 0; i < quantizedNoLeaf.nodeCount; ++i) EXPECT_EQ(quantizedNoLeaf.nodes[i].centre[0], 0);
        }
    }
}

TEST(CollisionTree, QuantizationUsesTheFullRange) {
    BoxSet set(scatteredBoxes(100));
    QuantizedNoLeafTree tree;
    ASSERT_TRUE(tree.buildFrom(&set.tree));
    int largestCentre[3] = {0, 0, 0};
    // Widening to int before taking the absolute value keeps -32768 representable as a positive
    // number.
    for (uint32_t i = 0; i < tree.nodeCount; ++i)
        for (int a = 0; a < 3; ++a)
            largestCentre[a] = std::max(largestCentre[a], std::abs(int(tree.nodes[i].centre[a])));
    // The centre farthest from zero on each axis should land at the end of the signed 16-bit
    // range, 32767; one step less is accepted for rounding.
    for (int a = 0; a < 3; ++a) EXPECT_GE(largestCentre[a], 32766) << "axis " << a;
    // 100 primitives give 99 inner nodes. Each takes 6 bytes of centre, 6 of extents and two
    // 4-byte links, 20 in all, so 1980 bytes.
    EXPECT_EQ(tree.usedBytes(), 99u * 20u);
}

// Boxes of the triangles below each node, measured from the mesh directly.
void expectRefitted(const NoLeafTree& tree, const MeshInterface& mesh) {
    for (uint32_t i = 0; i < tree.nodeCount; ++i) {
        // Starts inverted, so the first vertex met replaces both limits whatever its sign.
        float minimum[3] = {1e30f, 1e30f, 1e30f}, maximum[3] = {-1e30f, -1e30f, -1e30f};
        // Descends separately from every node instead of merging the children's boxes, so an error
        // in the refit's own merging cannot hide in the expected value.
        std::vector<uint32_t> stack = {i};
        while (!stack.empty()) {
            const uint32_t n = stack.back();
            stack.pop_back();
            // A no-leaf node has no child nodes for its primitives: a leaf link already carries
            // the triangle index, and only the other links are pushed.
            for (uint32_t link : {tree.nodes[n].positive, tree.nodes[n].negative}) {
                if (!LINK_isLeaf(link)) {
                    stack.push_back(LINK_node(link));
                    continue;
                }
                const float* v[3];
                MESH_getTriangleVertices(mesh, LINK_leaf(link), v);
                for (const float* p : v)
                    for (int a = 0; a < 3; ++a) {
                        minimum[a] = std::min(minimum[a], p[a]);
                        maximum[a] = std::max(maximum[a], p[a]);
                    }
            }
        }
        float boxMin[3], boxMax[3];
        AABB_minMax(tree.nodes[i].box, boxMin, boxMax);
        for (int a = 0; a < 3; ++a) {
            EXPECT_NEAR(boxMin[a], minimum[a], 1e-4f) << "node " << i;
            EXPECT_NEAR(boxMax[a], maximum[a], 1e-4f) << "node " << i;
        }
    }
}

TEST(CollisionTree, NoLeafTreeRefitsFromTheMesh) {
    colltree_test::TriangleTree t(colltree_test::smallTown(6, 2, 4));
    ASSERT_TRUE(t.build());
    const BuildTree& built = t.tree;
    MeshInterface& view = t.view;
    std::vector<float>& vertices = t.mesh.vertices;
    NoLeafTree tree;
    ASSERT_TRUE(tree.buildFrom(&built));
    // Stretches z and shears it by x, so boxes change in size as well as position and a refit that
    // merely moved them would fail.
    for (size_t i = 0; i < vertices.size(); i += 3) vertices[i + 2] = vertices[i + 2] * 2.0f + vertices[i];
    ASSERT_TRUE(tree.refit(&view));
    expectRefitted(tree, view);
    EXPECT_FALSE(tree.refit(nullptr));
    // The copy shares the vertex data but claims three triangles, while the tree's links name
    // more; refit has to compare them with the count before reading.
    MeshInterface fewer = view;
    fewer.triangleCount = 3;
    EXPECT_FALSE(tree.refit(&fewer)) << "leaf links beyond the mesh are not read";

    QuantizedNoLeafTree quantized;
    ASSERT_TRUE(quantized.buildFrom(&built));
    // Kept to show that a refused refit leaves the root box as it was, so the tree still matches
    // the mesh it was built from.
    const QuantizedNoLeafTreeNode before = quantized.nodes[0];
    EXPECT_FALSE(quantized.refit(&view));
    EXPECT_EQ(quantized.nodes[0].extents[0], before.extents[0]);
    LeafTree leaf;
    ASSERT_TRUE(leaf.buildFrom(&built));
    EXPECT_FALSE(leaf.refit(&view));
}

TEST(CollisionTree, WalksStopWhereTheCallbackSays) {
    BoxSet set(scatteredBoxes(20));
    for (uint32_t flags : kLayoutFlags) {
        auto tree = treeOf(flags);
        ASSERT_TRUE(tree->buildFrom(&set.tree));
        // Without a callback the walk reports failure instead of running over the nodes for
        // nothing.
        EXPECT_FALSE(tree->walk(nullptr, nullptr));
        uint32_t seen = 0;
        ASSERT_TRUE(tree->walk(
            [](const void*, void* user) {
                ++*static_cast<uint32_t*>(user);
                return true;
            },
            &seen));
        EXPECT_EQ(seen, tree->nodeCount) << "every node is reached once";
        seen = 0;
        // A false answer from the callback ends the descent but is no error, so walk still returns
        // true; its result cannot tell a full walk from a stopped one.
        ASSERT_TRUE(tree->walk(
            [](const void*, void* user) {
                ++*static_cast<uint32_t*>(user);
                return false;
            },
            &seen));
        EXPECT_EQ(seen, 1u);
    }
}

TEST(CollisionTree, LeafLayoutsHaveNoSavedForm) {
    BoxSet set(scatteredBoxes(8));
    // Only the two layouts that store leaf nodes are tried, so the loop leaves out both flag sets
    // with MODEL_NO_LEAF.
    for (uint32_t flags : {0u, MODEL_QUANTIZED}) {
        auto tree = treeOf(flags);
        ASSERT_TRUE(tree->buildFrom(&set.tree));
        BufferModelWriter writer;
        EXPECT_FALSE(tree->save(writer));
        EXPECT_STREQ(writer.message(), "trees with leaf nodes have no saved form");
        // The refusal comes before anything is written, so a failed save leaves no partial data in
        // the writer.
        EXPECT_EQ(writer.size(), 0u);
        const uint8_t bytes[8] = {1, 0, 0, 0};
        SpanModelReader reader(bytes, sizeof bytes);
        EXPECT_FALSE(tree->load(reader, 0));
        // The refused load also marks the reader itself as failed, so the error shows to code that
        // looks at the reader and not at the return value.
        EXPECT_TRUE(reader.failed());
    }
}

}  // namespace
