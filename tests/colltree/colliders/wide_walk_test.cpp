// The walks over a tree's wide copy (its four-wide form, and its eight-wide form where the
// processor has AVX2) against the walks over the compact tree itself: the same hits, bit for bit
// and in the same order, for every layout, query kind and ray form, and the same touched triangles
// for the grouped volume queries.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "colltree/colliders/capsule_collider.h"
#include "colltree/colliders/collider_fixtures.h"
#include "colltree/colliders/ray_collider.h"
#include "colltree/colliders/ray_walk.h"
#include "colltree/colliders/raycast_query.h"
#include "colltree/colliders/sphere_collider.h"
#include "colltree/tree/tree_layout.h"
#include "colltree/tree/wide_tree.h"

namespace {

using collider_test::kLayouts;

// What a query answered, in full.
struct WideWalkAnswer {
    std::vector<uint32_t> words;
    uint32_t hits = 0;
    bool contact = false;
    std::vector<uint32_t> touched;  // a grouped query's touched leaves (the compact walk's boxes differ)
    bool operator==(const WideWalkAnswer& other) const {
        return words == other.words && hits == other.hits && contact == other.contact;
    }
};

enum class WideWalkKind { ALL_HITS, FIRST_CONTACT, CLOSEST };

struct WideWalkQuery {
    Ray ray;
    float bound;  // COLLTREE_FLOAT_MAX: an unbounded ray
};

WideWalkAnswer wideWalkRun(const CollisionModel& model, bool grouped, const WideWalkQuery& q, WideWalkKind kind,
                           bool culling) {
    GroupedRayCollider c;
    GrowableArray hits;
    c.hitList = &hits;
    c.bound = q.bound;
    c.culling = culling ? 1 : 0;
    c.closestHit = kind == WideWalkKind::CLOSEST ? 1 : 0;
    c.flags = kind == WideWalkKind::FIRST_CONTACT ? COLLIDER_FIRST_CONTACT : 0;
    if (grouped)
        RAYCAST_query(static_cast<const GroupedCollisionModel*>(&model), c, q.ray, nullptr, nullptr);
    else
        RAYCOLLIDER_collide(c, static_cast<const PlainCollisionModel*>(&model), q.ray, nullptr, nullptr);
    WideWalkAnswer answer;
    answer.words.assign(hits.data, hits.data + hits.count);
    // How many hits a closest-hit walk meets on its way depends on the walk.
    answer.hits = kind == WideWalkKind::CLOSEST ? 0 : c.hits;
    answer.contact = (c.flags & COLLIDER_CONTACT) != 0;
    answer.touched.assign(c.touchedLeaves.data, c.touchedLeaves.data + c.touchedLeaves.count);
    for (uint32_t i = 1; i < hits.count; i += 4) {
        float distance;
        std::memcpy(&distance, &hits.data[i], sizeof distance);
        EXPECT_FALSE(std::isnan(distance));
    }
    return answer;
}

// Every hit over all triangles, in triangle order: (triangle, distance bits).
std::vector<std::pair<uint32_t, uint32_t>> wideWalkBrute(const MeshInterface& mesh, const WideWalkQuery& q,
                                                         bool culling) {
    RayCollider scratch;
    std::memcpy(scratch.origin, q.ray.origin, sizeof q.ray.origin);
    std::memcpy(scratch.direction, q.ray.direction, sizeof q.ray.direction);
    scratch.culling = culling;
    std::vector<std::pair<uint32_t, uint32_t>> hits;
    for (uint32_t t = 0; t < mesh.triangleCount; ++t) {
        const float* v[3];
        MESH_getTriangleVertices(mesh, t, v);
        if (!RAYCOLLIDER_rayHitsTriangle(scratch, v[0], v[1], v[2])) continue;
        if (q.bound != COLLTREE_FLOAT_MAX && !(scratch.hit.distance < q.bound)) continue;
        uint32_t bits;
        std::memcpy(&bits, &scratch.hit.distance, sizeof bits);
        hits.push_back({t, bits});
    }
    return hits;
}

// The query once over the wide copy and once over the compact tree (the copy taken away
// meanwhile): the same answer, bit for bit. The one difference allowed is the compact walk's
// known miss: its box test can drop, by rounding, a box that a ray meets exactly at a corner or
// edge; the wide walk then reports the triangles brute force finds there, and otherwise the same.
void expectSameAnswers(const CollisionModel& model, bool grouped, const std::vector<WideWalkQuery>& queries,
                       const std::string& what) {
    ASSERT_NE(model.tree, nullptr) << what;
    ASSERT_NE(model.tree->wide, nullptr) << what;
    int differing = 0;
    for (const WideWalkKind kind : {WideWalkKind::ALL_HITS, WideWalkKind::FIRST_CONTACT, WideWalkKind::CLOSEST}) {
        for (const bool culling : {false, true}) {
            for (size_t i = 0; i < queries.size(); ++i) {
                const WideWalkAnswer wide = wideWalkRun(model, grouped, queries[i], kind, culling);
                // The eight-wide walks on grid boxes and on float boxes answer alike; grouped walks in
                // lane order (the grid ones with the leaf records) touch the same leaves too.
                for (const GridWalks walks : {GridWalks::ALWAYS, GridWalks::NEVER}) {
                    COLLTREE_setGridWalks(walks);
                    const WideWalkAnswer form = wideWalkRun(model, grouped, queries[i], kind, culling);
                    EXPECT_TRUE(form == wide && (kind == WideWalkKind::CLOSEST || form.touched == wide.touched))
                        << what << " kind " << int(kind) << " culling " << culling << " query " << i << " grid "
                        << (walks == GridWalks::ALWAYS);
                }
                COLLTREE_setGridWalks(GridWalks::LARGE_TREES);
                // The eight-wide form (where the processor has AVX2) answers as the four-wide one;
                // walks in lane order touch the same leaves in the same order too (a closest-hit
                // walk's touched leaves depend on the order in which it meets the boxes).
                COLLTREE_allowEightWide(false);
                const WideWalkAnswer four = wideWalkRun(model, grouped, queries[i], kind, culling);
                COLLTREE_allowEightWide(true);
                EXPECT_TRUE(wide == four && (kind == WideWalkKind::CLOSEST || wide.touched == four.touched))
                    << what << " kind " << int(kind) << " culling " << culling << " query " << i;
                WideTree* copy = model.tree->wide;
                model.tree->wide = nullptr;
                const WideWalkAnswer compact = wideWalkRun(model, grouped, queries[i], kind, culling);
                model.tree->wide = copy;
                if (wide == compact) continue;
                ++differing;
                SCOPED_TRACE(what + " kind " + std::to_string(int(kind)) + " culling " + std::to_string(culling) +
                             " query " + std::to_string(i));
                const auto brute = wideWalkBrute(*model.mesh, queries[i], culling);
                ASSERT_FALSE(brute.empty());
                if (kind == WideWalkKind::ALL_HITS) {
                    // The compact answer is the wide one with some brute-force hits left out.
                    std::vector<std::pair<uint32_t, uint32_t>> wideHits, compactHits;
                    for (size_t w = 0; w + 3 < wide.words.size(); w += 4)
                        wideHits.push_back({wide.words[w], wide.words[w + 1]});
                    for (size_t w = 0; w + 3 < compact.words.size(); w += 4)
                        compactHits.push_back({compact.words[w], compact.words[w + 1]});
                    std::vector<std::pair<uint32_t, uint32_t>> sorted = wideHits;
                    std::sort(sorted.begin(), sorted.end());
                    EXPECT_EQ(sorted, brute);
                    size_t matched = 0;
                    for (const auto& hit : wideHits)
                        matched += matched < compactHits.size() && hit == compactHits[matched];
                    EXPECT_EQ(matched, compactHits.size());
                } else {
                    ASSERT_GE(wide.words.size(), 4u);
                    const std::pair<uint32_t, uint32_t> hit{wide.words[0], wide.words[1]};
                    EXPECT_NE(std::find(brute.begin(), brute.end(), hit), brute.end());
                    if (kind == WideWalkKind::CLOSEST) {
                        uint32_t nearest = brute[0].second;
                        for (const auto& b : brute)
                            if (std::bit_cast<float>(b.second) < std::bit_cast<float>(nearest)) nearest = b.second;
                        EXPECT_EQ(hit.second, nearest);
                    }
                }
            }
        }
    }
    // Rays through vertices along the axes are few among the queries.
    EXPECT_LE(differing, int(queries.size()) / 10) << what;
}

// Random segments and rays, rays along the axes (zero direction components of both signs), and
// rays through the mesh's own vertices along the axes, which meet box faces and edges exactly.
std::vector<WideWalkQuery> wideWalkQueries(const MeshInterface& mesh) {
    std::vector<WideWalkQuery> queries;
    collider_test::RandomPlacer random(97);
    for (int i = 0; i < 300; ++i) {
        WideWalkQuery q{};
        random.point(q.ray.origin);
        random.unitVector(q.ray.direction);
        q.bound = i % 2 ? COLLTREE_FLOAT_MAX : random.uniform(0.5f, 40.0f);
        queries.push_back(q);
    }
    const float axes[6][3] = {{1, 0, 0}, {-1, -0.0f, 0}, {0, 1, -0.0f}, {0, -1, 0}, {-0.0f, 0, 1}, {0, 0, -1}};
    for (int i = 0; i < 60; ++i) {
        WideWalkQuery q{};
        random.point(q.ray.origin);
        std::memcpy(q.ray.direction, axes[i % 6], sizeof q.ray.direction);
        q.bound = i % 4 < 2 ? COLLTREE_FLOAT_MAX : 30.0f;
        queries.push_back(q);
    }
    for (uint32_t v = 0; v < mesh.vertexCount; v += 7) {
        const float* p = mesh.vertices + size_t(v) * 3;
        const int axis = int(v % 3);
        WideWalkQuery q{{{p[0], p[1], p[2]}, {0, 0, 0}}, v % 2 ? COLLTREE_FLOAT_MAX : 50.0f};
        q.ray.origin[axis] += v % 4 < 2 ? 20.0f : -20.0f;
        q.ray.direction[axis] = v % 4 < 2 ? -1.0f : 1.0f;
        queries.push_back(q);
    }
    return queries;
}

TEST(WideRayWalk, AnswersBitForBitAsTheCompactWalkInEveryLayout) {
    const auto& models = collider_test::town();
    ASSERT_TRUE(models.built);
    const std::vector<WideWalkQuery> queries = wideWalkQueries(models.view);
    for (int i = 0; i < 4; ++i) {
        expectSameAnswers(models.plain[i], false, queries, std::string("plain ") + kLayouts[i].name);
        expectSameAnswers(models.grouped[i], true, queries, std::string("grouped ") + kLayouts[i].name);
    }
}

// Leaves in the order of a depth-first walk over the lanes of the wide copy's nodes (or of its
// eight-wide form's).
template <typename Node>
void wideLeafOrder(const WideTree& wide, const Node* nodes, uint32_t node, std::vector<uint32_t>& out) {
    for (uint32_t k = 0; k < std::size(nodes[node].child); ++k) {
        const uint32_t child = nodes[node].child[k];
        if (child == WIDE_EMPTY) continue;
        if (child & WIDE_LEAF) {
            const uint32_t second = nodes[node].second[k];
            if (WIDE_isRunLane(second)) {  // a plain model's run of leaves
                for (uint32_t j = 0; j < (second & 7); ++j) out.push_back(wide.runTriangles[(child & ~WIDE_LEAF) + j]);
                continue;
            }
            out.push_back(child & ~WIDE_LEAF);
            if (!(second & WIDE_RUNS)) out.push_back(second);  // a second leaf, not a run node
        } else {
            ASSERT_GT(child, node);
            wideLeafOrder(wide, nodes, child, out);
        }
    }
}

// Leaves of a compact layout, positive child first.
template <typename Node>
void compactLeafOrder(const Node* nodes, uint32_t node, std::vector<uint32_t>& out) {
    uint32_t links[2];
    const int n = colltree_layout::childLinks(nodes[node], links);
    for (int k = 0; k < n; ++k) {
        if (LINK_isLeaf(links[k]))
            out.push_back(LINK_leaf(links[k]));
        else
            compactLeafOrder(nodes, LINK_node(links[k]), out);
    }
}

std::vector<uint32_t> compactLeaves(const CollisionTree& tree) {
    std::vector<uint32_t> out;
    switch (tree.layoutFlags()) {
        case 0: compactLeafOrder(static_cast<const LeafTree&>(tree).nodes, 0, out); break;
        case MODEL_NO_LEAF: compactLeafOrder(static_cast<const NoLeafTree&>(tree).nodes, 0, out); break;
        case MODEL_QUANTIZED: compactLeafOrder(static_cast<const QuantizedLeafTree&>(tree).nodes, 0, out); break;
        default: compactLeafOrder(static_cast<const QuantizedNoLeafTree&>(tree).nodes, 0, out); break;
    }
    return out;
}

TEST(WideRayWalk, LanesKeepTheCompactLeafOrderWithAndWithoutTheMesh) {
    const auto& models = collider_test::town();
    for (int i = 0; i < 4; ++i) {
        for (const CollisionModel* model : {static_cast<const CollisionModel*>(&models.plain[i]),
                                            static_cast<const CollisionModel*>(&models.grouped[i])}) {
            const std::vector<uint32_t> expected = compactLeaves(*model->tree);
            ASSERT_EQ(model->tree->wide->mesh, &models.view);
            std::vector<uint32_t> fitted;
            wideLeafOrder(*model->tree->wide, model->tree->wide->nodes, 0, fitted);
            EXPECT_EQ(fitted, expected) << kLayouts[i].name;
            // The copy a fill makes (without the mesh) pairs a no-leaf node's two leaves in one lane.
            WideTree* unfitted = COLLTREE_buildWideTree(*model->tree);
            ASSERT_NE(unfitted, nullptr);
            EXPECT_EQ(unfitted->mesh, nullptr);
            std::vector<uint32_t> plain;
            wideLeafOrder(*unfitted, unfitted->nodes, 0, plain);
            EXPECT_EQ(plain, expected) << kLayouts[i].name;
            EXPECT_EQ(unfitted->runCount, 0u);
            if (model == &models.plain[i]) {
                // The fitted copy joins the lowest nodes into run lanes of their parents and drops
                // them: fewer nodes than the copy without the mesh, none of them unreachable.
                EXPECT_GT(model->tree->wide->runCount, 0u);
                EXPECT_LT(model->tree->wide->nodeCount, unfitted->nodeCount);
                uint32_t reached = 1;
                for (uint32_t n = 0; n < model->tree->wide->nodeCount; ++n)
                    for (const uint32_t child : model->tree->wide->nodes[n].child) reached += !(child & WIDE_LEAF);
                EXPECT_EQ(reached, model->tree->wide->nodeCount);
                // Every other leaf lane is a run of its own: the walks read each triangle's corners
                // from the copy, bit for bit as the mesh has them, never through the mesh.
                const WideTree& wide = *model->tree->wide;
                uint32_t slots = 0;
                for (uint32_t n = 0; n < wide.nodeCount; ++n) {
                    for (uint32_t k = 0; k < WIDE_LANES; ++k) {
                        const uint32_t child = wide.nodes[n].child[k], second = wide.nodes[n].second[k];
                        if (child == WIDE_EMPTY || !(child & WIDE_LEAF)) continue;
                        ASSERT_TRUE(WIDE_isRunLane(second)) << "node " << n << " lane " << k;
                        // A run of n triangles takes n slots, its rows n lanes wide.
                        const uint32_t slot = child & ~WIDE_LEAF, length = second & 7;
                        ASSERT_LE(slot + length, wide.runSlots);
                        slots += length;
                        for (uint32_t t = 0; t < length; ++t) {
                            const float* v[3];
                            MESH_getTriangleVertices(models.view, wide.runTriangles[slot + t], v);
                            for (int corner = 0; corner < 3; ++corner)
                                for (int a = 0; a < 3; ++a)
                                    EXPECT_EQ(std::bit_cast<uint32_t>(
                                                  wide.runCorners[9 * slot + length * (3 * corner + a) + t]),
                                              std::bit_cast<uint32_t>(v[corner][a]));
                        }
                    }
                }
                // The runs fill their slots without gaps: no padding between short runs.
                EXPECT_EQ(slots, wide.runSlots);
            } else {
                EXPECT_LE(unfitted->nodeCount, model->tree->wide->nodeCount);
            }
            delete unfitted;
        }
    }
}

// The eight-wide form: the same leaves in the same order as the compact tree, each node after the
// node that names it and named once, fewer nodes than the four-wide copy, and lanes that pack more
// than four boxes.
TEST(WideRayWalk, EightWideFormKeepsTheCompactLeafOrder) {
    if (!COLLTREE_eightWideWalks()) GTEST_SKIP() << "the processor has no AVX2";
    const auto& models = collider_test::town();
    for (int i = 0; i < 4; ++i) {
        for (const CollisionModel* model : {static_cast<const CollisionModel*>(&models.plain[i]),
                                            static_cast<const CollisionModel*>(&models.grouped[i])}) {
            SCOPED_TRACE(kLayouts[i].name);
            const WideTree& wide = *model->tree->wide;
            ASSERT_NE(wide.nodes8, nullptr);
            std::vector<uint32_t> leaves;
            wideLeafOrder(wide, wide.nodes8, 0, leaves);
            EXPECT_EQ(leaves, compactLeaves(*model->tree));
            std::vector<int> named(wide.node8Count, 0);
            uint32_t fullLanes = 0;
            for (uint32_t n = 0; n < wide.node8Count; ++n) {
                uint32_t used = 0;
                for (const uint32_t child : wide.nodes8[n].child) {
                    used += child != WIDE_EMPTY;
                    if (child != WIDE_EMPTY && !(child & WIDE_LEAF)) {
                        ASSERT_LT(child, wide.node8Count);
                        ++named[child];
                    }
                }
                fullLanes += used > WIDE_LANES;
            }
            EXPECT_EQ(named[0], 0);
            for (uint32_t n = 1; n < wide.node8Count; ++n) EXPECT_EQ(named[n], 1) << "node " << n;
            EXPECT_LT(wide.node8Count, wide.nodeCount);
            EXPECT_GT(fullLanes, 0u);
        }
    }
}

// The ray walks' grid copy of the eight-wide nodes: the same lanes, and each lane's grid box
// holds its float box (so no ray misses a box it would pass) while staying within a grid step of
// it on every side (so the grid does not just repeat the node's box).
TEST(WideRayWalk, GridNodesHoldTheirFloatBoxes) {
    if (!COLLTREE_eightWideWalks()) GTEST_SKIP() << "the processor has no AVX2";
    const auto& models = collider_test::town();
    for (int i = 0; i < 8; ++i) {
        const bool plain = i < 4;
        SCOPED_TRACE(std::string(plain ? "plain " : "grouped ") + kLayouts[i % 4].name);
        const WideTree& wide = plain ? *models.plain[i].tree->wide : *models.grouped[i % 4].tree->wide;
        ASSERT_NE(wide.nodes8q, nullptr);
        for (uint32_t n = 0; n < wide.node8Count; ++n) {
            const WideTreeNode8& exact = wide.nodes8[n];
            const WideTreeNode8Q& grid = wide.nodes8q[n];
            for (uint32_t k = 0; k < WIDE8_LANES; ++k) {
                ASSERT_EQ(grid.child[k], exact.child[k]) << "node " << n << " lane " << k;
                ASSERT_EQ((grid.used >> k & 1u) != 0, exact.child[k] != WIDE_EMPTY) << "node " << n;
                if (exact.child[k] == WIDE_EMPTY) continue;
                // A plain model's leaf lanes are all run lanes: the grid node keeps their
                // lengths, which give back the float node's second words. A grouped model's
                // leaves keep theirs in the leaf records.
                ASSERT_EQ(grid.runLanes, plain ? 1u : 0u) << "node " << n;
                if (plain && (exact.child[k] & WIDE_LEAF)) {
                    EXPECT_EQ(WIDE_RUNS | WIDE_RUN_LANE | grid.lengths[k], exact.second[k]) << "node " << n;
                }
                for (int a = 0; a < 3; ++a) {
                    const float step = grid.step[a];
                    const double low = WIDE_gridPlane(grid.base[a], step, grid.lower[a][k]);
                    const double high = WIDE_gridPlane(grid.base[a], step, grid.upper[a][k]);
                    ASSERT_LE(low, exact.lower[a][k]) << "node " << n << " lane " << k << " axis " << a;
                    ASSERT_GE(high, exact.upper[a][k]) << "node " << n << " lane " << k << " axis " << a;
                    EXPECT_LE(exact.lower[a][k] - low, 1.01f * step) << "node " << n << " lane " << k;
                    EXPECT_LE(high - exact.upper[a][k], 1.01f * step) << "node " << n << " lane " << k;
                }
            }
        }
    }
}

// A grouped model's leaf records (read by the grid walks): one for each leaf lane of the
// eight-wide nodes, holding the lane's float box bit for bit (on which the walks decide the leaf),
// where its runs start and how many triangles they hold, and each run's box on a grid about the
// leaf's box that holds the run's box within a step on every side.
TEST(WideRayWalk, LeafRecordsHoldTheirLeafBoxesAndRuns) {
    if (!COLLTREE_eightWideWalks()) GTEST_SKIP() << "the processor has no AVX2";
    const auto& models = collider_test::town();
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(kLayouts[i].name);
        const GroupedCollisionModel& model = models.grouped[i];
        const WideTree& wide = *model.tree->wide;
        ASSERT_NE(wide.leafRecords, nullptr);
        EXPECT_EQ(models.plain[i].tree->wide->leafRecords, nullptr);
        uint32_t recordsWithRuns = 0;
        for (uint32_t n = 0; n < wide.node8Count; ++n) {
            const WideTreeNode8& node = wide.nodes8[n];
            for (uint32_t k = 0; k < WIDE8_LANES; ++k) {
                if (node.child[k] == WIDE_EMPTY || !(node.child[k] & WIDE_LEAF)) continue;
                const uint32_t leaf = node.child[k] & ~WIDE_LEAF;
                ASSERT_LT(leaf, wide.leafRecordCount);
                const WideLeafRecord& record = wide.leafRecords[leaf];
                for (int a = 0; a < 3; ++a) {
                    EXPECT_EQ(std::bit_cast<uint32_t>(record.lower[a]), std::bit_cast<uint32_t>(node.lower[a][k]));
                    EXPECT_EQ(std::bit_cast<uint32_t>(record.upper[a]), std::bit_cast<uint32_t>(node.upper[a][k]));
                }
                if (node.second[k] == WIDE_EMPTY) {
                    EXPECT_EQ(record.runs, WIDE_EMPTY) << "leaf " << leaf;
                    continue;
                }
                ++recordsWithRuns;
                const WideTreeNode& runs = wide.nodes[node.second[k] & ~WIDE_RUNS];
                ASSERT_NE(record.runs, WIDE_EMPTY) << "leaf " << leaf;
                EXPECT_EQ(WIDE_recordFirstSlot(record.runs), runs.child[0]) << "leaf " << leaf;
                EXPECT_EQ(WIDE_recordTriangles(record.runs), LEAFWORD_count(model.leafTable[leaf])) << "leaf " << leaf;
                for (uint32_t lane = 0; lane < WIDE_LANES && runs.child[lane] != WIDE_EMPTY; ++lane) {
                    for (int a = 0; a < 3; ++a) {
                        const float step = record.step[a];
                        const float low = runs.lower[a][lane], high = runs.upper[a][lane];
                        const double gridLow = WIDE_recordPlane(record.lower[a], step, record.runLower[a][lane]);
                        const double gridHigh = WIDE_recordPlane(record.lower[a], step, record.runUpper[a][lane]);
                        ASSERT_LE(gridLow, low) << "leaf " << leaf << " run " << lane << " axis " << a;
                        ASSERT_GE(gridHigh, high) << "leaf " << leaf << " run " << lane << " axis " << a;
                        EXPECT_LE(low - gridLow, 1.01 * step) << "leaf " << leaf << " run " << lane;
                        EXPECT_LE(gridHigh - high, 1.01 * step) << "leaf " << leaf << " run " << lane;
                    }
                }
            }
        }
        EXPECT_GT(recordsWithRuns, 0u);
    }
}

