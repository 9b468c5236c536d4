// What the collider tests share: a generated town with plain and grouped models over it in all
// four node layouts, random query volumes, and brute-force answers over every triangle.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "colltree/geometry/overlap_tests.h"
#include "colltree/model/collision_model.h"
#include "colltree/support/growable_array.h"
#include "colltree/tree/colltree_fixtures.h"
#include "colltree/tree/wide_tree.h"

namespace collider_test {

struct Layout {
    bool noLeaf;
    bool quantized;
    const char* name;
};
inline constexpr Layout kLayouts[4] = {
    {false, false, "LeafTree"},
    {true, false, "NoLeafTree"},
    {false, true, "QuantizedLeafTree"},
    {true, true, "QuantizedNoLeafTree"},
};

// One mesh with a plain and a grouped model in each layout (the grouped ones keep a remap table).
struct TownModels {
    tools::TriangleMesh mesh;
    MeshInterface view;
    PlainCollisionModel plain[4];
    GroupedCollisionModel grouped[4];

    explicit TownModels(uint32_t cells = 20, uint32_t buildings = 8, uint32_t seed = 3)
        : mesh(colltree_test::smallTown(cells, buildings, seed)), view(mesh.view()) {
        for (int i = 0; i < 4; ++i) {
            ModelBuildParams params;
            params.mesh = &view;
            params.noLeaf = kLayouts[i].noLeaf;
            params.quantized = kLayouts[i].quantized;
            built = built && plain[i].build(params) && grouped[i].build(params);
        }
    }
    TownModels(const TownModels&) = delete;
    TownModels& operator=(const TownModels&) = delete;

