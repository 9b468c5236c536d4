/*
 * Builds box trees over triangle meshes and keeps them usable when the mesh moves or is replaced.
 * A grouped build first splits the triangles into small runs, then builds a second tree over the
 * boxes of those runs; a plain build turns the triangle tree directly into the query tree. Both
 * end in finishBuild, which settles who owns the build tree and empties a failed model. Whenever
 * the tree or the mesh changes, the wide tree is fitted again, because its leaf boxes are measured
 * from the mesh.
 */
#include "colltree/model/collision_model.h"

#include <cstring>

#include "colltree/tree/tree_shapes.h"
#include "colltree/tree/wide_tree.h"

namespace {

// Meshes the builds accept: valid, every index inside the vertex array, positions that fit a
// leaf word.
bool meshIsBuildable(const MeshInterface* mesh) {
    // The order matters: the pointer and the fields are tested before the scan that reads all the
    // indices.
    return mesh && MESH_isValid(*mesh) && mesh->triangleCount <= LEAF_MAX_POSITION && MESH_indicesInRange(*mesh);
}

// Output cursor of the collecting walk: boxes and words are parallel arrays, and count is both the
// next free slot and the number of leaves stored so far.
struct LeafCollector {
    const BuildTree* tree;
    AABB* boxes;
    uint32_t* words;
    uint32_t count;
};

// Totals of the counting walk, which sizes the arrays before the collecting walk fills them.
struct LeafCount {
    uint32_t leaves = 0;
    uint32_t largest = 0;
};

bool countLeaf(const BuildNode* node, uint32_t, void* user) {
    if (!node->isLeaf()) return true;
    auto& count = *static_cast<LeafCount*>(user);
    ++count.leaves;
    if (node->primitiveCount > count.largest) count.largest = node->primitiveCount;
    return true;
}

bool collectLeaf(const BuildNode* node, uint32_t, void* user) {
    if (!node->isLeaf()) return true;
    auto& collector = *static_cast<LeafCollector*>(user);
    // The leaf's primitives point into the tree's index array, so the difference is its position
    // in the triangle order. A run of 5 starting at position 32 becomes the word 32 << 4 | 4 =
    // 516.
    const uint32_t first = uint32_t(node->primitives - collector.tree->indices);
    collector.boxes[collector.count] = node->box;
    collector.words[collector.count] = LEAFWORD_make(first, node->primitiveCount);
    ++collector.count;
    return true;
}

// Widens a box that the caller has already seeded. A NaN coordinate fails both comparisons and
// leaves the box as it was.
void growBounds(const MeshInterface& mesh, uint32_t triangle, float minimum[3], float maximum[3]) {
    const float* v[3];
    MESH_getTriangleVertices(mesh, triangle, v);
    for (const float* p : v) {
        for (int a = 0; a < 3; ++a) {
            if (p[a] < minimum[a]) minimum[a] = p[a];
            if (p[a] > maximum[a]) maximum[a] = p[a];
        }
    }
}

bool triangleInMesh(const MeshInterface& mesh, uint32_t triangle) {
    // Must come first: the index reads below need a triangle inside the array.
    if (triangle >= mesh.triangleCount) return false;
    const uint32_t* index = mesh.triangles + size_t(triangle) * 3;
    return index[0] < mesh.vertexCount && index[1] < mesh.vertexCount && index[2] < mesh.vertexCount;
}

// The box of a grouped leaf: all triangles of its run, through the triangle order.
bool groupedLeafBounds(uint32_t leaf, float minimum[3], float maximum[3], const void* context) {
    const auto& model = *static_cast<const GroupedCollisionModel*>(context);
    const MeshInterface& mesh = *model.mesh;
    if (leaf >= model.leafCount || !model.leafTable) return false;
    const uint32_t word = model.leafTable[leaf];
    // Without a remap table a position is itself a triangle number, so the mesh's own count is the
    // limit.
    const uint64_t orderLength = model.remapTable ? model.remapCount : mesh.triangleCount;
    if (uint64_t(LEAFWORD_first(word)) + LEAFWORD_count(word) > orderLength) return false;
    // An inverted box, so that the first vertex replaces both ends on every axis.
    for (int a = 0; a < 3; ++a) {
        minimum[a] = COLLTREE_FLOAT_MAX;
        maximum[a] = -COLLTREE_FLOAT_MAX;
    }
    for (uint32_t i = 0; i < LEAFWORD_count(word); ++i) {
        const uint32_t triangle = model.triangleAt(LEAFWORD_first(word) + i);
        if (!triangleInMesh(mesh, triangle)) return false;
        growBounds(mesh, triangle, minimum, maximum);
    }
    return true;
}

// A grouped leaf's triangles for the wide tree's runs; none when one lies outside the mesh.
uint32_t groupedLeafTriangles(uint32_t leaf, uint32_t triangles[WIDE_LEAF_TRIANGLES], const void* context) {
    static_assert(LEAF_MAX_TRIANGLES <= WIDE_LEAF_TRIANGLES);
    const auto& model = *static_cast<const GroupedCollisionModel*>(context);
    float minimum[3], maximum[3];
    // Called for its checks alone; the box is discarded. Once it succeeds, the whole run can be
    // read without testing each triangle again.
    if (!groupedLeafBounds(leaf, minimum, maximum, context)) return 0;
    const uint32_t word = model.leafTable[leaf];
    for (uint32_t i = 0; i < LEAFWORD_count(word); ++i) triangles[i] = model.triangleAt(LEAFWORD_first(word) + i);
    return LEAFWORD_count(word);
}

// A plain model's leaf for the wide tree's run lanes: its triangle, when it lies in the mesh.
uint32_t plainLeafTriangles(uint32_t leaf, uint32_t triangles[WIDE_LEAF_TRIANGLES], const void* context) {
    // In a plain model the leaf number is the triangle number, so no table is consulted.
    if (!triangleInMesh(*static_cast<const MeshInterface*>(context), leaf)) return 0;
    triangles[0] = leaf;
    return 1;
}

// The box of a plain model's leaf: its triangle.
bool plainLeafBounds(uint32_t leaf, float minimum[3], float maximum[3], const void* context) {
    const MeshInterface& mesh = *static_cast<const MeshInterface*>(context);
    if (!triangleInMesh(mesh, leaf)) return false;
    for (int a = 0; a < 3; ++a) {
        minimum[a] = COLLTREE_FLOAT_MAX;
        maximum[a] = -COLLTREE_FLOAT_MAX;
    }
    growBounds(mesh, leaf, minimum, maximum);
    return true;
}

// Gives the model's wide tree (wide_tree.h) the boxes of its leaves' own triangles, measured on
// the model's mesh; without a mesh the tree keeps the copy its fill made.
void fitWideLeaves(CollisionModel& model) {
    if (!model.tree || !model.tree->wide || !model.mesh) return;
    WideTree* fitted = nullptr;
    // The context must match the callbacks: the grouped ones cast it back to the model, the plain
    // ones to the mesh. A model that is not grouped is treated as plain.
    if (auto* grouped = dynamic_cast<GroupedCollisionModel*>(&model))
        fitted = COLLTREE_buildWideTree(*model.tree, groupedLeafBounds, grouped, model.mesh, groupedLeafTriangles);
    else
        fitted = COLLTREE_buildWideTree(*model.tree, plainLeafBounds, model.mesh, model.mesh, plainLeafTriangles,
                                        WideRuns::JOIN_LEAVES);
    // The old wide tree is deleted only once its replacement exists, so a failed fit leaves the
    // model with the one it had.
    if (!fitted) return;
    delete model.tree->wide;
    model.tree->wide = fitted;
}

// The build tree over a mesh's triangles that a model build starts from; nullptr when it cannot
// be made.
BuildTree* buildTriangleTree(const MeshInterface& mesh, uint32_t limit, uint32_t rules, bool enforceLimit) {
    TriangleTreeBuilder triangles;
    triangles.mesh = &mesh;
    triangles.limit = limit;
    triangles.rules = rules;
    triangles.primitiveCount = mesh.triangleCount;
    triangles.enforceLimit = enforceLimit;
    BuildTree* tree = new (std::nothrow) BuildTree();
    if (tree && tree->build(&triangles)) return tree;
    // Reached with a null tree when the allocation failed, which delete accepts.
    delete tree;
    return nullptr;
}

// Keeps the triangle build tree when asked; a failed model is left empty and without a mesh so
// that no query reads it.
bool finishBuild(CollisionModel& model, BuildTree* built, bool ok, bool keep) {
    // Takes over the build tree in every case: it is either stored in the model or deleted here,
    // so callers must not touch it afterwards unless they asked to keep it.
    if (ok && keep) {
        model.buildTree = built;
    } else {
        delete built;
    }
    // The release clears the trees but not the mesh pointer, hence the separate reset. Tables
    // belong to the grouped model, which frees them itself after a failure.
    if (!ok) {
        AABBTREE_releaseModel(model);
        model.mesh = nullptr;
    }
    if (ok) fitWideLeaves(model);
    return ok;
}

bool refuse(const char** problem, const char* why) {
    if (problem) *problem = why;
    return false;
}

}  // namespace

