// The shadow-map process: slots and the render budget on bare caster records; the caster's light,
// camera and map matrices; the blur shader's failures; and, on the software device with the
// "World" context, a scene made by our writers: the control codes the receivers hear, and a
// caster darkening the floor under it (and nothing else) through the real projector receiver.
#include "lm/shadow/lm_shadowmap.h"
#include "lm/shadow/lm_shadow_fixture.h"

#include "base/files/environment.h"
#include "base/system/debug.h"
#include "lib/lmd_writer.h"
#include "lib/smd_writer.h"
#include "lm/camera/lm_camera.h"
#include "lm/camera/lm_viewport.h"
#include "lm/context/lm_context.h"
#include "lm/context/lm_context_std.h"
#include "lm/context/lm_game_contexts.h"
#include "lm/core/lm_engine.h"
#include "lm/database/lm_database.h"
#include "lm/database/lm_model_cache.h"
#include "lm/database/lm_shader_archives.h"
#include "lm/device/lm_render_target.h"
#include "lm/instance/lm_instance.h"
#include "lm/modifiers/lm_mod_projrcvr.h"
#include "lm/modifiers/lm_modifier.h"
#include "lm/modifiers/lm_modifier_fixture.h"
#include "lm/objects/lm_object.h"
#include "lm/objects/lm_pbatch.h"
#include "lm/objects/lm_vdecl.h"
#include "lm/resources/lm_light.h"
#include "lm/resources/lm_material.h"
#include "lm/resources/lm_texture_fixture.h"
#include "lm/scene/lm_scene.h"
#include "platform/d3d9/d3d9_sim.h"
#include "platform/shader/shader_device_hooks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace {

// --- Slots and the budget, on caster records alone -----------------------------------------

// A caster as LMSHADOWMAP_initLight leaves one, without its camera and light: the process then
// hands out slots and renders but never finds it visible.
LM_ShadowCaster bareCaster() {
    LM_ShadowCaster caster{};
    caster.slot = -1;
    caster.frameStamp = 0xFFFFFFFFu;
    caster.radius = 1.0f;
    caster.shade[0] = caster.shade[1] = 1.0f;
    return caster;
}

class ShadowSlots : public ::testing::Test {
protected:
    void SetUp() override { LMSHADOWMAP_clear(); }

    // One frame: every caster registered, then the process step.
    void frame(std::vector<LM_ShadowCaster>& casters) {
        for (LM_ShadowCaster& caster : casters) ASSERT_EQ(LMSHADOWMAP_register(&caster), 1);
        LMSHADOWMAP_gather(&context);
    }

    static std::set<size_t> drawn(const std::vector<LM_ShadowCaster>& casters) {
        std::set<size_t> out;
        for (size_t i = 0; i < casters.size(); ++i) {
            if (casters[i].flags & LMSHADOW_RENDER) out.insert(i);
        }
        return out;
    }

    LM_Context context{};
};

TEST_F(ShadowSlots, WithoutCastersTheStepOnlyCountsTheFrame) {
    const uint32_t before = LMSHADOWMAP_getFrame();
    LMSHADOWMAP_gather(&context);
    EXPECT_EQ(LMSHADOWMAP_getFrame(), before + 1);
    EXPECT_EQ(LMSHADOWMAP_getRenderCount(), 0u);
}

TEST_F(ShadowSlots, NewCastersAllRenderAndOldOnesTakeTurnsFourAFrame) {
    std::vector<LM_ShadowCaster> casters(6, bareCaster());
    frame(casters);
    // Six new casters: the lowest six slots, each drawn, none with a map yet, not faded in.
    for (size_t i = 0; i < casters.size(); ++i) {
        EXPECT_EQ(casters[i].slot, static_cast<int32_t>(i));
        EXPECT_EQ(casters[i].frameStamp, LMSHADOWMAP_getFrame());
        EXPECT_EQ(casters[i].fade, 0.0f);
        EXPECT_FALSE(casters[i].flags & LMSHADOW_MAP_VALID);
    }
    EXPECT_EQ(drawn(casters).size(), 6u);
    EXPECT_EQ(LMSHADOWMAP_registeredCount(), 0u);  // the gather empties the registry

    // Known casters keep their slots; four of them are drawn, from (frame mod 6) on.
    for (int f = 0; f < 6; ++f) {
        frame(casters);
        const size_t start = LMSHADOWMAP_getFrame() % 6;
        const std::set<size_t> expected = {start, (start + 1) % 6, (start + 2) % 6, (start + 3) % 6};
        EXPECT_EQ(drawn(casters), expected) << "frame " << LMSHADOWMAP_getFrame();
        for (size_t i = 0; i < casters.size(); ++i) EXPECT_EQ(casters[i].slot, static_cast<int32_t>(i));
    }
}

