// Engine databases made by our writer, loaded through the model cache of an open engine: what a
// template holds, loading once per path, refusal of files whose counts, sizes, names or indices
// lie, projector lights (first name wins, disabled records, load flags), and the release, purge
// and keep rules of templates, instances, lights and shared object parts.
#include "lm/database/lm_database.h"

#include "base/files/environment.h"
#include "base/files/mfs_archive.h"
#include "base/text/name_hash.h"
#include "lib/lmd_writer.h"
#include "lib/mfs_writer.h"
#include "lm/database/lm_model_cache.h"
#include "lm/database/lm_shader_archives.h"
#include "lm/device/lm_render_target.h"
#include "lm/instance/lm_instance.h"
#include "lm/objects/lm_object.h"
#include "lm/resources/lm_light.h"
#include "lm/resources/lm_material_cache.h"
#include "lm/resources/lm_pshader.h"
#include "lm/resources/lm_texture.h"
#include "lm/resources/lm_texture_fixture.h"
#include "platform/little_endian.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using tools::LmdDatabase;
using tools::LmdLight;
using tools::LmdMesh;

// The callback ignores its three arguments and returns the captured colour, so all texels of the 4
// by 4 image are alike. Tests identify these textures by path and reference count, not by their
// pixels.
tools::WimImage databaseTestImage(uint32_t colour) {
    return tools::makeWimImage(tools::WimFormat::A8R8G8B8, 4, 4, false, 1,
                               [colour](uint32_t, uint32_t, uint32_t) { return colour; });
}

// Two parts over two materials (one textured), two names, three bones.
LmdMesh crateMesh() {
    LmdMesh mesh;
    mesh.names = {"Crate", "lid"};
    // The painted material names a texture and the plain one names none. Loading the crate
    // therefore leaves one reference on the crate texture, held by the painted material's stage.
    mesh.materials = {{"painted", "textures\\crate", false}, {"plain", "", true}};
    mesh.parts.push_back(tools::lmdQuadPart("top", "painted", 2.0f, 0xFFFF0000u));
    mesh.parts.push_back(tools::lmdQuadPart("side", "plain", 4.0f, 0xFF00FF00u));
    for (int b = 0; b < 3; ++b) {
        tools::ByteWriter out;
        // Numbering runs on from bone to bone, so no two floats of the three bones are equal and a
        // misplaced or swapped bone shows. The last float of bone 2 is 2 * 16 + 15 = 47.
        for (int i = 0; i < 16; ++i) out.f32(static_cast<float>(b * 16 + i));
        tools::LmdBone bone{};
        // Sixteen floats of four bytes give the 64 bytes copied here. The bone must be at least
        // that long, because the copy does not check its size.
        std::copy(out.bytes().begin(), out.bytes().end(), bone.begin());
        mesh.bones.push_back(bone);
    }
    return mesh;
}

LmdLight spotLight(const std::string& name) {
    LmdLight light;
    light.name = name;
    // Chosen below 1 so that a test can see the loader raise it; the far distance of 50 comes
    // through unchanged.
    light.nearDistance = 0.25f;
    light.farDistance = 50.0f;
    light.colour[0] = 0.5f;
    light.colour[1] = 0.25f;
    light.colour[2] = 1.0f;
    // This is an index into the database's texture table, not a path. A database that takes this
    // light as it stands needs at least one texture, or the record is refused when its lights are
    // read.
    light.projectorTexture = 0;
    light.flag3 = 1;
    light.flag6 = 1;
    return light;
}

// A database of one texture and the given lights.
LmdDatabase lightDatabase(const std::vector<LmdLight>& lights, const std::string& texture = "textures\\lamp") {
    // With a single entry in the table, index 0 is the given texture, -1 means no texture, and an
    // index such as 9 lies outside it.
    LmdDatabase db;
    db.hasTextures = true;
    db.textures = {texture};
    db.hasLights = true;
    db.lights = lights;
    return db;
}

class DatabaseTest : public lmtest::TextureEngineTest {
protected:
    void SetUp() override {
        lmtest::TextureEngineTest::SetUp();
        // The base fixture must be set up before anything is planted. These files stand for the
        // textures the test databases name, plus the attenuation and default textures in the
        // engine's own folder.
        plantTexture("textures/crate.wim", 0xFF112233u);
        plantTexture("textures/lamp.wim", 0xFF445566u);
        plantTexture("textures/other.wim", 0xFF778899u);
        plantTexture("lm/attenuation.wim", 0xFFFFFFFFu);
        plantTexture("lm/default.wim", 0xFF808080u);
        // Gives the $(LM) macro a value, so that $(LM)\attenuation leads to the lm/attenuation.wim
        // planted above.
        ENV_setValue("LM", "lm");
    }