// A grouped leaf is tested run by run: its run node's lanes must give
// back the leaf's triangles in the triangle order, four to a run, each run boxed by its triangles
// and carrying their corners as the mesh has them.
TEST(WideRayWalk, RunNodesHoldTheirLeafsTrianglesInOrder) {
    const auto& models = collider_test::town();
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(kLayouts[i].name);
        const GroupedCollisionModel& model = models.grouped[i];
        const WideTree& wide = *model.tree->wide;
        uint32_t runNodes = 0, leaves = 0;
        for (uint32_t leaf = 0; leaf < model.leafCount; ++leaf) leaves += LEAFWORD_count(model.leafTable[leaf]) > 0;
        for (uint32_t n = 0; n < wide.nodeCount; ++n) {
            for (uint32_t k = 0; k < WIDE_LANES; ++k) {
                const uint32_t child = wide.nodes[n].child[k], second = wide.nodes[n].second[k];
                if (child == WIDE_EMPTY || !(child & WIDE_LEAF) || second == WIDE_EMPTY || !(second & WIDE_RUNS))
                    continue;
                ++runNodes;
                const uint32_t leaf = child & ~WIDE_LEAF, word = model.leafTable[leaf];
                const WideTreeNode& runs = wide.nodes[second & ~WIDE_RUNS];
                std::vector<uint32_t> got, expected;
                for (uint32_t t = 0; t < LEAFWORD_count(word); ++t)
                    expected.push_back(model.triangleAt(LEAFWORD_first(word) + t));
                for (uint32_t lane = 0; lane < WIDE_LANES && runs.child[lane] != WIDE_EMPTY; ++lane) {
                    const uint32_t length = runs.second[lane];
                    EXPECT_EQ(length, std::min<uint32_t>(4, uint32_t(expected.size()) - lane * 4));
                    // Four slots a run, rows of four lanes.
                    const uint32_t slot = runs.child[lane];
                    ASSERT_EQ(slot % 4, 0u);
                    ASSERT_LT(slot, wide.runSlots);
                    for (uint32_t t = 0; t < length; ++t) {
                        const uint32_t triangle = wide.runTriangles[slot + t];
                        got.push_back(triangle);
                        const float* v[3];
                        MESH_getTriangleVertices(models.view, triangle, v);
                        for (int corner = 0; corner < 3; ++corner)
                            for (int a = 0; a < 3; ++a) {
                                EXPECT_LE(runs.lower[a][lane], v[corner][a]);
                                EXPECT_GE(runs.upper[a][lane], v[corner][a]);
                                // The run's copy of the corners, bit for bit.
                                EXPECT_EQ(std::bit_cast<uint32_t>(wide.runCorners[9 * slot + 4 * (3 * corner + a) + t]),
                                          std::bit_cast<uint32_t>(v[corner][a]));
                            }
                    }
                }
                EXPECT_EQ(got, expected) << "leaf " << leaf;
            }
        }
        EXPECT_EQ(runNodes, leaves);
        EXPECT_GT(runNodes, 0u);
    }
}