TEST_F(ShadowSlots, FadeRisesByATenthAFrameAndNoFadeInStartsFull) {
    std::vector<LM_ShadowCaster> casters(2, bareCaster());
    casters[1].flags = LMSHADOW_NO_FADE_IN;
    frame(casters);
    EXPECT_EQ(casters[0].fade, 0.0f);
    EXPECT_EQ(casters[1].fade, 1.0f);
    for (int f = 1; f <= 12; ++f) {
        frame(casters);
        EXPECT_NEAR(casters[0].fade, std::min(0.1f * static_cast<float>(f), 1.0f), 1e-5f) << f;
        EXPECT_EQ(casters[1].fade, 1.0f);
    }
}

TEST_F(ShadowSlots, ACasterMissingAFrameLosesItsSlotAndStartsAgain) {
    std::vector<LM_ShadowCaster> casters(3, bareCaster());
    frame(casters);
    frame(casters);
    casters[1].fade = 0.7f;
    casters[1].flags |= LMSHADOW_MAP_VALID;
    // Caster 1 sits a frame out: casters 0 and 2 keep slots 0 and 2.
    std::vector<LM_ShadowCaster*> others = {&casters[0], &casters[2]};
    for (LM_ShadowCaster* caster : others) LMSHADOWMAP_register(caster);
    LMSHADOWMAP_gather(&context);
    // Back again it is new: the lowest free slot, drawn, its old map and fade forgotten.
    ASSERT_EQ(LMSHADOWMAP_register(&casters[1]), 1);
    EXPECT_EQ(casters[1].slot, -1);
    LMSHADOWMAP_register(&casters[0]);
    LMSHADOWMAP_gather(&context);
    EXPECT_EQ(casters[0].slot, 0);
    EXPECT_EQ(casters[1].slot, 1);
    EXPECT_TRUE(casters[1].flags & LMSHADOW_RENDER);
    EXPECT_FALSE(casters[1].flags & LMSHADOW_MAP_VALID);
    EXPECT_EQ(casters[1].fade, 0.0f);
}

TEST_F(ShadowSlots, TheRegistryHoldsSixteenCastersEachOnce) {
    std::vector<LM_ShadowCaster> casters(17, bareCaster());
    for (int i = 0; i < 16; ++i) EXPECT_EQ(LMSHADOWMAP_register(&casters[i]), 1);
    // A second registration of the same caster is no new entry.
    EXPECT_EQ(LMSHADOWMAP_register(&casters[3]), 1);
    EXPECT_EQ(LMSHADOWMAP_registeredCount(), 16u);
    EXPECT_EQ(LMSHADOWMAP_register(&casters[16]), 0);
    EXPECT_EQ(LMSHADOWMAP_register(nullptr), 0);
    LMSHADOWMAP_gather(&context);
    std::set<int32_t> slots;
    for (int i = 0; i < 16; ++i) slots.insert(casters[i].slot);
    EXPECT_EQ(slots.size(), 16u);  // sixteen distinct slots, one per caster
    EXPECT_EQ(casters[16].slot, -1);
    LMSHADOWMAP_register(&casters[0]);
    LMSHADOWMAP_clear();
    EXPECT_EQ(LMSHADOWMAP_registeredCount(), 0u);
}

// --- The caster's light, camera and map, on the engine ----------------------------------------

using ShadowCasterTest = lmtest::ShadowEngineTest;

void expectRow(const MATRIX& m, int row, float x, float y, float z, const char* what) {
    EXPECT_NEAR(m.m[row][0], x, 1e-5f) << what << " row " << row;
    EXPECT_NEAR(m.m[row][1], y, 1e-5f) << what << " row " << row;
    EXPECT_NEAR(m.m[row][2], z, 1e-5f) << what << " row " << row;
}

