// Library open and close, the frame clock, and the renderer callbacks.
#include "base/memory/memory_pool.h"
#include "base/messages/message.h"
#include "lm/core/lm_clock.h"
#include "lm/core/lm_engine.h"
#include "lm/core/lm_pool.h"
#include "lm/device/lm_api.h"
#include "lm/device/lm_engine_fixture.h"
#include "lm/immediate/lm_immediate.h"
#include "lm/objects/lm_vdecl.h"
#include "lm/resources/lm_material.h"
#include "lm/resources/lm_resource.h"
#include "lm/state/lm_render_state.h"
#include "platform/d3d9_test_device.h"

#include <cmath>

namespace {

using namespace lmtest;

class LibTest : public EngineTest {};
using LibDeathTest = LibTest;

TEST_F(LibTest, OpenMakesTheDeviceAndCloseTakesItAllBack) {
    ASSERT_EQ(LMLIB_open(), 1);
    EXPECT_EQ(LMLIB_isOpen(), 1);
    EXPECT_EQ(LMLIB_getRenderingEnabled(), 1u);
    EXPECT_EQ(LM_isImmEnabled(), 1u);
    EXPECT_EQ(LMLIB_getNoFrameYet(), 1u);
    EXPECT_EQ(LMMAT_getDeclarationBuilder(), LMVDECL_buildPass);
    ASSERT_NE(LM_getDevice(), nullptr);
    EXPECT_NE(LM_getDepthSurface(), nullptr);
    EXPECT_NE(LMAPI_getQuadIndices(), nullptr);
    EXPECT_EQ(LMAPI_getQuadCount(), 256u);
    EXPECT_NE(LMLIB_getDefaultCamera(), nullptr);
    EXPECT_EQ(LM_getResourceType(LM_KIND_CAMERA)->used, 1);
    // The engine pool starts on a 64 KiB boundary.
    const MEM_POOL* pool = MEM_findPool("LM POOL");
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(pool->base) % 0x10000u, 0u);
    // A window of the requested size: the back buffer is its client area.
    const D3DPRESENT_PARAMETERS* p = LMD3D_getPresentParameters();
    EXPECT_TRUE(p->Windowed);
    EXPECT_EQ(p->BackBufferWidth, 320u);
    EXPECT_EQ(p->BackBufferHeight, 240u);
    EXPECT_EQ(LMLIB_close(), 1);
    EXPECT_EQ(LMLIB_isOpen(), 0);
    EXPECT_EQ(LM_getDevice(), nullptr);
    EXPECT_EQ(LM_poolExists(), 0);
    EXPECT_EQ(LMMAT_getDeclarationBuilder(), nullptr) << "a later material load builds no engine declarations";
    // Its switches go with it: model lighting and tracers ask for immediate mode before they touch
    // the engine's instances.
    EXPECT_EQ(LMLIB_getRenderingEnabled(), 0u);
    EXPECT_EQ(LM_isImmEnabled(), 0u);
}

TEST_F(LibTest, SixteenBitColourEndsWithR5G6B5AndD16) {
    setMode(640, 480, 16, false);
    ASSERT_EQ(LMLIB_open(), 1);
    const LMD3D_Globals* g = LMD3D_getGlobals();
    EXPECT_EQ(g->backBufferRequest, D3DFMT_R5G6B5);
    EXPECT_EQ(g->depthRequest, D3DFMT_D16);
    EXPECT_EQ(g->depthFormat, D3DFMT_D16);
    EXPECT_FALSE(g->present.Windowed);
    EXPECT_EQ(g->present.BackBufferFormat, D3DFMT_R5G6B5);
    D3DSURFACE_DESC desc{};
    LM_getDepthSurface()->GetDesc(&desc);
    EXPECT_EQ(desc.Format, D3DFMT_D16);
    EXPECT_TRUE(SYS_getVideoModeFlags() & SYS_VIDEO_FULL_SCREEN);
}

TEST_F(LibTest, NoDeviceMeansNoOpenAndABox) {
    D3D9SIM_config().failCreateDevice = true;
    EXPECT_EQ(LMLIB_open(), 0);
    EXPECT_EQ(LM_getDevice(), nullptr);
    ASSERT_FALSE(shownBoxes().empty());
    EXPECT_EQ(
        shownBoxes().back().rfind("LM ERROR: Failed to Create a D3D Device! \n\n Width = 320\n Height = 240\n", 0), 0u)
        << shownBoxes().back();
    // What a failed open leaves in place, a close still takes back.
    EXPECT_EQ(LMLIB_close(), 1);
    EXPECT_EQ(LM_poolExists(), 0);
}

TEST_F(LibDeathTest, AModeTheVideoCheckDoesNotApproveIsFatal) {
    SYS_clearRenderer();
    EXPECT_DEATH(LMLIB_open(), "Error initialising videomode");
}

