// The modifier list and the skinning modifier: registration order and lookups, the 40 shader
// names a pass acquires, the constants each light configuration writes, the bone palette, and
// a skinned mesh with a bone turned drawing the same pixels as the mesh posed on the CPU.
#include "lm/modifiers/lm_mod_skin.h"

#include "anim/anm_system.h"
#include "lm/modifiers/lm_modifier_fixture.h"
#include "lm/resources/lm_light.h"
#include "lm/resources/lm_resource.h"

#include <cmath>
#include <string>

namespace {

using modtest::Vertex;

// Position (float3), normal (float3), colour, one coordinate set: the skinning shaders' input.
const LM_StreamElement kSkinMeshElements[4] = {{{0, 2, 0}, 0}, {{1, 2, 0}, 0}, {{4, 7, 0}, 0}, {{6, 1, 0}, 0}};

// One vertex of the second stream, 8 bytes: the weight at offset 0 and the index at offset 4,
// which is the layout for one influence. The index is a float and counts palette entries, not
// bones.
struct Weights {
    float weight;
    float index;
};

// Holds one pass and one material that refer to each other and to the other members by address, so
// the fixture must outlive whatever is bound to them. The drawing test adds a model through
// buildModel; the other tests call the modifier's entry points directly.
class SkinTest : public modtest::ModifierTest {
protected:
    void SetUp() override {
        ModifierTest::SetUp();
        streamDesc.elementCount = 4;
        streamDesc.elements = const_cast<LM_StreamElement*>(kSkinMeshElements);
        pass.flags = LM_PASSFLAG_DEPTH_TEST | LM_PASSFLAG_DEPTH_WRITE;
        pass.cullMode = static_cast<int32_t>(LMRS_CULL_NONE);
        pass.stageCount = 1;
        // Only the address is stored. The texture record is still blank at this point and is
        // filled when buildModel calls solidTexture.
        pass.stages[0].texture = reinterpret_cast<uintptr_t>(&texture);
        pass.stages[0].words[LM_STAGE_BLEND] = 1;
        pass.parameterCount = 1;
        pass.parameterIds = &streamZero;
        pass.streamCount = 1;
        pass.streams = &streamDesc;
        material.passCount = 1;
        material.passes[0] = &pass;
        // This is the fixture's own reference; buildModel adds another one for each batch it
        // binds.
        material.references = 1;
    }

    // Unbinds before the base class takes the engine down. A test that has already unbound the
    // pass sets pass.modifier to null, so the pass is not unbound a second time here.
    void TearDown() override {
        if (pass.modifier && pass.modifier->unbind) pass.modifier->unbind(pass.modifier, &material, 0);
        ModifierTest::TearDown();
    }

    // Accepts the one-influence shaders whose stage 0 is plain and whose stages 1 to 3 are unused.
    // The light token sits between the two matched pieces, so every light configuration passes. A
    // rfind from position 0 is a test for the start of the name.
    static bool skinFile(const std::string& name) {
        return name.rfind("_SKINNING_S1_", 0) == 0 && name.find("_TT01_TT10_TT20_TT30_") != std::string::npos;
    }

    // A two-part strip: the left vertices follow bone 0, the right column bone 1.
    static std::vector<Vertex> strip() {
        std::vector<Vertex> v;
        // Vertices are numbered by column, bottom before top: 0 and 1 at x = -1, 2 and 3 at x = 0,
        // 4 and 5 at x = 1. The index list in buildModel and the CPU pose in the last test both
        // depend on this numbering.
        const float xs[3] = {-1.0f, 0.0f, 1.0f};
        for (float x : xs) {
            v.push_back({{x, -0.5f, 0.0f}, {0, 0, -1}, 0xFFFFFFFFu, {0, 0}, {0, 0}});
            v.push_back({{x, 0.5f, 0.0f}, {0, 0, -1}, 0xFFFFFFFFu, {0, 1}, {0, 0}});
        }
        return v;
    }

