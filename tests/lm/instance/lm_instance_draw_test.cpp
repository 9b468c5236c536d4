// An instance of a textured, lit quad drawn through a camera and its viewport in a whole frame
// of the engine on the software device: the presented frame shows the texture times the light's
// colour where the camera projects the quad, and the clear colour around it. The same draw
// through a callback object or a modifier set-up, and the batch draw's fatal primitive types.
#include "lm/instance/lm_instance.h"

#include "lm/camera/lm_camera.h"
#include "lm/camera/lm_viewport.h"
#include "lm/context/lm_context.h"
#include "lm/core/lm_engine.h"
#include "lm/core/lm_pool.h"
#include "lm/device/lm_engine_fixture.h"
#include "lm/draw/lm_render.h"
#include "lm/instance/lm_quad_fixture.h"
#include "lm/objects/lm_object.h"
#include "lm/objects/lm_pbatch.h"
#include "lm/resources/lm_material.h"
#include "lm/resources/lm_texture.h"
#include "lm/resources/lm_vshader.h"
#include "lm/state/lm_render_state.h"
#include "platform/d3d9_test_device.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <functional>
#include <vector>

namespace {

using d3d9test::hex;

constexpr uint32_t kTexel = 0xFFFFFF80u;   // the texture: yellowish white
constexpr uint32_t kClear = 0x00003Fu;     // the camera's clear colour (0.25, truncated)
constexpr uint32_t kLitTexel = 0xFF8080u;  // texel times the light (1, 0.5, 1)

class InstanceDrawTest : public lmtest::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_EQ(LMLIB_open(), 1);
        quad.open("Instances");
        quad.build(kTexel);
        model = quad.model;
    }

    void TearDown() override {
        LMINSTANCE_setModifierHooks(nullptr);
        quad.close();
        EngineTest::TearDown();
    }

    std::vector<uint32_t> drawFrame(LM_Instance* instance, LM_Camera* camera) {
        return quad.drawFrame(instance, camera);
    }
    static void screenPoint(const LM_Camera* camera, float x, float y, float z, int* px, int* py) {
        lmtest::LitQuad::screenPoint(camera, x, y, z, px, py);
    }
    static uint32_t at(const std::vector<uint32_t>& pixels, int x, int y) { return lmtest::LitQuad::at(pixels, x, y); }
    LM_Camera* makeCamera() { return quad.makeCamera(); }
    void dropCamera(LM_Camera* camera) { quad.dropCamera(camera); }

    lmtest::LitQuad quad;
    LM_Instance* model = nullptr;
};

TEST_F(InstanceDrawTest, ALitTexturedInstanceShowsWhereTheCameraPutsIt) {
    LM_Camera* camera = makeCamera();
    LM_Instance* instance = LMINSTANCE_create(model);
    LMINSTANCE_setPosition(instance, 1.5f, 0.5f, 6.0f);
    LM_DirectionalLight* light = LM_allocResourceOf<LM_DirectionalLight>(LM_KIND_DIRECTIONAL_LIGHT);
    light->direction[2] = 1.0f;  // travelling away from the camera onto the quad's face
    light->colour[0] = 1.0f;
    light->colour[1] = 0.5f;
    light->colour[2] = 1.0f;
    light->colour[3] = 1.0f;
    LMINSTANCE_attachLight(instance, light);
    LMRENDER_setAmbient(0.0f, 0.0f, 0.0f, 1.0f);

    const std::vector<uint32_t> pixels = drawFrame(instance, camera);
    int cx = 0, cy = 0, left = 0, top = 0, right = 0, bottom = 0;
    screenPoint(camera, 1.5f, 0.5f, 6.0f, &cx, &cy);
    screenPoint(camera, 0.5f, 1.5f, 6.0f, &left, &top);
    screenPoint(camera, 2.5f, -0.5f, 6.0f, &right, &bottom);
    if (left > right) std::swap(left, right);
    ASSERT_GT(right - left, 20) << left << " " << right << " " << cx;
    ASSERT_GT(bottom - top, 20);
    // The centre is off the frame's centre, so a quad drawn in the wrong place shows here.
    ASSERT_GT(std::abs(cx - 160), 30);
    EXPECT_TRUE(d3d9test::near(at(pixels, cx, cy), kLitTexel, 3)) << hex(at(pixels, cx, cy));
    EXPECT_TRUE(d3d9test::near(at(pixels, left + 4, top + 4), kLitTexel, 3)) << hex(at(pixels, left + 4, top + 4));
    EXPECT_TRUE(d3d9test::near(at(pixels, right - 4, bottom - 4), kLitTexel, 3));
    // Around it, the clear colour, and on the mirrored side of the frame nothing was drawn.
    EXPECT_EQ(hex(at(pixels, left - 6, cy)), hex(kClear));
    EXPECT_EQ(hex(at(pixels, cx, bottom + 6)), hex(kClear));
    EXPECT_EQ(hex(at(pixels, 320 - cx, cy)), hex(kClear));
    EXPECT_EQ(LMINSTANCE_isVisibleFrom(camera, instance), 1);

    // Without the light only the ambient colour lights it: the instance's dark red ambient gives
    // dark red, whatever the engine's ambient.
    LMINSTANCE_detachLight(instance, light);
    LMRENDER_setAmbient(0.0f, 1.0f, 0.0f, 1.0f);
    const float darkRed[4] = {0.5f, 0.0f, 0.0f, 1.0f};
    std::copy(darkRed, darkRed + 4, instance->colour);
    const std::vector<uint32_t> unlit = drawFrame(instance, camera);
    EXPECT_TRUE(d3d9test::near(at(unlit, cx, cy), 0x800000u, 3)) << hex(at(unlit, cx, cy));
    LMRENDER_setAmbient(0.0f, 0.0f, 0.0f, 1.0f);

    // Behind the camera nothing is drawn and the instance is not visible from it.
    LMINSTANCE_setPosition(instance, 1.5f, 0.5f, -6.0f);
    const std::vector<uint32_t> behind = drawFrame(instance, camera);
    EXPECT_EQ(hex(at(behind, cx, cy)), hex(kClear));
    EXPECT_EQ(LMINSTANCE_isVisibleFrom(camera, instance), 0);

    LMINSTANCE_destroy(instance);
    LM_freeResourceOf(light, LM_KIND_DIRECTIONAL_LIGHT);
    dropCamera(camera);
}