// The in-order walks keep their pending lanes in a stack that starts inside the walk and moves to
// the heap when a deep tree needs more: every entry survives each move, in order, and the walk's
// room for a full node's lanes is kept.
TEST(WideRayWalk, PendingLanesSurviveTheStackGrowing) {
    ray_walk::WideStack stack;
    uint32_t* top = stack.bottom();
    constexpr uint32_t kEntries = 20 * ray_walk::WideStack::kInline;
    for (uint32_t i = 0; i < kEntries; i += 8) {
        if (top > stack.room(8)) {
            top = stack.grow(top);
            ASSERT_NE(top, nullptr);
        }
        ASSERT_LE(top + 8, stack.room(0));
        for (uint32_t j = 0; j < 8; ++j) top[j] = i + j;
        top += 8;
    }
    for (uint32_t i = kEntries; i-- > 0;) ASSERT_EQ(*--top, i);
    EXPECT_EQ(top, stack.bottom());
}

TEST(WideRayWalk, SmallestTreesAndTreesWithoutNodes) {
    // Two triangles: the smallest tree, one wide node. One triangle: no tree at all.
    colltree_test::BuiltModel<PlainCollisionModel> two(colltree_test::trianglesAt({{0, 0, 0}, {1, 0, 0}}, 0.3f));
    ASSERT_TRUE(two.build());
    ASSERT_NE(two.model.tree->wide, nullptr);
    EXPECT_EQ(two.model.tree->wide->nodeCount, 1u);
    const std::vector<WideWalkQuery> queries = {
        {{{0, 0, 1}, {0, 0, -1}}, COLLTREE_FLOAT_MAX},
        {{{1, 0, 1}, {-0.0f, 0.0f, -1}}, 1.0f},  // reaches the triangle's plane exactly: no hit
        {{{1, 0, 1}, {0, 0, -1}}, 1.5f},
        {{{-5, 0, 0}, {1, 0, 0}}, COLLTREE_FLOAT_MAX},  // in the triangles' plane
        {{{0, 0, 1}, {0, 0, 0}}, COLLTREE_FLOAT_MAX},   // no direction
    };
    expectSameAnswers(two.model, false, queries, "two triangles");
    const WideWalkAnswer answer = wideWalkRun(two.model, false, queries[2], WideWalkKind::ALL_HITS, true);
    EXPECT_EQ(answer.hits, 1u);

    colltree_test::BuiltModel<PlainCollisionModel> one(colltree_test::trianglesAt({{0, 0, 0}}, 0.3f));
    ASSERT_TRUE(one.build());
    EXPECT_EQ(one.model.tree, nullptr);

    NoLeafTree empty;
    EXPECT_EQ(COLLTREE_buildWideTree(empty), nullptr);
}