TEST(LmClock, ReadingsSplitWholeSecondsAndTheFraction) {
    const LM_ClockReading r = LM_clockReading(1999);
    EXPECT_EQ(r.milliseconds, 1999u);
    EXPECT_EQ(r.seconds, 1u);
    EXPECT_NEAR(r.fraction, 0.999f, 1e-6f);
    const LM_ClockReading zero = LM_clockReading(0);
    EXPECT_EQ(zero.seconds, 0u);
    EXPECT_EQ(zero.fraction, 0.0f);
}

TEST_F(LibTest, EachFrameSyncAdvancesTheFrameCounter) {
    ASSERT_EQ(LMLIB_open(), 1);
    EXPECT_EQ(LM_getFrameClock()->frame, 0u);
    MSG_send("SYSMSG_FRAMESYNC");
    MSG_send("SYSMSG_FRAMESYNC");
    EXPECT_EQ(LM_getFrameClock()->frame, 2u);
    LMLIB_close();
    MSG_send("SYSMSG_FRAMESYNC");
    EXPECT_EQ(LM_getFrameClock()->frame, 2u);  // the handler went with the close
}

TEST(LmRendererCallbacks, VideoModeAndVirtualScreen) {
    SYS_VIDEOMODE_VALUES mode{{0, 0}, 640, 480, 32, SYS_VIDEO_ABORT_BOX | SYS_VIDEO_FULL_SCREEN};
    EXPECT_EQ(LMSYS_videoModeCallback(&mode), 1);
    EXPECT_EQ(mode.modeFlags, SYS_VIDEO_ABORT_BOX);
    mode.modeFlags = 0;
    LMSYS_videoModeCallback(&mode);
    EXPECT_EQ(mode.modeFlags, SYS_VIDEO_FULL_SCREEN);
    float x, y;
    LMRENDER_toDeviceCoordinates(0.0f, 0.0f, &x, &y);
    EXPECT_FLOAT_EQ(x, -1.0f);
    EXPECT_FLOAT_EQ(y, 1.0f);
    LMRENDER_toDeviceCoordinates(640.0f, 480.0f, &x, &y);
    EXPECT_FLOAT_EQ(x, 1.0f);
    EXPECT_FLOAT_EQ(y, -1.0f);
    SYS_DEBUG_RECT rect{0, 0, 640, 480, 0xFFFFFFFF};
    EXPECT_EQ(LMRENDER_debugRect(&rect), 1);
    SYS_DEBUG_TEXT text{10, 10, "fps"};
    EXPECT_EQ(LMRENDER_debugText(&text), 1);
}

// The debug rectangle callback: a quad of the virtual screen in its colour, drawn with the
// screen overlays (blended by its alpha, no depth test); when no batch can be opened it still
// answers 1.
TEST_F(LibTest, ADebugRectangleIsAQuadOfTheVirtualScreenInItsColour) {
    ASSERT_EQ(LMLIB_open(), 1);
    IDirect3DDevice9* device = LM_getDevice();
    LM_immInit(16, 65536, 0, 0, 0, 0, 16);
    LM_immFlip();
    LM_setImmEnabled(1);
    LM_setRenderThread(0xFFFFFFFF);
    // Among batches of one key the later is drawn first: the middle one goes over the whole one.
    SYS_DEBUG_RECT middle{160, 120, 320, 240, 0x80FF0000u};  // half-transparent red
    EXPECT_EQ(LMRENDER_debugRect(&middle), 1);
    SYS_DEBUG_RECT whole{0, 0, 640, 480, 0xFF204080u};
    EXPECT_EQ(LMRENDER_debugRect(&whole), 1);
    LMRS_beginScene();
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 0.0f, 0);
    LM_immDrawScreenLayers();
    LMRS_endScene();
    UINT w = 0, h = 0;
    const std::vector<uint32_t> pixels = d3d9test::targetPixels(device, &w, &h);
    ASSERT_EQ(w, 320u);
    auto at = [&](UINT x, UINT y) { return pixels[y * w + x] & 0xFFFFFFu; };
    // The whole screen, though the depth buffer says every pixel is nearer.
    EXPECT_TRUE(d3d9test::near(at(10, 10), 0x204080u, 2)) << d3d9test::hex(at(10, 10));
    EXPECT_TRUE(d3d9test::near(at(310, 230), 0x204080u, 2)) << d3d9test::hex(at(310, 230));
    // The middle quarter of the area, half red over it.
    EXPECT_TRUE(d3d9test::near(at(160, 120), 0x8F1F3F, 3)) << d3d9test::hex(at(160, 120));
    EXPECT_TRUE(d3d9test::near(at(70, 120), 0x204080u, 2)) << d3d9test::hex(at(70, 120));
    EXPECT_TRUE(d3d9test::near(at(250, 120), 0x204080u, 2)) << d3d9test::hex(at(250, 120));
    LM_setImmEnabled(0);
    EXPECT_EQ(LMRENDER_debugRect(&whole), 1);
    LM_immShutdown();
}

}  // namespace
