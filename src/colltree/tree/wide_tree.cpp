#include "colltree/tree/wide_tree.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "colltree/support/scratch_stack.h"
#include "colltree/tree/collision_tree.h"
#include "colltree/tree/tree_layout.h"

namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();

// One child of a wide node while it is being chosen: an inner compact node, or a leaf slot.
struct WideItem {
    bool inner;
    uint32_t node;  // inner: the compact node
    uint32_t leaf;  // leaf slot: the first leaf
    uint32_t second;
    float lower[3];
    float upper[3];
};

float roundedDown(double value) {
    float f = float(value);
    if (double(f) > value) f = std::nextafter(f, -kInfinity);
    return f;
}
float roundedUp(double value) {
    float f = float(value);
    if (double(f) < value) f = std::nextafter(f, kInfinity);
    return f;
}

// Reads one compact layout's nodes as wide items.
template <typename Node>
struct WideSource {
    const Node* nodes;
    uint32_t count;
    const float* centreCoefficients;
    const float* extentCoefficients;
    LeafBoundsFunction leafBounds;  // none: a leaf slot has the box of the node that names it
    const void* context;

    // The node's box as it is walked (dequantized), corners rounded outwards.
    void boxOf(uint32_t i, WideItem& item) const {
        AABB box;
        if constexpr (requires(const Node& n) { n.box; }) {
            box = nodes[i].box;
        } else {
            COLLTREE_dequantize(nodes[i].centre, nodes[i].extents, centreCoefficients, extentCoefficients, box);
        }
        for (int a = 0; a < 3; ++a) {
            item.lower[a] = roundedDown(double(box.centre[a]) - double(box.extents[a]));
            item.upper[a] = roundedUp(double(box.centre[a]) + double(box.extents[a]));
        }
    }
    WideItem leafItem(uint32_t boxNode, uint32_t leaf, uint32_t second) const {
        WideItem item{false, 0, leaf, second, {}, {}};
        boxOf(boxNode, item);
        float minimum[3], maximum[3];
        if (leafBounds && second == WIDE_EMPTY && leafBounds(leaf, minimum, maximum, context)) {
            // The leaf's own triangles lie in both boxes.
            for (int a = 0; a < 3; ++a) {
                item.lower[a] = std::fmax(item.lower[a], minimum[a]);
                item.upper[a] = std::fmin(item.upper[a], maximum[a]);
            }
        }
        return item;
    }
    // Node i as an item of its parent.
    WideItem itemOf(uint32_t i) const {
        if constexpr (colltree_layout::kHasLeafNodes<Node>) {
            if (LINK_isLeaf(nodes[i].data)) return leafItem(i, LINK_leaf(nodes[i].data), WIDE_EMPTY);
        }
        WideItem item{true, i, 0, WIDE_EMPTY, {}, {}};
        boxOf(i, item);
        return item;
    }
    // The items an inner item stands for, in positive-first order; 0 for a link that does not
    // point forward inside the array.
    int expand(const WideItem& item, WideItem out[2]) const {
        const uint32_t i = item.node;
        uint32_t links[2] = {0, 0};
        if (colltree_layout::childLinks(nodes[i], links) != 2) return 0;
        auto forward = [&](uint32_t link) { return LINK_node(link) > i && LINK_node(link) < count; };
        if constexpr (colltree_layout::kHasLeafNodes<Node>) {
            if (!forward(links[0]) || !forward(links[1])) return 0;
            out[0] = itemOf(LINK_node(links[0]));
            out[1] = itemOf(LINK_node(links[1]));
            return 2;
        } else {
            const bool leaf0 = LINK_isLeaf(links[0]), leaf1 = LINK_isLeaf(links[1]);
            if ((!leaf0 && !forward(links[0])) || (!leaf1 && !forward(links[1]))) return 0;
            if (leaf0 && leaf1 && !leafBounds) {
                out[0] = leafItem(i, LINK_leaf(links[0]), LINK_leaf(links[1]));
                return 1;
            }
            out[0] = leaf0 ? leafItem(i, LINK_leaf(links[0]), WIDE_EMPTY) : itemOf(LINK_node(links[0]));
            out[1] = leaf1 ? leafItem(i, LINK_leaf(links[1]), WIDE_EMPTY) : itemOf(LINK_node(links[1]));
            return 2;
        }
    }
};

float halfArea(const WideItem& item) {
    const float x = item.upper[0] - item.lower[0], y = item.upper[1] - item.lower[1], z = item.upper[2] - item.lower[2];
    return x * y + y * z + z * x;
}