// The eight-wide box tests fold the ray's origin into each plane's product, and the grid boxes'
// lines into that too: their rounding grows with the coordinates' magnitude, which the boxes'
// widening must still cover. A town far from the origin, walked by rays through its own vertices
// along the axes (meeting box faces and edges exactly), answers on grid and float boxes as the
// four-wide form does.
TEST(WideRayWalk, FarFromTheOriginTheBoxFoldsStillHoldEveryHit) {
    for (const float offset : {3.0e4f, -2.5e5f}) {
        colltree_test::BuiltModel<PlainCollisionModel> model(colltree_test::smallTown(6, 3, 17));
        for (size_t i = 0; i < model.mesh.vertices.size(); ++i)
            model.mesh.vertices[i] += i % 3 == 2 ? offset * 0.01f : offset * (i % 3 ? -1.0f : 1.0f);
        ASSERT_TRUE(model.build(colltree_test::ModelOptions{true, false}));
        ASSERT_NE(model.model.tree, nullptr);
        if (COLLTREE_eightWideWalks()) {
            ASSERT_NE(model.model.tree->wide->nodes8q, nullptr);
        }
        expectSameAnswers(model.model, false, wideWalkQueries(model.view), "offset " + std::to_string(offset));
    }
}

// A box too large for the grid's steps to stay finite once multiplied by a ray's inverse
// direction (rays along an axis have inverses of 1e30) gets no grid: its rays walk the float boxes
// and still find their hits.
TEST(WideRayWalk, TreesTooLargeForTheGridWalkTheFloatBoxes) {
    if (!COLLTREE_eightWideWalks()) GTEST_SKIP() << "the processor has no AVX2";
    colltree_test::BuiltModel<PlainCollisionModel> model(
        colltree_test::trianglesAt({{-2e10f, 0, 0}, {0, 0, 0}, {2e10f, 0, 0}}, 1.0f));
    ASSERT_TRUE(model.build(colltree_test::ModelOptions{true, false}));
    ASSERT_NE(model.model.tree, nullptr);
    EXPECT_EQ(model.model.tree->wide->nodes8q, nullptr);
    COLLTREE_setGridWalks(GridWalks::ALWAYS);
    const WideWalkAnswer down =
        wideWalkRun(model.model, false, {{{0, 0, 1}, {0, 0, -1}}, COLLTREE_FLOAT_MAX}, WideWalkKind::CLOSEST, false);
    COLLTREE_setGridWalks(GridWalks::LARGE_TREES);
    EXPECT_TRUE(down.contact);
    ASSERT_EQ(down.words.size(), 4u);
    EXPECT_EQ(down.words[0], 1u);
}