// ---- CollisionModel

CollisionModel::~CollisionModel() {
    AABBTREE_releaseModel(*this);
}

bool CollisionModel::refit() {
    if (!tree || !tree->refit(mesh)) return false;
    // Must follow the tree's own refit, since the wide tree is rebuilt from that tree.
    fitWideLeaves(*this);
    return true;
}

void AABBTREE_releaseModel(CollisionModel& model) {
    delete model.buildTree;
    delete model.tree;
    // Clearing the pointers makes a second call harmless. That happens on destruction, when a
    // derived destructor releases the trees and the base destructor then does so again.
    model.buildTree = nullptr;
    model.tree = nullptr;
}

bool AABBTREE_createTree(CollisionModel& model, bool noLeaf, bool quantized) {
    delete model.tree;
    model.tree = nullptr;
    // Both layout bits are cleared first so that none survives from an earlier tree;
    // MODEL_SINGLE_LEAF is left alone. The new bits stay set even when the allocation fails.
    model.flags &= ~(MODEL_NO_LEAF | MODEL_QUANTIZED);
    if (noLeaf) model.flags |= MODEL_NO_LEAF;
    if (quantized) model.flags |= MODEL_QUANTIZED;
    model.tree = COLLTREE_newTree(model.flags);
    return model.tree != nullptr;
}