// Grows the frontier of one wide node to at most four items: the inner item with the largest box
// whose children still fit is replaced by them, in place, which keeps the positive-first order.
// False for a bad link.
template <typename Node>
bool growFrontier(const WideSource<Node>& source, WideItem frontier[WIDE_LANES], int& count) {
    for (;;) {
        int best = -1;
        float bestArea = -1.0f;
        WideItem bestChildren[2]{};
        int bestCount = 0;
        for (int k = 0; k < count; ++k) {
            if (!frontier[k].inner) continue;
            WideItem children[2]{};
            const int n = source.expand(frontier[k], children);
            if (n == 0) return false;
            const float area = halfArea(frontier[k]);
            if (count - 1 + n > int(WIDE_LANES) || !(area > bestArea || best < 0)) continue;
            best = k;
            bestArea = area;
            bestCount = n;
            bestChildren[0] = children[0];
            bestChildren[1] = children[1];
        }
        if (best < 0) return true;
        if (bestCount == 2) {
            for (int k = count; k > best + 1; --k) frontier[k] = frontier[k - 1];
            frontier[best + 1] = bestChildren[1];
            ++count;
        }
        frontier[best] = bestChildren[0];
    }
}

template <typename Node>
WideTree* buildWide(const WideSource<Node>& source, const MeshInterface* mesh) {
    if (source.count == 0 || !source.nodes) return nullptr;
    auto* wide = new (std::nothrow) WideTree();
    if (!wide) return nullptr;
    uint32_t capacity = 0;
    float reach = 0.0f;
    struct Pending {
        uint32_t parent;  // WIDE_EMPTY for the root
        uint32_t lane;
        WideItem item;  // the root's own item, or an inner item of the parent
    };
    ScratchStack<Pending> pending;
    bool ok = pending.push(Pending{WIDE_EMPTY, 0, source.itemOf(0)});
    Pending entry{};
    while (ok && pending.pop(entry)) {
        // Every wide node stands for a different inner compact node, except the root for a leaf;
        // node indices stay below 2^29, as the walks keep a node and a lane in one word.
        if (wide->nodeCount >= source.count || wide->nodeCount >= (1u << 29)) {
            ok = false;
            break;
        }
        if (wide->nodeCount == capacity) {
            const uint32_t grown = capacity < 32 ? 64 : (capacity > source.count / 2 ? source.count : capacity * 2);
            WideTreeNode* nodes = COLLTREE_allocLineArray<WideTreeNode>(grown);
            if (!nodes) {
                ok = false;
                break;
            }
            if (wide->nodes)
                std::memcpy(static_cast<void*>(nodes), wide->nodes, wide->nodeCount * sizeof(WideTreeNode));
            COLLTREE_freeLines(wide->nodes);
            wide->nodes = nodes;
            capacity = grown;
        }
        const uint32_t index = wide->nodeCount++;
        if (entry.parent != WIDE_EMPTY) wide->nodes[entry.parent].child[entry.lane] = index;

        WideItem frontier[WIDE_LANES];
        int count = 1;
        frontier[0] = entry.item;
        if (entry.parent != WIDE_EMPTY) {
            // The item's own box was tested in the parent: this node holds what lies below it.
            WideItem children[2]{};
            count = source.expand(entry.item, children);
            frontier[0] = children[0];
            frontier[1] = children[1];
        }
        if (count == 0 || !growFrontier(source, frontier, count)) {
            ok = false;
            break;
        }
        WideTreeNode& node = wide->nodes[index];
        for (uint32_t k = 0; k < WIDE_LANES; ++k) {
            node.child[k] = node.second[k] = WIDE_EMPTY;
            for (int a = 0; a < 3; ++a) {
                node.lower[a][k] = kInfinity;
                node.upper[a][k] = -kInfinity;
            }
        }
        for (int k = 0; k < count; ++k) {
            const WideItem& item = frontier[k];
            for (int a = 0; a < 3; ++a) {
                node.lower[a][k] = item.lower[a];
                node.upper[a][k] = item.upper[a];
                reach = std::fmax(reach, std::fmax(std::fabs(item.lower[a]), std::fabs(item.upper[a])));
            }
            if (!item.inner) {
                node.child[k] = WIDE_LEAF | item.leaf;
                node.second[k] = item.second;
            }
        }
        // Later lanes first, so that the nodes are numbered in positive-first order.
        for (int k = count; k-- > 0;) {
            if (frontier[k].inner && !pending.push(Pending{index, uint32_t(k), frontier[k]})) {
                ok = false;
                break;
            }
        }
    }
    if (!ok || !std::isfinite(reach)) {
        delete wide;
        return nullptr;
    }
    wide->reach = reach;
    wide->mesh = mesh;
    return wide;
}

// Copies a run's triangles and corners into the tree's run arrays at its first slot, `lanes`
// lanes a row (a short run repeats its first triangle in the lanes it lacks), growing box by them.
void fillRun(WideTree& wide, uint32_t slot, const uint32_t* triangles, uint32_t length, uint32_t lanes,
             const MeshInterface& mesh, float lower[3], float upper[3]) {
    uint32_t* list = wide.runTriangles + slot;
    float* corners = wide.runCorners + size_t(slot) * WIDE_CORNER_ROWS;
    for (uint32_t j = 0; j < lanes; ++j) {
        const uint32_t triangle = triangles[j < length ? j : 0];
        list[j] = triangle;
        const float* v[3];
        MESH_getTriangleVertices(mesh, triangle, v);
        for (int corner = 0; corner < 3; ++corner) {
            for (int a = 0; a < 3; ++a) {
                corners[lanes * (3 * corner + a) + j] = v[corner][a];
                lower[a] = std::fmin(lower[a], v[corner][a]);
                upper[a] = std::fmax(upper[a], v[corner][a]);
            }
        }
    }
}

