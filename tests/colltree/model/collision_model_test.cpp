/*
 * Builds collision models over generated meshes and checks them against the mesh itself. A grouped
 * model with a tree reaches its triangles in steps: nodes lead to a leaf number, the leaf's word
 * gives a first position and a count, and the triangle order turns each position into a mesh
 * triangle. leafBounds follows the last two steps and expectTreeHoldsTriangles adds the first, so
 * one check serves the different node layouts. The fixture holds mesh, view and model together,
 * and the model points at the view, so a test can move vertices and then call refit.
 */
#include "colltree/model/collision_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <vector>

#include "colltree/tree/colltree_fixtures.h"

namespace {

using colltree_test::boxHolds;

using Built = colltree_test::BuiltModel<GroupedCollisionModel>;

tools::TriangleMesh townMesh() {
    tools::TownSettings settings;  // 72 x 72 cells and 40 buildings
    return tools::generateTown(settings);
}

// The box of every mesh triangle a leaf stands for, through the triangle order.
void leafBounds(const GroupedCollisionModel& model, uint32_t leaf, float minimum[3], float maximum[3]) {
    const uint32_t word = model.leafTable[leaf];
    for (int a = 0; a < 3; ++a) {
        // The bounds start inside out, so the first vertex replaces both. A leaf word cannot
        // express a count of 0, so they do get replaced.
        minimum[a] = 1e30f;
        maximum[a] = -1e30f;
    }
    for (uint32_t i = 0; i < LEAFWORD_count(word); ++i) {
        const float* v[3];
        // Two lookups: the word gives a position in the triangle order, and triangleAt turns that
        // into the mesh's own triangle number.
        MESH_getTriangleVertices(*model.mesh, model.triangleAt(LEAFWORD_first(word) + i), v);
        for (const float* p : v)
            for (int a = 0; a < 3; ++a) {
                minimum[a] = std::min(minimum[a], p[a]);
                maximum[a] = std::max(maximum[a], p[a]);
            }
    }
}

// What queries rely on: each node's box holds every triangle of every leaf below it.
void expectTreeHoldsTriangles(const GroupedCollisionModel& model) {
    const CollisionTree& tree = *model.tree;
    const char* problem = nullptr;
    // Links come first because leavesBelow follows them. An ASSERT here leaves just this helper;
    // the calling test runs on.
    ASSERT_TRUE(tree.checkLinks(model.leafCount, &problem)) << problem;
    for (uint32_t i = 0; i < tree.nodeCount; ++i) {
        const AABB outer = colltree_test::treeNodeBox(tree, i);
        for (uint32_t leaf : colltree_test::leavesBelow(tree, i)) {
            float minimum[3], maximum[3];
            leafBounds(model, leaf, minimum, maximum);
            ASSERT_TRUE(boxHolds(outer, minimum, maximum, 1e-6f)) << "node " << i << " leaf " << leaf;
        }
    }
}

// The low four bits hold the count less one and the rest the first position: 40 * 16 + (3 - 1) =
// 642. Storing the count less one is what lets 16 fit, as 15.
TEST(CollisionModel, WorkedLeafWords) {
    EXPECT_EQ(LEAFWORD_make(40, 3), 642u);
    EXPECT_EQ(LEAFWORD_first(642), 40u);
    EXPECT_EQ(LEAFWORD_count(642), 3u);
    EXPECT_EQ(LEAFWORD_make(0, 16) & 15, 15u);
    EXPECT_EQ(LEAFWORD_make(7, 1) & 15, 0u);
    EXPECT_EQ(LEAFWORD_count(0xF), 16u);
}

TEST(CollisionModel, GroupedBuildOfAGeneratedTown) {
    Built b(townMesh());
    ASSERT_GE(b.view.triangleCount, 10000u);
    ASSERT_TRUE(b.build({true, true, true}));
    const GroupedCollisionModel& model = b.model;
    EXPECT_EQ(model.flags, MODEL_NO_LEAF | MODEL_QUANTIZED);
    ASSERT_NE(model.leafTable, nullptr);
    ASSERT_NE(model.remapTable, nullptr);
    ASSERT_EQ(model.remapCount, b.view.triangleCount);
    ASSERT_NE(model.buildTree, nullptr);

    // Every mesh triangle sits in exactly one run of at most 16.
    std::vector<int> seen(b.view.triangleCount, 0);
    // Each leaf must begin where the one before it ended, so the runs cover the triangle order
    // without gap or overlap.
    uint32_t nextPosition = 0;
    for (uint32_t leaf = 0; leaf < model.leafCount; ++leaf) {
        const uint32_t word = model.leafTable[leaf];
        ASSERT_LE(LEAFWORD_count(word), 16u);
        EXPECT_EQ(LEAFWORD_first(word), nextPosition) << "leaves follow the triangle order";
        nextPosition += LEAFWORD_count(word);
        // Contiguous runs alone would not show a triangle listed twice in the order, so the mesh
        // triangles are counted too.
        for (uint32_t i = 0; i < LEAFWORD_count(word); ++i) ++seen[model.triangleAt(LEAFWORD_first(word) + i)];
    }
    EXPECT_EQ(nextPosition, b.view.triangleCount);
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](int n) { return n == 1; }));

    // Leaf k is the k-th leaf of the kept build tree, and the remap table is its index array.
    struct Walk {
        const GroupedCollisionModel* model;
        const BuildTree* tree;
        uint32_t leaf = 0;
        bool agree = true;
    } walk{&model, model.buildTree};
    model.buildTree->walk(
        [](const BuildNode* node, uint32_t, void* user) {
            // The callback captures nothing; its leaf counter and verdict travel through the user
            // pointer.
            auto& w = *static_cast<Walk*>(user);
            if (!node->isLeaf()) return true;
            const uint32_t word = w.model->leafTable[w.leaf++];
            // A build node points into the tree's index array, so the difference of the two
            // pointers is the position of its first triangle.
            w.agree = w.agree && LEAFWORD_first(word) == uint32_t(node->primitives - w.tree->indices) &&
                      LEAFWORD_count(word) == node->primitiveCount;
            return true;
        },
        &walk);
    EXPECT_TRUE(walk.agree);
    EXPECT_EQ(walk.leaf, model.leafCount);
    EXPECT_TRUE(std::equal(model.remapTable, model.remapTable + model.remapCount, model.buildTree->indices));

    // A binary tree with L leaves has L - 1 inner nodes, and this layout stores no others.
    EXPECT_EQ(model.tree->nodeCount, model.leafCount - 1);
    // Bytes are 20 per node, 4 per remap entry and 4 per leaf word. 1000 triangles in 100 leaves
    // would take 1980 + 4000 + 400 = 6380. The kept build tree is not part of the sum.
    EXPECT_EQ(model.usedBytes(), 20u * (model.leafCount - 1) + 4u * model.remapCount + 4u * model.leafCount);
}

