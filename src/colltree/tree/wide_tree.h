// A four-wide copy of a compact tree for the ray walks, made whenever the tree's nodes are filled
// (build, load, refit) and never saved. Each node holds up to four child boxes as float corners,
// one SIMD lane per child, so a walk tests four boxes at once without dequantizing anything.
//
// The children of a wide node are the frontier of a piece of the compact tree, kept in the
// compact tree's positive-first order, so a walk over lanes 0..3 meets the leaves in the order the
// compact tree's walk does. A lane is an inner compact node (its box; the lane leads to another
// wide node) or a leaf slot: one leaf with its own box (the leaf layouts), or the one or two leaves
// of a no-leaf node, with that node's box. Corners are rounded outwards, so every lane's box holds
// the compact box it stands for. A model that has its mesh gives each leaf a lane of its own, boxed
// by the leaf's own triangles as well: tighter than the node boxes a no-leaf or quantized tree
// keeps for it, and valid for that mesh only (the walks use such a copy only with it).
//
// A grouped model's leaf gets a run node besides: its lanes are the leaf's runs of four triangles
// in the triangle order, each boxed by its own triangles, so a ray that passes the leaf's box tests
// the triangles of the runs it passes only, from corners the copy keeps (a leaf of four or fewer
// has one run: the walk reads no triangle order or mesh for it). The leaf's lane names
// the run node in its second word (WIDE_RUNS | node); a run lane's child is the run's first slot
// and its second word the run's length. The run arrays hold runs slot by slot: a run at slot s
// keeps its triangles (mesh triangle numbers) at runTriangles[s..], and their corners, copied from
// the mesh so that a run is tested without reading it, at runCorners[9 s..]: WIDE_CORNER_ROWS rows
// (vertex 0 x, y, z, vertex 1 x, y, z, vertex 2 x, y, z), one lane a triangle. A grouped model's
// runs take four slots each (rows of four lanes; a short run repeats its first triangle in the
// lanes it lacks).
//
// A plain model's lowest nodes are joined into their parents instead: a lane that led to a node of
// one-triangle leaves only becomes a run lane of those triangles, in lane order (child WIDE_LEAF |
// slot, second WIDE_RUNS | WIDE_RUN_LANE | length), so a ray that passes it tests the run at once.
// Every other lane of one or two one-triangle leaves becomes a run lane of its own the same way
// (runs in node order), so a plain model's triangles are read from the copy's corners. These runs
// take one slot a triangle, their rows `length` lanes wide, one after the other: most are of one or
// two triangles, and padding them to four would more than double the corners a ray reads. A
// four-lane load of a row reads into the next row, or into the WIDE_RUN_PADDING floats after the
// last run, and the walks ignore the lanes past the run's length.
//
// On processors with AVX2 the copy has an eight-wide form besides (nodes8), used by the ray walks:
// each eight-wide node holds the frontier of up to eight lanes of the four-wide nodes below one
// lane, in their order, so it stands for about two four-wide levels. Its leaf lanes are the
// four-wide leaf lanes word for word (their run nodes stay in nodes, their runs in the run arrays).
// Its boxes have a quantized copy besides (nodes8q: a byte a coordinate on a grid over each node's
// box, rounded outwards), which the ray walks over a plain model read when the float nodes are
// large (COLLTREE_gridWalks): a ray at a large tree spends its time waiting for node lines, and
// these nodes take two lines instead of four; at a small tree, whose nodes stay in the caches, the
// float test costs less. A ray may pass a few more boxes, never fewer, and walks the lanes in the
// same order, so every answer stays the same. Grouped queries report the leaves whose boxes a ray
// passes: a grouped model's copy keeps a record of each leaf besides (leafRecords, one line: the
// leaf lane's float box and its runs' boxes on a grid), so that its walks over a large tree read
// the grid nodes, decide each leaf on its record's float box and take its runs from the record (one
// line where the run node takes two: COLLTREE_groupedGridWalks). Grouped queries over small trees
// and the sphere and capsule walks keep the float nodes and the run nodes.
//
// Whoever changes a tree's node boxes by hand (not through buildFrom, load or refit) must call
// COLLTREE_updateWideTree afterwards; a tree without a wide copy is walked in its compact form.
#pragma once