// The run arrays for `slots` triangle slots: the corners end in WIDE_RUN_PADDING zeroes, so that a
// four-lane load of a short run's last row stays inside. False when refused (nothing kept).
bool allocateRuns(WideTree& wide, uint64_t slots) {
    wide.runTriangles = COLLTREE_allocArray<uint32_t>(size_t(slots));
    wide.runCorners = COLLTREE_allocArray<float>(size_t(slots) * WIDE_CORNER_ROWS + WIDE_RUN_PADDING);
    if (!wide.runTriangles || !wide.runCorners) {
        COLLTREE_free(wide.runTriangles);
        COLLTREE_free(wide.runCorners);
        wide.runTriangles = nullptr;
        wide.runCorners = nullptr;
        return false;
    }
    std::memset(wide.runCorners + size_t(slots) * WIDE_CORNER_ROWS, 0, WIDE_RUN_PADDING * sizeof(float));
    return true;
}

// Gives each leaf lane its run node (wide_tree.h). A tree whose runs
// cannot be made keeps its leaves whole: the walks test every triangle of such a leaf.
void addRuns(WideTree& wide, LeafTrianglesFunction leafTriangles, const void* context, const MeshInterface& mesh) {
    uint32_t triangles[WIDE_LEAF_TRIANGLES];
    auto runsOf = [&](uint32_t node, uint32_t lane) -> uint32_t {
        const WideTreeNode& n = wide.nodes[node];
        if (!(n.child[lane] & WIDE_LEAF) || n.child[lane] == WIDE_EMPTY || n.second[lane] != WIDE_EMPTY) return 0;
        const uint32_t count = leafTriangles(n.child[lane] & ~WIDE_LEAF, triangles, context);
        return count <= WIDE_LEAF_TRIANGLES ? count : 0;
    };
    const uint32_t treeNodes = wide.nodeCount;
    uint64_t runNodes = 0, runs = 0;
    for (uint32_t i = 0; i < treeNodes; ++i) {
        for (uint32_t k = 0; k < WIDE_LANES; ++k) {
            const uint32_t count = runsOf(i, k);
            runNodes += count != 0;
            runs += (count + WIDE_RUN_LENGTH - 1) / WIDE_RUN_LENGTH;
        }
    }
    // Node indices stay below 2^29: the walks keep a node and a lane in one word; so do slots.
    if (runNodes == 0 || treeNodes + runNodes >= (1u << 29) || runs * WIDE_RUN_LENGTH >= (1u << 29)) return;
    WideTreeNode* nodes = COLLTREE_allocLineArray<WideTreeNode>(size_t(treeNodes + runNodes));
    if (!nodes || !allocateRuns(wide, runs * WIDE_RUN_LENGTH)) {
        COLLTREE_freeLines(nodes);
        return;
    }
    std::memcpy(static_cast<void*>(nodes), wide.nodes, treeNodes * sizeof(WideTreeNode));
    COLLTREE_freeLines(wide.nodes);
    wide.nodes = nodes;
    uint32_t next = treeNodes, run = 0;
    for (uint32_t i = 0; i < treeNodes; ++i) {
        for (uint32_t k = 0; k < WIDE_LANES; ++k) {
            const uint32_t count = runsOf(i, k);
            if (!count) continue;
            wide.nodes[i].second[k] = WIDE_RUNS | next;
            WideTreeNode& node = wide.nodes[next++];
            for (uint32_t lane = 0; lane < WIDE_LANES; ++lane) {
                node.child[lane] = node.second[lane] = WIDE_EMPTY;
                for (int a = 0; a < 3; ++a) {
                    node.lower[a][lane] = kInfinity;
                    node.upper[a][lane] = -kInfinity;
                }
                const uint32_t first = lane * WIDE_RUN_LENGTH;
                if (first >= count) continue;
                const uint32_t length = count - first < WIDE_RUN_LENGTH ? count - first : WIDE_RUN_LENGTH;
                node.child[lane] = run * WIDE_RUN_LENGTH;
                node.second[lane] = length;
                float lower[3] = {kInfinity, kInfinity, kInfinity}, upper[3] = {-kInfinity, -kInfinity, -kInfinity};
                fillRun(wide, run * WIDE_RUN_LENGTH, triangles + first, length, WIDE_RUN_LENGTH, mesh, lower, upper);
                for (int a = 0; a < 3; ++a) {
                    node.lower[a][lane] = lower[a];
                    node.upper[a][lane] = upper[a];
                }
                ++run;
            }
        }
    }
    wide.nodeCount = next;
    wide.runCount = run;
    wide.runSlots = run * WIDE_RUN_LENGTH;
}

