// The full-screen bloom: the colour's packing and subtract bit, the power-of-two rule for the
// target sizes, and a bright quad that glows into its dark neighbours in a drawn frame.
#include "lm/bloom/lm_bloom.h"

#include "lm/camera/lm_camera.h"
#include "lm/camera/lm_viewport.h"
#include "lm/context/lm_context.h"
#include "lm/core/lm_engine.h"
#include "lm/device/lm_engine_fixture.h"
#include "lm/draw/lm_render.h"
#include "lm/state/lm_render_state.h"
#include "platform/d3d9_test_device.h"
#include "platform/shader/shader_device_hooks.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

TEST(BloomColour, AbsoluteValuesPackAsRedGreenBlueAndANegativeOneSubtracts) {
    LMBLOOM_setColour(-1.0f, 0.5f, 2.0f);
    EXPECT_EQ(LMBLOOM_packedColour(), 0xFF80FFu);
    EXPECT_NE(LMBLOOM_getFlags() & LMBLOOM_SUBTRACT, 0u);
    float colour[3] = {};
    LMBLOOM_getColour(colour);
    EXPECT_EQ(colour[0], 2.0f);  // |z| is red
    EXPECT_EQ(colour[1], 0.5f);
    EXPECT_EQ(colour[2], 1.0f);  // |x| is blue
    LMBLOOM_getColour(nullptr);
    LMBLOOM_setColour(1.0f, 1.0f, 1.0f);
    EXPECT_EQ(LMBLOOM_packedColour(), 0xFFFFFFu);
    EXPECT_EQ(LMBLOOM_getFlags() & LMBLOOM_SUBTRACT, 0u);
    LMBLOOM_setColour(0.0f, 0.25f, 0.0f);
    EXPECT_EQ(LMBLOOM_packedColour(), 0x004000u);
    LMBLOOM_setSubtract(1);
    EXPECT_NE(LMBLOOM_getFlags() & LMBLOOM_SUBTRACT, 0u);
}

TEST(BloomSize, DevicesThatNeedPowersOfTwoGetHalfTheNextOne) {
    struct Case {
        uint32_t width, height;
        int powerOfTwo;
        uint32_t wantWidth, wantHeight;
    };
    const Case cases[] = {
        {800, 600, 1, 512, 512}, {1024, 512, 1, 1024, 512}, {800, 600, 0, 800, 600}, {320, 240, 1, 256, 128}};
    for (const Case& c : cases) {
        uint32_t w = 0, h = 0;
        LMBLOOM_frameSize(c.width, c.height, c.powerOfTwo, &w, &h);
        EXPECT_EQ(w, c.wantWidth) << c.width;
        EXPECT_EQ(h, c.wantHeight) << c.height;
    }
}

std::function<void()>& bloomStep() {
    static std::function<void()> step;
    return step;
}

struct ScreenVertex {
    float x, y, z, rhw;
    uint32_t colour;
};

