// A billboard through the whole path on the software device: written into immediate mode by the
// particle update, drawn by the sorted pass through the engine camera, and found in the pixels
// where the camera puts it.
#include "game/particles/pe_engine.h"
#include "game/particles/pe_parse.h"
#include "lib/pea_writer.h"
#include "lm/camera/lm_camera.h"
#include "lm/camera/lm_viewport.h"
#include "lm/device/lm_engine_fixture.h"
#include "lm/immediate/lm_immediate.h"
#include "lm/lm_test_device.h"
#include "lm/state/lm_render_state.h"
#include "platform/d3d9/d3d9_sim.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

class ParticlePixelTest : public lmtest::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_EQ(LMLIB_open(), 1);
        device = LM_getDevice();
        LM_immInit(270, 983040, 393216, 16, 65536, 65536, 4);
        LM_immFlip();
        LM_setImmEnabled(1);
        LM_setRenderThread(0xFFFFFFFF);
        ASSERT_EQ(PE_init(1u << 20, nullptr, 0), 1);
        // Looking along +z from the origin: right is +x, up is +y.
        camera = LMCAMERA_create(1.0f, 0.0f, 1.0f, 100.0f, 0);
        viewport = LMVIEWPORT_create();
        LM_attachCamera(viewport, camera);
        camera->viewport = viewport;
        camera->flags |= LM_CAMERA_DIRTY;
        PE_setCamera(camera);
    }

    void TearDown() override {
        PE_shutdown();
        LM_immShutdown();
        LM_setImmEnabled(0);
        EngineTest::TearDown();
    }

    // One frame: the update writes the batch, the sorted pass draws it on a black target.
    std::vector<uint32_t> frameWithParticleAt(float x, float y) {
        tools::PeaWriter w;
        w.group("pixel")
            .newSystem(4, {{"ENABLED", "1"}})
            .addpop("POINTEMITTERS", {{"POSITION", tools::peaVector(x, y, 10)}, {"FRAMECOMP", "0"}})
            .addpop("RGBACOLORINIT", {{"COLOR", tools::peaColour(255, 0, 0, 255)}})
            .addpop("RENDERBILLBOARDS", {{"RANDROT", "0"}, {"SIZE", "1"}});
        const std::string& text = w.text();
        PE_SYSTEM* system = PE_parseSystemText(text.data(), text.size(), 1, "pixel.pea");
        LMRS_setDefaults();
        LMRS_disableZ();
        LM_immFlip();
        PE_update(1.0f);
        PE_destroySystem(system);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        LMRS_beginScene();
        LM_immBuildSortList(camera);
        LM_immDrawSorted(INT_MAX);
        LMRS_endScene();
        IDirect3DSurface9* surface = nullptr;
        EXPECT_EQ(device->GetRenderTarget(0, &surface), D3D_OK);
        std::vector<uint32_t> pixels;
        EXPECT_TRUE(D3D9SIM_readSurface(surface, &pixels, &width, &height));
        surface->Release();
        return pixels;
    }

    uint32_t at(const std::vector<uint32_t>& pixels, float fx, float fy) const {
        const UINT x = static_cast<UINT>(fx * static_cast<float>(width));
        const UINT y = static_cast<UINT>(fy * static_cast<float>(height));
        return pixels[y * width + x] & 0x00FFFFFFu;
    }

    IDirect3DDevice9* device = nullptr;
    LM_Camera* camera = nullptr;
    LM_Viewport* viewport = nullptr;
    UINT width = 0, height = 0;
};

TEST_F(ParticlePixelTest, ABillboardLandsWhereTheCameraPutsIt) {
    // On the viewing axis: the middle of the screen is covered, the edges are not.
    const std::vector<uint32_t> centred = frameWithParticleAt(0, 0);
    ASSERT_FALSE(centred.empty());
    EXPECT_TRUE(lmtest::near(at(centred, 0.5f, 0.5f), 0xFF0000, 2)) << lmtest::hex(at(centred, 0.5f, 0.5f));
    EXPECT_EQ(at(centred, 0.1f, 0.5f), 0u);
    EXPECT_EQ(at(centred, 0.9f, 0.5f), 0u);
    // Four units to the right at a distance of 10, with a field of view of 1 radian across the
    // width: the quad spans x 3..5, that is 0.77..0.96 of the width.
    const std::vector<uint32_t> right = frameWithParticleAt(4, 0);
    EXPECT_TRUE(lmtest::near(at(right, 0.87f, 0.5f), 0xFF0000, 2)) << lmtest::hex(at(right, 0.87f, 0.5f));
    EXPECT_EQ(at(right, 0.5f, 0.5f), 0u);
    EXPECT_EQ(at(right, 0.13f, 0.5f), 0u);
}

}  // namespace
