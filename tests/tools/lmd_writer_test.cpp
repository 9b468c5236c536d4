// The database writer's mesh description: what each statement makes, the texture table the
// materials share, and refusals that name the line.
#include "lib/lmd_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The text goes through parseLmdMeshText into an LmdMesh, checked field by field, and then through
// buildLmdDatabase, whose tables show what became of the names. The sizes of the mesh's vectors
// are checked with ASSERT, which ends the test, so the element reads that follow stay in range.
TEST(LmdMeshText, EveryStatementBuildsItsPartOfTheMesh) {
    // The numbers of a v line are told apart by their place: position, normal, hexadecimal colour,
    // then two texture coordinates. The "# shared" after a statement has to be dropped as a
    // comment, since the material line refuses words it does not know.
    const std::string text =
        "# a crate\n"
        "name crate\n"
        "material wood texture textures\\crate   # shared\n"
        "material lid texture textures\\crate unlit\n"
        "material glow\n"
        "part body wood\n"
        "v 0 0 0  0 0 1  ff102030  0 0\n"
        "v 1 0 0  0 0 1  ff102030  1 0\n"
        "v 0 1 2  0 1 0  80ffffff  0 1\n"
        "t 0 1 2\n"
        "quad top lid 2 ffff0000\n"
        "bone 1 0 0 0 0 1 0 0 0 0 1 0 3 4 5 1\n"
        "light lamp directional 1 0.5 0 0.25 2 40 1.5 projector 0 off disabled\n";
    tools::LmdMesh mesh;
    std::string error;
    ASSERT_TRUE(tools::parseLmdMeshText(text, &mesh, &error)) << error;
    ASSERT_EQ(mesh.names, std::vector<std::string>{"crate"});
    ASSERT_EQ(mesh.materials.size(), 3u);
    EXPECT_TRUE(mesh.materials[1].unlit);
    ASSERT_EQ(mesh.parts.size(), 2u);
    ASSERT_EQ(mesh.parts[0].vertices.size(), 3u);
    EXPECT_EQ(mesh.parts[0].vertices[2].colour, 0x80FFFFFFu);
    EXPECT_EQ(mesh.parts[0].vertices[2].position[2], 2.0f);
    EXPECT_EQ(mesh.parts[0].indices, (std::vector<uint16_t>{0, 1, 2}));
    // A quad line makes a whole part by itself: two triangles, 2 x 3 = 6 indices, without v or t
    // lines.
    EXPECT_EQ(mesh.parts[1].indices.size(), 6u);
    ASSERT_EQ(mesh.bones.size(), 1u);
    // A bone is kept as the raw bytes of 16 floats, so float 12 starts at byte 12 x 4 = 48. The
    // low byte comes first; in the other order byte 48 would be 0x40 and byte 51 would be 0x00.
    EXPECT_EQ(mesh.bones[0][48], 0x00);  // 3.0f at float 12: 0x40400000
    EXPECT_EQ(mesh.bones[0][51], 0x40);
    ASSERT_EQ(mesh.lights.size(), 1u);
    const tools::LmdLight& light = mesh.lights[0];
    // The word "directional" becomes type 2, "off" and "disabled" clear two separate fields, and
    // the aspect is the last of the seven numbers.
    EXPECT_EQ(light.type, 2u);
    EXPECT_EQ(light.on, 0u);
    EXPECT_EQ(light.enabled, 0u);
    EXPECT_EQ(light.projectorTexture, 0);
    EXPECT_EQ(light.aspect, 1.5f);

    // Both materials of the crate texture use one table entry; the untextured one the default.
    const tools::LmdDatabase db = tools::buildLmdDatabase(mesh);
    EXPECT_EQ(db.textures, std::vector<std::string>{"textures\\crate"});
    EXPECT_EQ(db.materials[0].passes[0].stages[0].textureCode, 0u);
    EXPECT_EQ(db.materials[1].passes[0].stages[0].textureCode, 0u);
    EXPECT_EQ(db.materials[2].passes[0].stages[0].textureCode, tools::kLmdDefaultTexture);
    EXPECT_EQ(db.objects.size(), 2u);
    // The box holds the least x, y, z and then the greatest, so element 5 is the greatest z: 2,
    // from the third vertex of "body".
    EXPECT_EQ(db.box[5], 2.0f);
}