class BloomDrawTest : public lmtest::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        D3D9SIM_setShaderHooks(SHADERDEVICE_runVertex, SHADERDEVICE_runPixel);
        configureAdapter();
        ASSERT_EQ(LMLIB_open(), 1);
        device = LM_getDevice();
        LMRS_setFrameMode(frameMode());
        LMCONTEXT_init();
        LMCONTEXT_setCurrent(LMCONTEXT_findById(LMCONTEXT_create("Bloom")));
        LMCONTEXT_setRender([](LM_Context*) {
            LMRS_beginScene();
            if (bloomStep()) bloomStep()();
            LMRS_endScene();
        });
        viewport = LMVIEWPORT_create();
        camera = LMCAMERA_create(1.0f, 0.0f, 1.0f, 100.0f, 1);
        LM_attachCamera(viewport, camera);
        camera->viewport = viewport;
        LMCAMERA_setColour(camera, 0.0f, 0.0f, 0.0f, 1.0f);
        LMCAMERA_update(camera);
    }

    void TearDown() override {
        bloomStep() = nullptr;
        LMBLOOM_release();
        LMBLOOM_enable(0);
        // The frame mode outlives the engine: left off-screen, a later test's direct frames would
        // draw off-screen.
        LMRS_setFrameMode(0);
        LMCAMERA_destroy(camera);
        LMVIEWPORT_destroy(viewport);
        LMCONTEXT_destroyAll();
        EngineTest::TearDown();
        D3D9SIM_setShaderHooks(nullptr, nullptr);
    }

    // Runs before the engine opens: a test may change the simulated adapter here.
    virtual void configureAdapter() {}
    // Off-screen unless a test draws the frame straight into the back buffer.
    virtual uint32_t frameMode() const { return 1; }

    // A black frame with a white square in its middle, then the bloom.
    std::vector<uint32_t> drawFrame() {
        bloomStep() = [this] {
            ASSERT_EQ(LMRENDER_beginCamera(camera), 1);
            const float l = 140, t = 100, r = 180, b = 140;
            const ScreenVertex square[4] = {{l, t, 0.5f, 1.0f, 0xFFFFFFFFu},
                                            {r, t, 0.5f, 1.0f, 0xFFFFFFFFu},
                                            {l, b, 0.5f, 1.0f, 0xFFFFFFFFu},
                                            {r, b, 0.5f, 1.0f, 0xFFFFFFFFu}};
            LMRS_setTexture(nullptr, 0);
            LMRS_setStageState(0, LMRS_TSS_COLORARG1, D3DTA_DIFFUSE);
            LMRS_setStageState(0, LMRS_TSS_COLOROP, D3DTOP_SELECTARG1);
            LMRS_setFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
            device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, square, sizeof(ScreenVertex));
            LMBLOOM_render();
        };
        LMCONTEXT_renderFrame();
        LMCONTEXT_frameStep();
        std::vector<uint32_t> pixels;
        UINT w = 0, h = 0;
        EXPECT_TRUE(D3D9SIM_lastPresentedFrame(device, &pixels, &w, &h));
        return pixels;
    }

    static uint32_t green(const std::vector<uint32_t>& pixels, int x, int y) {
        return (pixels[y * 320 + x] >> 8) & 0xFF;
    }

    // The square glows into its neighbours, and a negative colour darkens it.
    void expectGlowAndDarkening() {
        const std::vector<uint32_t> plain = drawFrame();
        EXPECT_EQ(green(plain, 160, 120), 255u);
        EXPECT_EQ(green(plain, 184, 120), 0u);

        LMBLOOM_create();
        uint32_t w = 0, h = 0;
        LMBLOOM_getSize(&w, &h);
        EXPECT_EQ(w, 320u);
        EXPECT_EQ(h, 240u);
        ASSERT_NE(LMBLOOM_getStage(2), nullptr);
        LMBLOOM_enable(1);
        LMBLOOM_setColour(1.0f, 1.0f, 1.0f);
        const std::vector<uint32_t> bloomed = drawFrame();
        EXPECT_GT(green(bloomed, 184, 120), 20u);  // just beside the square: its glow
        EXPECT_GT(green(bloomed, 160, 144), 20u);
        EXPECT_EQ(green(bloomed, 20, 20), 0u);  // far away: still black
        EXPECT_EQ(green(bloomed, 160, 120), 255u);

        // Tinted and subtracted: the glow takes light away from the square's own pixels.
        LMBLOOM_setColour(-1.0f, -1.0f, -1.0f);
        const std::vector<uint32_t> darkened = drawFrame();
        EXPECT_LT(green(darkened, 160, 120), 200u);
        EXPECT_EQ(green(darkened, 184, 120), 0u);
    }

    IDirect3DDevice9* device = nullptr;
    LM_Viewport* viewport = nullptr;
    LM_Camera* camera = nullptr;
};

TEST_F(BloomDrawTest, ABrightSquareGlowsIntoItsNeighboursAndNotFarAway) {
    expectGlowAndDarkening();
}

// A frame drawn straight into the back buffer has no off-screen texture to read: the bloom takes
// a copy of the back buffer and glows the same.
class BloomOverTheBackBufferTest : public BloomDrawTest {
protected:
    uint32_t frameMode() const override { return 0; }
};

TEST_F(BloomOverTheBackBufferTest, ABrightSquareGlowsAsOverAnOffScreenFrame) {
    expectGlowAndDarkening();
}

// A device whose caps claim no pixel shaders: the blur passes run with the fixed-function stages
// and no pixel shader is made or bound.
class BloomWithoutPixelShadersTest : public BloomDrawTest {
protected:
    void configureAdapter() override { D3D9SIM_config().adapters[0].halCaps.PixelShaderVersion = 0; }
};

TEST_F(BloomWithoutPixelShadersTest, TheBlurMakesAndBindsNoPixelShader) {
    LMBLOOM_create();
    LMBLOOM_enable(1);
    LMBLOOM_setColour(1.0f, 1.0f, 1.0f);
    D3D9SIM_enableCallLog(device, true);
    D3D9SIM_clearCallLog(device);
    const std::vector<uint32_t> bloomed = drawFrame();
    const std::vector<std::string> calls = D3D9SIM_callLog(device);
    D3D9SIM_enableCallLog(device, false);
    ASSERT_FALSE(calls.empty());
    for (const std::string& call : calls) {
        EXPECT_NE(call.rfind("CreatePixelShader", 0), 0u) << call;
        if (call.rfind("SetPixelShader(", 0) == 0) {
            EXPECT_EQ(call, "SetPixelShader(null)");
        }
    }
    EXPECT_EQ(green(bloomed, 160, 120), 255u);
    EXPECT_EQ(green(bloomed, 20, 20), 0u);
}

}  // namespace