    void plantTexture(const std::string& relative, uint32_t colour) {
        plant(relative, tools::writeWim({databaseTestImage(colour)}));
    }

    void plantDatabase(const std::string& relative, const LmdDatabase& db) {
        // The extension is added here, so tests pass the same extensionless path to this helper
        // and to the load calls.
        plant(relative + ".lmd", tools::lmdDatabaseBytes(db));
    }

    // Answers 0 both for a texture that is not in the cache and for one that is cached without
    // references. A test that must tell the two apart has to call LMTEXTURE_find itself.
    static uint32_t textureReferences(const char* path) {
        const LM_Texture* texture = LMTEXTURE_find(path);
        return texture ? texture->references : 0;
    }

    // Counts by walking the engine's global part list, so it includes the parts of all loaded
    // databases together, for instance two for each crate.
    static size_t listedParts() {
        size_t count = 0;
        for (LM_Object* part = LMOBJECT_getList(); part; part = part->next) ++count;
        return count;
    }

    static size_t listedLights() {
        size_t count = 0;
        for (LM_LIGHT* light = LMLIGHT_getList(); light; light = light->nextLight) ++count;
        return count;
    }
};

TEST_F(DatabaseTest, ATemplateHoldsTheNamesBonesPartsAndBoundsOfItsDatabase) {
    plantDatabase("models/crate", tools::buildLmdDatabase(crateMesh()));
    LM_Database* entry = LM_loadDatabaseAll("models\\crate");
    ASSERT_NE(entry, nullptr);
    LM_Instance* model = entry->model;
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(entry->objectCount, 2);
    EXPECT_EQ(entry->textures, nullptr);
    EXPECT_EQ(entry->loadHeader, nullptr);
    // The template's kind carries the hash of the database's name, so the entry and its model can
    // be matched by that number.
    EXPECT_EQ(model->kind, entry->nameHash);
    EXPECT_EQ(model->flags & (LM_MODEL_FROM_DATABASE | 1u), LM_MODEL_FROM_DATABASE | 1u);

    ASSERT_EQ(model->nameCount, 2u);
    // The name was written as Crate but is compared with the hash of crate, because name hashes
    // ignore case. The search for LID below relies on the same rule.
    EXPECT_EQ(model->names[0].hash, STRING_hashNoCase(0, "crate"));
    EXPECT_EQ(LMINSTANCE_findNameByString(model, "LID"), 1);

    ASSERT_EQ(model->boneCount, 3u);
    // The last float of the last bone: 2 * 16 + 15 = 47. A wrong stride or a short read would give
    // another number.
    EXPECT_EQ(model->bones[2].m[3][3], 47.0f);
    // The bones are counted in the template's own size: three matrices of 64 bytes add 192 to the
    // fixed record.
    EXPECT_EQ(model->size, LMINSTANCE_RECORD_SIZE + 3 * 64);

    ASSERT_EQ(model->partCount, 2u);
    ASSERT_NE(model->parts, nullptr);
    // The first part hangs on firstPart and the array holds just the ones after it, so parts[0] is
    // the second part, the side quad. Code that walks a model must visit firstPart and then
    // partCount - 1 array entries.
    EXPECT_EQ(model->firstPart->nameHash, STRING_hashNoCase(0, "top"));
    EXPECT_EQ(model->parts[0]->nameHash, STRING_hashNoCase(0, "side"));
    EXPECT_EQ(model->firstPart->ownerInstance, model);
    EXPECT_EQ(model->parts[0]->ownerInstance, model);
    ASSERT_EQ(model->firstPart->batchCount, 1u);
    EXPECT_NE(model->firstPart->batches[0].material, nullptr);

    // The side quad is 4 across: the model's box is +/-2 in x and y, flat in z.
    const float box[6] = {-2, -2, 0, 2, 2, 0};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(model->boundingBox[i], box[i]) << i;
    // The farthest corner is at (2, 2, 0), so the radius is the square root of 4 + 4, about 2.83.
    EXPECT_NEAR(model->boundingSphere.w, std::sqrt(8.0f), 1e-5f);

    // Loading registers the template in the model list as well as in the database cache, and the
    // two are looked up by separate calls.
    EXPECT_EQ(LM_getModelList(), model);
    EXPECT_EQ(LM_findModel("models\\crate", 0), model);
    // The texture table holds no reference: the material's stage does.
    EXPECT_EQ(textureReferences("textures\\crate"), 1u);
}