    // A template of one part whose batch draws the vertices with one influence each.
    LM_Instance* buildModel(const std::vector<Vertex>& vertices, const std::vector<Weights>& weights) {
        // The batch built below points at the fixture's streams array instead of holding its own,
        // so a second call also changes the streams of a model that is still alive. Destroy one
        // model before building the next, as drawWith does.
        solidTexture(0xFF80C040u, &texture);
        streams[0] = {0, nullptr, sizeof(Vertex), vertexBuffer(vertices)};
        streams[1] = {0, nullptr, sizeof(Weights), vertexBuffer(weights)};
        LM_Instance* model = LMINSTANCE_createTemplate(0);
        model->partCount = 1;
        LM_Object* part = LMOBJECT_createNode();
        part->sphere = VEC4{0.0f, 0.0f, 0.0f, 3.0f};
        part->batchCount = 1;
        // The block is zeroed, so the batch fields that are not set below start as zero or null.
        part->batches = static_cast<LM_PBatch*>(LM_alloc(sizeof(LM_PBatch), MEM_ZERO));
        LM_PBatch& batch = part->batches[0];
        batch.owner = part;
        batch.streamCount = 2;
        batch.streams = streams;
        batch.vertexCount = static_cast<uint32_t>(vertices.size());
        batch.boneInfluences = 1;
        EXPECT_EQ(LMPB_setBonePalette(&batch, 2, kPalette), 1);
        batch.primitiveType = 2;
        batch.d3dPrimitiveType = D3DPT_TRIANGLELIST;
        batch.primitiveCount = 4;
        // Twelve indices make the four triangles: 0 2 1 and 1 2 3 cover the left quad, 2 4 3 and 3
        // 4 5 the right one. Vertices 2 and 3 belong to both, so the right quad stretches when
        // only vertices 4 and 5 move.
        batch.indexBuffer = indexBuffer({0, 2, 1, 1, 2, 3, 2, 4, 3, 3, 4, 5});
        // The batch's reference is counted by hand before the material is bound to it.
        ++material.references;
        LMPB_bindMaterial(&batch, &material);
        part->ownerInstance = model;
        model->firstPart = part;
        return model;
    }