TEST(CollisionModel, EveryLayoutHoldsItsTriangles) {
    for (bool noLeaf : {true, false}) {
        for (bool quantized : {true, false}) {
            Built b(townMesh());
            ASSERT_TRUE(b.build({noLeaf, quantized}));
            const uint32_t expectedFlags = (noLeaf ? MODEL_NO_LEAF : 0) | (quantized ? MODEL_QUANTIZED : 0);
            ASSERT_EQ(b.model.flags, expectedFlags);
            ASSERT_EQ(b.model.tree->layoutFlags(), expectedFlags);
            // With leaves stored as nodes, L more are needed: 10 leaves make 9 nodes in one layout
            // and 19 in the other.
            EXPECT_EQ(b.model.tree->nodeCount, noLeaf ? b.model.leafCount - 1 : 2 * b.model.leafCount - 1);
            // Failures inside the helper name a node and a leaf but not the layout; the trace adds
            // it.
            SCOPED_TRACE(testing::Message() << "noLeaf " << noLeaf << " quantized " << quantized);
            expectTreeHoldsTriangles(b.model);
        }
    }
}

// The same build quantized and in floats numbers its nodes alike: each 16-bit box must hold the
// float box of its node exactly.
TEST(CollisionModel, QuantizedBoxesHoldTheFloatBoxesOfTheTown) {
    for (bool noLeaf : {true, false}) {
        Built floats(townMesh()), quantized(townMesh());
        ASSERT_TRUE(floats.build({noLeaf, false}));
        ASSERT_TRUE(quantized.build({noLeaf, true}));
        // The loop reads both trees with one index, so the counts have to agree before it starts.
        ASSERT_EQ(floats.model.tree->nodeCount, quantized.model.tree->nodeCount);
        for (uint32_t i = 0; i < floats.model.tree->nodeCount; ++i) {
            AABB exact, widened;
            uint32_t exactLinks[2], widenedLinks[2];
            // treeNode returns how many links it filled in, and just that many are compared.
            const int n = colltree_test::treeNode(*floats.model.tree, i, exact, exactLinks);
            ASSERT_EQ(colltree_test::treeNode(*quantized.model.tree, i, widened, widenedLinks), n);
            for (int k = 0; k < n; ++k) ASSERT_EQ(exactLinks[k], widenedLinks[k]) << "node " << i;
            float minimum[3], maximum[3];
            AABB_minMax(exact, minimum, maximum);
            ASSERT_TRUE(boxHolds(widened, minimum, maximum)) << "noLeaf " << noLeaf << " node " << i;
        }
    }
}