TEST_F(ShadowCasterTest, InitLightFillsDefaultsWithAnOrthographicProjector) {
    LM_ShadowCaster caster;
    LMSHADOWMAP_initLight(&caster);
    ASSERT_NE(caster.camera, nullptr);
    ASSERT_NE(caster.light, nullptr);
    EXPECT_EQ(caster.slot, -1);
    EXPECT_EQ(caster.frameStamp, 0xFFFFFFFFu);
    EXPECT_EQ(caster.blurPasses, 0);
    EXPECT_EQ(caster.instanceCount, 0);
    EXPECT_EQ(caster.direction[2], -1.0f);
    EXPECT_EQ(caster.radius, 1.0f);
    EXPECT_EQ(caster.shade[0] * caster.shade[1], 1.0f);
    EXPECT_EQ(caster.fade, 0.0f);
    EXPECT_EQ(caster.projection[0], 1.0f);
    EXPECT_EQ(caster.projection[1], 4.0f);
    EXPECT_EQ(caster.camera->visibilityBit, -1);
    const LM_LIGHT* light = caster.light;
    EXPECT_EQ(light->kind, LMLIGHT_ORTHOGRAPHIC);
    EXPECT_EQ(light->flags & (LMLIGHT_LIVE | 2u | LMPR_LIGHT_BORDER | LMPR_LIGHT_ADDITIVE),
              LMLIGHT_LIVE | 2u | LMPR_LIGHT_BORDER);
    EXPECT_TRUE(light->resource.flags & 4);
    EXPECT_NE(light->attenuationTexture, nullptr);
    for (float c : light->colour) EXPECT_EQ(c, 1.0f);
    LMSHADOWMAP_releaseLight(&caster);
    EXPECT_EQ(caster.camera, nullptr);
    EXPECT_EQ(caster.light, nullptr);
}

TEST_F(ShadowCasterTest, PlacementBuildsTheLightAxesFromTheDirection) {
    struct Case {
        float direction[3];
        float x[3], y[3], z[3];
    };
    const Case cases[] = {
        // Along up: the fixed axes, z turned against the direction.
        {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1}},
        {{0, 0, -5}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        // Otherwise x = up x d, y = d x x, z = -d (d made a unit vector first).
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1, 0, 0}},
        {{0, 2, 0}, {-1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
    };
    LM_ShadowCaster caster;
    LMSHADOWMAP_initLight(&caster);
    caster.radius = 2.0f;
    caster.centre[0] = 1.0f;
    caster.centre[1] = 2.0f;
    caster.centre[2] = 3.0f;
    caster.distance = 0.5f;
    caster.projection[0] = 0.25f;
    caster.projection[1] = 6.0f;
    for (const Case& c : cases) {
        std::copy(c.direction, c.direction + 3, caster.direction);
        EXPECT_EQ(LMSHADOWMAP_placeCaster(&caster, nullptr), 0);  // no view sees it
        const MATRIX& m = caster.light->world;
        expectRow(m, 0, c.x[0], c.x[1], c.x[2], "light");
        expectRow(m, 1, c.y[0], c.y[1], c.y[2], "light");
        expectRow(m, 2, c.z[0], c.z[1], c.z[2], "light");
        // The light sits radius + 1 from the centre along its z axis.
        expectRow(m, 3, 1 + 3 * c.z[0], 2 + 3 * c.z[1], 3 + 3 * c.z[2], "light");
        // The camera looks along the shadow, from distance along the light's axis.
        const auto& w = *reinterpret_cast<const MATRIX*>(&caster.camera->world);
        expectRow(w, 2, -c.z[0], -c.z[1], -c.z[2], "camera");
        expectRow(w, 3, 1 + 0.5f * c.z[0], 2 + 0.5f * c.z[1], 3 + 0.5f * c.z[2], "camera");
    }
    // Orthographic, twice the radius across; the projector and the map show the sphere's width.
    const LM_LIGHT* light = caster.light;
    EXPECT_FLOAT_EQ(light->projection.m[0][0], 0.25f);
    EXPECT_FLOAT_EQ(light->projection.m[1][1], -0.25f);
    EXPECT_FLOAT_EQ(light->matrixC.m[0][0], 0.5f);
    EXPECT_FLOAT_EQ(light->matrixB.m[1][1], -0.5f);
    EXPECT_EQ(light->scaleB, 1.0f);
    EXPECT_EQ(light->scaleC, 1.0f);
    EXPECT_EQ(light->nearDistance, 0.25f);
    EXPECT_EQ(light->farDistance, 6.0f);
    const LM_Camera* camera = caster.camera;
    EXPECT_EQ(camera->visibilityBit, -1);
    EXPECT_EQ(camera->viewport, nullptr);
    EXPECT_EQ(camera->projectionFlags & (LM_CAMPROJ_ORTHO | LM_CAMPROJ_HALF), LM_CAMPROJ_ORTHO | LM_CAMPROJ_HALF);
    EXPECT_EQ(camera->nearDistance, 0.25f);
    EXPECT_EQ(camera->farDistance, 6.0f);
    // Its volume spans the sphere's width: the side planes lie one radius off the axis.
    const float* right = camera->planes[LM_PLANE_RIGHT];
    const float axisPoint[3] = {1, 2 + 0.5f * 1, 3};  // on the last case's axis (d = +y)
    const float value = right[0] * axisPoint[0] + right[1] * axisPoint[1] + right[2] * axisPoint[2] + right[3];
    EXPECT_NEAR(value, -2.0f, 1e-4f);

    // A zero radius places nothing.
    caster.radius = 0.0f;
    EXPECT_EQ(LMSHADOWMAP_placeCaster(&caster, nullptr), 0);
    LMSHADOWMAP_releaseLight(&caster);
}