    // Entry i is bone i, so with this palette the indices in Weights can be read as bone numbers.
    static constexpr int32_t kPalette[2] = {0, 1};
    LM_StreamDesc streamDesc{};
    LM_Texture texture{};
    LM_PASS pass{};
    LM_MATERIAL material{};
    LM_PBatchStream streams[2]{};
    uint32_t streamZero = 0;
};

TEST_F(SkinTest, TheFourModifiersRegisterInOrderAndLaterStartsComeFirst) {
    EXPECT_EQ(LMMOD_getList(), nullptr);
    LMMOD_initAll(nullptr, folder.c_str(), "");
    const uint32_t order[4] = {LMMOD_PROJRCVR2_HASH, LMMOD_PROJRCVR1_HASH, LMMOD_PROJRCVR0_HASH, LMMOD_SKIN_HASH};
    LM_ModifierDesc* at = LMMOD_getList();
    // Walks the links and looks up each hash on the way. The null check after the loop then proves
    // that nothing follows the fourth entry.
    for (uint32_t hash : order) {
        ASSERT_NE(at, nullptr);
        EXPECT_EQ(at->nameHash, hash);
        EXPECT_EQ(LMMOD_find(hash), at);
        at = at->next;
    }
    EXPECT_EQ(at, nullptr);
    // A hash that no started modifier carries gives null.
    EXPECT_EQ(LMMOD_find(LMMOD_BUMPMAP1_HASH), nullptr);
    LM_ModifierDesc* skin = LMMOD_find(LMMOD_SKIN_HASH);
    EXPECT_EQ(skin->release, nullptr);
    EXPECT_EQ(skin->shutdown, nullptr);
    EXPECT_NE(skin->link, nullptr);

    // Starting again puts four more in front: lookups find the new ones.
    LMMOD_initAll(nullptr, folder.c_str(), "");
    // Both generations carry the same hash, and the search stops at the newer one because it
    // stands nearer the head. The older four stay in the list, which makes 8 in all until the
    // shutdown empties it.
    EXPECT_NE(LMMOD_find(LMMOD_SKIN_HASH), skin);
    int count = 0;
    for (LM_ModifierDesc* m = LMMOD_getList(); m; m = m->next) ++count;
    EXPECT_EQ(count, 8);
    LMMOD_shutdownAll();
    EXPECT_EQ(LMMOD_getList(), nullptr);
}

TEST_F(SkinTest, BindAcquiresFortyShadersNamedByInfluencesLightsAndStageForms) {
    LMMOD_initAll(nullptr, folder.c_str(), "");
    LM_ModifierDesc* skin = LMMOD_find(LMMOD_SKIN_HASH);
    pass.modifier = skin;
    skin->bind(skin, &material, 0);
    // The table is flat, ten light configurations for each influence count: entry (influences - 1)
    // * 10 + configuration. Entry 15 is two influences with configuration 5, "1D_1P"; the last,
    // 39, is four influences with configuration 9.
    LM_VShader* const* table = LMSKIN_getTable(&material, 0);
    ASSERT_NE(table, nullptr);
    ASSERT_NE(pass.declaration, nullptr);
    EXPECT_EQ(pass.declaration->name, nullptr);
    const std::string tail = "_SKINNING_S2_L1D_1P_TT01_TT10_TT20_TT30_F1.vso";
    const std::string example = table[1 * 10 + 5]->name;
    // Only the end of the name is compared, so the test does not depend on what stands in front of
    // it.
    EXPECT_EQ(example.substr(example.size() - tail.size()), tail);
    for (uint32_t s = 1; s <= 4; ++s) {
        for (uint32_t l = 0; l < 10; ++l) {
            LM_VShader* shader = table[(s - 1) * 10 + l];
            ASSERT_NE(shader, nullptr);
            const std::string name = shader->name;
            const std::string want =
                "_SKINNING_S" + std::to_string(s) + "_L" + LMSKIN_lightToken(l) + "_TT01_TT10_TT20_TT30_F1.vso";
            EXPECT_EQ(name.substr(name.size() - want.size()), want);
            // The declaration carries S blend weights and indices in the stream after the pass's.
            EXPECT_EQ(shader->elements[4].Stream, 1);
            EXPECT_EQ(shader->elements[4].Usage, D3DDECLUSAGE_BLENDWEIGHT);
            // Elements 0 to 3 are the pass's own. The weights take 4 bytes per influence from
            // offset 0 of the second stream, so the indices of a three-influence shader begin at
            // offset 12.
            EXPECT_EQ(shader->elements[5].Offset, 4 * s);
        }
    }
    // A second pass of the same set-up shares every record.
    LM_PASS twin = pass;
    LM_MATERIAL other = material;
    other.passes[0] = &twin;
    skin->bind(skin, &other, 0);
    EXPECT_EQ(LMSKIN_getTable(&other, 0)[17], table[17]);
    // The count follows the passes that share the record: 2 after the second bind, 1 after the
    // first unbind. With the last unbind the shader list is empty.
    EXPECT_EQ(table[17]->references, 2);
    skin->unbind(skin, &other, 0);
    EXPECT_EQ(table[17]->references, 1);
    skin->unbind(skin, &material, 0);
    // Keeps TearDown from unbinding the pass again.
    pass.modifier = nullptr;
    EXPECT_EQ(pass.modifierData, nullptr);
    EXPECT_EQ(LMVS_getList(), nullptr);
}

TEST_F(SkinTest, StageFormsFollowGenerationTransformAndStageCount) {
    // The first digit after TT is the stage, the second its form. Stage 0 is plain and gives TT01,
    // stage 1 with generation 6 gives TT13, and stages 2 and 3 lie beyond stageCount and give TT20
    // and TT30. With one stage, as in the test above, stage 1 gives TT10.
    pass.stageCount = 2;
    pass.stages[1].words[LM_STAGE_GENERATION] = 6;
    char name[400];
    LMSKIN_shaderName(&pass, 3, 9, name, sizeof name);
    EXPECT_NE(std::string(name).find("_SKINNING_S3_L3D_1P_TT01_TT13_TT20_TT30_F1.vso"), std::string::npos) << name;
    // Serves only as a non-null address. With generation back at 0, the program turns stage 1 into
    // TT12.
    static const int program = 0;
    pass.stages[1].words[LM_STAGE_GENERATION] = 0;
    pass.stages[1].program = &program;
    LMSKIN_shaderName(&pass, 1, 0, name, sizeof name);
    EXPECT_NE(std::string(name).find("_SKINNING_S1_L0_TT01_TT12_TT20_TT30_F1.vso"), std::string::npos) << name;
}

TEST_F(SkinTest, ConfigurationsOfLightCountsDropExtraPointLights) {
    struct Case {
        uint32_t directional, point, configuration;
    };
    // Configurations 1 to 4 are directional lights alone, and 5 to 9 add point lights.
    // Combinations without a shader give 11, which lies outside the ten entries per influence
    // count and must not be used as a table index.
    const Case cases[] = {{1, 0, 1}, {4, 0, 4}, {1, 1, 5},  {1, 2, 6},  {2, 1, 7},
                          {2, 2, 8}, {3, 1, 9}, {3, 2, 11}, {1, 3, 11}, {4, 1, 11}};
    for (const Case& c : cases) {
        EXPECT_EQ(LMSKIN_lightConfiguration(c.directional, c.point), c.configuration)
            << c.directional << "D " << c.point << "P";
    }
    // Point lights are dropped until the pair has a shader: 1D with 3P keeps two and becomes
    // configuration 6, 3D with 2P keeps one and becomes 9, and 4D with 1P keeps none and becomes
    // 4. The pair 2D with 2P already fits as 8.
    EXPECT_EQ(LMSKIN_pointLightsKept(1, 3), 2u);
    EXPECT_EQ(LMSKIN_pointLightsKept(3, 2), 1u);
    EXPECT_EQ(LMSKIN_pointLightsKept(4, 1), 0u);
    EXPECT_EQ(LMSKIN_pointLightsKept(2, 2), 2u);
}

// Runs the modifier's set-up callbacks without drawing and reads back the vertex shader constants
// they leave on the device. The lights belong to the two vectors; the instance only points at
// them.
class SkinConstantsTest : public SkinTest {
protected:
    void SetUp() override {
        SkinTest::SetUp();
        LMMOD_initAll(nullptr, folder.c_str(), "");
        skin = LMMOD_find(LMMOD_SKIN_HASH);
        instance = LMINSTANCE_createTemplate(0);
        // The callbacks receive the batch alone, so this chain from batch to part to instance is
        // how they reach the lights, the ambient colour and the skeleton.
        part.ownerInstance = instance;
        batch.owner = &part;
        batch.material = &material;
        batch.boneInfluences = 1;
    }
    void TearDown() override {
        // The slots are emptied before the instance is destroyed, because the lights are freed
        // separately just below. The reference in the loop is needed to write to the slot itself
        // and not to a copy.
        for (LM_BaseResource*& light : instance->lights) light = nullptr;
        LMINSTANCE_destroy(instance);
        for (LM_LIGHT* light : points) LM_freeResourceOf(light, LM_KIND_LIGHT);
        for (LM_DirectionalLight* light : directionals) LM_freeResourceOf(light, LM_KIND_DIRECTIONAL_LIGHT);
        SkinTest::TearDown();
    }
    // One number marks the light in two registers: x is its position along x, and a tenth of it is
    // its red. A light made with 2 shows up as 2.0 in c11 and 0.2 in c12.
    LM_LIGHT* point(float x, float specularPower) {
        LM_LIGHT* light = LMLIGHT_initResource(LM_allocResourceOf<LM_LIGHT>(LM_KIND_LIGHT));
        light->kind = LMLIGHT_POINT;
        light->world.m[3][0] = x;
        light->colour[0] = x / 10.0f;
        light->specularPower = specularPower;
        light->attenuation[0] = 1.0f;
        points.push_back(light);
        return light;
    }
    // The direction is stored as given, without being normalised, so that the test can see the
    // modifier do it.
    LM_DirectionalLight* directional(float x, float y, float z) {
        LM_DirectionalLight* light = LM_allocResourceOf<LM_DirectionalLight>(LM_KIND_DIRECTIONAL_LIGHT);
        light->direction[0] = x;
        light->direction[1] = y;
        light->direction[2] = z;
        light->colour[0] = light->colour[1] = light->colour[2] = light->colour[3] = 1.0f;
        directionals.push_back(light);
        return light;
    }
    // Writes all four slots, with null past the end of the list, so no light from an earlier
    // set-up stays behind. Entries after the fourth are ignored.
    void setLights(std::vector<LM_BaseResource*> lights) {
        for (uint32_t i = 0; i < 4; ++i) instance->lights[i] = i < lights.size() ? lights[i] : nullptr;
    }
    LM_ModifierDesc* skin = nullptr;
    LM_Instance* instance = nullptr;
    LM_Object part{};
    LM_PBatch batch{};
    std::vector<LM_LIGHT*> points;
    std::vector<LM_DirectionalLight*> directionals;
};

TEST_F(SkinConstantsTest, EachLightSetUpWritesItsSlotsAndPicksItsConfiguration) {
    // No lights: the black default light in directional slot 0, configuration "1D".
    setLights({});
    skin->instanceSetup(skin, &batch, 0);
    EXPECT_EQ(LMSKIN_getLightConfiguration(), 1u);
    EXPECT_EQ(constants(19), (std::vector<float>{1, 0, 0, 0}));
    EXPECT_EQ(constants(20), (std::vector<float>{0, 0, 0, 0}));
    EXPECT_EQ(constants(0), (std::vector<float>{4, 4, 4, 4}));

    // One point light and no directional one: "1D_1P", the point light in slot 0.
    setLights({&point(2.0f, 0.0f)->resource});
    skin->instanceSetup(skin, &batch, 0);
    EXPECT_EQ(LMSKIN_getLightConfiguration(), 5u);
    EXPECT_EQ(constants(11)[0], 2.0f);
    EXPECT_EQ(constants(12)[0], 0.2f);
    EXPECT_EQ(constants(14), (std::vector<float>{1, 0, 0, 0}));

    // Two without specular power: both take slot 1, the second replacing the first.
    setLights({&point(3.0f, 0.0f)->resource, &point(4.0f, 0.0f)->resource});
    skin->instanceSetup(skin, &batch, 0);
    // The configuration still counts both lights, although only the second one's constants survive
    // in c15 and c16.
    EXPECT_EQ(LMSKIN_getLightConfiguration(), 6u);
    EXPECT_EQ(constants(15)[0], 4.0f);
    EXPECT_EQ(constants(16)[0], 0.4f);

    // The second with specular power takes slot 0, the first slot 1; c21 holds the power.
    setLights({&point(5.0f, 0.0f)->resource, &point(6.0f, 8.0f)->resource});
    skin->instanceSetup(skin, &batch, 0);
    EXPECT_EQ(constants(11)[0], 6.0f);
    EXPECT_EQ(constants(15)[0], 5.0f);
    EXPECT_EQ(constants(21), (std::vector<float>{8, 0, 0, 0}));

    // Directional slots fill c19/c20 downwards; directions point at the light, normalised.
    setLights({&directional(0, 0, 2)->resource, &directional(0, -3, 0)->resource});
    skin->instanceSetup(skin, &batch, 0);
    EXPECT_EQ(LMSKIN_getLightConfiguration(), 2u);
    // The first light's (0, 0, 2) is negated and scaled to length one, giving (0, 0, -1). The
    // second light's (0, -3, 0) becomes (0, 1, 0) two registers lower, in c17.
    EXPECT_EQ(constants(19), (std::vector<float>{0, 0, -1, 1}));
    EXPECT_EQ(constants(17), (std::vector<float>{0, 1, 0, 1}));

    // Three point lights are more than any shader holds: the third is dropped ("1D_2P").
    setLights({&point(1.0f, 0.0f)->resource, &point(2.0f, 0.0f)->resource, &point(7.0f, 0.0f)->resource});
    skin->instanceSetup(skin, &batch, 0);
    EXPECT_EQ(LMSKIN_getLightConfiguration(), 6u);
    // Without specular power the kept lights write slot 1 in turn, so it ends with the second
    // light's 2.0. It would read 7.0 if the third had been written too.
    EXPECT_EQ(constants(15)[0], 2.0f);
}

TEST_F(SkinConstantsTest, AmbientIsClampedAndFrameSetUpWritesGenerationFlags) {
    instance->colour[0] = 1.5f;
    instance->colour[1] = 0.5f;
    instance->colour[2] = 2.0f;
    instance->colour[3] = 1.0f;
    skin->instanceSetup(skin, &batch, 0);
    EXPECT_EQ(constants(1), (std::vector<float>{1.0f, 0.5f, 1.0f, 1.0f}));

    pass.stageCount = 4;
    // Stage t writes register c32 + t. Mode 6 sets x, mode 4 sets y, mode 3 sets z, and mode 2
    // sets no flag.
    const int32_t modes[4] = {6, 4, 3, 2};
    for (int t = 0; t < 4; ++t) pass.stages[t].words[LM_STAGE_GENERATION] = modes[t];
    // Red FF becomes 1, green 80 becomes 128/255 and blue 0 stays 0. The alpha byte is 0, yet c1
    // is expected to end in 1. The frame set-up replaces the instance colour written to c1 above.
    device->SetRenderState(D3DRS_AMBIENT, 0x00FF8000u);
    skin->frameSetup(skin, &material, 0);
    EXPECT_EQ(constants(32), (std::vector<float>{1, 0, 0, 0}));
    EXPECT_EQ(constants(33), (std::vector<float>{0, 1, 0, 0}));
    EXPECT_EQ(constants(34), (std::vector<float>{0, 0, 1, 0}));
    EXPECT_EQ(constants(35), (std::vector<float>{0, 0, 0, 0}));
    EXPECT_EQ(constants(1), (std::vector<float>{1.0f, 128.0f / 255.0f, 0.0f, 1.0f}));

    // Full-bright drawing (code 0) lights everything white until code 1; other codes do nothing.
    skin->control(skin, nullptr, LMMOD_FULL_BRIGHT_ON, nullptr);
    // Sent while full brightness is on, so a code wrongly taken for the off switch would show in
    // c1 below.
    skin->control(skin, nullptr, 5, nullptr);
    skin->frameSetup(skin, &material, 0);
    EXPECT_EQ(constants(1), (std::vector<float>{1, 1, 1, 1}));
    skin->control(skin, nullptr, LMMOD_FULL_BRIGHT_OFF, nullptr);
    skin->frameSetup(skin, &material, 0);
    EXPECT_EQ(constants(1)[1], 128.0f / 255.0f);
}

TEST_F(SkinConstantsTest, PaletteEntriesWithoutABoneLeaveTheirRegisters) {
    instance->animation = ANM_createSkeleton(2, 0);
    ANM_getBoneMatrixAddress(instance->animation, 1, -1)->m[3][0] = 5.0f;  // bone 1 moved along x
    const int32_t palette[3] = {1, -1, 0};
    ASSERT_EQ(LMPB_setBonePalette(&batch, 3, palette), 1);
    const float marker[4] = {9, 9, 9, 9};
    // Each palette entry takes four registers from c40, so entry 1 starts at c44. The marker goes
    // in before the set-up, since only a known old value can show that the -1 entry wrote nothing.
    device->SetVertexShaderConstantF(44, marker, 1);
    skin->instanceSetup(skin, &batch, 0);
    // Entry 0 is bone 1 transposed: the translation lands in the fourth column.
    EXPECT_EQ(constants(40), (std::vector<float>{1, 0, 0, 5}));
    EXPECT_EQ(constants(44), (std::vector<float>{9, 9, 9, 9}));
    EXPECT_EQ(constants(48), (std::vector<float>{1, 0, 0, 0}));
    // A palette larger than the constant registers is refused.
    std::vector<int32_t> big(LMPB_paletteCapacity() + 1, 0);
    EXPECT_EQ(LMPB_setBonePalette(&batch, static_cast<uint32_t>(big.size()), big.data()), 0);
    // The refused call leaves the earlier three-entry palette in place.
    EXPECT_EQ(batch.boneCount, 3u);
}

TEST_F(SkinTest, ABoneTurnedOnTheDeviceDrawsTheMeshAsPosedOnTheCpu) {
    start(skinFile);
    // Bone 1: a quarter turn about z, then half a unit along x; exact in floats.
    MATRIX turn{};
    // Points are row vectors, so (x, y) becomes (-y + 0.5, x). The right column's (1, -0.5) goes
    // to (1, 1) and its (1, 0.5) to (0, 1).
    turn.m[0][1] = 1.0f;
    turn.m[1][0] = -1.0f;
    turn.m[2][2] = 1.0f;
    turn.m[3][0] = 0.5f;
    turn.m[3][3] = 1.0f;
    const std::vector<Weights> weights = {{1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 1}, {1, 1}};
    LM_Camera* camera = makeCamera();

    // Draws one frame of a fresh model and skeleton and takes both down again. The unposed calls
    // also go through the skinning modifier, with the bones left as created, so the frames differ
    // only in where the posing was done.
    auto drawWith = [&](const std::vector<Vertex>& vertices, bool posed) {
        LM_Instance* model = buildModel(vertices, weights);
        LM_Instance* instance = LMINSTANCE_create(model);
        // With no lights set, the white instance colour is the ambient light, which leaves the
        // texture's colour unchanged on screen.
        instance->colour[0] = instance->colour[1] = instance->colour[2] = instance->colour[3] = 1.0f;
        LMINSTANCE_setPosition(instance, 0.0f, 0.0f, 4.0f);
        instance->animation = ANM_createSkeleton(2, 0);
        if (posed) *ANM_getBoneMatrixAddress(instance->animation, 1, -1) = turn;
        EXPECT_EQ(instance->firstPart->batches[0].passModifiers[0], LMMOD_find(LMMOD_SKIN_HASH));
        std::vector<uint32_t> pixels = drawFrame(instance, camera);
        LMINSTANCE_destroy(instance);
        LMINSTANCE_destroy(model);
        return pixels;
    };
    const std::vector<Vertex> rest = strip();
    std::vector<Vertex> cpuPosed = rest;
    for (int i = 4; i < 6; ++i) {
        Vertex& v = cpuPosed[static_cast<size_t>(i)];
        // Both coordinates are read first, because position[0] is overwritten before position[1]
        // needs the old x.
        const float x = v.position[0], y = v.position[1];
        v.position[0] = -y + 0.5f;
        v.position[1] = x;
    }
    const std::vector<uint32_t> skinned = drawWith(rest, true);
    const std::vector<uint32_t> onCpu = drawWith(cpuPosed, false);
    const std::vector<uint32_t> unposed = drawWith(rest, false);

    int drawn = 0, differ = 0;
    for (size_t i = 0; i < skinned.size(); ++i) {
        drawn += (skinned[i] & 0xFFFFFF) == 0x80C040u;
        differ += skinned[i] != unposed[i];
    }
    EXPECT_GT(drawn, 500);   // the texel, lit by the white ambient
    EXPECT_GT(differ, 100);  // the turned bone moved part of the mesh
    EXPECT_EQ(skinned, onCpu);
    dropCamera(camera);
}

}  // namespace