TEST_F(DatabaseTest, OnePartGivesNoPartArrayAndNoSectionsGiveAnEmptyRegisteredTemplate) {
    LmdMesh one = crateMesh();
    // Drops the side part and leaves only top. With nothing after the first part there is no array
    // to make, so parts stays null while partCount is 1.
    one.parts.pop_back();
    plantDatabase("models/one", tools::buildLmdDatabase(one));
    plantDatabase("models/none", LmdDatabase{});

    LM_Database* single = LM_loadDatabaseAll("models/one");
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(single->model->partCount, 1u);
    EXPECT_EQ(single->model->parts, nullptr);
    EXPECT_NE(single->model->firstPart, nullptr);

    LM_Database* empty = LM_loadDatabaseAll("models/none");
    // A database without sections is still a valid one: it gets a template with zero counts that
    // can be found by path, and it counts as a loaded database.
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->model->nameCount, 0u);
    EXPECT_EQ(empty->model->boneCount, 0u);
    EXPECT_EQ(empty->model->partCount, 0u);
    EXPECT_EQ(LM_findModel("models/none", 0), empty->model);
    EXPECT_EQ(LM_getDatabaseCount(), 2u);
}

TEST_F(DatabaseTest, ADatabaseIsReadOncePerPathWhateverTheMacrosAndCase) {
    plantDatabase("models/crate", tools::buildLmdDatabase(crateMesh()));
    ENV_setValue("MODELS", "models");
    LM_Database* first = LM_loadDatabaseAll("$(MODELS)\\crate");
    ASSERT_NE(first, nullptr);
    // Gone from the disk: a second request cannot have read it again.
    std::filesystem::remove(folder.path() / "models/crate.lmd");
    // The macro, the case and the direction of the slashes are evened out before the lookup, so
    // these spellings reach the entry made above. The load flags of the next call do not matter
    // either once the entry exists.
    EXPECT_EQ(LM_loadDatabaseAll("MODELS\\Crate"), first);
    EXPECT_EQ(LM_loadDatabase("$(MODELS)/crate", 0), first);
    EXPECT_EQ(LM_getDatabaseCount(), 1u);
    // Loading a template does not count as using it; the count rises with references and
    // instances.
    EXPECT_EQ(first->model->instanceCount, 0);
    // A failed load returns null and adds no entry, so the count stays at 1.
    EXPECT_EQ(LM_loadDatabaseAll("models\\missing"), nullptr);
    EXPECT_EQ(LM_getDatabaseCount(), 1u);
    EXPECT_EQ(LM_createInstanceByName("models\\missing"), nullptr);
}