TEST(CollisionModel, SmallMeshesMakeASingleLeaf) {
    // 16 is the most one leaf holds. Up to there the model needs neither tree nor tables, and its
    // used size is 0.
    for (uint32_t count : {1u, 5u, 16u}) {
        std::vector<colltree_test::Point> centres;
        for (uint32_t i = 0; i < count; ++i) centres.push_back({float(i), float(i % 3), 0});
        Built b(colltree_test::trianglesAt(centres));
        ASSERT_TRUE(b.build());
        EXPECT_EQ(b.model.flags, MODEL_SINGLE_LEAF);
        EXPECT_EQ(b.model.leafCount, 1u);
        EXPECT_EQ(b.model.tree, nullptr);
        EXPECT_EQ(b.model.leafTable, nullptr);
        EXPECT_EQ(b.model.remapTable, nullptr);
        EXPECT_EQ(b.model.remapCount, 0u);
        EXPECT_EQ(b.model.usedBytes(), 0u);
    }
    std::vector<colltree_test::Point> seventeen;
    for (uint32_t i = 0; i < 17; ++i) seventeen.push_back({float(i), 0, 0});
    Built b(colltree_test::trianglesAt(seventeen));
    ASSERT_TRUE(b.build());
    // 17 triangles are one too many for a leaf. How they are divided is left to the build, so only
    // the lower limit is checked.
    EXPECT_GE(b.model.leafCount, 2u);
    EXPECT_NE(b.model.tree, nullptr);
}

TEST(CollisionModel, RebuildingASingleLeafModelClearsTheFlag) {
    Built small(colltree_test::trianglesAt({{0, 0, 0}, {1, 0, 0}}));
    ASSERT_TRUE(small.build());
    ASSERT_TRUE(small.model.flags & MODEL_SINGLE_LEAF);
    Built large(colltree_test::smallTown());
    // The parameters are filled in by hand because the small fixture's model is built over the
    // other fixture's mesh.
    ModelBuildParams params;
    params.mesh = &large.view;
    ASSERT_TRUE(small.model.build(params));
    // Compared as a whole, so a single-leaf bit left from the first build would fail here even
    // with the new bits set.
    EXPECT_EQ(small.model.flags, MODEL_NO_LEAF | MODEL_QUANTIZED);
    EXPECT_NE(small.model.tree, nullptr);
}

TEST(CollisionModel, UnusableMeshesLeaveTheModelUntouched) {
    Built b(colltree_test::smallTown());
    ASSERT_TRUE(b.build());
    const uint32_t leaves = b.model.leafCount;
    const CollisionTree* tree = b.model.tree;
    tools::TriangleMesh other = colltree_test::smallTown(3, 0, 1);
    const struct {
        const char* name;
        MeshInterface mesh;
    } cases[] = {
        {"no vertex count", {other.triangleCount(), 0, other.indices.data(), other.vertices.data()}},
        {"no triangle count", {0, other.vertexCount(), other.indices.data(), other.vertices.data()}},
        {"no triangles", {other.triangleCount(), other.vertexCount(), nullptr, other.vertices.data()}},
        {"no vertices", {other.triangleCount(), other.vertexCount(), other.indices.data(), nullptr}},
        {"index beyond the vertices",
         {other.triangleCount(), other.vertexCount() - 1, other.indices.data(), other.vertices.data()}},
    };
    for (const auto& c : cases) {
        MeshInterface mesh = c.mesh;
        ModelBuildParams params;
        params.mesh = &mesh;
        // An unusable mesh must be refused before the old model is given up: leaf count, tree and
        // mesh pointer stay as recorded. Running out of memory part way is different and leaves
        // the model empty.
        EXPECT_FALSE(b.model.build(params)) << c.name;
        EXPECT_EQ(b.model.leafCount, leaves) << c.name;
        EXPECT_EQ(b.model.tree, tree) << c.name;
        EXPECT_EQ(b.model.mesh, &b.view) << c.name;
    }
    EXPECT_FALSE(b.model.build(ModelBuildParams{}));
}