#include <atomic>
#include <cstdint>

#include "colltree/support/alloc.h"
#include "colltree/tree/collision_tree.h"

constexpr uint32_t WIDE_LANES = 4;
constexpr uint32_t WIDE_EMPTY = 0xFFFFFFFFu;     // no child in this lane / no second leaf
constexpr uint32_t WIDE_LEAF = 0x80000000u;      // child bit: a leaf slot; the low bits are the leaf
constexpr uint32_t WIDE_RUNS = 0x80000000u;      // second-word bit of a leaf slot: its run node follows
constexpr uint32_t WIDE_RUN_LANE = 0x40000000u;  // with WIDE_RUNS: the lane itself is a run
constexpr uint32_t WIDE_RUN_LENGTH = 4;          // triangles per run
constexpr uint32_t WIDE_LEAF_TRIANGLES = 16;     // the most triangles a leaf split into runs can have
constexpr uint32_t WIDE_CORNER_ROWS = 9;
constexpr uint32_t WIDE_RUN_PADDING = 3;  // floats after the last run's corners

struct WideTreeNode {
    float lower[3][WIDE_LANES];   // minimum corner, per axis, per lane (empty lanes: +inf)
    float upper[3][WIDE_LANES];   // maximum corner (empty lanes: -inf)
    uint32_t child[WIDE_LANES];   // a wide node index, WIDE_LEAF | leaf, or WIDE_EMPTY
    uint32_t second[WIDE_LANES];  // a leaf slot's second leaf (after the first), or WIDE_EMPTY
};
static_assert(sizeof(WideTreeNode) == 128);

constexpr uint32_t WIDE8_LANES = 8;

struct WideTreeNode8 {
    float lower[3][WIDE8_LANES];
    float upper[3][WIDE8_LANES];
    uint32_t child[WIDE8_LANES];   // an eight-wide node index, or a four-wide leaf lane's child word
    uint32_t second[WIDE8_LANES];  // that leaf lane's second word
};
static_assert(sizeof(WideTreeNode8) == 256);

// An eight-wide node with its lanes' boxes on a grid of 255 steps over the node's own box, in
// half the bytes (two cache lines): lane k's box runs from base + lower[a][k] * step to base +
// upper[a][k] * step on axis a, which holds the lane's float box with those products and sums
// taken exactly (WIDE_gridPlane): the walks fold them into their slab terms, rounding otherwise. Its lanes are those of the float node of the
// same number. Where all its leaf lanes are run lanes (as a plain model's are) it keeps their
// lengths, and a ray reads no float node at all; otherwise their second words stay there.
struct alignas(64) WideTreeNode8Q {
    float base[3];
    float step[3];
    uint8_t lower[3][WIDE8_LANES];
    uint8_t upper[3][WIDE8_LANES];
    uint32_t child[WIDE8_LANES];  // the float node's child words
    uint32_t used;                // bit k: lane k holds a child
    uint32_t runLanes;            // 1: every leaf lane is a run lane (of length lengths[k])
    uint8_t lengths[WIDE8_LANES];
};
static_assert(sizeof(WideTreeNode8Q) == 128);