TEST_F(ShadowCasterTest, TheMapViewLooksDownTheShadowAndTheSphereFillsTheMap) {
    LM_ShadowCaster caster;
    LMSHADOWMAP_initLight(&caster);
    caster.radius = 1.0f;
    LMSHADOWMAP_placeCaster(&caster, nullptr);
    D3DXMATRIX view, projection;
    LMSHADOWMAP_mapMatrices(&caster, &view, &projection);
    // Eye at (0, 0, 2): the rows x, y, -z transposed, y negated.
    const float expectedView[4][4] = {{1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, -1, 0}, {0, 0, 2, 1}};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(view.m[r][c], expectedView[r][c], 1e-6f) << r << "," << c;
    }
    EXPECT_FLOAT_EQ(projection.m[0][0], 1.0f);
    EXPECT_FLOAT_EQ(projection.m[1][1], -1.0f);
    EXPECT_FLOAT_EQ(projection.m[2][2], 0.1f);
    EXPECT_FLOAT_EQ(projection.m[3][3], 1.0f);
    // The sphere's rim lands on the map's edges; its centre in the middle, a fifth of the depth.
    struct Point {
        float world[3];
        float clip[3];
    };
    const Point points[] = {{{0, 0, 0}, {0, 0, 0.2f}}, {{1, 0, 0}, {1, 0, 0.2f}}, {{0, 1, 0}, {0, 1, 0.2f}}};
    D3DXMATRIX both;
    D3DXMatrixMultiply(&both, &view, &projection);
    for (const Point& p : points) {
        const D3DXVECTOR3 in(p.world[0], p.world[1], p.world[2]);
        D3DXVECTOR3 out;
        D3DXVec3TransformCoord(&out, &in, &both);
        EXPECT_NEAR(out.x, p.clip[0], 1e-5f);
        EXPECT_NEAR(out.y, p.clip[1], 1e-5f);
        EXPECT_NEAR(out.z, p.clip[2], 1e-5f);
    }
    LMSHADOWMAP_releaseLight(&caster);
}

TEST_F(ShadowCasterTest, EngineOpenMakesSixteenSlotsAndTheBlurShader) {
    for (int s = 0; s < LMSHADOWMAP_SLOTS; ++s) {
        const LM_RenderTarget* target = LMSHADOWMAP_getSlotTarget(s);
        ASSERT_NE(target, nullptr) << s;
        EXPECT_EQ(target->width, LMSHADOWMAP_SIZE);
        EXPECT_EQ(target->height, LMSHADOWMAP_SIZE);
        EXPECT_EQ(target->desc.colourFormat, D3DFMT_A8R8G8B8);
        EXPECT_EQ(target->depth, nullptr);
        ASSERT_NE(LMSHADOWMAP_getSlotTexture(s), nullptr);
        EXPECT_EQ(LMSHADOWMAP_getSlotTexture(s)->renderTarget, target);
    }
    EXPECT_EQ(LMSHADOWMAP_getSlotTarget(LMSHADOWMAP_SLOTS), nullptr);
    EXPECT_NE(LMSHADOWMAP_getBlurShader(), nullptr);
}

