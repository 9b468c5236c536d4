/*
 * Builds a binary tree over primitives by reordering one shared index list in place. Each node
 * holds a slice of that list and its two children divide the slice, so no indices are copied. The
 * builder supplies boxes, positions, split values and the stopping rule, while this code picks the
 * axis and hands out nodes in pairs, from one pool when the limit is 1 and otherwise from separate
 * allocations. Build comes first; refitting and box recomputation then update the existing nodes,
 * and release frees both kinds of storage.
 */
#include "colltree/tree/build_tree.h"

#include "colltree/geometry/bounding_box.h"
#include "colltree/support/scratch_stack.h"

namespace {

// Moves every primitive whose position on the axis is strictly above the split value to the
// front of the list; returns how many moved (the positive child's share).
uint32_t partition(const TreeBuilder& builder, uint32_t* primitives, uint32_t count, const AABB& box, uint32_t axis) {
    const float split = builder.splitValue(primitives, count, box, axis);
    uint32_t k = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // Entries before k are those above the split. Positions 1, 5, 3, 7 with split 4 end as 5,
        // 7, 3, 1 with k = 2, so the order within a side is not kept.
        if (builder.primitiveValue(primitives[i], axis) > split) {
            const uint32_t t = primitives[i];
            primitives[i] = primitives[k];
            primitives[k] = t;
            ++k;
        }
    }
    return k;
}

// Ties go to the lower axis: (2, 5, 5) gives 1.
uint32_t largestOf(const float values[3]) {
    uint32_t axis = values[1] > values[0] ? 1 : 0;
    if (values[2] > values[axis]) axis = 2;
    return axis;
}

// Compares sample variances. Dividing by count - 1 needs at least two primitives, which subdivide
// ensures by returning early for fewer. Positions 1, 3, 5 have mean 3 and variance 8 / 2 = 4.
uint32_t largestSpreadAxis(const TreeBuilder& builder, const uint32_t* primitives, uint32_t count) {
    float mean[3] = {0, 0, 0};
    for (uint32_t a = 0; a < 3; ++a) {
        for (uint32_t i = 0; i < count; ++i) mean[a] += builder.primitiveValue(primitives[i], a);
        mean[a] /= float(count);
    }
    float variance[3] = {0, 0, 0};
    for (uint32_t a = 0; a < 3; ++a) {
        for (uint32_t i = 0; i < count; ++i) {
            const float d = builder.primitiveValue(primitives[i], a) - mean[a];
            variance[a] += d * d;
        }
        variance[a] /= float(count - 1);
    }
    return largestOf(variance);
}

uint32_t balancedSplit(const TreeBuilder& builder, uint32_t* primitives, uint32_t count, const AABB& box) {
    float cost[3];
    for (uint32_t a = 0; a < 3; ++a) {
        // The cost is the squared distance from an even split: 6 of 8 gives 0.25 squared, or
        // 0.0625, and 4 of 8 gives 0.
        const float share = float(partition(builder, primitives, count, box, a)) / float(count) - 0.5f;
        cost[a] = share * share;
    }
    uint32_t best = cost[1] < cost[0] ? 1 : 0;
    if (cost[2] < cost[best]) best = 2;
    // Each trial reorders the list and the last one left it split on z, so the winning axis has to
    // be partitioned again.
    return partition(builder, primitives, count, box, best);
}

uint32_t bestAxisSplit(const TreeBuilder& builder, uint32_t* primitives, uint32_t count, const AABB& box) {
    uint32_t order[3] = {0, 1, 2};
    // Largest half extent first; equal extents keep x, y, z order.
    for (int i = 1; i < 3; ++i)
        for (int j = i; j > 0 && box.extents[order[j]] > box.extents[order[j - 1]]; --j) {
            const uint32_t t = order[j];
            order[j] = order[j - 1];
            order[j - 1] = t;
        }
    for (uint32_t axis : order) {
        const uint32_t k = partition(builder, primitives, count, box, axis);
        // The first axis with primitives on both sides wins. If none has, the 0 returned below
        // sends subdivide to its fallback.
        if (k > 0 && k < count) return k;
    }
    return 0;
}

}  // namespace

BuildTree::~BuildTree() {
    release();
}

