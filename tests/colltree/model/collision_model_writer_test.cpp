// The tools' side: the text mesh reader, the model writer and the mesh generator.
#include "lib/collision_model_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

#include <unistd.h>

#include "colltree/model/saved_model.h"
#include "lib/mesh_generator.h"

namespace {

// A face with more than three corners becomes a fan around its first corner, so the square 1 2 3 4
// yields (0, 1, 2) and (0, 2, 3) as zero-based indices. The numbers after the slashes do not reach
// the mesh.
TEST(ObjMesh, ReadsVerticesAndFannedFaces) {
    const std::string text =
        "# a unit square and a triangle\n"
        "o square\n"
        "v 0 0 0\n"
        "v 1 0 0\n"
        "v 1 1 0   # trailing comment\n"
        "v 0 1 0\n"
        "vn 0 0 1\n"
        "f 1//1 2//1 3//1 4//1\n"
        "v 0 0 2\r\n"
        "f -1 1/1 -3\n";
    tools::TriangleMesh mesh;
    std::string error;
    ASSERT_TRUE(tools::parseObjMesh(text, mesh, &error)) << error;
    EXPECT_EQ(mesh.vertexCount(), 5u);
    // Negative face indices count back from the vertices read so far: with five read, -1 gives
    // index 4 and -3 gives index 2.
    EXPECT_EQ(mesh.indices, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3, 4, 0, 2}));
    // Float 14 is the z of the fifth vertex (3 * 4 + 2). Its line ends in a carriage return, which
    // must not spoil the number.
    EXPECT_EQ(mesh.vertices[14], 2.0f);
}

