// Collision trees for the world and tree-contact tests: meshes from the
// project's mesh generator (plus a few hand-laid quads: ramps and walls),
// built and saved by the collision model writer and loaded back into a grouped
// model, owned in memory for the test's life.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "colltree/model/collision_model.h"
#include "colltree/model/model_stream.h"
#include "dynamics/tree_contacts.h"
#include "lib/collision_model_writer.h"
#include "lib/mesh_generator.h"

namespace tree_test {

// A quad a-b-c-d (counter-clockwise seen from its front) as two triangles.
inline void appendQuad(tools::TriangleMesh& mesh, const float a[3], const float b[3], const float c[3],
                       const float d[3]) {
    const uint32_t first = mesh.vertexCount();
    for (const float* p : {a, b, c, d}) mesh.vertices.insert(mesh.vertices.end(), {p[0], p[1], p[2]});
    mesh.indices.insert(mesh.indices.end(), {first, first + 1, first + 2, first, first + 2, first + 3});
}

// A flat floor at z = 0: cells x cells squares of `spacing`, centred on the origin.
inline void appendFloor(tools::TriangleMesh& mesh, uint32_t cells, float spacing) {
    tools::appendTerrain(mesh, cells, cells, spacing, 0.0f, 1);
}

// A wall in the plane x = at, facing -x, over y in [-2, 2] and z in [0, 2].
inline void appendWallFacingMinusX(tools::TriangleMesh& mesh, float at) {
    const float a[3] = {at, 2, 0}, b[3] = {at, -2, 0}, c[3] = {at, -2, 2}, d[3] = {at, 2, 2};
    appendQuad(mesh, a, b, c, d);
}

// A ramp z = x tan(angle) over x, y in [-2, 2].
inline void appendRamp(tools::TriangleMesh& mesh, float angle) {
    const float t = std::tan(angle);
    const float a[3] = {-2, -2, -2 * t}, b[3] = {2, -2, 2 * t}, c[3] = {2, 2, 2 * t}, d[3] = {-2, 2, -2 * t};
    appendQuad(mesh, a, b, c, d);
}

class BuiltTree {
public:
    explicit BuiltTree(tools::TriangleMesh source) : mesh_(std::move(source)) {
        std::vector<uint8_t> bytes;
        std::string error;
        built_ = tools::buildCollisionModel(mesh_, {}, bytes, &error);
        EXPECT_TRUE(built_) << error;
        view_ = mesh_.view();
        SpanModelReader reader(bytes.data(), bytes.size());
        built_ = built_ && model_.load(reader) && AABBTREE_attachMesh(model_, &view_);
        EXPECT_TRUE(built_);
        owner_.model = &model_;
        owner_.mesh = &view_;
    }
    BuiltTree(const BuiltTree&) = delete;
    BuiltTree& operator=(const BuiltTree&) = delete;

    bool ok() const { return built_; }
    const TREE_OWNER& owner() const { return owner_; }

private:
    tools::TriangleMesh mesh_;
    MeshInterface view_;
    GroupedCollisionModel model_;
    TREE_OWNER owner_;
    bool built_ = false;
};

}  // namespace tree_test