// A grouped leaf as the grid walks read it, in one cache line, indexed by leaf number: the leaf
// lane's float box as the float nodes keep it (the grid walks decide the leaf on it, as the float
// walks do, so that a query touches the same leaves), and the boxes of its runs on a grid of steps
// either side of the box's lower corner (run k's box on axis a runs from lower[a] + runLower[a][k]
// * step[a] to lower[a] + runUpper[a][k] * step[a], holding the run's triangles with the products
// and sums taken exactly: WIDE_recordPlane). The grid reaches below the corner because a leaf's
// box may cut its triangles (a compact tree's box need not hold them to the last bit); a ray that
// passes the leaf's box tests the runs as their own boxes say. The runs take consecutive slots, four
// each, the leaf's triangles in their order; runs says where they start and how many triangles
// there are (WIDE_recordRuns), or is WIDE_EMPTY for a leaf without runs.
struct alignas(64) WideLeafRecord {
    float lower[3];
    float upper[3];
    float step[3];
    uint32_t runs;
    int8_t runLower[3][WIDE_LANES];
    int8_t runUpper[3][WIDE_LANES];
};
static_assert(sizeof(WideLeafRecord) == 64);

constexpr uint32_t WIDE_RECORD_SLOT_BITS = 27;  // the first slot over four; the triangle count less one above
constexpr uint32_t WIDE_recordRuns(uint32_t firstSlot, uint32_t triangles) {
    return firstSlot / WIDE_RUN_LENGTH | (triangles - 1) << WIDE_RECORD_SLOT_BITS;
}
constexpr uint32_t WIDE_recordFirstSlot(uint32_t runs) {
    return (runs & ((1u << WIDE_RECORD_SLOT_BITS) - 1)) * WIDE_RUN_LENGTH;
}
constexpr uint32_t WIDE_recordTriangles(uint32_t runs) {
    return (runs >> WIDE_RECORD_SLOT_BITS) + 1;
}

constexpr int WIDE_RECORD_STEPS = 127;  // a record's grid lines either side of its base
inline double WIDE_recordPlane(float base, float step, int8_t q) {
    return double(base) + double(q) * double(step);
}

// A lane's grid corner, exactly but for a part in 2^53 (the product of a byte and a float is exact
// in a double): the grid is chosen by it, so a corner holds its float box whatever the walks round.
inline double WIDE_gridPlane(float base, float step, uint8_t q) {
    return double(base) + double(q) * double(step);
}

class WideTree : public ColltreeObject {
public:
    WideTree() = default;
    WideTree(const WideTree&) = delete;
    WideTree& operator=(const WideTree&) = delete;
    ~WideTree() {
        COLLTREE_freeLines(nodes);
        COLLTREE_free(runTriangles);
        COLLTREE_free(runCorners);
        COLLTREE_freeLines(nodes8);
        COLLTREE_freeLines(nodes8q);
        COLLTREE_freeLines(leafRecords);
    }

    WideTreeNode* nodes = nullptr;  // node 0 is the root; cache-line aligned (COLLTREE_allocLines)
    uint32_t nodeCount = 0;
    float reach = 0.0f;                   // the largest magnitude of any corner
    const MeshInterface* mesh = nullptr;  // the mesh the leaf boxes were measured on, if any
    uint32_t* runTriangles = nullptr;     // one a slot
    float* runCorners = nullptr;          // WIDE_CORNER_ROWS a slot, then WIDE_RUN_PADDING
    uint32_t runCount = 0;                // runs
    uint32_t runSlots = 0;                // slots they take
    WideTreeNode8* nodes8 = nullptr;      // the eight-wide form, when the processor has AVX2
    uint32_t node8Count = 0;
    WideTreeNode8Q* nodes8q = nullptr;      // its boxes on grids, node8Count of them (fitted copies)
    bool runLanes8 = false;                 // every leaf lane of nodes8 is a run lane (as a plain model's are)
    WideLeafRecord* leafRecords = nullptr;  // a grouped model's leaves for the grid walks, by leaf number
    uint32_t leafRecordCount = 0;
};

// A leaf's triangles in the triangle order, at most WIDE_LEAF_TRIANGLES; 0 when it has none or one
// lies outside the mesh.
using LeafTrianglesFunction = uint32_t (*)(uint32_t leaf, uint32_t triangles[WIDE_LEAF_TRIANGLES], const void* context);