TEST(CollisionModel, MayRemapReordersTheMeshInstead) {
    Built b(colltree_test::smallTown(8, 3, 2));
    // A copy, taken before the build, because this build reorders the index array of b.mesh in
    // place.
    const tools::TriangleMesh original = b.mesh;
    ASSERT_TRUE(b.build({true, true, false, true}));
    EXPECT_EQ(b.model.remapTable, nullptr);
    EXPECT_EQ(b.model.remapCount, 0u);
    // The triangle array is a permutation of the original triangles...
    std::multiset<std::array<uint32_t, 3>> before, after;
    // Corners are kept in their stored order, so a triangle whose winding changed would not match.
    // A multiset also notices a different number of equal triangles.
    for (uint32_t t = 0; t < original.triangleCount(); ++t) {
        before.insert({original.indices[3 * t], original.indices[3 * t + 1], original.indices[3 * t + 2]});
        after.insert({b.mesh.indices[3 * t], b.mesh.indices[3 * t + 1], b.mesh.indices[3 * t + 2]});
    }
    EXPECT_EQ(before, after);
    // An untouched array would pass the comparison above, so the order must have changed as well.
    EXPECT_NE(original.indices, b.mesh.indices);
    // ...in leaf order, so the leaves read the mesh directly.
    expectTreeHoldsTriangles(b.model);
}

TEST(CollisionModel, ANodeNoRuleDividesIsHalvedIntoLeavesOfSixteen) {
    std::vector<colltree_test::Point> centres(40, {1, 2, 3});  // identical centres: no rule divides them
    Built b(colltree_test::trianglesAt(centres));
    ASSERT_TRUE(b.build());
    // Two leaves hold at most 32 of the 40 triangles, so at least three are needed. Halving gives
    // 20 + 20 and then four leaves of 10.
    ASSERT_GE(b.model.leafCount, 3u);
    uint32_t total = 0;
    for (uint32_t leaf = 0; leaf < b.model.leafCount; ++leaf) {
        EXPECT_LE(LEAFWORD_count(b.model.leafTable[leaf]), 16u);
        total += LEAFWORD_count(b.model.leafTable[leaf]);
    }
    EXPECT_EQ(total, 40u);
}

TEST(CollisionModel, GroupedRefitFollowsMovedVertices) {
    Built b(colltree_test::smallTown(10, 4, 6));
    ASSERT_TRUE(b.build({true, false}));
    for (size_t i = 0; i < b.mesh.vertices.size(); i += 3) {
        // x is squeezed and shifted and z sheared by y, so the old boxes no longer fit.
        b.mesh.vertices[i] = b.mesh.vertices[i] * 0.5f + 3.0f;
        b.mesh.vertices[i + 2] += b.mesh.vertices[i + 1] * 0.25f;
    }
    ASSERT_TRUE(b.model.refit());
    expectTreeHoldsTriangles(b.model);
    // Tight: the root box is the bounds of the whole mesh.
    float minimum[3] = {1e30f, 1e30f, 1e30f}, maximum[3] = {-1e30f, -1e30f, -1e30f};
    for (size_t i = 0; i < b.mesh.vertices.size(); ++i) {
        minimum[i % 3] = std::min(minimum[i % 3], b.mesh.vertices[i]);
        maximum[i % 3] = std::max(maximum[i % 3], b.mesh.vertices[i]);
    }
    // The cast matches the layout built above, no leaves and float boxes. Holding the triangles is
    // not enough: a box that is too large would pass that check, so the root is compared with the
    // true bounds.
    const AABB root = static_cast<const NoLeafTree*>(b.model.tree)->nodes[0].box;
    for (int a = 0; a < 3; ++a) {
        EXPECT_NEAR(root.centre[a] - root.extents[a], minimum[a], 1e-4f);
        EXPECT_NEAR(root.centre[a] + root.extents[a], maximum[a], 1e-4f);
    }

    Built quantized(colltree_test::smallTown(10, 4, 6));
    ASSERT_TRUE(quantized.build({true, true}));
    // Grouped models refit in the float layout without leaves; the quantized one and the one with
    // leaf nodes refuse.
    EXPECT_FALSE(quantized.model.refit());
    Built withLeaves(colltree_test::smallTown(10, 4, 6));
    ASSERT_TRUE(withLeaves.build({false, false}));
    EXPECT_FALSE(withLeaves.model.refit());
}

