// A generated database drawn through the whole engine: the LMD writer's textured, lit quad is
// read by the model cache, instanced, lit by a directional light and drawn through a camera
// and its viewport in a frame of the software device; the presented frame shows the texture
// times the light where the camera puts the quad, and the camera's clear colour around it.
#include "lib/lmd_writer.h"
#include "lib/texture_file_writer.h"
#include "lm/camera/lm_camera.h"
#include "lm/camera/lm_viewport.h"
#include "lm/context/lm_context.h"
#include "lm/core/lm_engine.h"
#include "lm/database/lm_database.h"
#include "lm/database/lm_model_cache.h"
#include "lm/draw/lm_render.h"
#include "lm/instance/lm_instance.h"
#include "lm/instance/lm_quad_fixture.h"
#include "lm/objects/lm_object.h"
#include "lm/resources/lm_light.h"
#include "lm/resources/lm_texture_fixture.h"
#include "lm/state/lm_render_state.h"
#include "platform/d3d9_test_device.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using d3d9test::hex;

LM_Camera* g_databaseDrawCamera = nullptr;
LM_Instance* g_databaseDrawInstance = nullptr;

void databaseDrawRender(LM_Context*) {
    LMRS_beginScene();
    if (g_databaseDrawCamera != nullptr && LMRENDER_beginCamera(g_databaseDrawCamera) == 1 &&
        g_databaseDrawInstance != nullptr) {
        LMINSTANCE_draw(g_databaseDrawInstance, g_databaseDrawCamera);
    }
    LMRS_endScene();
}

constexpr uint32_t kDatabaseTexel = 0xFFC08040u;

class DatabaseDrawTest : public lmtest::TextureEngineTest {
protected:
    void SetUp() override {
        lmtest::TextureEngineTest::SetUp();
        plant("textures/panel.wim",
              tools::writeWim({tools::makeWimImage(tools::WimFormat::A8R8G8B8, 4, 4, false, 1,
                                                   [](uint32_t, uint32_t, uint32_t) { return kDatabaseTexel; })}));
        plant("lm/default.wim",
              tools::writeWim({tools::makeWimImage(tools::WimFormat::A8R8G8B8, 4, 4, false, 1,
                                                   [](uint32_t, uint32_t, uint32_t) { return 0xFF808080u; })}));
        ENV_setValue("LM", "lm");
        tools::LmdMesh mesh;
        mesh.names = {"panel"};
        mesh.materials = {{"painted", "textures\\panel", false}};
        // The engine takes a vertex's colour as its emissive light: black vertices glow not at
        // all, so the lights alone colour them.
        mesh.parts.push_back(tools::lmdQuadPart("face", "painted", 2.0f, 0xFF000000u));
        plant("models/panel.lmd", tools::lmdDatabaseBytes(tools::buildLmdDatabase(mesh)));

        LMCONTEXT_init();
        LMCONTEXT_setCurrent(LMCONTEXT_findById(LMCONTEXT_create("Database")));
        LMCONTEXT_setRender(databaseDrawRender);
        viewport = LMVIEWPORT_create();
        camera = LMCAMERA_create(1.0f, 0.0f, 1.0f, 100.0f, 1);
        LM_attachCamera(viewport, camera);
        camera->viewport = viewport;
        LMCAMERA_setColour(camera, 0.0f, 0.0f, 0.25f, 1.0f);
        LMCAMERA_update(camera);
        g_databaseDrawCamera = camera;
    }

    void TearDown() override {
        g_databaseDrawCamera = nullptr;
        g_databaseDrawInstance = nullptr;
        LMCAMERA_destroy(camera);
        LMVIEWPORT_destroy(viewport);
        LM_purgeAll();
        LMOBJECT_forgetList();
        LMCONTEXT_destroyAll();
        lmtest::TextureEngineTest::TearDown();
    }

    std::vector<uint32_t> drawFrame() {
        LMCONTEXT_renderFrame();
        LMCONTEXT_frameStep();
        std::vector<uint32_t> pixels;
        UINT w = 0, h = 0;
        EXPECT_TRUE(D3D9SIM_lastPresentedFrame(LM_getDevice(), &pixels, &w, &h));
        EXPECT_EQ(w, 320u);
        return pixels;
    }