    bool built = true;
};

// Shared by the tests of one binary: building the eight models once keeps the tests quick.
inline const TownModels& town() {
    static const std::unique_ptr<TownModels> models = std::make_unique<TownModels>();
    return *models;
}

// Points spread over the town's ground and roofs.
struct RandomPlacer {
    std::mt19937 rng;
    explicit RandomPlacer(uint32_t seed) : rng(seed) {}
    float uniform(float low, float high) { return std::uniform_real_distribution<float>(low, high)(rng); }
    void point(float p[3]) {
        p[0] = uniform(-22.0f, 22.0f);
        p[1] = uniform(-22.0f, 22.0f);
        p[2] = uniform(-5.0f, 14.0f);
    }
    void unitVector(float v[3]) {
        float length = 0.0f;
        do {
            for (int k = 0; k < 3; ++k) v[k] = uniform(-1.0f, 1.0f);
            length = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
        } while (length < 0.01f || length > 1.0f);
        const float inverse = 1.0f / std::sqrt(length);
        for (int k = 0; k < 3; ++k) v[k] *= inverse;
    }
    // A rotation as three orthonormal rows.
    void rotation(float rows[3][3]) {
        float a[3], b[3];
        unitVector(a);
        unitVector(b);
        float c[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
        float lc = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
        for (float& x : c) x /= lc;
        const float d[3] = {c[1] * a[2] - c[2] * a[1], c[2] * a[0] - c[0] * a[2], c[0] * a[1] - c[1] * a[0]};
        for (int k = 0; k < 3; ++k) {
            rows[0][k] = a[k];
            rows[1][k] = d[k];
            rows[2][k] = c[k];
        }
    }
};

// Runs body with each form of the wide ray walks: eight-wide on grid boxes and on float boxes (on
// processors with AVX2; elsewhere the four-wide form again), and four-wide.
template <typename Body>
void forEachWideForm(Body&& body) {
    for (const int form : {0, 1, 2}) {
        SCOPED_TRACE(form == 0 ? "eight-wide grid walks" : form == 1 ? "eight-wide walks" : "four-wide walks");
        COLLTREE_allowEightWide(form < 2);
        COLLTREE_setGridWalks(form == 0 ? GridWalks::ALWAYS : GridWalks::NEVER);
        body();
    }
    COLLTREE_allowEightWide(true);
    COLLTREE_setGridWalks(GridWalks::LARGE_TREES);
}

// A grouped volume query's answer in full: the touched triangles in order, the contact flag, and
// the leaves the walk reached (these differ between the wide and the compact walks, whose leaf
// boxes differ, but not between the wide copy's two forms).
struct VolumeAnswer {
    std::vector<uint32_t> touched;
    bool contact = false;
    std::vector<uint32_t> leaves;
};

// What a grouped volume query (its collider and record) answered.
template <typename Collider, typename Record>
VolumeAnswer volumeAnswer(const Collider& c, const Record& record) {
    return {{record.touched.data, record.touched.data + record.touched.count},
            (c.flags & COLLIDER_CONTACT) != 0,
            {c.leaves.data, c.leaves.data + c.leaves.count}};
}

// The query over each form the grouped volume walks have: the wide copy's eight-wide form (where
// the processor has AVX2; elsewhere the four-wide form again), its four-wide form, and the compact
// tree, the copy taken away meanwhile.
template <typename Query>
std::array<VolumeAnswer, 3> acrossVolumeForms(const CollisionModel& model, Query&& query) {
    std::array<VolumeAnswer, 3> answers;
    answers[0] = query();
    COLLTREE_allowEightWide(false);
    answers[1] = query();
    COLLTREE_allowEightWide(true);
    WideTree* wide = model.tree->wide;
    model.tree->wide = nullptr;
    answers[2] = query();
    model.tree->wide = wide;
    return answers;
}

// For each of `count` grouped volume queries, query(i, firstContact) answering a VolumeAnswer, over
// every form (acrossVolumeForms): every contact is what brute(i) finds (ascending), in one order
// for all forms; first contact is the first of that order; the wide forms reach the same leaves.
// Answers how many of the queries touch anything.
template <typename Query, typename Brute>
uint32_t expectVolumeFormsAgree(const CollisionModel& model, size_t count, Query&& query, Brute&& brute) {
    uint32_t touching = 0;
    const bool failedBefore = testing::Test::HasFailure();
    for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE("query " + std::to_string(i));
        const std::vector<uint32_t> expected = brute(i);
        touching += !expected.empty();
        const auto every = acrossVolumeForms(model, [&] { return query(i, false); });
        const auto first = acrossVolumeForms(model, [&] { return query(i, true); });
        EXPECT_EQ(every[0].leaves, every[1].leaves);
        std::vector<uint32_t> sortedTouched = every[0].touched;
        std::sort(sortedTouched.begin(), sortedTouched.end());
        if (sortedTouched != expected) {
            ADD_FAILURE() << "touched " << every[0].touched.size() << ", brute force " << expected.size();
            return touching;
        }
        const std::vector<uint32_t> firstExpected =
            expected.empty() ? std::vector<uint32_t>{} : std::vector<uint32_t>{every[0].touched[0]};
        for (int f = 0; f < 3; ++f) {
            SCOPED_TRACE(f == 0 ? "eight-wide" : f == 1 ? "four-wide" : "compact");
            EXPECT_EQ(every[f].touched, every[0].touched);
            EXPECT_EQ(every[f].contact, !expected.empty());
            EXPECT_EQ(first[f].touched, firstExpected);
            EXPECT_EQ(first[f].contact, !expected.empty());
        }
        if (!failedBefore && testing::Test::HasFailure()) return touching;  // one query's report is enough
    }
    return touching;
}

// A triangle's centroid, first edge and unit normal (the normal worked out in double, however
// thin the triangle); false when it has no normal.
struct TriangleFrame {
    float centroid[3], edge[3], normal[3];
};
inline bool triangleFrame(const MeshInterface& mesh, uint32_t t, TriangleFrame& frame) {
    const float* v[3];
    MESH_getTriangleVertices(mesh, t, v);
    double e1[3], e2[3];
    for (int a = 0; a < 3; ++a) {
        frame.centroid[a] = (v[0][a] + v[1][a] + v[2][a]) / 3.0f;
        frame.edge[a] = v[1][a] - v[0][a];
        e1[a] = double(v[1][a]) - v[0][a];
        e2[a] = double(v[2][a]) - v[0][a];
    }
    const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (int a = 0; a < 3; ++a) frame.normal[a] = length > 0.0 ? float(n[a] / length) : 0.0f;
    return length > 0.0;
}

// Thin triangles (needles of every orientation a few hundredths wide, and slivers with their third
// corner near an edge) among ordinary ones, packed closely enough that grouped leaves fill up.
inline tools::TriangleMesh thinTriangles(uint32_t count, uint32_t seed) {
    tools::TriangleMesh mesh;
    RandomPlacer random(seed);
    for (uint32_t t = 0; t < count; ++t) {
        float a[3], along[3], across[3];
        for (float& x : a) x = random.uniform(-4.0f, 4.0f);
        random.unitVector(along);
        random.unitVector(across);
        const float length = random.uniform(0.5f, 6.0f);
        const float width = t % 3 == 0 ? random.uniform(0.5f, 2.0f) : std::pow(10.0f, random.uniform(-6.0f, -1.0f));
        const float at = random.uniform(-0.2f, 1.2f);  // the third corner over the edge or beyond its ends
        const uint32_t first = mesh.vertexCount();
        for (int k = 0; k < 3; ++k) mesh.vertices.push_back(a[k]);
        for (int k = 0; k < 3; ++k) mesh.vertices.push_back(a[k] + length * along[k]);
        for (int k = 0; k < 3; ++k) mesh.vertices.push_back(a[k] + at * length * along[k] + width * across[k]);
        mesh.indices.insert(mesh.indices.end(), {first, first + 1, first + 2});
    }
    return mesh;
}

inline std::vector<uint32_t> sorted(const GrowableArray& list) {
    std::vector<uint32_t> values(list.data, list.data + list.count);
    std::sort(values.begin(), values.end());
    return values;
}

// Every triangle of the mesh the test accepts, ascending.
template <typename Test>
std::vector<uint32_t> bruteForce(const MeshInterface& mesh, Test&& touches) {
    std::vector<uint32_t> found;
    for (uint32_t t = 0; t < mesh.triangleCount; ++t) {
        const float* v[3];
        MESH_getTriangleVertices(mesh, t, v);
        if (touches(v[0], v[1], v[2])) found.push_back(t);
    }
    return found;
}

inline bool hasDuplicates(const GrowableArray& list) {
    std::vector<uint32_t> values = sorted(list);
    return std::adjacent_find(values.begin(), values.end()) != values.end();
}

inline Matrix4x4 identity() {
    Matrix4x4 m{};
    for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
    return m;
}

// A rigid transform: rotation rows and a translation.
inline Matrix4x4 rigid(const float rows[3][3], const float translation[3]) {
    Matrix4x4 m = identity();
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) m.m[i][j] = rows[i][j];
        m.m[3][i] = translation[i];
    }
    return m;
}