// A wide copy of the tree's nodes, with leaf boxes narrowed by leafBounds (measured on mesh) when
// given, and runs made with leafTriangles (from the same context) when given: grouped leaves split
// into runs, or plain leaves joined into run lanes; nullptr for an empty tree, a tree whose links do
// not form a tree, or refused memory.
enum class WideRuns { SPLIT_LEAVES, JOIN_LEAVES };
WideTree* COLLTREE_buildWideTree(const CollisionTree& tree, LeafBoundsFunction leafBounds = nullptr,
                                 const void* context = nullptr, const MeshInterface* mesh = nullptr,
                                 LeafTrianglesFunction leafTriangles = nullptr, WideRuns runs = WideRuns::SPLIT_LEAVES);

// True when a leaf lane's second word makes the lane a run of a plain model's triangles.
constexpr bool WIDE_isRunLane(uint32_t second) {
    return second != WIDE_EMPTY && (second & (WIDE_RUNS | WIDE_RUN_LANE)) == (WIDE_RUNS | WIDE_RUN_LANE);
}
// True when the ray walks use the eight-wide form: the processor has AVX2 and it has not been
// turned off (tests turn it off to compare both forms; the form is made either way).
// (Read once a ray query: inline.)
namespace wide_tree_detail {
extern std::atomic<bool> eightWideWalks;
}
inline bool COLLTREE_eightWideWalks() {
    return wide_tree_detail::eightWideWalks.load(std::memory_order_relaxed);
}
void COLLTREE_allowEightWide(bool allow);

// Which eight-wide boxes the ray walks over a plain model read: the grid copy when the float
// nodes take at least WIDE_GRID_FROM_BYTES (the default), always, or never (tests compare them).
enum class GridWalks { LARGE_TREES, ALWAYS, NEVER };
constexpr uint64_t WIDE_GRID_FROM_BYTES = uint64_t(8) << 20;

// The eight-wide walks fold a ray's origin into its box tests as corner x inverse direction less
// origin x inverse direction, and a ray along an axis has inverses of 1e30: the products stay
// finite for corners, origins and grid steps up to this magnitude. Beyond it both products of a
// plane could overflow alike (infinity less infinity), where the unfolded difference does not.
constexpr float WIDE_FOLD_LIMIT = 1e8f;
namespace wide_tree_detail {
extern std::atomic<GridWalks> gridWalks;
}
inline bool COLLTREE_gridWalks(const WideTree& wide) {
    if (!wide.nodes8q) return false;
    switch (wide_tree_detail::gridWalks.load(std::memory_order_relaxed)) {
        case GridWalks::ALWAYS: return true;
        case GridWalks::NEVER: return false;
        default: return uint64_t(wide.node8Count) * sizeof(WideTreeNode8) >= WIDE_GRID_FROM_BYTES;
    }
}
void COLLTREE_setGridWalks(GridWalks walks);

// The same choice for a grouped model's ray queries, which read the grid copy with the leaf records:
// by default when the float nodes and the run nodes (which the float walks read) take at least
// WIDE_GRID_FROM_BYTES.
inline bool COLLTREE_groupedGridWalks(const WideTree& wide) {
    if (!wide.nodes8q || !wide.leafRecords) return false;
    switch (wide_tree_detail::gridWalks.load(std::memory_order_relaxed)) {
        case GridWalks::ALWAYS: return true;
        case GridWalks::NEVER: return false;
        default:
            return uint64_t(wide.node8Count) * sizeof(WideTreeNode8) +
                       uint64_t(wide.nodeCount) * sizeof(WideTreeNode) >=
                   WIDE_GRID_FROM_BYTES;
    }
}

// Replaces the tree's wide copy by one made from its current nodes (or by none, see above).
void COLLTREE_updateWideTree(CollisionTree& tree);