// A mesh whose parts carry transforms: each object's matrix places it at its origin, its sphere
// stays about its own vertices, and the model's bounds take the parts where they are placed.
// Without, the parts stand where their vertices are.
TEST(LmdMesh, PartTransformsPlaceEachPartAtItsOrigin) {
    tools::LmdMesh mesh;
    mesh.names = {"car"};
    mesh.materials = {{"paint", "", true}};
    const float size[3] = {0.4f, 0.4f, 0.4f};
    mesh.parts.push_back(tools::lmdBoxPart("body", "paint", size, 0xFFFFFFFFu));
    mesh.parts.push_back(tools::lmdBoxPart("front_right_wheel", "paint", size, 0xFFFFFFFFu));
    // The origin is set while partTransforms is still off, so the first build shows that an origin
    // alone moves nothing.
    mesh.parts[1].origin[0] = 3.0f;
    mesh.parts[1].origin[2] = -1.0f;

    const tools::LmdDatabase plain = tools::buildLmdDatabase(mesh);
    EXPECT_EQ(plain.objectFlags, 1u);
    EXPECT_EQ(plain.objects[1].matrix[12], 0.0f);
    // A box of size 0.4 reaches 0.2 to each side of its centre. Both parts stand at the same place
    // here, so the greatest x is 0.2.
    EXPECT_FLOAT_EQ(plain.box[3], 0.2f);

    // The same mesh is built again with just this flag changed, so the differences below come from
    // it.
    mesh.partTransforms = true;
    const tools::LmdDatabase moved = tools::buildLmdDatabase(mesh);
    EXPECT_EQ(moved.objectFlags, 7u);  // named, with matrices and spheres
    EXPECT_EQ(moved.objects[0].matrix[12], 0.0f);
    // Elements 12 to 14 of the matrix are the translation, here the wheel's origin (3, 0, -1).
    EXPECT_EQ(moved.objects[1].matrix[12], 3.0f);
    EXPECT_EQ(moved.objects[1].matrix[14], -1.0f);
    EXPECT_EQ(moved.objects[1].matrix[15], 1.0f);
    // The sphere's centre leaves the origin out because the matrix already holds it; with 3 here
    // as well, the offset would count twice.
    EXPECT_FLOAT_EQ(moved.objects[1].sphere[0], 0.0f);
    // The wheel's greatest x is 3 + 0.2 = 3.2 and its least z is -1 - 0.2 = -1.2.
    EXPECT_FLOAT_EQ(moved.box[3], 3.2f);
    EXPECT_FLOAT_EQ(moved.box[2], -1.2f);
}

// A sky: a placed cube seen from inside. Each of its triangles turns the other way round from the
// plain box's, and its normals point in.
TEST(LmdMeshText, AnInsideBoxFacesInwards) {
    tools::LmdMesh mesh;
    std::string error;
    ASSERT_TRUE(tools::parseLmdMeshText("placed\nmaterial sky unlit\ninside dome sky 20 ff3366cc\n", &mesh, &error))
        << error;
    // The "placed" line is what turns the part transforms on.
    EXPECT_TRUE(mesh.partTransforms);
    ASSERT_EQ(mesh.parts.size(), 1u);
    const float size[3] = {20.0f, 20.0f, 20.0f};
    const tools::LmdMeshPart outside = tools::lmdBoxPart("dome", "sky", size, 0xFF3366CCu);
    const tools::LmdMeshPart& inside = mesh.parts[0];
    // Equal counts keep the reads at i + 1 and i + 2 below inside both lists.
    ASSERT_EQ(inside.indices.size(), outside.indices.size());
    for (size_t i = 0; i < inside.indices.size(); i += 3) {
        // A triangle a, b, c of the plain box has to come out as a, c, b: swapping the last two
        // corners reverses the winding.
        EXPECT_EQ(inside.indices[i], outside.indices[i]);
        EXPECT_EQ(inside.indices[i + 1], outside.indices[i + 2]);
        EXPECT_EQ(inside.indices[i + 2], outside.indices[i + 1]);
    }
    for (const tools::LmdMeshVertex& v : inside.vertices) {
        // The one non-zero normal component points back towards the centre.
        for (int axis = 0; axis < 3; ++axis) {
            if (v.normal[axis] != 0.0f) {
                // The faces lie 10 from the centre, so the face at x = 10 needs a normal with x =
                // -1, and 10 x -1 is below 0. An outward normal would give +10.
                EXPECT_LT(v.normal[axis] * v.position[axis], 0.0f);
            }
        }
        EXPECT_EQ(v.colour, 0xFF3366CCu);
    }
}