// Each case makes one field of a sound database lie; the database must be refused whole.
TEST_F(DatabaseTest, AFileWhoseCountsSizesNamesOrIndicesLieIsRefusedByName) {
    // A light is added to the crate so that one file has texture, bone, object and light sections,
    // and the cases can reach a field in each of them.
    LmdMesh mesh = crateMesh();
    mesh.lights = {spotLight("lamp")};
    const LmdDatabase sound = tools::buildLmdDatabase(mesh);
    tools::LmdLayout at;
    // The writer also reports where each section begins. The cases below are offsets from those
    // places, so they follow the sections if the mesh changes.
    const std::vector<uint8_t> bytes = tools::lmdDatabaseBytes(sound, &at);

    struct Case {
        const char* what;
        size_t offset;
        uint32_t value;
    };
    // The first light record begins 24 bytes into the lights section. The light offsets in the
    // table below count from here.
    const size_t light = at.lights + 24;
    // Each value replaces one 32-bit word. Some are chosen for the arithmetic they upset:
    // 0x04000000 bones of 64 bytes make exactly 2^32 bytes, which is 0 in 32 bits, and 0xFFFFFFFE
    // is -2 when read as signed. Others miss by little, such as 4097 name bytes against a limit of
    // 4096.
    const Case cases[] = {
        {"header entries past the end", 0x24, 0x10000000},
        {"256 textures", at.textures + 0x04, 256},
        {"texture names past the end", at.textures + 0x08, 0x7FFFFFF0},
        {"texture names over 4096 bytes", at.textures + 0x08, 4097},
        {"no texture name bytes", at.textures + 0x08, 0},
        {"more texture names than the block holds", at.textures + 0x04, 3},
        {"five model names", at.textures + 0x0C, 5},
        {"negative model name bytes", at.textures + 0x10, 0xFFFFFFFF},
        {"materials beyond the bytes", at.textures + 0x00, 0x01000000},
        {"a material too many", at.textures + 0x00, 3},
        {"bones beyond the bytes", at.bones + 0x00, 0x04000000},
        {"bone skip past the end", at.bones + 0x04, 0x7FFFFFFF},
        {"objects beyond the bytes", at.objects + 0x00, 0x00100000},
        {"over 65535 objects", at.objects + 0x00, 0x10000},
        {"light records beyond the bytes", at.lights + 0x00, 3},
        {"projector texture outside the table", light + 0xB8, 1},
        {"attenuation texture below -1", light + 0xBC, 0xFFFFFFFE},
        {"projector map too wide", light + 0x100, 0x8000},
    };
    for (const Case& c : cases) {
        // A fresh copy of the sound bytes for each case, so one lie cannot hide behind another.
        std::vector<uint8_t> lying = bytes;
        LE_putU32(lying.data() + c.offset, c.value);
        // The crate's light has no projector map, and the width matters only for a light that
        // names one. Writing the first letter of the name field makes the width of 0x8000 count.
        if (std::string(c.what) == "projector map too wide") lying[light + 0xC0] = 'm';
        plant("models/lying.lmd", lying);
        // Standard error is captured around the load because the refusal must name the file, not
        // merely return null.
        testing::internal::CaptureStderr();
        const LM_Database* entry = LM_loadDatabaseAll("models/lying");
        const std::string messages = testing::internal::GetCapturedStderr();
        EXPECT_EQ(entry, nullptr) << c.what;
        EXPECT_NE(messages.find("lying.lmd\" refused"), std::string::npos) << c.what << ": " << messages;
        // A refused file must leave no trace: no cache entry, no template, and no parts or lights
        // from the sections read before the bad field was met.
        EXPECT_EQ(LM_getDatabaseCount(), 0u) << c.what;
        EXPECT_EQ(LM_getModelList(), nullptr) << c.what;
        EXPECT_EQ(listedParts(), 0u) << c.what;
        EXPECT_EQ(listedLights(), 0u) << c.what;
    }

    // A name without its end, in each name block and in a light record.
    const std::vector<std::pair<const char*, size_t>> unterminated = {
        {"texture name", at.textures + 32}, {"light name", light}, {"projector map name", light + 0xC0}};
    // Here a run of letters replaces a name together with its terminating zero, so a reader that
    // looked for the end of the string would run on into the bytes behind it.
    for (const auto& [what, offset] : unterminated) {
        std::vector<uint8_t> lying = bytes;
        // For the map name, 64 bytes from 0xC0 reach exactly to 0x100, where the map's width
        // begins, so the field is full and the width keeps its value.
        const size_t length = std::string(what) == "texture name" ? 16 : std::string(what) == "light name" ? 68 : 64;
        std::fill(lying.begin() + offset, lying.begin() + offset + length, 'x');
        if (std::string(what) == "texture name") {
            // The block's own byte count ends inside the run of letters.
            LE_putU32(lying.data() + at.textures + 0x08, 16);
        }
        plant("models/lying.lmd", lying);
        EXPECT_EQ(LM_loadDatabaseAll("models/lying"), nullptr) << what;
        EXPECT_EQ(listedParts(), 0u) << what;
    }

    // Cut short anywhere: refused, and nothing kept.
    for (size_t size : {size_t{10}, size_t{64 + 8}, at.bones + 30, at.objects + 200, bytes.size() - 1}) {
        // The cuts fall near the start of the file, inside the bones, inside the objects and one
        // byte before the end. The last one shows that even a single missing byte is noticed.
        plant("models/lying.lmd", std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(size)));
        EXPECT_EQ(LM_loadDatabaseAll("models/lying"), nullptr) << size;
        EXPECT_EQ(LM_getModelList(), nullptr) << size;
        EXPECT_EQ(listedParts(), 0u) << size;
    }

    // The unaltered bytes load from the same path. This shows that the changes caused the
    // refusals, and that a refused path is not remembered as bad.
    plant("models/lying.lmd", bytes);
    EXPECT_NE(LM_loadDatabaseAll("models/lying"), nullptr);
}

