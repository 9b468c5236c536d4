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
#include "lm/objects/lm_object.h"
#include "lm/objects/lm_pbatch.h"
#include "lm/resources/lm_material.h"
#include "lm/resources/lm_texture.h"
#include "lm/resources/lm_vshader.h"
#include "lm/state/lm_render_state.h"
#include "platform/d3d9_test_device.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace {

using d3d9test::hex;

std::function<void()>& instanceRenderStep() {
    static std::function<void()> step;
    return step;
}

struct QuadVertex {
    float position[3];
    float normal[3];
    float uv[2];
};

constexpr uint32_t kTexel = 0xFFFFFF80u;   // the texture: yellowish white
constexpr uint32_t kClear = 0x00003Fu;     // the camera's clear colour (0.25, truncated)
constexpr uint32_t kLitTexel = 0xFF8080u;  // texel times the light (1, 0.5, 1)

class InstanceDrawTest : public lmtest::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_EQ(LMLIB_open(), 1);
        device = LM_getDevice();
        LMCONTEXT_init();
        LMCONTEXT_setCurrent(LMCONTEXT_findById(LMCONTEXT_create("Instances")));
        LMCONTEXT_setRender([](LM_Context*) {
            LMRS_beginScene();
            if (instanceRenderStep()) instanceRenderStep()();
            LMRS_endScene();
        });
        buildQuad();
    }

    void TearDown() override {
        instanceRenderStep() = nullptr;
        LMINSTANCE_setModifierHooks(nullptr);
        if (model) LMINSTANCE_destroy(model);
        if (declaration) LMVS_destroy(declaration);
        if (vertices) vertices->Release();
        if (indices) indices->Release();
        if (d3dTexture) d3dTexture->Release();
        LMOBJECT_forgetList();
        LMCONTEXT_destroyAll();
        EngineTest::TearDown();
    }

    // A two-unit quad in the plane z = 0 facing -z, textured with one colour, as a one-part
    // template whose batch has a lit, depth-tested pass that modulates the texture.
    void buildQuad() {
        ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &d3dTexture, nullptr), D3D_OK);
        D3DLOCKED_RECT rect{};
        ASSERT_EQ(d3dTexture->LockRect(0, &rect, nullptr, 0), D3D_OK);
        for (int y = 0; y < 4; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(rect.pBits) + y * rect.Pitch);
            for (int x = 0; x < 4; ++x) row[x] = kTexel;
        }
        d3dTexture->UnlockRect(0);
        texture.textureKind = LM_TEXKIND_2D;
        texture.width = texture.height = 4;
        texture.d3dTexture = d3dTexture;

        const QuadVertex quad[4] = {{{-1, -1, 0}, {0, 0, -1}, {0, 1}},
                                    {{1, -1, 0}, {0, 0, -1}, {1, 1}},
                                    {{1, 1, 0}, {0, 0, -1}, {1, 0}},
                                    {{-1, 1, 0}, {0, 0, -1}, {0, 0}}};
        ASSERT_EQ(device->CreateVertexBuffer(sizeof(quad), 0, 0, D3DPOOL_MANAGED, &vertices, nullptr), D3D_OK);
        void* at = nullptr;
        vertices->Lock(0, 0, &at, 0);
        std::memcpy(at, quad, sizeof(quad));
        vertices->Unlock();
        const uint16_t order[6] = {0, 1, 2, 0, 2, 3};
        ASSERT_EQ(device->CreateIndexBuffer(sizeof(order), 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indices, nullptr),
                  D3D_OK);
        indices->Lock(0, 0, &at, 0);
        std::memcpy(at, order, sizeof(order));
        indices->Unlock();

        const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                              {0, 12, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0},
                                              {0, 24, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                              {0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0, 0}};
        declaration = LMVS_create(nullptr, nullptr, elements);
        ASSERT_NE(declaration, nullptr);

        pass.flags = LM_PASSFLAG_DEPTH_TEST | LM_PASSFLAG_DEPTH_WRITE;
        pass.cullMode = static_cast<int32_t>(LMRS_CULL_NONE);
        pass.stageCount = 1;
        pass.stages[0].texture = reinterpret_cast<uintptr_t>(&texture);
        pass.stages[0].words[LM_STAGE_BLEND] = 1;  // texture times the lit colour
        pass.stages[0].words[LM_STAGE_MIN_FILTER] = 0;
        pass.stages[0].words[LM_STAGE_MAG_FILTER] = 0;
        pass.parameterCount = 1;
        pass.parameterIds = &streamZero;
        pass.declaration = declaration;
        material.passCount = 1;
        material.passes[0] = &pass;
        material.nameHash = 0x7E57;  // named: the last reference leaves it to the cache
        material.references = 1;     // the template's

        stream.stride = sizeof(QuadVertex);
        stream.vertexBuffer = vertices;

        model = LMINSTANCE_createTemplate(0);
        model->partCount = 1;
        LM_Object* part = LMOBJECT_createNode();
        part->sphere = VEC4{0.0f, 0.0f, 0.0f, 1.5f};
        part->batchCount = 1;
        part->batches = static_cast<LM_PBatch*>(LM_alloc(sizeof(LM_PBatch), MEM_ZERO));
        LM_PBatch& batch = part->batches[0];
        batch.owner = part;
        batch.material = &material;
        batch.streamCount = 1;
        batch.streams = &stream;
        batch.vertexCount = 4;
        batch.primitiveType = 2;
        batch.d3dPrimitiveType = D3DPT_TRIANGLELIST;
        batch.primitiveCount = 2;
        batch.indexBuffer = indices;
        part->ownerInstance = model;
        model->firstPart = part;
    }

    // One frame: the camera clears its viewport, then draws the instance.
    std::vector<uint32_t> drawFrame(LM_Instance* instance, LM_Camera* camera) {
        instanceRenderStep() = [instance, camera] {
            ASSERT_EQ(LMRENDER_beginCamera(camera), 1);
            LMINSTANCE_draw(instance, camera);
        };
        LMCONTEXT_renderFrame();
        LMCONTEXT_frameStep();
        std::vector<uint32_t> pixels;
        UINT w = 0, h = 0;
        EXPECT_TRUE(D3D9SIM_lastPresentedFrame(device, &pixels, &w, &h));
        EXPECT_EQ(w, 320u);
        return pixels;
    }

    // Where the camera's view and projection put a world point on the 320 x 240 frame.
    static void screenPoint(const LM_Camera* camera, float x, float y, float z, int* px, int* py) {
        D3DXMATRIX viewProjection;
        D3DXMatrixMultiply(&viewProjection, &camera->view, &camera->projectionMatrix);
        const D3DXVECTOR3 point(x, y, z);
        D3DXVECTOR3 out;
        D3DXVec3TransformCoord(&out, &point, &viewProjection);
        *px = static_cast<int>((out.x + 1.0f) * 0.5f * 320.0f);
        *py = static_cast<int>((1.0f - out.y) * 0.5f * 240.0f);
    }

    static uint32_t at(const std::vector<uint32_t>& pixels, int x, int y) { return pixels[y * 320 + x] & 0xFFFFFF; }

    LM_Camera* makeCamera() {
        viewport = LMVIEWPORT_create();
        LM_Camera* camera = LMCAMERA_create(1.0f, 0.0f, 1.0f, 100.0f, 1);
        LM_attachCamera(viewport, camera);
        camera->viewport = viewport;
        LMCAMERA_setColour(camera, 0.0f, 0.0f, 0.25f, 1.0f);
        LMCAMERA_update(camera);
        return camera;
    }

    void dropCamera(LM_Camera* camera) {
        LMCAMERA_destroy(camera);
        LMVIEWPORT_destroy(viewport);
    }

    IDirect3DDevice9* device = nullptr;
    IDirect3DTexture9* d3dTexture = nullptr;
    IDirect3DVertexBuffer9* vertices = nullptr;
    IDirect3DIndexBuffer9* indices = nullptr;
    LM_VShader* declaration = nullptr;
    LM_Texture texture{};
    LM_PASS pass{};
    LM_MATERIAL material{};
    LM_PBatchStream stream{};
    uint32_t streamZero = 0;
    LM_Instance* model = nullptr;
    LM_Viewport* viewport = nullptr;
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

    // Without the light only the ambient colour lights it: a dark red ambient gives dark red.
    LMINSTANCE_detachLight(instance, light);
    LMRENDER_setAmbient(0.5f, 0.0f, 0.0f, 1.0f);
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
