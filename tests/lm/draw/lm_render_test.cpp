// The frame through the render contexts on the software device: presenting at the next call,
// the off-screen frame and its copy, drawing through a camera's viewport, clears, the depth
// layer, flat colour and the border outline.
#include "lm/draw/lm_render.h"
#include "lm/camera/lm_camera.h"
#include "lm/camera/lm_viewport.h"
#include "lm/context/lm_context.h"
#include "lm/core/lm_engine.h"
#include "lm/device/lm_d3d_device.h"
#include "lm/device/lm_device_reset.h"
#include "lm/device/lm_engine_fixture.h"
#include "lm/device/lm_render_target.h"
#include "lm/lm_test_device.h"
#include "lm/modifiers/lm_modifier.h"
#include "lm/objects/lm_pbatch.h"
#include "lm/resources/lm_material.h"
#include "lm/resources/lm_pshader.h"
#include "lm/resources/lm_texture.h"
#include "lm/state/lm_render_state.h"

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace lmtest;
using d3d9test::hex;

// What the test context's render step does this frame.
std::function<void()>& renderStep() {
    static std::function<void()> step;
    return step;
}

class DrawPathTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_EQ(LMLIB_open(), 1);
        device = LM_getDevice();
        presentsAtOpen = D3D9SIM_presentCount(device);
        LMCONTEXT_init();
        LMCONTEXT_setCurrent(LMCONTEXT_findById(LMCONTEXT_create("Test")));
        LMCONTEXT_setRender([](LM_Context*) {
            LMRS_beginScene();
            if (renderStep()) renderStep()();
            LMRS_endScene();
        });
    }

    void TearDown() override {
        renderStep() = nullptr;
        LMRS_setFrameMode(0);
        LMCONTEXT_destroyAll();
        EngineTest::TearDown();
    }

    std::vector<uint32_t> presented() {
        std::vector<uint32_t> pixels;
        UINT w = 0, h = 0;
        EXPECT_TRUE(D3D9SIM_lastPresentedFrame(device, &pixels, &w, &h));
        EXPECT_EQ(w, 320u);
        return pixels;
    }

    static uint32_t at(const std::vector<uint32_t>& pixels, int x, int y) { return pixels[y * 320 + x] & 0xFFFFFF; }

    static std::vector<uint32_t> read(IDirect3DSurface9* surface) {
        std::vector<uint32_t> pixels;
        UINT w = 0, h = 0;
        EXPECT_TRUE(D3D9SIM_readSurface(surface, &pixels, &w, &h));
        return pixels;
    }

    // Presents since the engine opened.
    UINT presents() { return D3D9SIM_presentCount(device) - presentsAtOpen; }

    // Draws a frame of the border outline for a target of `size` on a white screen and returns the
    // columns of row 60 it turned black.
    std::vector<int> borderColumns(float size);

    IDirect3DDevice9* device = nullptr;
    UINT presentsAtOpen = 0;
};

void clearFrame(float red, float green, float blue) {
    LMRENDER_beginCamera(nullptr);
    LMRS_clear(red, green, blue, 1.0f, 1, 1);
}

std::vector<int> DrawPathTest::borderColumns(float size) {
    renderStep() = [size] {
        clearFrame(1, 1, 1);
        LMRS_disableZ();
        LMRS_setVertexShader(nullptr);
        LMRS_drawBorder(size);
    };
    LMCONTEXT_renderFrame();
    LMCONTEXT_frameStep();
    std::vector<int> columns;
    const std::vector<uint32_t> pixels = presented();
    for (int x = 0; x < 320; ++x) {
        if (at(pixels, x, 60) == 0) columns.push_back(x);
    }
    return columns;
}

TEST_F(DrawPathTest, AFrameIsPresentedAtTheStartOfTheNextCall) {
    renderStep() = [] { clearFrame(1, 0, 0); };
    LMCONTEXT_renderFrame();
    EXPECT_EQ(presents(), 0u);
    renderStep() = [] { clearFrame(0, 1, 0); };
    LMCONTEXT_renderFrame();
    EXPECT_EQ(presents(), 1u);
    EXPECT_EQ(at(presented(), 100, 100), 0xFF0000u);
    // The bracket alone presents what the last frame drew; closing presents the open frame.
    LMCONTEXT_frameStep();
    EXPECT_EQ(presents(), 2u);
    EXPECT_EQ(at(presented(), 100, 100), 0x00FF00u);
    device->AddRef();  // kept for the count after the engine lets go
    LMLIB_close();
    EXPECT_EQ(presents(), 3u);
    device->Release();
}