// A skinned part's batch has as many influences as its most-weighted vertex, and a second
// buffer of that many weights then palette entries per vertex, unused ones weighted 0.
TEST(LmdMeshText, SkinWeightsMakeASecondStreamOfWeightsAndEntries) {
    const std::string text =
        "material m\n"
        "part leg m\n"
        "v 0 0 0  0 0 1  ffffffff  0 0  skin 9 1\n"
        "v 1 0 0  0 0 1  ffffffff  1 0  skin 9 0.25 7 0.75\n"
        "v 0 1 0  0 0 1  ffffffff  0 1\n"
        "t 0 1 2\n"
        "part plain m\n"
        "v 0 0 0  0 0 1  ffffffff  0 0\n";
    tools::LmdMesh mesh;
    std::string error;
    ASSERT_TRUE(tools::parseLmdMeshText(text, &mesh, &error)) << error;
    const tools::LmdMeshVertex& blended = mesh.parts[0].vertices[1];
    EXPECT_EQ(tools::lmdVertexInfluences(blended), 2);
    EXPECT_EQ(blended.bones[1], 7);
    EXPECT_EQ(blended.weights[1], 0.75f);
    EXPECT_EQ(tools::lmdVertexInfluences(mesh.parts[0].vertices[2]), 0);

    const tools::LmdDatabase db = tools::buildLmdDatabase(mesh);
    const tools::LmdBatch& skinned = db.objects[0].batches[0];
    EXPECT_EQ(skinned.boneInfluences, 2u);
    ASSERT_EQ(skinned.streams.size(), 2u);
    EXPECT_EQ(skinned.streams[1].bufferIndex, 1u);
    // Two influences take two weights and two entries, four floats of 4 bytes: 16 bytes a vertex,
    // 48 for the three.
    ASSERT_EQ(skinned.strides, (std::vector<uint32_t>{tools::kLmdMeshVertexStride, 16}));
    ASSERT_EQ(skinned.vertexData[1].size(), 3u * 16u);
    // The bytes are copied into a float because vertexData holds plain bytes. Vertex 1, slot 3
    // lies at 1 x 16 + 3 x 4 = 28.
    const auto floatAt = [&](size_t vertex, size_t slot) {
        float f = 0;
        std::memcpy(&f, skinned.vertexData[1].data() + vertex * 16 + slot * 4, 4);
        return f;
    };
    // The weights come first, then the entries, themselves stored as floats: "skin 9 0.25 7 0.75"
    // is regrouped as 0.25, 0.75, 9, 7.
    const float expected[3][4] = {{1, 0, 9, 0}, {0.25f, 0.75f, 9, 7}, {0, 0, 0, 0}};
    for (size_t v = 0; v < 3; ++v) {
        for (size_t slot = 0; slot < 4; ++slot) EXPECT_EQ(floatAt(v, slot), expected[v][slot]) << v << " " << slot;
    }
    const tools::LmdBatch& plain = db.objects[1].batches[0];
    // Influences are counted for the part, not the mesh, so this one keeps a single stream beside
    // the skinned "leg".
    EXPECT_EQ(plain.boneInfluences, 0u);
    EXPECT_EQ(plain.streams.size(), 1u);
}

// A mistake found in a statement is reported with its line number. The quad's unknown material is
// the exception in this table: its message starts with the part's name.
TEST(LmdMeshText, MistakesAreRefusedWithTheirLine) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"material m\nv 0 0 0 0 0 1 ff 0 0\n", "line 2: a vertex before any part"},
        {"material m\npart p m\nv 0 0 0 0 0 1 fg 0 0\n", "line 3: colour 'fg' is not hexadecimal"},
        {"material m\npart p m\nv 0 0 0\n", "line 3: v needs"},
        {"material m\npart p m\nv 0 0 0 0 0 1 ff 0 0\nv 1 0 0 0 0 1 ff 0 0\nt 0 1 1\n\nt 0 1 2\n", "line 7: t needs"},
        {"light l spot 1 1 1\n", "line 1: light needs r g b"},
        {"light l point 1 1 1 1 1 1 1\n", "line 1: light kind 'point'"},
        {"bone 1 2 3\n", "line 1: bone needs 16 numbers"},
        {"material m shiny\n", "line 1: material: unknown word 'shiny'"},
        {"cube c\n", "line 1: unknown statement 'cube'"},
        {"quad q nowhere 1 ff\n", "part 'q' uses material 'nowhere'"},
        {"inside s m 20\n", "line 1: inside needs a name, material, size"},
        {"material m\npart p m\nv 0 0 0 0 0 1 ff 0 0 bones 1 1\n", "line 3: v: unknown word 'bones'"},
        {"material m\npart p m\nv 0 0 0 0 0 1 ff 0 0 skin\n", "line 3: skin needs an entry"},
        {"material m\npart p m\nv 0 0 0 0 0 1 ff 0 0 skin 1\n", "line 3: skin needs a weight"},
        {"material m\npart p m\nv 0 0 0 0 0 1 ff 0 0 skin 256 1\n", "line 3: skin entries are 0 to 255"},
        {"material m\npart p m\nv 0 0 0 0 0 1 ff 0 0 skin 1 0\n", "line 3: skin entries are 0 to 255"},
        {"material m\npart p m\nv 0 0 0 0 0 1 ff 0 0 skin 1 1 x\n", "line 3: skin entries and weights"},
        {"material m\npart p m\nv 0 0 0 0 0 1 ff 0 0 skin 1 .2 2 .2 3 .2 4 .2 5 .2\n", "line 3: skin takes at most"},
    };
    for (const Case& c : cases) {
        tools::LmdMesh mesh;
        std::string error;
        EXPECT_FALSE(tools::parseLmdMeshText(c.text, &mesh, &error)) << c.text;
        // Searching backwards from position 0 can match at the start alone, so the message must
        // begin with the expected text, while its ending is left open.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.text << " gave " << error;
    }
}

}  // namespace