// Corners or origins beyond the fold's limit would overflow the folded products of a ray along an
// axis (inverses of 1e30) alike, and the difference of two infinities misses every box: such trees
// and rays take the unfolded tests, and a grouped tree gets no leaf records. Triangles far out, hit
// straight from above from near and from beyond the limit, answer in every form as the compact
// walk does, and every one is hit.
TEST(WideRayWalk, TreesAndRaysBeyondTheFoldLimitStillHitWhatLiesBelow) {
    std::vector<colltree_test::Point> centres;
    for (int i = 0; i < 40; ++i) centres.push_back({5e8f + 4096.0f * float(i % 8), 4096.0f * float(i / 8), 0});
    std::vector<WideWalkQuery> queries;
    for (const colltree_test::Point& centre : centres) {
        for (const float height : {10.0f, 3e8f})
            queries.push_back({{{centre[0], centre[1], height}, {0, 0, -1}}, COLLTREE_FLOAT_MAX});
    }
    for (const bool grouped : {false, true}) {
        colltree_test::BuiltModel<PlainCollisionModel> plain(colltree_test::trianglesAt(centres, 1000.0f));
        colltree_test::BuiltModel<GroupedCollisionModel> group(colltree_test::trianglesAt(centres, 1000.0f));
        const CollisionModel& model = grouped ? static_cast<const CollisionModel&>(group.model) : plain.model;
        ASSERT_TRUE(grouped ? group.build(colltree_test::ModelOptions{false, false})
                            : plain.build(colltree_test::ModelOptions{true, false}));
        ASSERT_NE(model.tree, nullptr);
        ASSERT_NE(model.tree->wide, nullptr);
        EXPECT_EQ(model.tree->wide->leafRecords, nullptr);
        expectSameAnswers(model, grouped, queries, grouped ? "grouped" : "plain");
        for (size_t i = 0; i < queries.size(); ++i) {
            const WideWalkAnswer first = wideWalkRun(model, grouped, queries[i], WideWalkKind::FIRST_CONTACT, false);
            EXPECT_TRUE(first.contact) << (grouped ? "grouped" : "plain") << " query " << i;
        }
    }
}