TEST_F(DrawPathTest, ADisabledContextDrawsNothing) {
    int renders = 0;
    renderStep() = [&renders] { ++renders; };
    LMCONTEXT_renderFrame();
    LMCONTEXT_disable();
    LMCONTEXT_renderFrame();
    EXPECT_EQ(renders, 1);
    EXPECT_EQ(presents(), 1u);
}

TEST_F(DrawPathTest, ACameraClearsWhereItsViewportLiesAndFlatColourFillsAQuad) {
    LM_Viewport* viewport = LMVIEWPORT_create();
    viewport->left = 0.5f;
    viewport->width = 0.5f;
    viewport->height = 0.5f;
    LM_Camera* camera = LMCAMERA_create(1.0f, 0.0f, 1.0f, 100.0f, 0);
    LM_attachCamera(viewport, camera);
    camera->viewport = viewport;
    LMCAMERA_setColour(camera, 1.0f, 0.0f, 0.0f, 1.0f);
    renderStep() = [camera] {
        clearFrame(0, 0, 1);
        ASSERT_EQ(LMRENDER_beginCamera(camera), 1);
        EXPECT_EQ(LMRS_getView(), &camera->view);
        EXPECT_EQ(LMRS_getProjection(), &camera->projectionMatrix);
        ASSERT_EQ(LMRENDER_beginCamera(nullptr), 1);
        LMRS_setFlatColour(0.0f, 1.0f, 0.0f);
        LMRS_disableZ();
        LMRS_setVertexShader(nullptr);
        LMRS_setFVF(D3DFVF_XYZRHW);
        const float quad[4][4] = {{0, 120, 0.5f, 1}, {160, 120, 0.5f, 1}, {0, 240, 0.5f, 1}, {160, 240, 0.5f, 1}};
        LM_getDevice()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(quad[0]));
    };
    LMCONTEXT_renderFrame();
    LMCONTEXT_frameStep();
    const std::vector<uint32_t> pixels = presented();
    EXPECT_EQ(hex(at(pixels, 240, 60)), hex(0xFF0000));  // the viewport: top right quarter
    EXPECT_EQ(hex(at(pixels, 80, 180)), hex(0x00FF00));  // the flat-coloured quad
    EXPECT_EQ(hex(at(pixels, 80, 60)), hex(0x0000FF));
    EXPECT_EQ(hex(at(pixels, 240, 180)), hex(0x0000FF));
    // A camera whose viewport is off the target draws nothing.
    viewport->left = 2.0f;
    LMVIEWPORT_touchCamera(viewport);
    renderStep() = [camera] { EXPECT_EQ(LMRENDER_beginCamera(camera), 0); };
    LMCONTEXT_renderFrame();
    EXPECT_TRUE(camera->flags & LM_CAMERA_EMPTY_VIEWPORT);
    LMCAMERA_destroy(camera);
    LMVIEWPORT_destroy(viewport);
}