bool AABBTREE_attachMesh(CollisionModel& model, MeshInterface* mesh, const char** problem) {
    if (!mesh) return refuse(problem, "no mesh");
    if (!model.fitsMesh(*mesh, problem)) return false;
    model.mesh = mesh;
    // The leaf boxes of the wide tree came from the previous mesh or from the tree's fill, so they
    // are measured again on this one.
    fitWideLeaves(model);
    return true;
}

// ---- GroupedCollisionModel

GroupedCollisionModel::~GroupedCollisionModel() {
    AABBTREE_releaseModel(*this);
    releaseTables();
}

void GroupedCollisionModel::releaseTables() {
    COLLTREE_free(remapTable);
    COLLTREE_free(leafTable);
    remapTable = nullptr;
    leafTable = nullptr;
    remapCount = 0;
    leafCount = 0;
}

bool GroupedCollisionModel::build(const ModelBuildParams& params) {
    // Tested before anything is released, so a refused mesh leaves an existing model as it was.
    if (!meshIsBuildable(params.mesh)) return false;
    MeshInterface& source = *params.mesh;
    AABBTREE_releaseModel(*this);
    releaseTables();
    flags &= ~MODEL_SINGLE_LEAF;
    mesh = &source;

    // Triangles in leaves of at most 16; a node that no rule divides is halved instead.
    BuildTree* leaves = buildTriangleTree(source, LEAF_MAX_TRIANGLES, params.splitRules, true);
    bool ok = leaves != nullptr;
    // A child pair refused by the allocator leaves a node above the limit: no leaf word holds it.
    LeafCount tally;
    ok = ok && leaves->walk(countLeaf, &tally) != 0 && tally.largest <= LEAF_MAX_TRIANGLES;
    const uint32_t count = tally.leaves;
    AABB* leafBoxes = nullptr;

    // One leaf covers the entire mesh, so neither tree, leaf table nor triangle order is needed. A
    // mesh of 12 triangles that stays undivided ends here.
    if (ok && count == 1) {
        flags |= MODEL_SINGLE_LEAF;
        leafCount = 1;
    } else if (ok) {
        leafBoxes = COLLTREE_allocArray<AABB>(count);
        leafTable = COLLTREE_allocArray<uint32_t>(count);
        ok = leafBoxes && leafTable;
        LeafCollector collector{leaves, leafBoxes, leafTable, 0};
        // Both walks must agree on the number of leaves, or the table would have unfilled entries.
        ok = ok && leaves->walk(collectLeaf, &collector) != 0 && collector.count == count;
        leafCount = ok ? count : 0;

        // The tree over the leaf boxes, one box per leaf, is the one queries walk.
        BuildTree boxTree;
        // Box i belongs to leaf word i, so a leaf number in the finished tree indexes leafTable
        // directly. The limit of 1 keeps that relation one to one.
        BoxTreeBuilder boxes;
        boxes.boxes = leafBoxes;
        boxes.limit = 1;
        boxes.rules = params.splitRules;
        boxes.primitiveCount = count;
        ok = ok && boxTree.build(&boxes);
        ok = ok && AABBTREE_createTree(*this, params.noLeaf, params.quantized) && tree->buildFrom(&boxTree);

        // The triangle order: the mesh itself is reordered only once everything else succeeded.
        const uint32_t n = leaves ? leaves->primitiveCount() : 0;
        // If reordering is not allowed or fails, the order is kept in a table instead. If it
        // succeeds, no table is made and triangleAt returns the position unchanged.
        if (ok && !(params.mayRemap && MESH_remapTriangles(source, n, leaves->indices))) {
            remapTable = COLLTREE_allocArray<uint32_t>(n);
            ok = remapTable != nullptr;
            if (ok) {
                // A copy is needed because finishBuild may delete the build tree that owns the
                // indices.
                std::memcpy(remapTable, leaves->indices, sizeof(uint32_t) * n);
                remapCount = n;
            }
        }
    }

    COLLTREE_free(leafBoxes);
    if (!finishBuild(*this, leaves, ok, params.keepBuildTree)) {
        // Releasing the trees leaves the tables in place, so a half-built leaf table is freed
        // here.
        releaseTables();
        flags &= ~MODEL_SINGLE_LEAF;
    }
    return ok;
}