TEST_F(ShadowCasterTest, BlurShaderFailuresAreFatal) {
    EXPECT_EXIT(LMSHADOWMAP_buildBlurShader("ps_1_1\nnot an instruction r0\n"),
                ::testing::ExitedWithCode(DEBUG_ABORT_EXIT_CODE), "Cannot assemble blur shader");
    // Assembles, but as a vertex shader the device does not take it as a pixel shader.
    EXPECT_EXIT(LMSHADOWMAP_buildBlurShader("vs_1_1\ndcl_position v0\nmov oPos, v0\n"),
                ::testing::ExitedWithCode(DEBUG_ABORT_EXIT_CODE), "Cannot create blur pixel shader");
}

// --- A scene under a caster, through the World context ----------------------------------------

constexpr uint32_t kGroundColour = 0xFFC08040u;

class ShadowSceneTest : public lmtest::TextureEngineTest {
protected:
    void SetUp() override {
        lmtest::TextureEngineTest::SetUp();
        device = LM_getDevice();
        D3D9SIM_setShaderHooks(SHADERDEVICE_runVertex, SHADERDEVICE_runPixel);
        plantSolid("textures/floor.wim", kGroundColour);
        plantSolid("lm/default.wim", 0xFFFFFFFFu);
        plantSolid("lm/attenuation.wim", 0xFFFFFFFFu);
        ENV_setValue("LM", "lm");
        LMMAT_setDeclarationBuilder(LMVDECL_buildPass);
        LMCONTEXT_init();
        LMCONTEXT_registerGameContexts();
        CONTEXT_init();
        world = CONTEXT_get(CONTEXT_WORLD);
        ASSERT_NE(world, nullptr);
    }

    void TearDown() override {
        if (caster.light) LMSHADOWMAP_releaseLight(&caster);
        if (instance) LMINSTANCE_destroy(instance);
        if (casterModel) LM_releaseDatabase(casterModel);
        if (slot) LMSCENE_unload(world, slot);
        CONTEXT_destroyAll();
        if (camera) LMCAMERA_destroy(camera);
        if (viewport) LMVIEWPORT_destroy(viewport);
        LMCONTEXT_destroyAll();
        lmtest::TextureEngineTest::TearDown();
    }

    // The real projector receivers over shader files assembled from our sources, in the data
    // tree's "shaders" folder.
    void startReceivers() {
        modtest::writeShaders((folder.path() / "shaders").string(), [](const std::string& name) {
            return (name.rfind("_projrcvr", 0) == 0 && name.find("_S0_") != std::string::npos) ||
                   name.rfind("projrcvr/", 0) == 0;
        });
        LMMOD_initAll(nullptr, "shaders", "shaders");
    }

    // The floor: 8 across at z = 0, drawn unlit and then by receiver 0; its material is a
    // database one unless told otherwise.
    void loadScene(bool floorFromDatabase = true) {
        tools::LmdMesh mesh;
        mesh.names = {"cell"};
        mesh.materials = {{"floormat", "textures\\floor", true}};
        mesh.parts = {tools::lmdQuadPart("floor", "floormat", 8.0f, 0xFFFFFFFFu)};
        tools::LmdDatabase db = tools::buildLmdDatabase(mesh);
        tools::LmdMaterial& floor = db.materials[0];
        floor.flagBit = floorFromDatabase;
        tools::LmdPass receive = floor.passes[0];
        receive.modifier = "PROJRCVR_0_D3D";
        receive.depthWrite = false;
        floor.passes.push_back(receive);
        plant("scenes/ground.lmd", tools::lmdDatabaseBytes(db));
        plant("scenes/ground.smd", tools::smdBytes(tools::buildSmdTree(mesh)));
        slot = LMSCENE_load("scenes\\ground", world);
        ASSERT_NE(slot, nullptr);
        ASSERT_EQ(LMPROC_enable(slot->octree), 1);
    }