// Joins each node of one-triangle leaves into its parent's lane as a run, and makes every other
// lane of one-triangle leaves a run of its own (wide_tree.h); the joined nodes stay in the array,
// unreferenced. A tree whose runs cannot be made keeps its nodes.
void joinLeaves(WideTree& wide, LeafTrianglesFunction leafTriangles, const void* context, const MeshInterface& mesh) {
    // The triangles of node j when every lane of it is a leaf of one triangle; 0 otherwise.
    auto joinable = [&](uint32_t child, uint32_t out[WIDE_LANES]) -> uint32_t {
        if (child & WIDE_LEAF) return 0;
        const WideTreeNode& node = wide.nodes[child];
        uint32_t count = 0;
        for (uint32_t k = 0; k < WIDE_LANES; ++k) {
            if (node.child[k] == WIDE_EMPTY) continue;
            if (!(node.child[k] & WIDE_LEAF) || node.second[k] != WIDE_EMPTY) return 0;
            uint32_t triangles[WIDE_LEAF_TRIANGLES];
            if (leafTriangles(node.child[k] & ~WIDE_LEAF, triangles, context) != 1) return 0;
            out[count++] = triangles[0];
        }
        return count;
    };
    // The triangles of a leaf lane that stays a lane of leaves (one or two of one triangle each);
    // 0 for any other lane. Such a lane becomes a run of its own, so that every plain lane is tested
    // from corners the copy keeps, in walk order, rather than through the mesh's indices.
    auto ownRun = [&](uint32_t child, uint32_t second, uint32_t out[WIDE_LANES]) -> uint32_t {
        if (!(child & WIDE_LEAF) || child == WIDE_EMPTY || WIDE_isRunLane(second)) return 0;
        uint32_t count = 0;
        for (const uint32_t leaf : {child & ~WIDE_LEAF, second}) {
            if (leaf == WIDE_EMPTY) break;
            uint32_t triangles[WIDE_LEAF_TRIANGLES];
            if (leafTriangles(leaf, triangles, context) != 1) return 0;
            out[count++] = triangles[0];
        }
        return count;
    };
    // Nodes joined into their parents (numbered after them) make no runs of their own.
    uint8_t* joined = COLLTREE_allocArray<uint8_t>(wide.nodeCount);
    if (!joined) return;
    std::memset(joined, 0, wide.nodeCount);
    uint64_t slots = 0;
    uint32_t triangles[WIDE_LANES];
    for (uint32_t i = 0; i < wide.nodeCount; ++i) {
        const WideTreeNode& node = wide.nodes[i];
        for (uint32_t k = 0; k < WIDE_LANES; ++k) {
            if (const uint32_t count = joinable(node.child[k], triangles)) {
                joined[node.child[k]] = 1;
                slots += count;
            } else if (!joined[i]) {
                slots += ownRun(node.child[k], node.second[k], triangles);
            }
        }
    }
    if (slots == 0 || slots >= (1u << 29) || !allocateRuns(wide, slots)) {
        COLLTREE_free(joined);
        return;
    }
    uint32_t run = 0, slot = 0;
    for (uint32_t i = 0; i < wide.nodeCount; ++i) {
        WideTreeNode& node = wide.nodes[i];
        for (uint32_t k = 0; k < WIDE_LANES; ++k) {
            const uint32_t own = joined[i] ? 0 : ownRun(node.child[k], node.second[k], triangles);
            if (const uint32_t count = own) {
                // The lane keeps the box measured for its leaves.
                float lower[3] = {kInfinity, kInfinity, kInfinity}, upper[3] = {-kInfinity, -kInfinity, -kInfinity};
                fillRun(wide, slot, triangles, count, count, mesh, lower, upper);
                node.child[k] = WIDE_LEAF | slot;
                node.second[k] = WIDE_RUNS | WIDE_RUN_LANE | count;
                ++run;
                slot += count;
                continue;
            }
            const uint32_t count = joinable(node.child[k], triangles);
            if (!count) continue;
            // The lane's box becomes that of the run's triangles: inside the box it had.
            float lower[3] = {kInfinity, kInfinity, kInfinity}, upper[3] = {-kInfinity, -kInfinity, -kInfinity};
            fillRun(wide, slot, triangles, count, count, mesh, lower, upper);
            for (int a = 0; a < 3; ++a) {
                node.lower[a][k] = lower[a];
                node.upper[a][k] = upper[a];
            }
            node.child[k] = WIDE_LEAF | slot;
            node.second[k] = WIDE_RUNS | WIDE_RUN_LANE | count;
            ++run;
            slot += count;
        }
    }
    wide.runCount = run;
    wide.runSlots = slot;
    COLLTREE_free(joined);

    // Drops the joined nodes, keeping the others in their order: a node's first child stays next
    // to it. Every kept node but the root is named by one lane of an earlier node.
    uint32_t* renumbered = COLLTREE_allocArray<uint32_t>(wide.nodeCount);
    if (!renumbered) return;
    for (uint32_t i = 0; i < wide.nodeCount; ++i) renumbered[i] = WIDE_EMPTY;
    renumbered[0] = 0;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < wide.nodeCount; ++i) {
        if (renumbered[i] == WIDE_EMPTY) continue;
        renumbered[i] = kept;
        WideTreeNode& node = wide.nodes[i];
        for (uint32_t k = 0; k < WIDE_LANES; ++k) {
            if (!(node.child[k] & WIDE_LEAF)) renumbered[node.child[k]] = 0;  // reached; numbered in turn
        }
        if (kept != i) wide.nodes[kept] = node;
        ++kept;
    }
    for (uint32_t i = 0; i < kept; ++i) {
        WideTreeNode& node = wide.nodes[i];
        for (uint32_t k = 0; k < WIDE_LANES; ++k) {
            if (!(node.child[k] & WIDE_LEAF)) node.child[k] = renumbered[node.child[k]];
        }
    }
    COLLTREE_free(renumbered);
    wide.nodeCount = kept;
}