// Covers the tree and the two tables; a kept build tree and the mesh are not counted.
size_t GroupedCollisionModel::usedBytes() const {
    size_t bytes = tree ? tree->usedBytes() : 0;
    if (remapTable) bytes += sizeof(uint32_t) * remapCount;
    if (leafTable) bytes += sizeof(uint32_t) * leafCount;
    return bytes;
}

bool GroupedCollisionModel::refit() {
    // The model's flags and the tree's own layout must both say no-leaf and unquantized, because
    // the cast below is unchecked. A single-leaf model has no tree and returns false.
    if (!mesh || !tree || (flags & (MODEL_NO_LEAF | MODEL_QUANTIZED)) != MODEL_NO_LEAF ||
        tree->layoutFlags() != MODEL_NO_LEAF)
        return false;
    if (!static_cast<NoLeafTree*>(tree)->refitWith(groupedLeafBounds, this)) return false;
    fitWideLeaves(*this);
    return true;
}

bool GroupedCollisionModel::fitsMesh(const MeshInterface& candidate, const char** problem) const {
    if (!MESH_isValid(candidate)) return refuse(problem, "mesh has an empty field");
    if (!MESH_indicesInRange(candidate)) return refuse(problem, "mesh has a vertex index beyond its vertices");
    if (flags & MODEL_SINGLE_LEAF) {
        if (candidate.triangleCount > LEAF_MAX_TRIANGLES)
            return refuse(problem, "single leaf holds at most 16 triangles");
        return true;
    }
    if (!tree || !leafTable) return refuse(problem, "model has no tree");
    // Leaves of 16, 16 and 5 triangles demand a mesh of exactly 37. The sum is 64 bits wide
    // because 2^28 full leaves would already overflow 32 bits.
    uint64_t orderLength = 0;
    for (uint32_t i = 0; i < leafCount; ++i) orderLength += LEAFWORD_count(leafTable[i]);
    if (remapTable && orderLength != remapCount) return refuse(problem, "leaves do not cover the remap table");
    if (orderLength != candidate.triangleCount) return refuse(problem, "triangle count differs from the model's");
    return true;
}

// ---- PlainCollisionModel

PlainCollisionModel::~PlainCollisionModel() {
    AABBTREE_releaseModel(*this);
}

bool PlainCollisionModel::build(const ModelBuildParams& params) {
    if (!meshIsBuildable(params.mesh)) return false;
    MeshInterface& source = *params.mesh;
    AABBTREE_releaseModel(*this);
    flags &= ~MODEL_SINGLE_LEAF;
    mesh = &source;
    // A lone triangle needs no tree; the flag tells fitsMesh not to expect one.
    if (source.triangleCount == 1) {
        flags |= MODEL_SINGLE_LEAF;
        return true;
    }
    BuildTree* built = buildTriangleTree(source, 1, params.splitRules, false);
    // The steps short-circuit, so a missing build tree never reaches buildFrom. Here the kept
    // build tree is the very one the query tree was made from, unlike in the grouped build.
    const bool ok = built && AABBTREE_createTree(*this, params.noLeaf, params.quantized) && tree->buildFrom(built);
    return finishBuild(*this, built, ok, params.keepBuildTree);
}

bool PlainCollisionModel::fitsMesh(const MeshInterface& candidate, const char** problem) const {
    if (!MESH_isValid(candidate)) return refuse(problem, "mesh has an empty field");
    if (!MESH_indicesInRange(candidate)) return refuse(problem, "mesh has a vertex index beyond its vertices");
    if (flags & MODEL_SINGLE_LEAF) {
        if (candidate.triangleCount != 1) return refuse(problem, "single-leaf plain model holds one triangle");
        return true;
    }
    if (!tree) return refuse(problem, "model has no tree");
    // With no leaf table to add up, the tree itself is checked against the triangle count.
    return tree->checkLinks(candidate.triangleCount, problem);
}