void BuildTree::release() {
    // Pairs allocated one by one are freed with their children, depth first.
    ScratchStack<BuildNode*> pairs;
    if (root.children && !root.pooledChildren) pairs.push(root.children);
    if (pool) {
        // The root counts in nodeCount but has no pool slot, so only the first nodeCount - 1 slots
        // were initialised. Slots beyond them hold raw memory and must not be read.
        for (uint32_t i = 0; i + 1 < nodeCount; ++i)
            if (pool[i].children && !pool[i].pooledChildren) pairs.push(pool[i].children);
    }
    BuildNode* pair = nullptr;
    while (pairs.pop(pair)) {
        // Children are queued before the pair that holds their pointers is freed.
        for (int k = 0; k < 2; ++k)
            if (pair[k].children && !pair[k].pooledChildren) pairs.push(pair[k].children);
        COLLTREE_free(pair);
    }
    COLLTREE_free(pool);
    COLLTREE_free(indices);
    pool = nullptr;
    indices = nullptr;
    root = BuildNode{};
    nodeCount = 0;
}

bool BuildTree::build(TreeBuilder* builder) {
    // Refused before release, so an existing tree survives a call without primitives.
    if (!builder || builder->primitiveCount == 0) return false;
    release();
    builder->nodesUsed = 1;
    builder->pool = nullptr;
    const uint32_t n = builder->primitiveCount;
    indices = COLLTREE_allocArray<uint32_t>(n);
    if (!indices) return false;
    for (uint32_t i = 0; i < n; ++i) indices[i] = i;
    root.primitives = indices;
    root.primitiveCount = n;
    if (builder->limit == 1) {
        // A binary tree with one primitive per leaf has 2n - 1 nodes. The root lives outside the
        // pool, so 5 primitives use at most 8 of the 9 slots.
        pool = COLLTREE_allocArray<BuildNode>(size_t(n) * 2 - 1);
        if (!pool) return false;
        builder->pool = pool;
    }

    // Each node: its box, then its subdivision; the positive subtree is finished before the
    // negative child is started, so pool pairs are handed out in that order.
    bool ok = true;
    ScratchStack<BuildNode*> pending;
    pending.push(&root);
    BuildNode* node = nullptr;
    while (ok && pending.pop(node)) {
        if (!builder->computeBox(node->primitives, node->primitiveCount, node->box)) {
            ok = false;
            break;
        }
        // The stack is last in, first out, so the negative child is pushed first to be handled
        // second.
        if (subdivide(*node, *builder)) ok = pending.push(node->children + 1) && pending.push(node->children);
    }
    // Recorded after a failure as well, because release uses it to tell which pool slots are
    // initialised.
    nodeCount = builder->nodesUsed;
    builder->pool = nullptr;
    return ok;
}

// False means that the node stays a leaf, which build does not treat as a failure. The rule flags
// are tested in a fixed order, so when several are set the first match decides.
bool BuildTree::subdivide(BuildNode& node, TreeBuilder& builder) {
    const uint32_t c = node.primitiveCount;
    uint32_t* primitives = node.primitives;
    if (c <= 1 || !builder.wantSplit(primitives, c, node.box)) return false;

    const uint32_t rules = builder.rules;
    uint32_t k = 0;
    if (rules & SPLIT_LARGEST_AXIS) {
        k = partition(builder, primitives, c, node.box, largestOf(node.box.extents));
    } else if (rules & SPLIT_LARGEST_SPREAD) {
        k = partition(builder, primitives, c, node.box, largestSpreadAxis(builder, primitives, c));
    } else if (rules & SPLIT_BALANCED) {
        k = balancedSplit(builder, primitives, c, node.box);
    } else if (rules & SPLIT_BEST_AXIS) {
        k = bestAxisSplit(builder, primitives, c, node.box);
    } else if (rules & SPLIT_HALVES) {
        k = c / 2;
    } else if (!builder.enforceLimit) {
        return false;
    }

    if (k == 0 || k == c) {
        // One side is empty, or no rule was set and k is still 0. Unless the limit is 1 or
        // enforced, the node stays a leaf. Otherwise the slice is cut by list position, 5
        // primitives into 2 and 3; as c is at least 2, both sides get something.
        if (builder.limit != 1 && !builder.enforceLimit) return false;
        ++builder.invalidSplits;
        k = c / 2;
    }

    BuildNode* pair;
    bool pooled;
    if (builder.pool) {
        // The pair takes slots nodesUsed - 1 and nodesUsed. With nodesUsed at 1 for the root, the
        // first pair gets slots 0 and 1.
        if (size_t(builder.nodesUsed) + 1 > size_t(builder.primitiveCount) * 2 - 1) return false;
        pair = builder.pool + (builder.nodesUsed - 1);
        pooled = true;
    } else {
        pair = COLLTREE_allocArray<BuildNode>(2);
        if (!pair) return false;
        pooled = false;
    }
    builder.nodesUsed += 2;
    // The memory is uninitialised, and release and the walks follow children pointers, so both
    // nodes are reset before they are linked in.
    pair[0] = BuildNode{};
    pair[1] = BuildNode{};
    pair[0].primitives = primitives;
    pair[0].primitiveCount = k;
    pair[1].primitives = primitives + k;
    pair[1].primitiveCount = c - k;
    node.children = pair;
    node.pooledChildren = pooled;
    return true;
}