bool processorHasAvx2() {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    // The eight-wide walks count lanes with POPCNT, pick lanes with BMI and fold their box tests
    // into fused multiply-adds, which every processor with AVX2 has.
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
                            __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
                            __builtin_cpu_supports("popcnt");
    return has;
#else
    return false;
#endif
}

// One lane of a four-wide node while an eight-wide node's lanes are chosen.
struct FourWideLane {
    float lower[3];
    float upper[3];
    uint32_t child;
    uint32_t second;

    bool inner() const { return !(child & WIDE_LEAF); }
    float halfArea() const {
        const float x = upper[0] - lower[0], y = upper[1] - lower[1], z = upper[2] - lower[2];
        return x * y + y * z + z * x;
    }
};

// The non-empty lanes of a four-wide node, in order.
int fourWideLanes(const WideTree& wide, uint32_t node, FourWideLane out[WIDE_LANES]) {
    const WideTreeNode& n = wide.nodes[node];
    int count = 0;
    for (uint32_t k = 0; k < WIDE_LANES; ++k) {
        if (n.child[k] == WIDE_EMPTY) continue;
        FourWideLane& lane = out[count++];
        for (int a = 0; a < 3; ++a) {
            lane.lower[a] = n.lower[a][k];
            lane.upper[a] = n.upper[a][k];
        }
        lane.child = n.child[k];
        lane.second = n.second[k];
    }
    return count;
}

// Makes the eight-wide form (wide_tree.h) from the four-wide nodes: each eight-wide node starts
// from the lanes of one four-wide node and replaces the inner lane with the largest box by that
// node's lanes, in place, while they fit. A tree whose form cannot be made (refused memory, a bad
// link) has none: the walks use the four-wide nodes.
void addEightWide(WideTree& wide) {
    struct Pending {
        uint32_t parent;  // WIDE_EMPTY for the root
        uint32_t lane;
        uint32_t node;  // the four-wide node whose lanes start this one
    };
    ScratchStack<Pending> pending;
    WideTreeNode8* nodes = nullptr;
    uint32_t count = 0, capacity = 0;
    bool ok = pending.push(Pending{WIDE_EMPTY, 0, 0});
    Pending entry{};
    while (ok && pending.pop(entry)) {
        // Every eight-wide node starts from a different four-wide node; the walks keep a node and
        // a lane in one word, which leaves node indices 28 bits.
        if (count >= wide.nodeCount || count >= (1u << 28)) {
            ok = false;
            break;
        }
        if (count == capacity) {
            const uint32_t grown = capacity < 32 ? 64 : (capacity > wide.nodeCount / 2 ? wide.nodeCount : capacity * 2);
            WideTreeNode8* larger = COLLTREE_allocLineArray<WideTreeNode8>(grown);
            if (!larger) {
                ok = false;
                break;
            }
            if (nodes) std::memcpy(static_cast<void*>(larger), nodes, count * sizeof(WideTreeNode8));
            COLLTREE_freeLines(nodes);
            nodes = larger;
            capacity = grown;
        }
        const uint32_t index = count++;
        if (entry.parent != WIDE_EMPTY) nodes[entry.parent].child[entry.lane] = index;
        FourWideLane lanes[WIDE8_LANES];
        int laneCount = fourWideLanes(wide, entry.node, lanes);
        for (;;) {
            int best = -1;
            FourWideLane below[WIDE_LANES];
            int belowCount = 0;
            for (int k = 0; k < laneCount; ++k) {
                if (!lanes[k].inner()) continue;
                if (lanes[k].child >= wide.nodeCount) {
                    ok = false;
                    break;
                }
                FourWideLane children[WIDE_LANES];
                const int n = fourWideLanes(wide, lanes[k].child, children);
                if (laneCount - 1 + n > int(WIDE8_LANES) ||
                    (best >= 0 && !(lanes[k].halfArea() > lanes[best].halfArea())))
                    continue;
                best = k;
                belowCount = n;
                std::memcpy(below, children, sizeof(children));
            }
            if (!ok || best < 0 || belowCount == 0) break;
            for (int k = laneCount - 1; k > best; --k) lanes[k + belowCount - 1] = lanes[k];
            for (int j = 0; j < belowCount; ++j) lanes[best + j] = below[j];
            laneCount += belowCount - 1;
        }
        if (!ok) break;
        WideTreeNode8& node = nodes[index];
        for (uint32_t k = 0; k < WIDE8_LANES; ++k) {
            const bool used = int(k) < laneCount;
            for (int a = 0; a < 3; ++a) {
                node.lower[a][k] = used ? lanes[k].lower[a] : kInfinity;
                node.upper[a][k] = used ? lanes[k].upper[a] : -kInfinity;
            }
            node.child[k] = used && !lanes[k].inner() ? lanes[k].child : WIDE_EMPTY;
            node.second[k] = used && !lanes[k].inner() ? lanes[k].second : WIDE_EMPTY;
        }
        // Later lanes first, so that the nodes are numbered depth first in lane order.
        for (int k = laneCount; k-- > 0;) {
            if (lanes[k].inner() && !pending.push(Pending{index, uint32_t(k), lanes[k].child})) {
                ok = false;
                break;
            }
        }
    }
    if (!ok) {
        COLLTREE_freeLines(nodes);
        return;
    }
    wide.nodes8 = nodes;
    wide.node8Count = count;
}