// Rays that run along a leaf box's faces, on them and either side by fractions of the boxes'
// widening, where rounding decides: a grouped query touches the leaves whose boxes the ray passes,
// and must touch the same ones, in the same order, whichever form the processor walks. Models of
// four far-apart clusters of triangles, a leaf each, so that every form's root holds the four leaf boxes and
// no inner box stands between (a compact tree's boxes need not nest to the last bit, which would
// let the forms' different inner nodes decide such rays apart).
TEST(WideRayWalk, GroupedWalksDecideGrazingRaysAlikeInEveryForm) {
    if (!COLLTREE_eightWideWalks()) GTEST_SKIP() << "the processor has no AVX2";
    std::mt19937 random(7);
    constexpr uint32_t kClusterTriangles = 12;
    int rays = 0;
    for (const float reach : {3.0f, 700.0f, 4.0e4f}) {
        for (int model = 0; model < 12; ++model) {
            std::uniform_real_distribution<float> size(0.01f * reach, 0.2f * reach);
            tools::TriangleMesh mesh;
            for (uint32_t t = 0; t < 4 * kClusterTriangles; ++t) {
                // Four clusters of triangles far apart, a leaf's worth each.
                const uint32_t cluster = t / kClusterTriangles;
                const float cell[3] = {(cluster & 1 ? 3.0f : -3.0f) * reach, (cluster & 2 ? 3.0f : -3.0f) * reach,
                                       cluster * reach};
                for (int corner = 0; corner < 3; ++corner)
                    for (int a = 0; a < 3; ++a) mesh.vertices.push_back(cell[a] + size(random));
                mesh.indices.insert(mesh.indices.end(), {3 * t, 3 * t + 1, 3 * t + 2});
            }
            colltree_test::BuiltModel<GroupedCollisionModel> built(mesh);
            ASSERT_TRUE(built.build(colltree_test::ModelOptions{false, false}));
            ASSERT_NE(built.model.tree, nullptr);
            ASSERT_NE(built.model.tree->wide, nullptr);
            const WideTree& wide = *built.model.tree->wide;
            ASSERT_NE(wide.nodes8, nullptr);
            ASSERT_EQ(wide.node8Count, 1u);
            const WideTreeNode8& node = wide.nodes8[0];
            // Both forms' roots hold the four leaves and nothing else.
            const auto leafLanes = [](const uint32_t* child, uint32_t lanes) {
                uint32_t count = 0;
                for (uint32_t k = 0; k < lanes; ++k) count += child[k] != WIDE_EMPTY && (child[k] & WIDE_LEAF) != 0;
                return count;
            };
            ASSERT_EQ(leafLanes(node.child, WIDE8_LANES), 4u);
            ASSERT_EQ(leafLanes(wide.nodes[0].child, WIDE_LANES), 4u);
            for (uint32_t k = 0; k < WIDE8_LANES; ++k) {
                if (node.child[k] == WIDE_EMPTY) continue;
                for (int face = 0; face < 6; ++face) {
                    const int a = face % 3, b = (a + 1) % 3, c = (a + 2) % 3;
                    const bool upper = face >= 3;
                    const float plane = upper ? node.upper[a][k] : node.lower[a][k];
                    const float widening = (wide.reach + std::fabs(plane)) * 1e-6f;
                    const float outside = upper ? 1.0f : -1.0f;
                    for (const float offset : {0.0f, -0.5f * widening, 0.5f * widening, 0.999f * widening, widening,
                                               1.001f * widening, 3.0f * widening}) {
                        WideWalkQuery q{};
                        q.ray.origin[a] = plane + outside * offset;
                        q.ray.origin[c] = 0.5f * (node.lower[c][k] + node.upper[c][k]);
                        const float length = node.upper[b][k] - node.lower[b][k];
                        q.ray.origin[b] = node.lower[b][k] - length - 1.0f;
                        q.ray.direction[b] = 1.0f;
                        q.bound = 3.0f * length + 2.0f;
                        for (const WideWalkKind kind : {WideWalkKind::ALL_HITS, WideWalkKind::CLOSEST}) {
                            const WideWalkAnswer eight = wideWalkRun(built.model, true, q, kind, false);
                            COLLTREE_allowEightWide(false);
                            const WideWalkAnswer four = wideWalkRun(built.model, true, q, kind, false);
                            COLLTREE_allowEightWide(true);
                            ++rays;
                            EXPECT_TRUE(eight == four && eight.touched == four.touched)
                                << "reach " << reach << " model " << model << " lane " << k << " face " << face
                                << " offset " << offset << " kind " << int(kind);
                            // The grid nodes with the leaf records decide each leaf on its float box.
                            COLLTREE_setGridWalks(GridWalks::ALWAYS);
                            const WideWalkAnswer grid = wideWalkRun(built.model, true, q, kind, false);
                            COLLTREE_setGridWalks(GridWalks::LARGE_TREES);
                            EXPECT_TRUE(grid == four && grid.touched == four.touched)
                                << "grid: reach " << reach << " model " << model << " lane " << k << " face " << face
                                << " offset " << offset << " kind " << int(kind);
                        }
                    }
                }
            }
        }
    }
    EXPECT_GT(rays, 0);
}