TEST_F(DatabaseTest, ProjectorLightsAreBuiltFromTheirRecords) {
    LmdLight spot = spotLight("Lamp");
    // A light that is off is still built and listed; it just lacks the live flag. That differs
    // from a disabled record, which makes no light.
    spot.on = 0;
    LmdLight sun = spotLight("sun");
    // Type 2 becomes a directional light of kind 1, while the lamp keeps the writer's default type
    // and becomes kind 0.
    sun.type = 2;
    sun.angle = 0.5f;
    sun.aspect = 2.0f;
    sun.scales[0] = 2.0f;
    sun.scales[1] = 3.0f;
    // The sun swaps the lamp's arrangement: no projector texture, and table entry 0 as its
    // attenuation. Both lights thus share one texture through different fields, which the
    // reference count at the end adds up to 2.
    sun.projectorTexture = -1;
    sun.attenuationTexture = 0;
    plantDatabase("models/lights", lightDatabase({spot, sun}));
    ASSERT_NE(LM_loadDatabaseAll("models/lights"), nullptr);
    ASSERT_EQ(listedLights(), 2u);

    const LM_LIGHT* lamp = LMLIGHT_find(STRING_hashNoCase(0, "lamp"));
    ASSERT_NE(lamp, nullptr);
    EXPECT_EQ(lamp->kind, 0u);
    EXPECT_EQ(lamp->nearDistance, 1.0f);  // 0.25 is raised
    EXPECT_EQ(lamp->farDistance, 50.0f);
    EXPECT_EQ(lamp->colour[0], 0.5f);
    EXPECT_EQ(lamp->colour[3], 1.0f);
    EXPECT_EQ(lamp->flags & LMLIGHT_LIVE, 0u);  // its on word is 0
    // The mask picks bits 0, 1, 3, 4 and 6, and the result must be 2 + 8 + 64 = 74. Bits 3 and 6
    // follow flag3 and flag6 of the record, bit 1 is set too, and bits 0 and 4 must be clear.
    EXPECT_EQ(lamp->flags & ((1u << 3) | (1u << 4) | (1u << 6) | (1u << 1) | 1u), (1u << 3) | (1u << 6) | 2u);
    EXPECT_EQ(lamp->projectorTexture, LMTEXTURE_find("textures\\lamp"));
    // The record names no attenuation texture of its own, so the loader takes the engine's
    // standard one and holds a reference to it.
    EXPECT_EQ(lamp->attenuationTexture, LMTEXTURE_find("$(LM)\\attenuation"));

    const LM_LIGHT* directional = LMLIGHT_find(STRING_hashNoCase(0, "sun"));
    ASSERT_NE(directional, nullptr);
    EXPECT_EQ(directional->kind, 1u);
    EXPECT_NE(directional->flags & LMLIGHT_LIVE, 0u);
    // An angle of 0.5 radians is about 28.65 degrees, and doubled it gives a width of about 57.3.
    // The height is half of that, so the diagonal holds about 0.01745 for x and -0.0349 for y,
    // which is flipped.
    const float width = 0.5f * 57.2957763671875f * 2.0f;
    EXPECT_FLOAT_EQ(directional->projection.m[0][0], 1.0f / width);
    EXPECT_FLOAT_EQ(directional->projection.m[1][1], -1.0f / (width / 2.0f));
    // The first scale goes with the first copy of the projection, the second with the second.
    EXPECT_FLOAT_EQ(directional->matrixC.m[0][0], 2.0f / width);
    EXPECT_FLOAT_EQ(directional->matrixB.m[0][0], 3.0f / width);
    EXPECT_EQ(directional->projectorTexture, nullptr);
    EXPECT_EQ(directional->attenuationTexture, LMTEXTURE_find("textures\\lamp"));
    EXPECT_EQ(textureReferences("textures\\lamp"), 2u);  // the lamp's projector, the sun's attenuation
}

TEST_F(DatabaseTest, TheFirstLightOfANameWinsAndTheSecondGivesItsTexturesBack) {
    plantDatabase("models/a", lightDatabase({spotLight("lamp")}, "textures\\lamp"));
    // LAMP and lamp have the same hash, so this is a second light of one name, though it comes
    // from another database and uses another texture.
    plantDatabase("models/b", lightDatabase({spotLight("LAMP")}, "textures\\other"));
    ASSERT_NE(LM_loadDatabaseAll("models/a"), nullptr);
    const LM_LIGHT* first = LMLIGHT_getList();
    // The load itself succeeds. A light whose name is already taken is dropped without refusing
    // the database that brought it.
    ASSERT_NE(LM_loadDatabaseAll("models/b"), nullptr);
    EXPECT_EQ(listedLights(), 1u);
    EXPECT_EQ(LMLIGHT_getList(), first);
    EXPECT_EQ(first->projectorTexture, LMTEXTURE_find("textures\\lamp"));
    EXPECT_EQ(textureReferences("textures\\other"), 0u);
    // Both lights asked for the standard attenuation texture, so a count of 1 shows that the
    // dropped light returned its reference.
    EXPECT_EQ(textureReferences("$(LM)\\attenuation"), 1u);
    const LM_ResourceType* lights = LM_getResourceType(LM_KIND_LIGHT);
    // Records are counted whether they came from the pool or from its overflow. A sum of 1 shows
    // that the dropped light's record was returned as well.
    EXPECT_EQ(lights->used + lights->overflow, 1);
}