TEST_F(DrawPathTest, OffScreenFramesAlternateAndTheOtherHoldsThePreviousFrame) {
    LMRS_setFrameMode(1);
    const float colours[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    std::vector<IDirect3DSurface9*> surfaces;
    std::vector<uint32_t> otherSeen;
    for (int frame = 0; frame < 3; ++frame) {
        renderStep() = [&, frame] {
            surfaces.push_back(LMRENDER_getFrameSurface());
            otherSeen.push_back(read(LMRENDER_getOtherTarget()->colour)[100 * 320 + 100] & 0xFFFFFF);
            clearFrame(colours[frame][0], colours[frame][1], colours[frame][2]);
        };
        LMCONTEXT_renderFrame();
    }
    ASSERT_EQ(surfaces.size(), 3u);
    EXPECT_NE(surfaces[0], surfaces[1]);
    EXPECT_EQ(surfaces[0], surfaces[2]);
    EXPECT_EQ(hex(otherSeen[1]), hex(0xFF0000));
    EXPECT_EQ(hex(otherSeen[2]), hex(0x00FF00));
    // The copy put the second frame on the back buffer.
    EXPECT_EQ(hex(at(presented(), 160, 120)), hex(0x00FF00));
    EXPECT_EQ(hex(at(presented(), 0, 0)), hex(0x00FF00));
    EXPECT_EQ(hex(at(presented(), 319, 239)), hex(0x00FF00));
    EXPECT_EQ(LMRENDER_getFrameTexture()->d3dTexture, LMRENDER_getFrameTarget()->texture);
}

TEST_F(DrawPathTest, DirectFramesClearTheFrontBufferToWhite) {
    std::vector<uint32_t> seen;
    renderStep() = [&] {
        const std::vector<uint32_t> other = read(LMRENDER_getOtherTarget()->colour);
        seen.push_back(other[0]);
        seen.push_back(other[120 * 320 + 200]);
        LMRS_setTarget(LMRENDER_getOtherTarget());
        LMRS_clear(1, 0, 0, 1, 1, 0);
        LMRS_setTarget(nullptr);
    };
    LMCONTEXT_renderFrame();
    LMCONTEXT_renderFrame();
    EXPECT_EQ(seen, (std::vector<uint32_t>{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}));
}

// A device reset releases and remakes every surface: the frame's records must draw into the new
// ones on the first frame after it, in both frame modes, whether the reset came between frames
// (the frame loop) or while a frame was open (a loading frame that skipped its present). Run
// under the sanitizers, a record still holding a released surface is a use after free.
TEST_F(DrawPathTest, TheFirstFrameAfterAResetDrawsIntoTheNewSurfaces) {
    struct Case {
        uint32_t frameMode;
        bool resetInsideAFrame;
    };
    const Case cases[] = {{0, false}, {1, false}, {0, true}, {1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "frame mode " << c.frameMode << (c.resetInsideAFrame ? ", inside" : ""));
        LMRS_setFrameMode(c.frameMode);
        renderStep() = [] { clearFrame(1, 0, 0); };
        LMCONTEXT_renderFrame();
        LMCONTEXT_renderFrame();
        std::vector<uint32_t> otherSeen;
        // Green into the frame, blue into the other target, read back at once.
        auto drawBoth = [&otherSeen] {
            clearFrame(0, 1, 0);
            LMRS_setTarget(LMRENDER_getOtherTarget());
            LMRS_clear(0, 0, 1, 1, 1, 0);
            LMRS_setTarget(nullptr);
            otherSeen.push_back(read(LMRENDER_getOtherTarget()->colour)[120 * 320 + 160] & 0xFFFFFF);
        };
        if (c.resetInsideAFrame) {
            LMD3D_setForceReset(1);
            ASSERT_EQ(LMD3D_restoreDevice(), 1);
            LMRS_beginScene();
            drawBoth();
            LMRS_endScene();
        } else {
            LMD3D_setForceReset(1);
            renderStep() = drawBoth;
            LMCONTEXT_renderFrame();
            EXPECT_EQ(LMD3D_getForceReset(), 0);
        }
        renderStep() = nullptr;
        LMCONTEXT_frameStep();
        EXPECT_EQ(hex(at(presented(), 160, 120)), hex(0x00FF00));
        EXPECT_EQ(otherSeen, std::vector<uint32_t>{0x0000FF});
        // The textures showing the two targets show the new objects.
        EXPECT_EQ(LMRENDER_getOtherTexture()->d3dTexture, LMRENDER_getOtherTarget()->texture);
        LMCONTEXT_frameStep();
    }
}

TEST_F(DrawPathTest, ClearsAskForTheStencilOnlyWithD24S8) {
    struct Row {
        D3DFORMAT format;
        uint32_t colourFlag, depthFlag;
        const char* prefix;  // empty: no call
    };
    const Row rows[] = {
        {D3DFMT_D24S8, 0, 1, "Clear(0, 6, "}, {D3DFMT_D16, 0, 1, "Clear(0, 2, "},           {D3DFMT_D32, 0, 1, ""},
        {D3DFMT_D16, 1, 1, "Clear(0, 3, "},   {D3DFMT_D16, 1, 0, "Clear(0, 1, 4278190335"}, {D3DFMT_D24S8, 0, 0, ""}};
    LMD3D_Globals* globals = LMD3D_getGlobals();
    const D3DFORMAT kept = globals->depthFormat;
    D3D9SIM_enableCallLog(device, true);
    for (const Row& row : rows) {
        globals->depthFormat = row.format;
        D3D9SIM_clearCallLog(device);
        LMRS_clear(0.0f, 0.0f, 1.0f, 1.0f, row.colourFlag, row.depthFlag);
        const std::vector<std::string> log = D3D9SIM_callLog(device);
        if (row.prefix[0] == '\0') {
            EXPECT_TRUE(log.empty()) << row.format;
        } else {
            ASSERT_EQ(log.size(), 1u) << row.format;
            EXPECT_EQ(log[0].rfind(row.prefix, 0), 0u) << log[0];
        }
    }
    globals->depthFormat = kept;
}

TEST_F(DrawPathTest, ADepthLayerPushesTheFarPlaneOutForOneProjection) {
    LM_Camera* camera = LMCAMERA_create(1.0f, 0.0f, 1.0f, 11.0f, 0);
    LMRS_setRenderTarget(nullptr, nullptr, camera);
    const float q = LMRS_getProjection()->m[2][2];
    EXPECT_FLOAT_EQ(q, 11.0f / 10.0f);
    LMRENDER_setDepthLayer(2);
    EXPECT_FLOAT_EQ(LMRS_getProjection()->m[2][2], 21.0f / 20.0f);
    EXPECT_EQ(camera->farDistance, 11.0f);
    LMCAMERA_destroy(camera);
}

TEST_F(DrawPathTest, TheBorderOutlineKeepsTheSizeOfItsFirstCall) {
    LM_getDeviceCapsFlags()->borderAddressing = 0;
    for (float size : {128.0f, 256.0f}) {
        const std::vector<int> columns = borderColumns(size);
        ASSERT_FALSE(columns.empty()) << size;
        EXPECT_LE(columns.front(), 1) << size;
        EXPECT_GE(columns.back(), 126) << size;
        EXPECT_LE(columns.back(), 128) << size;
    }
    // A device that clamps to a border colour draws nothing.
    LM_getDeviceCapsFlags()->borderAddressing = 1;
    D3D9SIM_enableCallLog(device, true);
    D3D9SIM_clearCallLog(device);
    LMRS_drawBorder(64.0f);
    EXPECT_TRUE(D3D9SIM_callLog(device).empty());
}

TEST_F(DrawPathTest, TheFilterQuadSamplesOneTextureOnFourStages) {
    LM_RenderTargetDesc desc{LM_RT_COLOUR | LM_RT_TARGET_USAGE, 0.0f, 64, 64, D3DFMT_A8R8G8B8, D3DFMT_UNKNOWN};
    LM_RenderTarget* target = LMRT_createSingle(&desc);
    ASSERT_NE(target, nullptr);
    LM_Texture* source = LMRENDER_getOtherTexture();
    D3D9SIM_enableCallLog(device, true);
    D3D9SIM_clearCallLog(device);
    LMRENDER_drawFilterQuad(source, target);
    for (uint8_t stage = 0; stage < 4; ++stage) {
        EXPECT_EQ(LMRS_getStage(stage)->texture, source);
        EXPECT_EQ(LMRS_getStage(stage)->coordIndex, stage);
    }
    EXPECT_EQ(LMRS_getTarget(), target);
    EXPECT_EQ(D3D9SIM_callLog(device).back(), "DrawPrimitiveUP(5, 2, 48)");
    LMRS_setTarget(nullptr);
    LMRT_destroy(target);
}

// The filter quad and the border outline keep the size of their first call only while the engine
// stays open: a reopened engine (with shadow maps of another size, say) sizes them anew.
TEST_F(DrawPathTest, AReopenedEngineSizesTheFilterQuadAndTheBorderOutlineAnew) {
    // A white texture filtered into a target of its size: the target's far corner.
    auto filteredCorner = [this](UINT size) -> uint32_t {
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(device->CreateTexture(size, size, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
        if (texture == nullptr) return 0;
        D3DLOCKED_RECT rect{};
        texture->LockRect(0, &rect, nullptr, 0);
        for (UINT y = 0; y < size; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(rect.pBits) + y * rect.Pitch);
            for (UINT x = 0; x < size; ++x) row[x] = 0xFFFFFFFFu;
        }
        texture->UnlockRect(0);
        LM_Texture source{};
        source.textureKind = LM_TEXKIND_2D;
        source.width = source.height = size;
        source.d3dTexture = texture;
        const auto side = static_cast<int16_t>(size);
        LM_RenderTargetDesc desc{LM_RT_COLOUR | LM_RT_TARGET_USAGE, 0.0f, side, side, D3DFMT_A8R8G8B8, D3DFMT_UNKNOWN};
        LM_RenderTarget* target = LMRT_createSingle(&desc);
        EXPECT_NE(target, nullptr);
        if (target == nullptr) return 0;
        LMRS_beginScene();
        LMRS_setDefaults();
        LMRENDER_drawFilterQuad(&source, target);
        LMRS_endScene();
        for (uint8_t stage = 0; stage < 4; ++stage) LMRS_setTexture(nullptr, stage);
        LMRS_setTarget(nullptr);
        const std::vector<uint32_t> pixels = read(target->colour);
        LMRT_destroy(target);
        texture->Release();
        return pixels.empty() ? 0 : pixels[(size - 2) * size + (size - 2)] & 0xFFFFFF;
    };
    auto lastBorderColumn = [this](float size) {
        LM_getDeviceCapsFlags()->borderAddressing = 0;
        const std::vector<int> columns = borderColumns(size);
        return columns.empty() ? -1 : columns.back();
    };
    EXPECT_EQ(filteredCorner(16), 0xFFFFFFu);
    EXPECT_NEAR(lastBorderColumn(128.0f), 127, 1);
    TearDown();
    SetUp();
    EXPECT_EQ(filteredCorner(32), 0xFFFFFFu) << "the quad covers the new size";
    EXPECT_NEAR(lastBorderColumn(256.0f), 255, 1) << "the outline follows the new size";
}

}  // namespace

namespace {

using namespace lmtest;

// A material of two passes over one texture: pass 0 writes depth; pass 1 asks to as well.
struct PassFixture {
    LM_PASS passes[2] = {};
    LM_MATERIAL material = {};
    LM_Texture texture = {};

    PassFixture() {
        for (LM_PASS& pass : passes) {
            pass.flags = 8 | 32 | 64 | 128;  // unlit, depth test, depth write, alpha test
            pass.alphaRef = 0x40;
            pass.blendMode = 8;
            pass.cullMode = 1;
            pass.stageCount = 2;
            for (LM_PassStage& stage : pass.stages) {
                stage.texture = reinterpret_cast<uintptr_t>(&texture);
                stage.words[LM_STAGE_COORD_INDEX] = 1;
                stage.words[LM_STAGE_ADDRESS_U] = 1;
                stage.words[LM_STAGE_ADDRESS_V] = 2;
                stage.words[LM_STAGE_MIN_FILTER] = 2;
                stage.words[LM_STAGE_MAG_FILTER] = 1;
                stage.words[LM_STAGE_BLEND] = 3;
            }
        }
        material.passCount = 2;
        material.passes[0] = &passes[0];
        material.passes[1] = &passes[1];
    }

    // A batch of this material whose one stream, bound to device stream 0 by pass 0, is the
    // buffer: an unindexed triangle list.
    LM_PBatch batchOver(IDirect3DVertexBuffer9* buffer) {
        passes[0].parameterCount = 1;
        passes[0].parameterIds = &streamZero;
        stream = {0, nullptr, 16, buffer};
        LM_PBatch batch{};
        batch.material = &material;
        batch.streamCount = 1;
        batch.streams = &stream;
        batch.primitiveType = 1;
        batch.d3dPrimitiveType = D3DPT_TRIANGLELIST;
        return batch;
    }
    uint32_t streamZero = 0;
    LM_PBatchStream stream{};
};

class PassTest : public DrawPathTest {};
using PassDeathTest = PassTest;

TEST_F(PassTest, APassSetsItsStagesAndSwitchesTheRestOff) {
    PassFixture fixture;
    LMRENDER_setPass(&fixture.material, 0);
    EXPECT_EQ(LMRS_getZWrite(), 1u);
    EXPECT_EQ(LMRS_getZEnable(), 1u);
    EXPECT_EQ(LMRS_getAlphaTest(), 1u);
    EXPECT_EQ(LMRS_getAlphaRef(), 0x40u);
    EXPECT_EQ(LMRS_getLighting(), 0u);
    EXPECT_EQ(LMRS_getBlendMode(), 8u);
    EXPECT_EQ(LMRS_getCullMode(), 1u);
    EXPECT_EQ(LMRS_getDepthBias(), 0u);
    for (uint8_t stage = 0; stage < 2; ++stage) {
        const LM_StageState* s = LMRS_getStage(stage);
        EXPECT_EQ(s->texture, &fixture.texture);
        EXPECT_EQ(s->addressV, 2u);
        EXPECT_EQ(s->blendMode, 3);
        EXPECT_EQ(s->coordIndex, 1u);
    }
    for (uint8_t stage = 2; stage < 4; ++stage) {
        EXPECT_EQ(LMRS_getStage(stage)->texture, nullptr);
        EXPECT_EQ(LMRS_getStage(stage)->blendMode, -1);
        EXPECT_EQ(LMRS_getStageState(stage, LMRS_TSS_COLOROP), static_cast<uint32_t>(D3DTOP_DISABLE));
    }
    // Depth is written by the first pass only; the second gets the next depth bias.
    LMRENDER_setPass(&fixture.material, 1);
    EXPECT_EQ(LMRS_getZWrite(), 0u);
    EXPECT_EQ(LMRS_getDepthBias(), 1u);
    // Lit and without depth test.
    fixture.passes[0].flags = 0;
    LMRENDER_setPass(&fixture.material, 0);
    EXPECT_EQ(LMRS_getLighting(), 1u);
    EXPECT_EQ(LMRS_getZEnable(), 0u);
    EXPECT_EQ(LMRS_getZWrite(), 0u);
    EXPECT_EQ(LMRS_getAlphaTest(), 0u);
}

// The pass's pixel shader: an unlit pass without a modifier whose stage 1 blends by the
// texture's alpha (blend code 4) keeps the projector receivers' alpha receive shader; any other
// code, a lit pass or a pass with a modifier draws without one.
TEST_F(PassTest, AnUnlitPassBlendingByAlphaKeepsTheAlphaReceiveShader) {
    LM_ModifierDesc modifier{};
    struct Row {
        int32_t stageOneBlend;
        bool unlit;
        bool withModifier;
        uint32_t stageCount;
        bool shader;
    };
    const Row rows[] = {{4, true, false, 2, true},  {4, true, false, 4, true},  {4, false, false, 2, false},
                        {4, true, true, 2, false},  {0, true, false, 2, false}, {1, true, false, 2, false},
                        {3, true, false, 2, false}, {5, true, false, 2, false}, {16, true, false, 2, false},
                        {-1, true, false, 1, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "stage 1 blend " << row.stageOneBlend << (row.unlit ? " unlit" : " lit")
                                        << (row.withModifier ? " with a modifier" : "") << ", " << row.stageCount
                                        << " stages");
        PassFixture fixture;
        LM_PASS& pass = fixture.passes[0];
        pass.flags = row.unlit ? 8u : 0u;
        pass.modifier = row.withModifier ? &modifier : nullptr;
        pass.stageCount = row.stageCount;
        pass.stages[1].words[LM_STAGE_BLEND] = row.stageOneBlend;
        LMRS_setPixelShader(nullptr);
        LMRENDER_setPass(&fixture.material, 0);
        const LM_PShader* shader = LMRS_getPixelShader();
        if (row.shader) {
            ASSERT_NE(shader, nullptr);
            EXPECT_STREQ(shader->name, "projrcvr\\projrcvr2_receive0_alpha");
        } else {
            EXPECT_EQ(shader, nullptr);
        }
    }
    // The shader is found once and kept: every pass that wants it holds the same record.
    const LM_PShader* kept = nullptr;
    uint32_t named = 0;
    for (const LM_PShader* s = LMPSHADER_getList(); s; s = s->next) {
        if (s->name && std::string(s->name) == "projrcvr\\projrcvr2_receive0_alpha") {
            kept = s;
            ++named;
        }
    }
    EXPECT_EQ(named, 1u);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->references, 1);
    // The selection alone: 0 when it set the shader, 1 for any other mode.
    for (int32_t mode : {-1, 0, 1, 2, 3, 5, 8, 16}) EXPECT_EQ(LMRENDER_selectPassShader(mode), 1) << mode;
    EXPECT_EQ(LMRENDER_selectPassShader(4), 0);
    EXPECT_EQ(LMRS_getPixelShader(), kept);
}

// A batch draws its pass's streams on device streams 0, 1, ...; the stream after them keeps what
// a modifier bound there, and so does the next one when the batch's extra-stream word is set.
TEST_F(PassTest, TheExtraStreamWordKeepsASecondModifierStream) {
    IDirect3DVertexBuffer9* buffers[3] = {};
    for (IDirect3DVertexBuffer9*& buffer : buffers) {
        ASSERT_EQ(device->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, &buffer, nullptr), D3D_OK);
    }
    PassFixture fixture;
    LM_PBatch batch = fixture.batchOver(buffers[0]);
    struct Row {
        uint32_t extraStream;
        bool noDeclaration;
        bool secondKept;
    };
    const Row rows[] = {{0, false, false}, {1, false, true}, {0, true, false}, {7, true, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "extra-stream word " << row.extraStream
                                        << (row.noDeclaration ? ", declaration left alone" : ""));
        batch.extraStream = row.extraStream;
        LMRS_setStream(1, buffers[1], 16);
        LMRS_setStream(2, buffers[2], 16);
        if (row.noDeclaration) {
            LMRENDER_drawBatchNoDecl(&batch, 0);
        } else {
            LMRENDER_drawBatch(&batch, 0);
        }
        const LM_RenderState* rs = LMRS_get();
        EXPECT_EQ(rs->streams[0], buffers[0]);
        EXPECT_EQ(rs->streams[1], buffers[1]);
        EXPECT_EQ(rs->streams[2], row.secondKept ? buffers[2] : nullptr);
        IDirect3DVertexBuffer9* bound = nullptr;
        UINT offset = 0, stride = 0;
        device->GetStreamSource(2, &bound, &offset, &stride);
        EXPECT_EQ(bound, row.secondKept ? buffers[2] : nullptr);
        if (bound) bound->Release();
    }
    LMRS_unbindStreams(0);
    for (IDirect3DVertexBuffer9* buffer : buffers) buffer->Release();
}

