/*
 * Builds small trees over hand-made boxes, triangles and points, then checks which primitives land
 * in which child, how many nodes appear and what a refused build returns. A builder holds the
 * primitive data, the limit and the split rules; the tree reads it during build and permutes an
 * index array, of which each node covers one contiguous run. Box tests go through a small wrapper
 * that connects data, builder and tree, while mesh tests use the shared triangle fixture. The
 * allocation refusal hook is global state, so the test that sets it has to switch it off again
 * before it ends.
 */
#include "colltree/tree/build_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "colltree/tree/colltree_fixtures.h"

namespace {

using colltree_test::box;
using colltree_test::trianglesAt;

// Returned as a set because a split fixes which primitives go to a side, while their order inside
// the node's run of the index array is left open.
std::set<uint32_t> primitivesOf(const BuildNode* node) {
    return std::set<uint32_t>(node->primitives, node->primitives + node->primitiveCount);
}

// The builder keeps a raw pointer into the box vector, so build() fetches the pointer and the
// count again each time; boxes may be replaced or grown between builds, but not between a build
// and a later use of the builder.
struct BoxBuild {
    std::vector<AABB> boxes;
    BoxTreeBuilder builder;
    BuildTree tree;
    bool build(uint32_t limit, uint32_t rules) {
        builder.boxes = boxes.data();
        builder.primitiveCount = uint32_t(boxes.size());
        builder.limit = limit;
        builder.rules = rules;
        return tree.build(&builder);
    }
};

TEST(BuildTree, TrianglesSpreadAlongZAreCutAtTheMeanOfTheirCentres) {
    // Centres z = 0 .. 6 and 20: the mean is 5.125, the box centre 10.
    std::vector<colltree_test::Point> centres;
    // The centres sum to 41, and 41 / 8 gives the mean 5.125. The x coordinate follows z at a
    // hundredth of its size, so z clearly has the largest spread and is the axis to be cut.
    for (float z : {0.f, 1.f, 2.f, 3.f, 4.f, 5.f, 6.f, 20.f}) centres.push_back({0.01f * z, 0.0f, z});
    tools::TriangleMesh mesh = trianglesAt(centres, 0.01f);
    MeshInterface view = mesh.view();
    for (uint32_t rules : {SPLIT_LARGEST_SPREAD | SPLIT_AT_MEAN, SPLIT_LARGEST_SPREAD}) {
        TriangleTreeBuilder builder;
        builder.mesh = &view;
        builder.primitiveCount = view.triangleCount;
        builder.rules = rules;
        BuildTree tree;
        ASSERT_TRUE(tree.build(&builder));
        ASSERT_FALSE(tree.root.isLeaf());
        // Cutting at 5.125 leaves z = 6 and z = 20 above the plane, which are triangles 6 and 7.
        // Cutting at the box centre 10 leaves z = 20 alone.
        const std::set<uint32_t> expected = rules & SPLIT_AT_MEAN ? std::set<uint32_t>{6, 7} : std::set<uint32_t>{7};
        EXPECT_EQ(primitivesOf(tree.root.positive()), expected) << "rules " << rules;
        EXPECT_TRUE(tree.isComplete());
    }
}

// Eight point boxes whose axes answer the rules differently: every centre has x = 0 but box 0
// reaches far along x (the largest half extent, no valid cut); y has one far outlier (the largest
// spread); z is evenly spread (the most balanced cut).
std::vector<AABB> rulesFixture() {
    std::vector<AABB> boxes;
    // With box 0 widened below, the root's half extents are 60 in x, 45 in y and 3.5 in z. Cuts at
    // the box centre therefore fall at x = 0, where no centre lies above, at y = 45, where box 7
    // alone does, and at z = 3.5, where boxes 4 to 7 do.
    for (uint32_t i = 0; i < 8; ++i) boxes.push_back(box({0, i == 7 ? 90.0f : 0.0f, float(i)}, {0, 0, 0}));
    boxes[0].extents[0] = 60;
    return boxes;
}

TEST(BuildTree, SplitRulesTakeEffectInPrecedenceOrder) {
    const std::set<uint32_t> halves = {0, 1, 2, 3}, outlier = {7}, upperZ = {4, 5, 6, 7};
    // Where rules are combined, the one with precedence decides alone: largest axis together with
    // largest spread still ends in halves, since the failed x cut is not followed by a try of the
    // spread rule. Halving asked for by its own rule does not count as an invalid split.
    const struct {
        uint32_t rules;
        std::set<uint32_t> positive;
        uint32_t invalidAtRoot;
    } cases[] = {
        {SPLIT_LARGEST_AXIS, halves, 1},  // x cannot be cut: fall back to halves
        {SPLIT_LARGEST_SPREAD, outlier, 0},
        {SPLIT_BALANCED, upperZ, 0},
        {SPLIT_BEST_AXIS, outlier, 0},  // x fails, y (next largest extent) divides
        {SPLIT_HALVES, halves, 0},
        {SPLIT_LARGEST_AXIS | SPLIT_LARGEST_SPREAD, halves, 1},
        {SPLIT_LARGEST_SPREAD | SPLIT_BALANCED, outlier, 0},
        {SPLIT_BEST_AXIS | SPLIT_BALANCED, upperZ, 0},  // balanced (bit 3) before best axis (bit 2)
        {SPLIT_BEST_AXIS | SPLIT_HALVES, outlier, 0},
    };
    for (const auto& c : cases) {
        BoxBuild b;
        b.boxes = rulesFixture();
        // Eight primitives exceed the limit of 7, and any proper cut leaves at most 7 on a side,
        // so neither child is divided further.
        b.builder.limit = 7;  // only the root is cut, so the counter sees the root alone
        b.builder.enforceLimit = true;
        b.builder.boxes = b.boxes.data();
        b.builder.primitiveCount = 8;
        b.builder.rules = c.rules;
        ASSERT_TRUE(b.tree.build(&b.builder));
        ASSERT_FALSE(b.tree.root.isLeaf()) << c.rules;
        EXPECT_EQ(primitivesOf(b.tree.root.positive()), c.positive) << "rules " << c.rules;
        EXPECT_EQ(b.builder.invalidSplits, c.invalidAtRoot) << "rules " << c.rules;
    }
}

TEST(BuildTree, NoRuleLeavesTheNodeWhole) {
    BoxBuild b;
    b.boxes = rulesFixture();
    // SPLIT_AT_MEAN says where to cut but picks no axis, so by itself it divides nothing. The
    // build still succeeds; callers who need one primitive per leaf have to ask isComplete().
    ASSERT_TRUE(b.build(1, SPLIT_AT_MEAN));
    EXPECT_TRUE(b.tree.root.isLeaf());
    EXPECT_FALSE(b.tree.isComplete());
}

TEST(BuildTree, PartitionKeepsAValueEqualToTheSplitOnTheNegativeSide) {
    BoxBuild b;
    // The box centre is x = 1, exactly the centre of box 1. Only strictly greater values go to the
    // positive side, so box 1 joins box 0 on the negative one.
    b.boxes = {box({0, 0, 0}, {0, 0, 0}), box({1, 0, 0}, {0, 0, 0}), box({2, 0, 0}, {0, 0, 0})};
    ASSERT_TRUE(b.build(1, SPLIT_LARGEST_AXIS));
    EXPECT_EQ(primitivesOf(b.tree.root.positive()), (std::set<uint32_t>{2}));
    EXPECT_EQ(primitivesOf(b.tree.root.negative()), (std::set<uint32_t>{0, 1}));
}

TEST(BuildTree, IdenticalBoxesFallBackToHalving) {
    BoxBuild b;
    b.boxes.assign(10, box({1, 2, 3}, {1, 1, 1}));
    ASSERT_TRUE(b.build(1, SPLIT_ALL_RULES));
    EXPECT_TRUE(b.tree.isComplete());
    // A complete binary tree over n primitives has n leaves and n - 1 inner nodes, here 10 + 9 =
    // 19.
    EXPECT_EQ(b.tree.nodeCount, 19u);
    EXPECT_EQ(b.builder.invalidSplits, 9u) << "one per inner node";

    BoxBuild sixteen;
    sixteen.boxes.assign(10, box({1, 2, 3}, {1, 1, 1}));
    ASSERT_TRUE(sixteen.build(16, SPLIT_ALL_RULES));
    EXPECT_TRUE(sixteen.tree.root.isLeaf()) << "under the limit nothing is split";
    BoxBuild stuck;
    stuck.boxes.assign(40, box({1, 2, 3}, {1, 1, 1}));
    ASSERT_TRUE(stuck.build(16, SPLIT_LARGEST_SPREAD));
    EXPECT_TRUE(stuck.tree.root.isLeaf()) << "a node no rule divides stays whole above the limit";
    EXPECT_EQ(stuck.tree.root.primitiveCount, 40u);
}

TEST(BuildTree, EnforcedLimitHalvesWhatNoRuleDivides) {
    BoxBuild b;
    b.boxes.assign(40, box({1, 2, 3}, {1, 1, 1}));
    // build() sets the limit and the rules but leaves this flag alone, so it can be set
    // beforehand.
    b.builder.enforceLimit = true;
    ASSERT_TRUE(b.build(16, SPLIT_LARGEST_SPREAD));
    // The first slot keeps the size of the largest leaf, the second the number of leaves. The
    // callback captures nothing, so its results travel through the user pointer.
    uint32_t counts[2] = {0, 0};
    b.tree.walk(
        [](const BuildNode* node, uint32_t, void* user) {
            auto* c = static_cast<uint32_t*>(user);
            if (node->isLeaf()) {
                c[0] = std::max(c[0], node->primitiveCount);
                ++c[1];
            }
            return true;
        },
        counts);
    EXPECT_LE(counts[0], 16u);
    EXPECT_EQ(counts[1], 4u);  // 40 -> 20 + 20 -> 10 x 4
    // The root and its two children of 20 each fail the spread rule once before being halved; the
    // leaves of 10 are under the limit and are not tried.
    EXPECT_EQ(b.builder.invalidSplits, 3u);
}

TEST(BuildTree, RefusesNothingToBuild) {
    BoxBuild b;
    EXPECT_FALSE(b.build(1, SPLIT_ALL_RULES));
    EXPECT_EQ(b.tree.indices, nullptr);
    EXPECT_FALSE(b.tree.build(nullptr));
    // A count without a box array is refused as well, not only a count of zero.
    BoxTreeBuilder noData;
    noData.primitiveCount = 3;
    EXPECT_FALSE(b.tree.build(&noData));
}

TEST(BuildTree, RefusedMemoryFailsTheBuild) {
    BoxBuild b;
    b.boxes.assign(20, box({0, 0, 0}, {1, 1, 1}));
    // Distinct x centres let the rules divide every node, so what goes wrong below comes from
    // memory alone.
    for (int i = 0; i < 20; ++i) b.boxes[i].centre[0] = float(i);
    // The argument is the number of allocations still granted: 0 stops the index array, 1 grants
    // that and stops the node pool.
    COLLTREE_refuseAllocationsAfter(0);
    EXPECT_FALSE(b.build(1, SPLIT_ALL_RULES)) << "index array refused";
    COLLTREE_refuseAllocationsAfter(1);
    EXPECT_FALSE(b.build(1, SPLIT_ALL_RULES)) << "node pool refused";
    // With limit 2 there is no pool, so the three grants go to the index array and two child
    // pairs, giving 1 + 2 x 2 = 5 nodes. Nodes whose pair was refused stay leaves, and the build
    // reports success.
    COLLTREE_refuseAllocationsAfter(3);
    EXPECT_TRUE(b.build(2, SPLIT_ALL_RULES)) << "refused child pairs leave nodes as leaves";
    EXPECT_EQ(b.tree.nodeCount, 5u) << "two pairs were handed out";
    // Lifts the refusal. The same tree object then builds completely, so earlier failures leave
    // nothing behind that blocks a rebuild.
    COLLTREE_refuseAllocationsAfter(-1);
    EXPECT_TRUE(b.build(1, SPLIT_ALL_RULES));
    EXPECT_TRUE(b.tree.isComplete());
}

// Depth-first order, positive before negative, meets the leaves in index-array order.
TEST(BuildTree, DepthWalkOrderDepthAndStop) {
    colltree_test::TriangleTree t(colltree_test::smallTown(6, 2, 3));
    ASSERT_TRUE(t.build());
    const BuildTree& tree = t.tree;
    const MeshInterface& view = t.view;
    ASSERT_TRUE(tree.isComplete());
    struct Visit {
        const BuildTree* tree;
        uint32_t nextIndex = 0;
        uint32_t deepest = 0;
        bool inOrder = true;
    } visit{&tree};
    const uint32_t depth = tree.walk(
        [](const BuildNode* node, uint32_t depth, void* user) {
            auto& v = *static_cast<Visit*>(user);
            v.deepest = std::max(v.deepest, depth);
            if (node->isLeaf()) {
                // nextIndex counts the primitives of all leaves met so far, so each leaf has to
                // start exactly where the previous one ended.
                v.inOrder = v.inOrder && node->primitives == v.tree->indices + v.nextIndex;
                v.nextIndex += node->primitiveCount;
            }
            return true;
        },
        &visit);
    EXPECT_TRUE(visit.inOrder);
    EXPECT_EQ(visit.nextIndex, view.triangleCount);
    EXPECT_EQ(depth, visit.deepest);
    EXPECT_EQ(tree.depth(), depth);
    // Stopping at the root returns 1, so depth counts levels with the root as the first.
    uint32_t visited = 0;
    EXPECT_EQ(tree.walk(
                  [](const BuildNode*, uint32_t, void* user) {
                      ++*static_cast<uint32_t*>(user);
                      return false;
                  },
                  &visited),
              1u);
    EXPECT_EQ(visited, 1u) << "a false answer stops the descent below the root";
    std::vector<uint32_t> sorted(tree.indices, tree.indices + view.triangleCount);
    std::sort(sorted.begin(), sorted.end());
    for (uint32_t i = 0; i < view.triangleCount; ++i) ASSERT_EQ(sorted[i], i) << "the index array is a permutation";
}

// Bounds of the primitives below a node, measured directly.
void expectTight(const BuildTree& tree, const TreeBuilder& builder) {
    // An inner node's run covers all primitives below it, so computeBox on that run gives the box
    // directly, without going through the children. The const_cast only fits the void pointer; the
    // callback restores const.
    tree.walk(
        [](const BuildNode* node, uint32_t, void* user) {
            AABB expected;
            static_cast<const TreeBuilder*>(user)->computeBox(node->primitives, node->primitiveCount, expected);
            for (int a = 0; a < 3; ++a) {
                EXPECT_NEAR(node->box.centre[a], expected.centre[a], 1e-5f);
                EXPECT_NEAR(node->box.extents[a], expected.extents[a], 1e-5f);
            }
            return true;
        },
        const_cast<TreeBuilder*>(&builder));
}

TEST(BuildTree, RefitFollowsMovedVerticesUpToTheRoot) {
    colltree_test::TriangleTree t(colltree_test::smallTown(5, 1, 9));
    ASSERT_TRUE(t.build());
    BuildTree& tree = t.tree;
    TriangleTreeBuilder& builder = t.builder;
    std::vector<float>& vertices = t.mesh.vertices;
    // Coordinates change in place and the vector keeps its size, so the builder reads the new
    // values through the mesh view it already has.
    for (size_t i = 0; i < vertices.size(); i += 3) {
        vertices[i] *= 1.5f;
        vertices[i + 2] += 7.0f;
    }
    ASSERT_TRUE(tree.refit(builder));
    expectTight(tree, builder);
    for (float& v : vertices) v -= 3.0f;
    ASSERT_TRUE(tree.recomputeBoxes(builder));
    expectTight(tree, builder);

    // A copy with limit 4 produces a tree without a pool, leaving the fixture's own builder as it
    // was.
    TriangleTreeBuilder grouped = builder;
    grouped.limit = 4;
    BuildTree unpooled;
    ASSERT_TRUE(unpooled.build(&grouped));
    EXPECT_FALSE(unpooled.refit(grouped)) << "the bottom-up refit runs over the node pool";
}

TEST(BuildTree, ChildPairsComeFromThePoolOnlyWithLimitOne) {
    BoxBuild pooled, single;
    for (int i = 0; i < 50; ++i) {
        pooled.boxes.push_back(box({float(i * 7 % 13), float(i % 5), float(i)}, {0.5f, 0.5f, 0.5f}));
    }
    single.boxes = pooled.boxes;
    ASSERT_TRUE(pooled.build(1, SPLIT_ALL_RULES));
    ASSERT_TRUE(single.build(3, SPLIT_ALL_RULES));
    EXPECT_TRUE(pooled.tree.root.pooledChildren);
    EXPECT_NE(pooled.tree.pool, nullptr);
    EXPECT_FALSE(single.tree.root.pooledChildren);
    EXPECT_EQ(single.tree.pool, nullptr);
    // Rebuilding frees the old pairs and arrays (the sanitizer build checks for leaks).
    ASSERT_TRUE(single.build(2, SPLIT_ALL_RULES));
    // Goes from separately allocated pairs to a pool within one tree object, so the release of the
    // old nodes has to follow how they were allocated, not the new limit.
    ASSERT_TRUE(single.build(1, SPLIT_ALL_RULES));
    EXPECT_TRUE(single.tree.isComplete());
}

TEST(BuildTree, PointBuilderBoxes) {
    // Three packed xyz points. Along x they run from -1 to 4, so the centre is 1.5 and the half
    // extent 2.5.
    const float points[] = {1, 2, 3, -1, 5, 0, 4, -2, 1};
    PointTreeBuilder builder;
    builder.vertices = points;
    const uint32_t all[] = {0, 1, 2};
    AABB b;
    ASSERT_TRUE(builder.computeBox(all, 3, b));
    EXPECT_EQ(b.centre[0], 1.5f);
    EXPECT_EQ(b.extents[0], 2.5f);
    EXPECT_EQ(b.centre[1], 1.5f);
    // No primitives is a valid request here, unlike for a whole build: the call succeeds and
    // negative extents mark the box as empty.
    ASSERT_TRUE(builder.computeBox(all, 0, b));
    EXPECT_EQ(b.centre[0], 0.0f) << "the empty box";
    EXPECT_EQ(b.extents[0], -COLLTREE_FLOAT_MAX);
}

}  // namespace
