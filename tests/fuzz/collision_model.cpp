// Fuzz target over the saved collision model loaders (grouped "BYHO" and plain "LDMO").
// Whatever a loader accepts must save back to exactly the bytes it consumed, fit a mesh of the
// size its tables describe, and survive a walk and a refit of its tree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "colltree/model/saved_model.h"

namespace {

void expectResave(const CollisionModel& model, const uint8_t* data, size_t consumed) {
    BufferModelWriter writer;
    if (!model.save(writer) || writer.size() != consumed || std::memcmp(writer.data(), data, consumed) != 0)
        std::abort();
}

// A mesh of `triangles` triangles over three vertices.
struct FlatMesh {
    std::vector<uint32_t> indices;
    std::vector<float> vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    MeshInterface mesh;
    explicit FlatMesh(uint32_t triangles) {
        for (uint32_t t = 0; t < triangles; ++t) indices.insert(indices.end(), {0, 1, 2});
        mesh.triangleCount = triangles;
        mesh.vertexCount = 3;
        mesh.triangles = indices.data();
        mesh.vertices = vertices.data();
    }
};

void exercise(CollisionModel& model, uint32_t triangles) {
    if (model.tree) model.tree->walk([](const void*, void*) { return true; }, nullptr);
    if (triangles == 0 || triangles > (1u << 20)) return;
    FlatMesh flat(triangles);
    if (!AABBTREE_attachMesh(model, &flat.mesh)) std::abort();
    model.refit();
    model.mesh = nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        SpanModelReader reader(data, size);
        GroupedCollisionModel model;
        if (model.load(reader)) {
            expectResave(model, data, reader.position());
            uint32_t triangles = model.remapCount;
            if (!model.remapTable) {
                triangles = 0;
                if (model.leafTable)
                    for (uint32_t i = 0; i < model.leafCount; ++i) triangles += LEAFWORD_count(model.leafTable[i]);
                else
                    triangles = 1;
            }
            exercise(model, triangles);
        }
    }
    {
        SpanModelReader reader(data, size);
        PlainCollisionModel model;
        if (model.load(reader)) {
            expectResave(model, data, reader.position());
            exercise(model, model.tree ? model.tree->nodeCount + 1 : 1);
        }
    }
    return 0;
}