    // Where the camera puts a world point on the 320 x 240 frame.
    void screenPoint(float x, float y, float z, int* px, int* py) const {
        lmtest::LitQuad::screenPoint(camera, x, y, z, px, py);
    }

    static uint32_t at(const std::vector<uint32_t>& pixels, int x, int y) { return lmtest::LitQuad::at(pixels, x, y); }

    LM_Viewport* viewport = nullptr;
    LM_Camera* camera = nullptr;
};

TEST_F(DatabaseDrawTest, AGeneratedTexturedLitQuadShowsItsColoursWhereTheCameraPutsIt) {
    LM_Database* database = LM_loadDatabaseAll("models\\panel");
    ASSERT_NE(database, nullptr);
    LM_Instance* model = database->model;
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(LM_loadDatabaseAll("MODELS\\Panel"), database);  // cached: read once
    LM_Instance* instance = LMINSTANCE_create(model);
    ASSERT_NE(instance, nullptr);
    g_databaseDrawInstance = instance;
    // The writer's quad faces +z, away from the camera; its material draws both sides.
    LMINSTANCE_setPosition(instance, -1.5f, -0.5f, 6.0f);
    LM_DirectionalLight* light = LM_allocResourceOf<LM_DirectionalLight>(LM_KIND_DIRECTIONAL_LIGHT);
    light->direction[2] = -1.0f;  // travelling towards the camera, onto the side the normals face
    light->colour[0] = 1.0f;
    light->colour[1] = 0.5f;
    light->colour[2] = 1.0f;
    light->colour[3] = 1.0f;
    LMINSTANCE_attachLight(instance, light);
    LMRENDER_setAmbient(0.0f, 0.0f, 0.0f, 1.0f);

    const std::vector<uint32_t> pixels = drawFrame();
    int cx = 0, cy = 0, left = 0, top = 0, right = 0, bottom = 0;
    screenPoint(-1.5f, -0.5f, 6.0f, &cx, &cy);
    screenPoint(-2.5f, 0.5f, 6.0f, &left, &top);
    screenPoint(-0.5f, -1.5f, 6.0f, &right, &bottom);
    if (left > right) std::swap(left, right);
    ASSERT_GT(right - left, 20);
    ASSERT_GT(std::abs(cx - 160), 30);
    // Texel (0xC0, 0x80, 0x40) times the light (1, 0.5, 1).
    const uint32_t lit = 0xC04040u;
    EXPECT_TRUE(d3d9test::near(at(pixels, cx, cy), lit, 3)) << hex(at(pixels, cx, cy));
    EXPECT_TRUE(d3d9test::near(at(pixels, left + 4, top + 4), lit, 3)) << hex(at(pixels, left + 4, top + 4));
    EXPECT_TRUE(d3d9test::near(at(pixels, right - 4, bottom - 4), lit, 3)) << hex(at(pixels, right - 4, bottom - 4));
    EXPECT_EQ(hex(at(pixels, left - 6, cy)), hex(0x00003Fu));
    EXPECT_EQ(hex(at(pixels, 320 - cx, cy)), hex(0x00003Fu));

    // Without the light, a dim ambient alone lights it: the instance's own, not the engine's.
    LMINSTANCE_detachLight(instance, light);
    LMRENDER_setAmbient(1.0f, 1.0f, 1.0f, 1.0f);
    for (float& c : instance->colour) c = 0.5f;
    const std::vector<uint32_t> ambient = drawFrame();
    EXPECT_TRUE(d3d9test::near(at(ambient, cx, cy), 0x604020u, 3)) << hex(at(ambient, cx, cy));
    LMRENDER_setAmbient(0.0f, 0.0f, 0.0f, 1.0f);

    g_databaseDrawInstance = nullptr;
    LMINSTANCE_destroy(instance);
    LM_freeResourceOf(light, LM_KIND_DIRECTIONAL_LIGHT);
    LM_releaseDatabase(model);
}

}  // namespace