TEST(WideRayWalk, FollowsTheMeshThroughRefitAndAttach) {
    colltree_test::BuiltModel<GroupedCollisionModel> model(colltree_test::smallTown(6, 2, 11));
    ASSERT_TRUE(model.build(colltree_test::ModelOptions{true, false}));
    const std::vector<WideWalkQuery> queries = wideWalkQueries(model.view);
    // Lift the whole mesh: the refitted tree and its copy follow it.
    for (size_t i = 2; i < model.mesh.vertices.size(); i += 3) model.mesh.vertices[i] += 3.0f;
    ASSERT_TRUE(model.model.refit());
    expectSameAnswers(model.model, true, queries, "refitted");

    // Another mesh of the same shape: the copy measured on the old one is replaced on attach.
    tools::TriangleMesh copy = model.mesh;
    for (size_t i = 0; i < copy.vertices.size(); i += 3) copy.vertices[i] -= 1.0f;
    MeshInterface view = copy.view();
    ASSERT_TRUE(AABBTREE_attachMesh(model.model, &view));
    EXPECT_EQ(model.model.tree->wide->mesh, &view);
    ASSERT_TRUE(model.model.refit());
    expectSameAnswers(model.model, true, queries, "attached");
}

}  // namespace

// The grouped sphere and capsule queries walk the wide copy; without it they walk the compact
// tree. Both must report the same triangles in the same order, and first contact the same one.
TEST(WideVolumeWalk, SpheresAndCapsulesTouchTheSameTrianglesInTheSameOrderAsTheCompactWalk) {
    const auto& models = collider_test::town();
    ASSERT_TRUE(models.built);
    collider_test::RandomPlacer random(23);
    struct Answer {
        std::vector<uint32_t> touched;
        bool contact = false;
        bool operator==(const Answer&) const = default;
    };
    for (int layout = 0; layout < 4; ++layout) {
        const GroupedCollisionModel& model = models.grouped[layout];
        ASSERT_NE(model.tree->wide, nullptr);
        for (const bool firstContact : {false, true}) {
            SCOPED_TRACE(std::string(kLayouts[layout].name) + (firstContact ? ", first contact" : ", every contact"));
            // Each query twice: over the wide copy, then with the copy taken away.
            auto both = [&](auto&& query) {
                Answer answers[2];
                WideTree* wide = model.tree->wide;
                for (Answer& answer : answers) {
                    answer = query();
                    model.tree->wide = nullptr;
                }
                model.tree->wide = wide;
                return std::make_pair(answers[0], answers[1]);
            };
            uint32_t touching = 0;
            for (int i = 0; i < 300; ++i) {
                Sphere sphere;
                random.point(sphere.centre);
                sphere.radius = i % 10 == 0 ? 0.0f : random.uniform(0.05f, 6.0f);
                const auto [wideSphere, compactSphere] = both([&] {
                    GroupedSphereTreeCollider c;
                    c.flags = firstContact ? COLLIDER_FIRST_CONTACT : 0;
                    SphereQueryRecord record;
                    EXPECT_TRUE(AABBTREE_sphereCollide(&model, nullptr, record, c, sphere, nullptr));
                    return Answer{{record.touched.data, record.touched.data + record.touched.count},
                                  (c.flags & COLLIDER_CONTACT) != 0};
                });
                ASSERT_EQ(wideSphere, compactSphere) << "sphere " << i;
                touching += wideSphere.contact;

                Capsule capsule;
                random.point(capsule.start);
                for (int k = 0; k < 3; ++k) capsule.end[k] = capsule.start[k] + random.uniform(-4.0f, 4.0f);
                capsule.radius = i % 10 == 0 ? 0.0f : random.uniform(0.05f, 3.0f);
                const auto [wideCapsule, compactCapsule] = both([&] {
                    GroupedCapsuleTreeCollider c;
                    c.flags = firstContact ? COLLIDER_FIRST_CONTACT : 0;
                    CapsuleQueryRecord record;
                    EXPECT_TRUE(AABBTREE_capsuleCollide(&model, record, c, capsule, nullptr, nullptr));
                    return Answer{{record.touched.data, record.touched.data + record.touched.count},
                                  (c.flags & COLLIDER_CONTACT) != 0};
                });
                ASSERT_EQ(wideCapsule, compactCapsule) << "capsule " << i;
                touching += wideCapsule.contact;
            }
            EXPECT_GT(touching, 150u);  // the placements do reach the geometry
        }
    }
}

// The walks' own lesser and greater must answer as std::fmin and std::fmax do, NaNs included: the
// limits they shorten are compared bit for bit against the compact walks' answers.
TEST(WideRayWalk, LesserAndGreaterAnswerAsFminAndFmax) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const float values[] = {0.0f, 1.0f, -2.5f, 3e38f, inf, -inf, nan};
    for (const float a : values) {
        for (const float b : values) {
            const float lesser = collider_walk::lesserOf(a, b), greater = collider_walk::greaterOf(a, b);
            const float fmin = std::fmin(a, b), fmax = std::fmax(a, b);
            EXPECT_TRUE(lesser == fmin || (std::isnan(lesser) && std::isnan(fmin))) << a << " " << b;
            EXPECT_TRUE(greater == fmax || (std::isnan(greater) && std::isnan(fmax))) << a << " " << b;
        }
    }
}