// A plain model over a chain-shaped NoLeafTree `depth` nodes deep: node i holds leaf i on its
// negative side and node i + 1 on its positive side; the last node holds two leaves. Every node
// box covers the whole mesh. Walks must keep depth pending links.
struct ChainModel {
    tools::TriangleMesh mesh;
    MeshInterface view;
    PlainCollisionModel model;

    explicit ChainModel(uint32_t depth) {
        std::vector<colltree_test::Point> centres;
        for (uint32_t i = 0; i <= depth; ++i) centres.push_back({float(i % 37), float(i / 37), 0.0f});
        mesh = colltree_test::trianglesAt(centres, 0.2f);
        view = mesh.view();
        auto* tree = new (std::nothrow) NoLeafTree();
        tree->nodes = COLLTREE_allocArray<NoLeafTreeNode>(depth);
        tree->nodeCount = depth;
        const AABB all{{18.0f, 20.5f, 0.0f}, {19.0f, 21.5f, 1.0f}};
        for (uint32_t i = 0; i < depth; ++i) {
            NoLeafTreeNode& node = tree->nodes[i];
            node.box = all;
            node.negative = LINK_fromLeaf(i);
            node.positive = i + 1 < depth ? LINK_fromNode(i + 1) : LINK_fromLeaf(depth);
        }
        model.tree = tree;
        model.flags = MODEL_NO_LEAF;
        model.mesh = &view;
    }
};

// Triangles an oriented box touches, each vertex projected on the box's axes (independent of the
// collider's own transforms).
inline std::vector<uint32_t> bruteBox(const MeshInterface& mesh, const OBB& box) {
    return bruteForce(mesh, [&](const float* a, const float* b, const float* c) {
        float local[3][3];
        const float* v[3] = {a, b, c};
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 3; ++k) {
                local[i][k] = 0.0f;
                for (int j = 0; j < 3; ++j) local[i][k] += (v[i][j] - box.centre[j]) * box.rotation[k][j];
            }
        return AABBTREE_boxTriangleOverlap(box.extents, local[0], local[1], local[2]);
    });
}

}  // namespace collider_test