TEST_F(DatabaseTest, DisabledRecordsAndLoadFlagsDecideWhichLightsAreMade) {
    LmdLight disabled = spotLight("off");
    // A disabled record is passed over while its database loads normally.
    disabled.enabled = 0;
    plantDatabase("models/disabled", lightDatabase({disabled}));
    ASSERT_NE(LM_loadDatabaseAll("models/disabled"), nullptr);
    EXPECT_EQ(listedLights(), 0u);

    // Read but not built with load flag 1; not even read without either flag, so a lying
    // section does not matter then.
    plantDatabase("models/read", lightDatabase({spotLight("read")}));
    ASSERT_NE(LM_loadDatabase("models/read", LMD_LOAD_READ_LIGHTS), nullptr);
    EXPECT_EQ(listedLights(), 0u);
    LmdLight lying = spotLight("lying");
    // The table has one texture, so index 9 is outside it. The same record is accepted when the
    // lights are not read and refused as soon as they are, even if none would be built.
    lying.projectorTexture = 9;
    plantDatabase("models/unread", lightDatabase({lying}));
    EXPECT_NE(LM_loadDatabase("models/unread", 0), nullptr);
    plantDatabase("models/checked", lightDatabase({lying}));
    EXPECT_EQ(LM_loadDatabase("models/checked", LMD_LOAD_READ_LIGHTS), nullptr);
}

TEST_F(DatabaseTest, ProjectorMapsAreDrawnIntoTheirOwnRenderTarget) {
    LmdDatabase db = lightDatabase({spotLight("glow")});
    db.materials = {tools::sampleLmdMaterial("glowmap")};
    // The light finds its map material by name without regard to case: GlowMap here, glowmap in
    // the material table.
    db.lights[0].proceduralMap = "GlowMap";
    db.lights[0].mapWidth = 32;
    db.lights[0].mapHeight = 16;
    plantDatabase("models/glow", db);
    ASSERT_NE(LM_loadDatabaseAll("models/glow"), nullptr);
    const LM_LIGHT* light = LMLIGHT_getList();
    ASSERT_NE(light, nullptr);
    ASSERT_NE(light->renderTarget, nullptr);
    EXPECT_EQ(light->renderTarget->width, 32);
    EXPECT_EQ(light->renderTarget->height, 16);
    ASSERT_NE(light->mapMaterial, nullptr);
    // The light holds one reference to the material that draws its map.
    EXPECT_EQ(light->mapMaterial->references, 1);
    // The light projects what is drawn into its own target, so its projector texture is the
    // target's record and not entry 0 of the table.
    EXPECT_EQ(light->projectorTexture, light->renderTarget->textureRecord);
    // The table's texture the procedural map replaces is not held by the light: the map
    // material's first stage holds the only reference.
    EXPECT_EQ(textureReferences("textures\\lamp"), 1u);
}

TEST_F(DatabaseTest, ReleasesAndPurgesFollowTheCountsAndTheKeepFlag) {
    plantDatabase("models/crate", tools::buildLmdDatabase(crateMesh()));
    plantDatabase("models/kept", tools::buildLmdDatabase(crateMesh()));
    LM_Instance* crate = LM_loadDatabaseAll("models/crate")->model;
    LM_Instance* kept = LM_loadDatabaseAll("models/kept")->model;
    // Set by hand after loading. The two templates come from the same mesh, so the flag is what
    // sets their fates apart below.
    kept->flags |= LM_MODEL_KEEP;

    // Both calls raise the same count, one by template and one by path, and so the count is 2.
    // While it is above zero a purge leaves the template alone.
    LM_addInstanceRef(crate);
    EXPECT_EQ(LM_addObjectRef("models/crate"), crate);
    EXPECT_EQ(crate->instanceCount, 2);
    LM_purgeAll();
    EXPECT_EQ(LM_findModel("models/crate", 0), crate);
    // Two releases for the two references taken above. The template is looked for again only after
    // the purge.
    LM_releaseDatabase(crate);
    LM_releaseDatabase(crate);
    LM_purgeDatabases();
    EXPECT_EQ(LM_findModel("models/crate", 0), nullptr);  // the third release needed no purge
    EXPECT_EQ(LM_getDatabaseCount(), 1u);

    // Nothing uses the kept template now, yet it survives a full purge because of its flag. The
    // two listed parts are its own; the crate's two are gone.
    LM_purgeAll();
    EXPECT_EQ(LM_findModel("models/kept", 0), kept);
    EXPECT_EQ(LM_getModelList(), kept);
    EXPECT_EQ(listedParts(), 2u);

    // An instance lowers its template's count when released.
    LM_Instance* instance = LM_createInstanceByName("models/kept");
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(kept->instanceCount, 1);
    LM_releaseDatabase(instance);
    EXPECT_EQ(kept->instanceCount, 0);

    // With the flag cleared and the count at zero, the same purge takes the template, its parts,
    // their materials and at last the texture those materials held.
    kept->flags &= ~LM_MODEL_KEEP;
    LM_purgeAll();
    EXPECT_EQ(LM_getModelList(), nullptr);
    EXPECT_EQ(LM_getDatabaseCount(), 0u);
    EXPECT_EQ(listedParts(), 0u);
    EXPECT_EQ(LMTEXTURE_find("textures\\crate"), nullptr);  // purged with its last material
}