// A lit draw sends the device lights of the batch only for a pass no modifier prepares: the
// engine's ambient reaches the device then, and a modifier's pass leaves what was there.
TEST_F(PassTest, ALitDrawSetsTheLightsOnlyForAPassWithoutAModifier) {
    IDirect3DVertexBuffer9* buffer = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, &buffer, nullptr), D3D_OK);
    PassFixture fixture;
    LM_PBatch batch = fixture.batchOver(buffer);
    LM_ModifierDesc modifier{};
    struct Row {
        const char* what;
        LM_ModifierDesc* word;
        DWORD ambient;
    };
    const Row rows[] = {{"a modifier's pass", &modifier, 0x00123456u}, {"a plain pass", nullptr, 0xFFFF00FFu}};
    LMRENDER_setAmbient(1.0f, 0.0f, 1.0f, 1.0f);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        device->SetRenderState(D3DRS_AMBIENT, 0x00123456u);
        batch.passModifiers[0] = row.word;
        LMRENDER_drawPassLit(&batch, 0);
        DWORD ambient = 0;
        device->GetRenderState(D3DRS_AMBIENT, &ambient);
        EXPECT_EQ(ambient, row.ambient) << d3d9test::hex(ambient);
    }
    LMRENDER_setAmbient(0.0f, 0.0f, 0.0f, 1.0f);
    LMRS_unbindStreams(0);
    buffer->Release();
}

TEST_F(PassTest, ATableTextureWithoutATableBindsNone) {
    PassFixture fixture;
    fixture.passes[0].stages[0].texture = (5u << 2) | 1u;
    LMRENDER_setPass(&fixture.material, 0);
    EXPECT_EQ(LMRS_getStage(0)->texture, nullptr);
    LMRENDER_setTextureTableLookup([](uint32_t index) -> LM_Texture* {
        static LM_Texture fifth{};
        return index == 5 ? &fifth : nullptr;
    });
    LMRENDER_setPass(&fixture.material, 0);
    EXPECT_NE(LMRS_getStage(0)->texture, nullptr);
    LMRENDER_setTextureTableLookup(nullptr);
}

TEST_F(PassDeathTest, TextureCodesTwoAndThreeAreFatal) {
    PassFixture fixture;
    fixture.passes[0].stages[1].texture = 2;
    EXPECT_DEATH(LMRENDER_setPass(&fixture.material, 0), "Encountered unsupported texture code!");
}

}  // namespace