    // A 2 x 2 blocker (a quad in the z = 0 plane of its own), as a drawable instance at height z.
    void loadCaster(float z) {
        tools::LmdMesh mesh;
        mesh.names = {"blocker"};
        mesh.materials = {{"blockmat", "", true}};
        mesh.parts = {tools::lmdQuadPart("block", "blockmat", 2.0f, 0xFFFFFFFFu)};
        tools::LmdDatabase db = tools::buildLmdDatabase(mesh);
        db.objectFlags = 7;  // named, with their own matrices and spheres
        plant("models/blocker.lmd", tools::lmdDatabaseBytes(db));
        LM_Database* database = LM_loadDatabase("models\\blocker", 14);
        ASSERT_NE(database, nullptr);
        casterModel = database->model;
        instance = LMINSTANCE_create(casterModel);
        ASSERT_NE(instance, nullptr);
        LMINSTANCE_setFlag1(instance);
        LMINSTANCE_setPosition(instance, 0.0f, 0.0f, z);
        LMINSTANCE_updateWorld(instance);
        LMSHADOWMAP_initLight(&caster);
        caster.instanceCount = 1;
        caster.instances[0] = instance;
        caster.centre[2] = z;
        caster.radius = 1.5f;
        caster.projection[0] = 0.25f;  // the floor lies one unit below the centre
        caster.flags = LMSHADOW_NO_FADE_IN;
    }

    // A camera at (0, 0, 10) looking straight down, drawn by the World context.
    void lookDown() {
        viewport = LMVIEWPORT_create();
        camera = LMCAMERA_create(1.0f, 0.0f, 1.0f, 100.0f, 1);
        LM_attachCamera(viewport, camera);
        camera->viewport = viewport;
        const D3DXVECTOR3 direction(0, 0, -1), up(0, 1, 0), eye(0, 0, 10);
        ASSERT_EQ(LMCAMERA_buildLookMatrix(&camera->world, &direction, &up, &eye), 0);
        camera->flags |= LM_CAMERA_DIRTY;
        LMCAMERA_viewFromWorld(camera);
        LM_contextAddCamera(world, camera);
    }

    // One frame with the caster registered (or not), presented and read back.
    void drawFrame(bool withCaster) {
        if (withCaster) {
            ASSERT_EQ(LMSHADOWMAP_register(&caster), 1);
        }
        LMCONTEXT_renderFrame();
        LMCONTEXT_frameStep();
        UINT h = 0;
        ASSERT_TRUE(D3D9SIM_lastPresentedFrame(device, &pixels, &width, &h));
    }

    // The presented colour where a point of the floor shows.
    uint32_t at(float x, float y) const { return pixels[indexOf(x, y)] & 0xFFFFFFu; }

    size_t indexOf(float x, float y) const {
        D3DXMATRIX both;
        D3DXMatrixMultiply(&both, &camera->view, &camera->projectionMatrix);
        const D3DXVECTOR3 in(x, y, 0.0f);
        D3DXVECTOR3 ndc;
        D3DXVec3TransformCoord(&ndc, &in, &both);
        const int px = static_cast<int>((ndc.x + 1.0f) * 0.5f * static_cast<float>(width));
        const int py = static_cast<int>((1.0f - ndc.y) * 0.5f * 240.0f);
        return static_cast<size_t>(py) * width + px;
    }

    IDirect3DDevice9* device = nullptr;
    LM_Context* world = nullptr;
    LM_SceneSlot* slot = nullptr;
    LM_Camera* camera = nullptr;
    LM_Viewport* viewport = nullptr;
    LM_Instance* casterModel = nullptr;
    LM_Instance* instance = nullptr;
    LM_ShadowCaster caster{};
    std::vector<uint32_t> pixels;
    UINT width = 0;
};