// The highest grid line q in [lowest, highest] at or below the value (up false), or the lowest at or
// above it, plane(q) being where the walks put line q.
template <typename Plane>
int gridLine(float base, float step, float value, bool up, int lowest, int highest, Plane&& plane) {
    if (!(step > 0.0f)) return 0;
    const float estimate = std::floor((value - base) / step);
    // Written so that a value that is not a number (a broken mesh's box) lands on the lowest line,
    // not on a cast whose result is undefined.
    int q = estimate >= float(lowest) ? (estimate <= float(highest) ? int(estimate) : highest) : lowest;
    if (up) {
        while (q < highest && plane(q) < value) ++q;
    } else {
        while (q > lowest && plane(q) > value) --q;
    }
    return q;
}

// The lower (up false) or upper grid corner of one lane on axis a, on a grid node's grid.
uint8_t gridCorner(float base, float step, float value, bool up) {
    return uint8_t(
        gridLine(base, step, value, up, 0, 255, [&](int q) { return WIDE_gridPlane(base, step, uint8_t(q)); }));
}

// The grid of 255 steps from lo that reaches hi (addQuantized's nodes, the leaf records' runs); a
// step that is not finite or overflows the walks' products (a box over 1e10 across) is refused.
bool gridStep(float lo, float hi, float& step) {
    step = (hi - lo) / 255.0f;
    for (int tries = 0; tries < 64 && WIDE_gridPlane(lo, step, 255) < hi; ++tries)
        step = std::nextafter(step, kInfinity);
    // The walks multiply the step by the ray's inverse direction, up to 1e30 for a ray along an axis.
    return step <= WIDE_FOLD_LIMIT && WIDE_gridPlane(lo, step, 255) >= hi &&
           std::isfinite(WIDE_gridPlane(lo, step, 255));
}

// Makes the quantized copy of the eight-wide nodes (wide_tree.h); none when a node's box is too
// large for a finite grid step or memory is refused (the walks then read the float nodes).
void addQuantized(WideTree& wide) {
    WideTreeNode8Q* nodes = COLLTREE_allocLineArray<WideTreeNode8Q>(wide.node8Count);
    if (!nodes) return;
    for (uint32_t i = 0; i < wide.node8Count; ++i) {
        const WideTreeNode8& from = wide.nodes8[i];
        WideTreeNode8Q& to = nodes[i];
        std::memset(static_cast<void*>(&to), 0, sizeof(to));
        to.runLanes = 1;
        for (uint32_t k = 0; k < WIDE8_LANES; ++k) {
            to.child[k] = from.child[k];
            if (from.child[k] != WIDE_EMPTY) to.used |= 1u << k;
            if (from.child[k] == WIDE_EMPTY || !(from.child[k] & WIDE_LEAF)) continue;
            if (WIDE_isRunLane(from.second[k]))
                to.lengths[k] = uint8_t(from.second[k] & (WIDE_RUN_LENGTH * 2 - 1));
            else
                to.runLanes = 0;
        }
        for (int a = 0; a < 3; ++a) {
            float lo = kInfinity, hi = -kInfinity;
            for (uint32_t k = 0; k < WIDE8_LANES; ++k) {
                if (!(to.used >> k & 1u)) continue;
                lo = std::fmin(lo, from.lower[a][k]);
                hi = std::fmax(hi, from.upper[a][k]);
            }
            if (!(lo <= hi)) lo = hi = 0.0f;
            float step = 0.0f;
            if (!gridStep(lo, hi, step)) {
                COLLTREE_freeLines(nodes);
                return;
            }
            to.base[a] = lo;
            to.step[a] = step;
            for (uint32_t k = 0; k < WIDE8_LANES; ++k) {
                if (!(to.used >> k & 1u)) continue;
                to.lower[a][k] = gridCorner(lo, step, from.lower[a][k], false);
                to.upper[a][k] = gridCorner(lo, step, from.upper[a][k], true);
            }
        }
    }
    wide.nodes8q = nodes;
}