int g_callbackDraws = 0;
int g_modifierSetUps = 0;

TEST_F(InstanceDrawTest, ACallbackObjectDrawsInsteadAndAModifierSetsUpThePass) {
    LM_Camera* camera = makeCamera();
    LM_Instance* instance = LMINSTANCE_create(model);
    LMINSTANCE_setPosition(instance, 0.0f, 0.0f, 6.0f);
    static LM_BatchCallback callback{nullptr, [](LM_PBatch*, uint32_t) { ++g_callbackDraws; }};
    LMINSTANCE_ModifierHooks hooks{};
    hooks.callback = [](LM_PBatch*, uint32_t) { return &callback; };
    LMINSTANCE_setModifierHooks(&hooks);
    g_callbackDraws = 0;
    const std::vector<uint32_t> pixels = drawFrame(instance, camera);
    EXPECT_EQ(g_callbackDraws, 1);
    EXPECT_EQ(hex(at(pixels, 160, 120)), hex(kClear));  // the callback drew nothing

    // A modifier whose set-up runs in place of the standard one; the standard draw follows.
    char modifierRecord = 0;
    instance->firstPart->batches[0].passModifiers[0] = reinterpret_cast<LM_ModifierDesc*>(&modifierRecord);
    hooks.callback = nullptr;
    hooks.setUpPass = [](LM_ModifierDesc*, LM_MATERIAL* m, uint32_t p) {
        ++g_modifierSetUps;
        LMRENDER_setPass(m, p);
        LMRS_setTextureFactor(0xFF00FF00u);
        LMRS_setStageState(0, LMRS_TSS_COLORARG1, D3DTA_TFACTOR);
        LMRS_setStageState(0, LMRS_TSS_COLOROP, D3DTOP_SELECTARG1);
        return 1;
    };
    LMINSTANCE_setModifierHooks(&hooks);
    g_modifierSetUps = 0;
    const std::vector<uint32_t> modified = drawFrame(instance, camera);
    EXPECT_EQ(g_modifierSetUps, 1);
    EXPECT_EQ(hex(at(modified, 160, 120)), hex(0x00FF00u));
    instance->firstPart->batches[0].passModifiers[0] = nullptr;

    LMINSTANCE_destroy(instance);
    dropCamera(camera);
}

void drawBatchOfType(uint32_t primitiveType, uint32_t d3dType) {
    LM_PASS pass{};
    LM_MATERIAL material{};
    material.passCount = 1;
    material.passes[0] = &pass;
    LM_PBatch batch{};
    batch.material = &material;
    batch.primitiveType = primitiveType;
    batch.d3dPrimitiveType = d3dType;
    LMRENDER_drawBatchNoDecl(&batch, 0);
}

TEST(InstanceBatchDrawDeathTest, PrimitiveTypesItCannotDrawAreFatal) {
    EXPECT_EXIT(drawBatchOfType(2, D3DPT_LINELIST), ::testing::ExitedWithCode(3),
                "Unsupported LM_PRIMITIVETYPE_D3DPT_INDEX16 primitive subtype!");
    EXPECT_EXIT(drawBatchOfType(1, D3DPT_POINTLIST), ::testing::ExitedWithCode(3),
                "Unsupported LM_PRIMITIVETYPE_D3DPT primitive subtype!");
    EXPECT_EXIT(drawBatchOfType(3, D3DPT_TRIANGLELIST), ::testing::ExitedWithCode(3), "Unsupported Primitive Type!");
}

}  // namespace