TEST_F(DatabaseTest, APartStillDrawnByAnInstanceOutlivesItsTemplateUntilThePurge) {
    plantDatabase("models/crate", tools::buildLmdDatabase(crateMesh()));
    LM_Instance* crate = LM_loadDatabaseAll("models/crate")->model;
    // The instance draws with the template's parts, so the parts have a user besides the template.
    LM_Instance* instance = LMINSTANCE_create(crate);
    ASSERT_NE(instance, nullptr);
    crate->instanceCount = 0;  // as if the instance were counted elsewhere
    // With the count at zero the release removes the template at once, without waiting for a
    // purge. Its parts cannot go yet, as the instance still needs them.
    LM_releaseDatabase(crate);
    EXPECT_EQ(LM_getModelList(), nullptr);
    LM_purgeDatabases();
    EXPECT_EQ(listedParts(), 2u);  // the instance's copies still use them
    // Destroying the instance ends the last use of the parts. They leave the list at the purge
    // that follows.
    LMINSTANCE_destroy(instance);
    LM_purgeDatabases();
    EXPECT_EQ(listedParts(), 0u);
}

TEST_F(DatabaseTest, TheLightListKeepsOneLightOfEachName) {
    auto* a = LMLIGHT_initResource(LM_allocResourceOf<LM_LIGHT>(LM_KIND_LIGHT));
    auto* b = LMLIGHT_initResource(LM_allocResourceOf<LM_LIGHT>(LM_KIND_LIGHT));
    // The hash is the key of the list, so giving both lights the same number is enough to make
    // them rivals; no names are needed.
    a->nameHash = b->nameHash = 77;
    EXPECT_EQ(LMLIGHT_add(a), 1);
    // A refused light is not linked, and it still belongs to the caller. That is why b can be
    // added further down, once a has been destroyed and its name is free.
    EXPECT_EQ(LMLIGHT_add(b), 0);
    EXPECT_EQ(LMLIGHT_getList(), a);
    EXPECT_EQ(a->nextLight, nullptr);
    LMLIGHT_destroy(a);
    EXPECT_EQ(LMLIGHT_find(77), nullptr);
    EXPECT_EQ(LMLIGHT_add(b), 1);
    LMLIGHT_destroy(b);
    const LM_ResourceType* lights = LM_getResourceType(LM_KIND_LIGHT);
    // Both lights came from the resource pool, and destroying them must bring its counts back to
    // zero, the one that was refused at first included.
    EXPECT_EQ(lights->used + lights->overflow, 0);
}

TEST_F(DatabaseTest, SharedPartsAreFoundByBothKeysAndReleasedByTheirUses) {
    auto* part = static_cast<LM_Object*>(LMOBJECT_createInstance());
    part->flags = LMOBJECT_LOADED;
    // A shared part is known by its name hash and its owner together. The twin repeats both
    // values, so the list takes the first part and leaves the twin out.
    part->nameHash = 5;
    part->owner = 9;
    auto* twin = static_cast<LM_Object*>(LMOBJECT_createInstance());
    twin->flags = LMOBJECT_LOADED;
    twin->nameHash = 5;
    twin->owner = 9;
    LM_addSharedObject(part);
    LM_addSharedObject(twin);
    EXPECT_EQ(listedParts(), 1u);
    EXPECT_EQ(LM_findSharedObject(5, 8), nullptr);
    // A successful find counts as a use, so the count is 1 afterwards. The caller must give that
    // use back in the end.
    EXPECT_EQ(LM_findSharedObject(5, 9), part);
    EXPECT_EQ(part->useCount, 1);

    LM_Object* copy = LMOBJECT_instance(part);  // a second use
    ASSERT_NE(copy, nullptr);
    // Releasing the original while it has uses does nothing to the count. It stays at 2, one for
    // the find and one for the copy, and releasing the copy brings it to 1.
    LM_releaseSharedObject(part);  // still in use: stays listed
    EXPECT_EQ(listedParts(), 1u);
    LM_releaseSharedObject(copy);  // gives its use back
    EXPECT_EQ(part->useCount, 1);
    // Since releasing the part would not lower its count, the use is taken off directly. At zero
    // the next release removes the part from the list.
    --part->useCount;  // the find's use
    LM_releaseSharedObject(part);
    EXPECT_EQ(listedParts(), 0u);
    LM_releaseSharedObject(twin);  // never listed: destroyed all the same
}