TEST_F(ShadowSceneTest, ACasterDarkensTheFloorUnderItAndNothingElse) {
    startReceivers();
    loadScene();
    loadCaster(1.0f);
    lookDown();
    drawFrame(false);
    const std::vector<uint32_t> plain = pixels;
    EXPECT_TRUE(d3d9test::near(at(0.0f, 0.0f), kGroundColour & 0xFFFFFFu, 4)) << d3d9test::hex(at(0.0f, 0.0f));

    drawFrame(true);
    ASSERT_EQ(caster.slot, 0);
    EXPECT_TRUE(caster.flags & LMSHADOW_VISIBLE);
    EXPECT_TRUE(caster.flags & LMSHADOW_MAP_VALID);
    EXPECT_EQ(caster.light->projectorTexture, LMSHADOWMAP_getSlotTexture(0));
    EXPECT_EQ(LMSHADOWMAP_getRenderCount(), 1u);
    // Under the blocker (2 x 2 about the origin) the floor is taken away; around it, untouched.
    struct Sample {
        float x, y;
        bool shaded;
    };
    const Sample samples[] = {{0, 0, true},        {0.6f, 0.6f, true}, {-0.7f, 0.2f, true},
                              {0.3f, -0.8f, true}, {1.4f, 0, false},   {0, -1.4f, false},
                              {-3, -3, false},     {3, 0.5f, false},   {-1.3f, 1.3f, false}};
    for (const Sample& s : samples) {
        const uint32_t colour = at(s.x, s.y);
        if (s.shaded) {
            EXPECT_TRUE(d3d9test::near(colour, 0x000000u, 3)) << s.x << ", " << s.y << ": " << d3d9test::hex(colour);
        } else {
            EXPECT_EQ(colour, plain[indexOf(s.x, s.y)] & 0xFFFFFFu) << s.x << ", " << s.y;
        }
    }
    // Nothing outside the blocker's square changed: every changed pixel shows a floor point
    // within it (with a margin for the edge pixels).
    D3DXMATRIX both;
    D3DXMatrixMultiply(&both, &camera->view, &camera->projectionMatrix);
    D3DXMATRIX inverse;
    ASSERT_NE(D3DXMatrixInverse(&inverse, nullptr, &both), nullptr);
    int changed = 0;
    for (size_t i = 0; i < pixels.size(); ++i) {
        if ((pixels[i] & 0xFFFFFFu) == (plain[i] & 0xFFFFFFu)) continue;
        ++changed;
        const float nx = (static_cast<float>(i % width) + 0.5f) / static_cast<float>(width) * 2.0f - 1.0f;
        const float ny = 1.0f - (static_cast<float>(i / width) + 0.5f) / 240.0f * 2.0f;
        // The floor point under the pixel: where the ray through it meets z = 0.
        D3DXVECTOR3 nearPoint, farPoint;
        const D3DXVECTOR3 n0(nx, ny, 0.0f), n1(nx, ny, 1.0f);
        D3DXVec3TransformCoord(&nearPoint, &n0, &inverse);
        D3DXVec3TransformCoord(&farPoint, &n1, &inverse);
        const float t = nearPoint.z / (nearPoint.z - farPoint.z);
        const float wx = nearPoint.x + (farPoint.x - nearPoint.x) * t;
        const float wy = nearPoint.y + (farPoint.y - nearPoint.y) * t;
        EXPECT_LT(std::fabs(wx), 1.1f) << "pixel " << i;
        EXPECT_LT(std::fabs(wy), 1.1f) << "pixel " << i;
    }
    EXPECT_GT(changed, 300);

    // Without registration the shadow is gone the next frame.
    drawFrame(false);
    EXPECT_EQ(pixels, plain);
}

TEST_F(ShadowSceneTest, BlurSoftensTheMapEdgesAndShadeTimesFadeSetsItsGrey) {
    startReceivers();
    loadScene();
    loadCaster(1.0f);
    lookDown();
    auto mapTexels = [&] {
        std::vector<uint32_t> texels;
        UINT w = 0, h = 0;
        EXPECT_TRUE(D3D9SIM_readSurface(LMSHADOWMAP_getSlotTarget(caster.slot)->colour, &texels, &w, &h));
        return texels;
    };
    auto greys = [](const std::vector<uint32_t>& texels) {
        std::set<uint32_t> values;
        for (uint32_t t : texels) values.insert(t & 0xFF);
        return values;
    };
    caster.shade[0] = 0.5f;
    drawFrame(true);
    // A sharp silhouette: black around, half grey inside, nothing between.
    const std::vector<uint32_t> sharp = mapTexels();
    const uint32_t grey = sharp[64 * 128 + 64] & 0xFF;
    EXPECT_NEAR(static_cast<int>(grey), 0x80, 1);
    EXPECT_EQ(sharp[64 * 128 + 64] & 0xFFFFFF, grey * 0x010101u);
    EXPECT_EQ(greys(sharp), (std::set<uint32_t>{0x00, grey}));
    EXPECT_EQ(sharp[4 * 128 + 4] & 0xFFFFFF, 0u);
    // A half-grey map takes that much light away under the blocker.
    const uint32_t floor = kGroundColour & 0xFFFFFFu;
    const uint32_t expected = (((floor >> 16) & 0xFF) - grey) << 16;  // green and blue go to 0
    EXPECT_TRUE(d3d9test::near(at(0, 0), expected, 4)) << d3d9test::hex(at(0, 0));

    caster.blurPasses = 2;
    caster.flags |= LMSHADOW_EVERY_FRAME;
    drawFrame(true);
    const std::vector<uint32_t> soft = mapTexels();
    EXPECT_GT(greys(soft).size(), 4u);  // the edge fades through several greys
    EXPECT_TRUE(d3d9test::near(soft[64 * 128 + 64] & 0xFFFFFF, sharp[64 * 128 + 64] & 0xFFFFFF, 2))
        << d3d9test::hex(soft[64 * 128 + 64]);
    // The one-texel border stays black so that the projection ends at the map's edge.
    EXPECT_EQ(soft[0] & 0xFFFFFF, 0u);
}