// A leaf record's grid on one axis (wide_tree.h): the step that takes WIDE_RECORD_STEPS lines from
// base down to lo and up to hi; refused as gridStep refuses.
bool recordStep(float base, float lo, float hi, float& step) {
    auto holds = [&] {
        return WIDE_recordPlane(base, step, -WIDE_RECORD_STEPS) <= lo &&
               WIDE_recordPlane(base, step, WIDE_RECORD_STEPS) >= hi;
    };
    step = float(std::fmax(double(hi) - double(base), double(base) - double(lo)) / WIDE_RECORD_STEPS);
    for (int tries = 0; tries < 64 && !holds(); ++tries) step = std::nextafter(step, kInfinity);
    return step <= WIDE_FOLD_LIMIT && holds() && std::isfinite(WIDE_recordPlane(base, step, WIDE_RECORD_STEPS)) &&
           std::isfinite(WIDE_recordPlane(base, step, -WIDE_RECORD_STEPS));
}

// A record's grid corner, as gridCorner on a grid node's.
int8_t recordCorner(float base, float step, float value, bool up) {
    return int8_t(gridLine(base, step, value, up, -WIDE_RECORD_STEPS, WIDE_RECORD_STEPS,
                           [&](int q) { return WIDE_recordPlane(base, step, int8_t(q)); }));
}

// Calls visit(node, lane) for each leaf lane of the eight-wide nodes, in node and lane order, until
// it returns false; true when every call returned true.
template <typename Visit>
bool everyLeafLane8(const WideTree& wide, Visit&& visit) {
    for (uint32_t i = 0; i < wide.node8Count; ++i) {
        const WideTreeNode8& node = wide.nodes8[i];
        for (uint32_t k = 0; k < WIDE8_LANES; ++k) {
            if (node.child[k] == WIDE_EMPTY || !(node.child[k] & WIDE_LEAF)) continue;
            if (!visit(node, k)) return false;
        }
    }
    return true;
}

// Makes a grouped model's leaf records (wide_tree.h) from the eight-wide nodes' leaf lanes and their
// run nodes; none when a leaf lane is not a single leaf with or without its run node, a leaf has
// two lanes, the tree reaches too far or a box is too large for a grid, or memory is refused (the
// grouped walks then keep the float and run nodes).
void addLeafRecords(WideTree& wide) {
    // Only the folded walks read the records, and they do not walk trees beyond the fold's limit.
    if (!(wide.reach <= WIDE_FOLD_LIMIT)) return;
    uint32_t leaves = 0;
    const bool recordable = everyLeafLane8(wide, [&](const WideTreeNode8& node, uint32_t k) {
        const uint32_t second = node.second[k];
        if (second != WIDE_EMPTY &&
            ((second & (WIDE_RUNS | WIDE_RUN_LANE)) != WIDE_RUNS || (second & ~WIDE_RUNS) >= wide.nodeCount))
            return false;
        leaves = std::max(leaves, (node.child[k] & ~WIDE_LEAF) + 1);
        return true;
    });
    if (!recordable || leaves == 0) return;
    WideLeafRecord* records = COLLTREE_allocLineArray<WideLeafRecord>(leaves);
    if (!records) return;
    std::memset(static_cast<void*>(records), 0, size_t(leaves) * sizeof(WideLeafRecord));
    constexpr uint32_t kUnfilled = WIDE_LEAF;  // no record's runs word has only this bit
    for (uint32_t leaf = 0; leaf < leaves; ++leaf) records[leaf].runs = kUnfilled;
    // The record of one leaf lane; false when it cannot be made.
    auto fill = [&](const WideTreeNode8& node, uint32_t k) {
        WideLeafRecord& record = records[node.child[k] & ~WIDE_LEAF];
        if (record.runs != kUnfilled) return false;
        for (int a = 0; a < 3; ++a) {
            record.lower[a] = node.lower[a][k];
            record.upper[a] = node.upper[a][k];
        }
        record.runs = WIDE_EMPTY;
        if (node.second[k] == WIDE_EMPTY) return true;
        const WideTreeNode& runs = wide.nodes[node.second[k] & ~WIDE_RUNS];
        const uint32_t first = runs.child[0];
        uint32_t triangles = 0;
        for (uint32_t lane = 0; lane < WIDE_LANES; ++lane) {
            if (runs.child[lane] == WIDE_EMPTY) break;
            // Every run but the last is full, in consecutive slots: the record keeps where they start.
            if (runs.child[lane] != first + lane * WIDE_RUN_LENGTH || triangles % WIDE_RUN_LENGTH != 0 ||
                runs.second[lane] == 0 || runs.second[lane] > WIDE_RUN_LENGTH)
                return false;
            triangles += runs.second[lane];
        }
        if (triangles == 0 || first % WIDE_RUN_LENGTH != 0 || first / WIDE_RUN_LENGTH >= (1u << WIDE_RECORD_SLOT_BITS))
            return false;
        for (int a = 0; a < 3; ++a) {
            float lo = record.lower[a], hi = record.upper[a];
            for (uint32_t lane = 0; lane < WIDE_LANES && runs.child[lane] != WIDE_EMPTY; ++lane) {
                lo = std::fmin(lo, runs.lower[a][lane]);
                hi = std::fmax(hi, runs.upper[a][lane]);
            }
            if (!recordStep(record.lower[a], lo, hi, record.step[a])) return false;
            for (uint32_t lane = 0; lane < WIDE_LANES && runs.child[lane] != WIDE_EMPTY; ++lane) {
                record.runLower[a][lane] = recordCorner(record.lower[a], record.step[a], runs.lower[a][lane], false);
                record.runUpper[a][lane] = recordCorner(record.lower[a], record.step[a], runs.upper[a][lane], true);
            }
        }
        record.runs = WIDE_recordRuns(first, triangles);
        return true;
    };
    if (!everyLeafLane8(wide, fill)) {
        COLLTREE_freeLines(records);
        return;
    }
    wide.leafRecords = records;
    wide.leafRecordCount = leaves;
}