// Goes depth first, positive child before negative, with the root at depth 1. A callback returning
// false skips the node's subtree, though the node's own depth still counts. A result of 0 means
// that the stack could not grow.
uint32_t BuildTree::walk(BuildTreeWalkCallback callback, void* user) const {
    struct Entry {
        const BuildNode* node;
        uint32_t depth;
    };
    ScratchStack<Entry> pending;
    pending.push(Entry{&root, 1});
    uint32_t deepest = 0;
    Entry entry{};
    while (pending.pop(entry)) {
        if (entry.depth > deepest) deepest = entry.depth;
        if (callback && !callback(entry.node, entry.depth, user)) continue;
        if (entry.node->isLeaf()) continue;
        if (!pending.push(Entry{entry.node->negative(), entry.depth + 1}) ||
            !pending.push(Entry{entry.node->positive(), entry.depth + 1}))
            return 0;
    }
    return deepest;
}

bool BuildTree::recomputeBoxes(const TreeBuilder& builder) {
    if (!indices) return false;
    ScratchStack<BuildNode*> pending;
    pending.push(&root);
    BuildNode* node = nullptr;
    while (pending.pop(node)) {
        // Computed from the node's own primitives and not from child boxes, so this works without
        // a pool, but a primitive is processed again on each level above it.
        if (!builder.computeBox(node->primitives, node->primitiveCount, node->box)) return false;
        if (!node->isLeaf() && (!pending.push(node->children + 1) || !pending.push(node->children))) return false;
    }
    return true;
}

bool BuildTree::refit(const TreeBuilder& builder) {
    if (!pool || nodeCount == 0) return false;
    // Pairs are handed out after their parent, so children always sit later in the pool; the
    // root is not in the pool and comes last.
    for (uint32_t i = nodeCount - 1; i-- > 0;) {
        // With nodeCount 9 the loop visits slots 7 down to 0. Leaves ask the builder for a box,
        // while inner nodes merge two child boxes that are already refreshed. A failure part way
        // leaves the boxes handled so far updated.
        BuildNode& node = pool[i];
        if (node.isLeaf()) {
            if (!builder.computeBox(node.primitives, node.primitiveCount, node.box)) return false;
        } else {
            node.box = node.children[0].box;
            AABB_merge(node.box, node.children[1].box);
        }
    }
    if (root.isLeaf()) return builder.computeBox(root.primitives, root.primitiveCount, root.box);
    root.box = root.children[0].box;
    AABB_merge(root.box, root.children[1].box);
    return true;
}

bool BuildTree::isComplete() const {
    // A binary tree with L leaves has 2L - 1 nodes, so the counts match exactly when each leaf
    // holds one primitive: 5 primitives need 9 nodes. The 64-bit arithmetic keeps the doubling
    // from wrapping.
    return root.primitiveCount != 0 && uint64_t(nodeCount) == uint64_t(root.primitiveCount) * 2 - 1;
}

size_t BuildTree::usedBytes() const {
    return sizeof(BuildNode) * nodeCount + (indices ? sizeof(uint32_t) * root.primitiveCount : 0);
}