TEST_F(ShadowSceneTest, AFloorOfNoDatabaseMaterialAndACasterNoViewSeesGetNoShadowAndNoMap) {
    startReceivers();
    loadScene(false);
    loadCaster(1.0f);
    lookDown();
    drawFrame(false);
    const std::vector<uint32_t> plain = pixels;
    drawFrame(true);
    EXPECT_TRUE(caster.flags & LMSHADOW_VISIBLE);
    EXPECT_EQ(pixels, plain);
    // Nothing receives the shadow, so its map is not drawn (it would cost the frame for nothing).
    EXPECT_EQ(LMSHADOWMAP_getRenderCount(), 0u);
    EXPECT_FALSE(caster.flags & LMSHADOW_MAP_VALID);

    // A caster far outside the view is not visible: no map is drawn for it.
    caster.centre[0] = 500.0f;
    drawFrame(true);
    EXPECT_FALSE(caster.flags & LMSHADOW_VISIBLE);
    EXPECT_EQ(LMSHADOWMAP_getRenderCount(), 0u);
}

// Descriptors under the five names the process tells, recording what they hear.
struct Heard {
    int modifier;
    uint32_t code;
    LM_PBatch* batch;
    void* argument;
};
std::vector<Heard>& heard() {
    static std::vector<Heard> log;
    return log;
}
const char* const kSpyNames[5] = {"SKIN_D3D", "PROJRCVR_0_D3D", "PROJRCVR_1_D3D", "PROJRCVR_2_D3D", "BUMPMAP_1_D3D"};
LM_ModifierDesc* g_spies[5];

void spyControl(LM_ModifierDesc* self, LM_PBatch* batch, uint32_t code, void* argument) {
    const int index = static_cast<int>(std::find(g_spies, g_spies + 5, self) - g_spies);
    heard().push_back({index, code, batch, argument});
}

TEST_F(ShadowSceneTest, TheModifiersHearFullBrightAroundTheMapsAndEachReceivingBatchOnce) {
    heard().clear();
    LM_ModifierDesc operations{};
    operations.control = spyControl;
    for (int i = 0; i < 5; ++i) g_spies[i] = LMMOD_registerAs(kSpyNames[i], operations);
    loadScene();
    loadCaster(1.0f);
    lookDown();
    drawFrame(true);
    ASSERT_TRUE(caster.flags & LMSHADOW_VISIBLE);
    // Code 0 with a white colour to all five, the floor's batch once with code 3 and the
    // caster's light, then code 1 to all five (the projector-receiver gather's code 2 aside).
    std::erase_if(heard(), [](const Heard& h) { return h.code == LMMOD_FORGET_PROJECTORS; });
    ASSERT_EQ(heard().size(), 11u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(heard()[i].modifier, i);
        EXPECT_EQ(heard()[i].code, LMMOD_FULL_BRIGHT_ON);
        const auto* colour = static_cast<const float*>(heard()[i].argument);
        ASSERT_NE(colour, nullptr);
        for (int c = 0; c < 4; ++c) EXPECT_EQ(colour[c], 1.0f);
        EXPECT_EQ(heard()[6 + i].modifier, i);
        EXPECT_EQ(heard()[6 + i].code, LMMOD_FULL_BRIGHT_OFF);
    }
    const Heard& receive = heard()[5];
    EXPECT_EQ(receive.modifier, 1);
    EXPECT_EQ(receive.code, LMMOD_PROJECTOR_SUBTRACT);
    EXPECT_EQ(receive.argument, caster.light);
    ASSERT_NE(receive.batch, nullptr);
    EXPECT_EQ(static_cast<LM_Object*>(receive.batch->owner)->nameHash, NAMEID("floor"));
    // The octree's own filter is as it was.
    EXPECT_EQ(slot->octree->filter, 0u);
}

}  // namespace