template <typename TreeType>
WideTree* buildWideTyped(const CollisionTree& tree, LeafBoundsFunction bounds, const void* context,
                         const MeshInterface* mesh) {
    const auto& typed = static_cast<const TreeType&>(tree);
    using Node = std::remove_pointer_t<decltype(typed.nodes)>;
    static constexpr float kOne[3] = {1.0f, 1.0f, 1.0f};
    const float* centre = kOne;
    const float* extent = kOne;
    if constexpr (requires { typed.centreCoefficients; }) {
        centre = typed.centreCoefficients;
        extent = typed.extentCoefficients;
    }
    return buildWide(WideSource<Node>{typed.nodes, typed.nodeCount, centre, extent, bounds, context}, mesh);
}

}  // namespace

WideTree* COLLTREE_buildWideTree(const CollisionTree& tree, LeafBoundsFunction leafBounds, const void* context,
                                 const MeshInterface* mesh, LeafTrianglesFunction leafTriangles, WideRuns runs) {
    if (!leafBounds) mesh = nullptr;
    WideTree* wide = nullptr;
    switch (tree.layoutFlags()) {
        case 0: wide = buildWideTyped<LeafTree>(tree, leafBounds, context, mesh); break;
        case MODEL_NO_LEAF: wide = buildWideTyped<NoLeafTree>(tree, leafBounds, context, mesh); break;
        case MODEL_QUANTIZED: wide = buildWideTyped<QuantizedLeafTree>(tree, leafBounds, context, mesh); break;
        default: wide = buildWideTyped<QuantizedNoLeafTree>(tree, leafBounds, context, mesh); break;
    }
    if (wide && mesh && leafTriangles) {
        if (runs == WideRuns::SPLIT_LEAVES)
            addRuns(*wide, leafTriangles, context, *mesh);
        else
            joinLeaves(*wide, leafTriangles, context, *mesh);
    }
    if (wide && processorHasAvx2()) addEightWide(*wide);
    if (wide && wide->nodes8) {
        // The ray walks then take a leaf lane's run from its words without asking what it is.
        wide->runLanes8 =
            everyLeafLane8(*wide, [](const WideTreeNode8& node, uint32_t k) { return WIDE_isRunLane(node.second[k]); });
    }
    // Only the ray walks read the grid (wide_tree.h), and only with the mesh: over a plain model, and
    // over a grouped one with its leaf records.
    if (wide && wide->nodes8 && mesh && leafTriangles) {
        if (runs == WideRuns::SPLIT_LEAVES) addLeafRecords(*wide);
        if (runs == WideRuns::JOIN_LEAVES || wide->leafRecords) addQuantized(*wide);
    }
    return wide;
}

std::atomic<bool> wide_tree_detail::eightWideWalks{processorHasAvx2()};

void COLLTREE_allowEightWide(bool allow) {
    wide_tree_detail::eightWideWalks.store(allow && processorHasAvx2(), std::memory_order_relaxed);
}

std::atomic<GridWalks> wide_tree_detail::gridWalks{GridWalks::LARGE_TREES};

void COLLTREE_setGridWalks(GridWalks walks) {
    wide_tree_detail::gridWalks.store(walks, std::memory_order_relaxed);
}

void COLLTREE_updateWideTree(CollisionTree& tree) {
    delete tree.wide;
    tree.wide = COLLTREE_buildWideTree(tree);
}