TEST_F(DatabaseTest, EachStartOfTheModifiersRemountsTheShaderArchives) {
    // Builds an archive holding one three-byte file and plants it. The ASSERT inside leaves only
    // this lambda when it fails; the test itself runs on.
    const auto archive = [&](const std::string& name, const std::string& inside) {
        std::vector<uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(tools::buildMfsArchive({{inside, {1, 2, 3}}}, tools::MfsOptions{}, &bytes, &error)) << error;
        plant(name, bytes);
    };
    archive("first.mfs", "shaders\\first.vso");
    archive("second.mfs", "shaders\\second.vso");
    // The hook lambda captures nothing, so its counter must be static. A static keeps its value
    // between runs in one process, hence the reset on the next line.
    static int starts = 0;
    starts = 0;
    LMMOD_setStartHook([] { ++starts; });
    // The list ends with a null pointer. The missing archive in the middle is skipped and does not
    // stop the start.
    const char* const first[] = {"first.mfs", "missing.mfs", nullptr};
    LMMOD_initAll(first, "$(LM)\\shaders", "$(LM)\\pixel shaders");
    EXPECT_EQ(MFS_exists("shaders\\first.vso"), 1);
    EXPECT_EQ(std::string(LMMOD_getShaderFolder()), "lm\\shaders");
    // The pixel shaders' folder keeps its macros: the file layer expands them at each load.
    EXPECT_EQ(std::string(LMPS_getFolder()), "$(LM)\\pixel shaders");
    EXPECT_NE(LMMOD_getArchive(0), nullptr);
    EXPECT_EQ(LMMOD_getArchive(1), nullptr);  // a missing archive takes no slot

    // A new start closes the archives of the one before: the first shader can no longer be found,
    // and the folders are replaced too, even by an empty string.
    LMMOD_initOne("second.mfs", "shaders", "");
    EXPECT_EQ(MFS_exists("shaders\\first.vso"), 0);
    EXPECT_EQ(MFS_exists("shaders\\second.vso"), 1);
    EXPECT_EQ(std::string(LMMOD_getShaderFolder()), "shaders");
    EXPECT_EQ(std::string(LMPS_getFolder()), "");
    // The hook runs once for each start, whether it mounts a list of archives or a single one.
    EXPECT_EQ(starts, 2);
    // The hook is global, so it is taken out here; otherwise a start in a later test would still
    // call it.
    LMMOD_setStartHook(nullptr);
    LMMOD_closeArchives();
    EXPECT_EQ(MFS_exists("shaders\\second.vso"), 0);
}

using DatabaseDeathTest = DatabaseTest;

TEST_F(DatabaseDeathTest, ALightTypeTheEngineCannotProjectEndsTheProgram) {
    struct Case {
        uint32_t type;
        const char* message;
    };
    // The messages are regular expressions, so the parentheses are escaped. Type 7 is not known at
    // all, while 3 is known but cannot be projected, and each has its own message.
    const Case cases[] = {{7, "Light type not recognised! \\(type = 0x00000007\\)"},
                          {3, "Projectors can only be directional or spot! \\(type = 0x00000003\\)"}};
    for (const Case& c : cases) {
        LmdLight light = spotLight("bad");
        light.type = c.type;
        plantDatabase("models/bad", lightDatabase({light}));
        // The load runs in a child process that dies, so this process has no cache entry for the
        // path and the read-only load below starts afresh.
        EXPECT_DEATH(LM_loadDatabaseAll("models/bad"), c.message) << c.type;
        // Read only, the record is not built and nothing ends.
        EXPECT_NE(LM_loadDatabase("models/bad", LMD_LOAD_READ_LIGHTS), nullptr);
        // Both cases use the same path. Without this release the cache would answer the second
        // round with the template of type 7, and the file of type 3 would not be read.
        LM_releaseDatabase(LM_findModel("models/bad", 0));
    }
}

}  // namespace