TEST(CollisionModel, RefusedMemoryAtAnyStepLeavesAnEmptyModel) {
    Built b(colltree_test::smallTown(6, 2, 1));
    bool succeeded = false;
    // Each round lets one more allocation through, so the build fails at each of its allocations
    // in turn until one round has enough.
    for (long allowed = 0; allowed < 40 && !succeeded; ++allowed) {
        COLLTREE_refuseAllocationsAfter(allowed);
        succeeded = b.build();
        // -1 lifts the limit again before anything else runs.
        COLLTREE_refuseAllocationsAfter(-1);
        if (!succeeded) {
            EXPECT_EQ(b.model.tree, nullptr) << allowed;
            EXPECT_EQ(b.model.buildTree, nullptr) << allowed;
            EXPECT_EQ(b.model.leafTable, nullptr) << allowed;
            EXPECT_EQ(b.model.remapTable, nullptr) << allowed;
            EXPECT_EQ(b.model.mesh, nullptr) << "a half-built model is not queried: " << allowed;
        }
    }
    // If 40 rounds were too few, the test fails here instead of passing without a complete build.
    ASSERT_TRUE(succeeded);
    expectTreeHoldsTriangles(b.model);
}

TEST(CollisionModel, AttachingAMeshChecksThatItFits) {
    Built b(colltree_test::smallTown(6, 1, 1));
    ASSERT_TRUE(b.build());
    // A second view over the same arrays: it fits, and the model then points at this object
    // instead of b.view.
    MeshInterface same = b.view;
    const char* problem = nullptr;
    EXPECT_TRUE(AABBTREE_attachMesh(b.model, &same, &problem));
    EXPECT_EQ(b.model.mesh, &same);
    MeshInterface fewer = b.view;
    fewer.triangleCount -= 1;
    EXPECT_FALSE(AABBTREE_attachMesh(b.model, &fewer, &problem));
    EXPECT_STREQ(problem, "triangle count differs from the model's");
    MeshInterface badIndex = b.view;
    // With two vertices just the indices 0 and 1 are in range, and the mesh uses higher ones.
    badIndex.vertexCount = 2;
    EXPECT_FALSE(AABBTREE_attachMesh(b.model, &badIndex, &problem));
    EXPECT_FALSE(AABBTREE_attachMesh(b.model, nullptr, &problem));
    // The refused meshes have not replaced the one attached before them.
    EXPECT_EQ(b.model.mesh, &same);
}

TEST(CollisionModel, PlainModelHasOneTrianglePerLeaf) {
    colltree_test::BuiltModel<PlainCollisionModel> b(colltree_test::smallTown(5, 1, 8));
    ASSERT_TRUE(b.build({true, false}));
    PlainCollisionModel& model = b.model;
    MeshInterface& view = b.view;
    std::vector<float>& vertices = b.mesh.vertices;
    ASSERT_NE(model.tree, nullptr);
    // Each triangle is a leaf of its own, so T triangles give T - 1 nodes.
    EXPECT_EQ(model.tree->nodeCount, view.triangleCount - 1);
    const char* problem = nullptr;
    EXPECT_TRUE(model.fitsMesh(view, &problem)) << problem;
    // Starting at 2 in steps of 3 touches the z coordinates alone.
    for (size_t i = 2; i < vertices.size(); i += 3) vertices[i] -= 5.0f;
    EXPECT_TRUE(model.refit()) << "the tree's own refit: leaves are triangles";
    // 32 bytes per float node and nothing more, as there are no leaf words or remap entries to
    // count.
    EXPECT_EQ(model.usedBytes(), 32u * (view.triangleCount - 1));

    tools::TriangleMesh one = colltree_test::trianglesAt({{0, 0, 0}});
    MeshInterface oneView = one.view();
    ModelBuildParams params;
    params.mesh = &oneView;
    // The same model is built again, now over one triangle. One leaf means 1 - 1 = 0 inner nodes,
    // so the earlier tree has to go.
    ASSERT_TRUE(model.build(params));
    EXPECT_EQ(model.flags & MODEL_SINGLE_LEAF, MODEL_SINGLE_LEAF);
    EXPECT_EQ(model.tree, nullptr);
}

}  // namespace
