/*
 * Checks a mesh view that holds two counts and two pointers into index and vertex arrays kept by
 * the caller. Its helpers read through those pointers on each call, so a later change to the
 * caller's arrays shows up at once, and remapping writes back into the caller's index array. The
 * arrays and the counts are set separately, and the view is valid only when both are in place.
 */
#include "colltree/model/mesh_interface.h"

#include <gtest/gtest.h>

#include <vector>

#include "colltree/support/alloc.h"

namespace {

// The mesh points into the two vectors beside it, so they must not be resized, and a copied
// Fixture would still point at the original's data. Triangles 2 and 3 repeat a vertex on purpose.
struct Fixture {
    std::vector<float> vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 2, 4};
    std::vector<uint32_t> indices = {0, 1, 2, 1, 3, 2, 0, 0, 3, 3, 2, 3};
    MeshInterface mesh;
    Fixture() {
        mesh.triangleCount = 4;
        mesh.vertexCount = 4;
        MESH_setArrays(mesh, indices.data(), vertices.data());
    }
};

TEST(MeshInterface, ArraysAndValidity) {
    MeshInterface mesh;
    EXPECT_FALSE(MESH_isValid(mesh));
    std::vector<float> vertices(9);
    std::vector<uint32_t> indices = {0, 1, 2};
    EXPECT_FALSE(MESH_setArrays(mesh, nullptr, vertices.data()));
    EXPECT_FALSE(MESH_setArrays(mesh, indices.data(), nullptr));
    // A refused call stores neither pointer, not even the one that was usable.
    EXPECT_EQ(mesh.triangles, nullptr);
    EXPECT_EQ(mesh.vertices, nullptr);
    ASSERT_TRUE(MESH_setArrays(mesh, indices.data(), vertices.data()));
    EXPECT_FALSE(MESH_isValid(mesh)) << "the counts are the owner's to set";
    mesh.triangleCount = 1;
    EXPECT_FALSE(MESH_isValid(mesh));
    mesh.vertexCount = 3;
    EXPECT_TRUE(MESH_isValid(mesh));
    EXPECT_TRUE(MESH_indicesInRange(mesh));
    // Index 3 equals the vertex count, the smallest value out of range.
    indices[2] = 3;
    EXPECT_FALSE(MESH_indicesInRange(mesh));
}

TEST(MeshInterface, TriangleVerticesAndCentroid) {
    Fixture f;
    const float* v[3];
    // Triangle 1 is (1, 3, 2). The results are addresses inside the vertex array at floats 3, 9
    // and 6, not copies.
    MESH_getTriangleVertices(f.mesh, 1, v);
    EXPECT_EQ(v[0], f.vertices.data() + 3);
    EXPECT_EQ(v[1], f.vertices.data() + 9);
    EXPECT_EQ(v[2], f.vertices.data() + 6);
    EXPECT_FLOAT_EQ(MESH_triangleCentroid(f.mesh, 1, 2), 4.0f / 3.0f);
    // The centroid multiplies by the float nearest one third; for a coordinate sum of 7 that
    // rounds differently from dividing by 3.
    std::vector<float> sevens = {1, 0, 0, 2, 0, 0, 4, 0, 0};
    std::vector<uint32_t> one = {0, 1, 2};
    MeshInterface mesh{1, 3, one.data(), sevens.data()};
    const float centre = MESH_triangleCentroid(mesh, 0, 0);
    EXPECT_EQ(centre, 2.3333335f);
    EXPECT_NE(centre, 7.0f / 3.0f);
}

TEST(MeshInterface, CountsDegenerateTriangles) {
    Fixture f;
    EXPECT_EQ(MESH_countDegenerate(f.mesh), 2u);  // (0, 0, 3) and (3, 2, 3)
}

TEST(MeshInterface, RemapRewritesTheTriangleArray) {
    Fixture f;
    // Entry i names the old triangle that moves into slot i: slot 0 takes old triangle 2, which is
    // (0, 0, 3), and slot 3 takes old triangle 1.
    const uint32_t permutation[4] = {2, 0, 3, 1};
    ASSERT_TRUE(MESH_remapTriangles(f.mesh, 4, permutation));
    EXPECT_EQ(f.indices, (std::vector<uint32_t>{0, 0, 3, 0, 1, 2, 3, 2, 3, 1, 3, 2}));
}

TEST(MeshInterface, RemapRefusesBadArgumentsAndChangesNothing) {
    Fixture f;
    const std::vector<uint32_t> before = f.indices;
    const uint32_t good[4] = {3, 2, 1, 0};
    // The bad entry comes last, so a remap that wrote while it checked would already have changed
    // three triangles.
    const uint32_t outOfRange[4] = {0, 1, 2, 4};
    EXPECT_FALSE(MESH_remapTriangles(f.mesh, 3, good));
    EXPECT_FALSE(MESH_remapTriangles(f.mesh, 5, good));
    EXPECT_FALSE(MESH_remapTriangles(f.mesh, 4, nullptr));
    EXPECT_FALSE(MESH_remapTriangles(f.mesh, 4, outOfRange));
    COLLTREE_refuseAllocationsAfter(0);
    EXPECT_FALSE(MESH_remapTriangles(f.mesh, 4, good)) << "the temporary copy is refused";
    // Lifts the refusal again, so that it does not carry over into whatever allocates next.
    COLLTREE_refuseAllocationsAfter(-1);
    EXPECT_EQ(f.indices, before);
}

}  // namespace