// Faults within a line are reported with its one-based number, while a face naming a vertex that
// does not exist and a text without faces are reported without one. Index 0 is refused because OBJ
// counts from 1, and -2 because it reaches back past the only vertex.
TEST(ObjMesh, RefusesBadInput) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"v 0 0\nf 1 1 1\n", "line 1: a vertex needs three numbers"},
        {"v 0 0 x\n", "line 1: a vertex needs three numbers"},
        {"v 0 0 nan\n", "line 1: a vertex needs three numbers"},
        {"v 0 0 0\nf 1 2\n", "line 2: a face needs three corners"},
        {"v 0 0 0\nf 1 0 1\n", "line 2: bad face index '0'"},
        {"v 0 0 0\nf 1 -2 1\n", "line 2: bad face index '-2'"},
        {"v 0 0 0\nf 1 2 3\n", "a face names vertex 2 of 1"},
        {"v 0 0 0\n", "no faces"},
    };
    for (const auto& c : cases) {
        tools::TriangleMesh mesh;
        std::string error;
        EXPECT_FALSE(tools::parseObjMesh(c.text, mesh, &error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

// Covers all four pairings of form and node layout, taking each from mesh to bytes, to a loaded
// model, and back to the mesh it was built from.
TEST(CollisionModelWriter, WritesModelsThatLoadAndFitTheirMesh) {
    tools::TownSettings settings;
    settings.gridCells = 12;
    settings.buildings = 5;
    tools::TriangleMesh mesh = tools::generateTown(settings);
    MeshInterface view = mesh.view();
    for (bool plain : {false, true}) {
        for (bool quantized : {false, true}) {
            tools::CollisionModelOptions options;
            options.plain = plain;
            options.quantized = quantized;
            std::vector<uint8_t> bytes;
            std::string error;
            ASSERT_TRUE(tools::buildCollisionModel(mesh, options, bytes, &error)) << error;
            SpanModelReader reader(bytes.data(), bytes.size());
            GroupedCollisionModel grouped;
            PlainCollisionModel plainModel;
            // The cast gives both arms the common base type, so the conditional yields a reference
            // to one of the two objects and load() dispatches on the real form.
            CollisionModel& model = plain ? static_cast<CollisionModel&>(plainModel) : grouped;
            ASSERT_TRUE(model.load(reader)) << reader.message();
            // Nothing may be left over: the writer must not emit bytes that the loader does not
            // consume.
            EXPECT_EQ(reader.remaining(), 0u);
            EXPECT_EQ(model.flags, MODEL_NO_LEAF | (quantized ? MODEL_QUANTIZED : 0));
            const char* problem = nullptr;
            EXPECT_TRUE(AABBTREE_attachMesh(model, &view, &problem)) << problem;
        }
    }
}

// Each case starts from a one-triangle mesh that builds and breaks a single property, so the
// message can only come from that property. Index 3 is the first one past three vertices, and a
// fourth index leaves an incomplete second triangle.
TEST(CollisionModelWriter, RefusesUnusableMeshes) {
    tools::TriangleMesh good;
    good.vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    good.indices = {0, 1, 2};
    const struct {
        const char* name;
        void (*spoil)(tools::TriangleMesh&);
        const char* error;
    } cases[] = {
        {"index", [](tools::TriangleMesh& m) { m.indices[2] = 3; }, "mesh has a vertex index beyond its vertices"},
        {"nan", [](tools::TriangleMesh& m) { m.vertices[4] = std::numeric_limits<float>::quiet_NaN(); },
         "mesh has a coordinate that is not a finite number"},
        {"partial triangle", [](tools::TriangleMesh& m) { m.indices.push_back(0); },
         "mesh arrays are not whole vertices and triangles"},
        {"empty", [](tools::TriangleMesh& m) { m.indices.clear(); }, "mesh has no triangles"},
    };
    for (const auto& c : cases) {
        tools::TriangleMesh mesh = good;
        c.spoil(mesh);
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_FALSE(tools::buildCollisionModel(mesh, {}, bytes, &error)) << c.name;
        EXPECT_EQ(error, c.error);
    }
    std::vector<uint8_t> bytes;
    // The unspoiled mesh has to build, or the refusals above would prove nothing. The error
    // pointer may be null.
    EXPECT_TRUE(tools::buildCollisionModel(good, {}, bytes, nullptr));
    // One triangle fits a single leaf, which is stored as four 32-bit words with no tables and no
    // tree.
    EXPECT_EQ(bytes.size(), 16u);
}

TEST(CollisionModelWriter, WritesAFileFromAnObjFile) {
    // The process id keeps test processes running at the same time out of each other's folder.
    const auto folder = std::filesystem::temp_directory_path() / ("colltree_writer_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string obj = (folder / "mesh.obj").string(), out = (folder / "model.bin").string();
    {
        // The stream lives in its own scope so that its destructor flushes and closes the file
        // before the reader opens it.
        std::ofstream file(obj);
        for (int i = 0; i < 30; ++i) file << "v " << i << " 0 0\nv " << i << " 1 0\nv " << i << " 0 1\n";
        // Face indices are one-based: i = 0 writes 1 2 3 and i = 29 writes 88 89 90, the last of
        // the 90 vertices.
        for (int i = 0; i < 30; ++i) file << "f " << 3 * i + 1 << " " << 3 * i + 2 << " " << 3 * i + 3 << "\n";
    }
    tools::TriangleMesh mesh;
    std::string error;
    ASSERT_TRUE(tools::readObjMeshFile(obj, mesh, &error)) << error;
    ASSERT_TRUE(tools::writeCollisionModelFile(out, mesh, {}, &error)) << error;
    std::ifstream in(out, std::ios::binary);
    // The extra parentheses around the first iterator stop this line from being parsed as a
    // function declaration.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Has to be an ASSERT, because the next line forms an iterator four bytes into the vector.
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "BYHO");
    EXPECT_FALSE(tools::readObjMeshFile((folder / "missing.obj").string(), mesh, &error));
    std::filesystem::remove_all(folder);
}

TEST(MeshGenerator, SameSettingsSameMesh) {
    tools::TownSettings settings;
    const tools::TriangleMesh a = tools::generateTown(settings), b = tools::generateTown(settings);
    EXPECT_EQ(a.vertices, b.vertices);
    EXPECT_EQ(a.indices, b.indices);
    // Two triangles for each cell of a 72 by 72 grid and twelve for each of 40 boxes: 10368 + 480
    // = 10848.
    EXPECT_EQ(a.triangleCount(), 72u * 72u * 2u + 40u * 12u);
    settings.seed = 2;
    EXPECT_NE(tools::generateTown(settings).vertices, a.vertices);
    for (uint32_t i : a.indices) ASSERT_LT(i, a.vertexCount());
}

// The box spans 0 to 2, 0 to 4 and 0 to 6. A triangle is wound outwards when its edge cross
// product points the same way as the offset from the box centre to the triangle's centroid.
TEST(MeshGenerator, BoxesAreWoundOutwards) {
    tools::TriangleMesh mesh;
    const float centre[3] = {1, 2, 3}, half[3] = {1, 2, 3};
    tools::appendBox(mesh, centre, half);
    ASSERT_EQ(mesh.triangleCount(), 12u);
    for (uint32_t t = 0; t < 12; ++t) {
        const float* v[3];
        for (int k = 0; k < 3; ++k) v[k] = mesh.vertices.data() + 3 * mesh.indices[3 * t + k];
        const float e1[3] = {v[1][0] - v[0][0], v[1][1] - v[0][1], v[1][2] - v[0][2]};
        const float e2[3] = {v[2][0] - v[0][0], v[2][1] - v[0][1], v[2][2] - v[0][2]};
        const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                            e1[0] * e2[1] - e1[1] * e2[0]};
        float outward = 0;
        // Half of the x = 2 face has edges of 4 and 6, so n is (24, 0, 0). Its centroid lies 1
        // beyond the centre in x, which gives 24; a reversed winding would give -24.
        for (int a = 0; a < 3; ++a) outward += n[a] * ((v[0][a] + v[1][a] + v[2][a]) / 3.0f - centre[a]);
        EXPECT_GT(outward, 0.0f) << "triangle " << t;
    }
}

}  // namespace
