// Collision models: a triangle mesh (seen through a MeshInterface the model does not own) with a
// compact box tree over it. The game's models are grouped: each tree leaf stands for a run of 1
// to 16 triangles of the model's triangle order. Plain models have one triangle per leaf.
#pragma once

#include <cstddef>
#include <cstdint>

#include "colltree/model/mesh_interface.h"
#include "colltree/support/alloc.h"
#include "colltree/tree/build_tree.h"
#include "colltree/tree/collision_tree.h"

class ModelReader;
class ModelWriter;

// What a caller hands to build (defaults as the constructor sets them).
struct ModelBuildParams {
    MeshInterface* mesh = nullptr;
    uint32_t primitivesPerLeaf = 1;                              // not read: the builds fix their own limits
    uint32_t splitRules = SPLIT_LARGEST_SPREAD | SPLIT_AT_MEAN;  // 34
    bool noLeaf = true;                                          // MODEL_NO_LEAF
    bool quantized = true;                                       // MODEL_QUANTIZED
    bool keepBuildTree = false;
    // Reorder the mesh's triangle array into the triangle order instead of keeping a remap table.
    bool mayRemap = false;
};

class CollisionModel : public ColltreeObject {
public:
    CollisionModel() = default;
    CollisionModel(const CollisionModel&) = delete;
    CollisionModel& operator=(const CollisionModel&) = delete;
    virtual ~CollisionModel();

    // Builds the model over params.mesh. False when the mesh is missing or unusable or memory is
    // refused; after a failure past the mesh checks the model is left empty without a mesh.
    virtual bool build(const ModelBuildParams& params) = 0;
    // Reads the saved form. False, with the model left empty and the reason in the reader's
    // message, for a bad or unsupported file. Loading detaches the mesh: attach one with
    // AABBTREE_attachMesh.
    virtual bool load(ModelReader& reader) = 0;
    // Writes the saved form; false (reason in the writer's message) when a write fails or the
    // model has no saved form.
    virtual bool save(ModelWriter& writer) const = 0;
    virtual size_t usedBytes() const = 0;
    // Recomputes the node boxes after the mesh's vertices moved; false when the tree cannot.
    virtual bool refit();
    // True when the mesh matches the model's tables and tree, so queries through them stay inside
    // the mesh's arrays.
    virtual bool fitsMesh(const MeshInterface& mesh, const char** problem) const = 0;

    MeshInterface* mesh = nullptr;   // not owned
    uint32_t flags = 0;              // MODEL_QUANTIZED, MODEL_NO_LEAF, MODEL_SINGLE_LEAF
    BuildTree* buildTree = nullptr;  // kept only when the build asked for it
    CollisionTree* tree = nullptr;   // none while MODEL_SINGLE_LEAF is set
};

// Leaf word: bits 0-3 triangle count - 1, bits 4-31 the position of the first triangle in the
// triangle order.
constexpr uint32_t LEAF_MAX_TRIANGLES = 16;
constexpr uint32_t LEAF_MAX_POSITION = (1u << 28) - 1;
constexpr uint32_t LEAFWORD_make(uint32_t first, uint32_t count) {
    return first << 4 | ((count - 1) & 15);
}
constexpr uint32_t LEAFWORD_count(uint32_t word) {
    return (word & 15) + 1;
}
constexpr uint32_t LEAFWORD_first(uint32_t word) {
    return word >> 4;
}

class GroupedCollisionModel final : public CollisionModel {
public:
    ~GroupedCollisionModel() override;
    bool build(const ModelBuildParams& params) override;
    bool load(ModelReader& reader) override;
    bool save(ModelWriter& writer) const override;
    size_t usedBytes() const override;
    // Only for a NoLeafTree (MODEL_NO_LEAF set, MODEL_QUANTIZED clear); each leaf's box is that of
    // its run of triangles.
    bool refit() override;
    bool fitsMesh(const MeshInterface& mesh, const char** problem) const override;

    // Mesh triangle at a position of the triangle order.
    uint32_t triangleAt(uint32_t position) const { return remapTable ? remapTable[position] : position; }
    // Frees both tables and zeroes both counts.
    void releaseTables();

    uint32_t leafCount = 0;
    uint32_t* leafTable = nullptr;  // one leaf word per leaf; none when the leaf count is 1
    uint32_t remapCount = 0;
    uint32_t* remapTable = nullptr;  // the triangle order; none when it is the mesh's own order
};

class PlainCollisionModel final : public CollisionModel {
public:
    ~PlainCollisionModel() override;
    // One triangle per leaf; a mesh of one triangle gives a single-leaf model without tree.
    bool build(const ModelBuildParams& params) override;
    bool load(ModelReader& reader) override;
    bool save(ModelWriter& writer) const override;
    size_t usedBytes() const override { return tree ? tree->usedBytes() : 0; }
    bool fitsMesh(const MeshInterface& mesh, const char** problem) const override;
};

// Destroys the build tree and the tree and clears both fields; tables and counts stay.
void AABBTREE_releaseModel(CollisionModel& model);
// Replaces the tree by an empty one of the layout the two switches choose (and sets the two
// flags to match). False when memory is refused.
bool AABBTREE_createTree(CollisionModel& model, bool noLeaf, bool quantized);
// Points the model at a mesh after checking that they fit (see fitsMesh). False, with the model's
// mesh unchanged, otherwise.
bool AABBTREE_attachMesh(CollisionModel& model, MeshInterface* mesh, const char** problem = nullptr);
