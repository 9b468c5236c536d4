// A textured billboard through the whole path on the software device: its render states and
// texture set by SETRENDERSTATES, written into immediate mode by the particle update, drawn by
// the sorted pass through the engine camera, and found in the pixels where the camera puts it.
#include "game/particles/pe_engine.h"
#include "game/particles/pe_parse.h"
#include "lib/pea_writer.h"
#include "lm/camera/lm_camera.h"
#include "lm/camera/lm_viewport.h"
#include "lm/immediate/lm_immediate.h"
#include "lm/lm_test_device.h"
#include "lm/resources/lm_texture_fixture.h"
#include "lm/state/lm_render_state.h"
#include "platform/d3d9/d3d9_sim.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

class ParticlePixelTest : public lmtest::TextureEngineTest {
protected:
    void SetUp() override {
        TextureEngineTest::SetUp();
        // A green texture under a white particle: the pixels are green only if it is drawn.
        ASSERT_EQ(ENV_setValue("LM", "engine"), ENV_DONE);
        plantSolid("engine/default.wim", 0xFFFFFFFFu);
        plantSolid("fx/spark.wim", 0xFF00FF00u);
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
        LMCAMERA_viewFromWorld(camera);
        LMCAMERA_apply(camera);
        PE_setCamera(camera);
    }

    void TearDown() override {
        PE_shutdown();
        LM_immShutdown();
        LM_setImmEnabled(0);
        TextureEngineTest::TearDown();
    }

    // One frame: the update writes the batch, the sorted pass draws it on a black target.
    std::vector<uint32_t> frameWithParticleAt(float x, float y) {
        tools::PeaWriter w;
        w.group("pixel")
            .newSystem(4, {{"ENABLED", "1"}})
            .addpop("POINTEMITTERS", {{"POSITION", tools::peaVector(x, y, 10)}, {"FRAMECOMP", "0"}})
            .addpop("SETRENDERSTATES", {{"TEXTURE", "fx\\spark"}, {"ZTEST", "0"}, {"ZWRITE", "0"}})
            .addpop("RENDERBILLBOARDS", {{"RANDROT", "0"}, {"SIZE", "1"}});
        const std::string& text = w.text();
        PE_SYSTEM* system = PE_parseSystemText(text.data(), text.size(), 1, "pixel.pea");
        LMRS_setDefaults();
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
    struct Case {
        float x, y;
    };
    // On the viewing axis, and four units to one side and two up at a distance of 10.
    const Case cases[] = {{0, 0}, {4, 0}, {-4, 2}};
    for (const Case& c : cases) {
        const std::vector<uint32_t> pixels = frameWithParticleAt(c.x, c.y);
        ASSERT_FALSE(pixels.empty());
        // Where the camera projects the particle's centre: covered by the texture's green.
        const D3DXVECTOR3 centre(c.x, c.y, 10.0f);
        D3DXVECTOR3 screen;
        LMCAMERA_worldToScreen(camera, &centre, &screen);
        const float fx = (screen.x + 1.0f) * 0.5f, fy = (1.0f - screen.y) * 0.5f;
        const uint32_t hit = at(pixels, fx, fy);
        EXPECT_TRUE(lmtest::near(hit, 0x00FF00, 2)) << c.x << ", " << c.y << ": " << lmtest::hex(hit);
        // Far from it, on the other side of the screen, nothing was drawn.
        const float ox = fx < 0.5f ? 0.95f : 0.05f;
        EXPECT_EQ(at(pixels, ox, fy), 0u) << c.x << ", " << c.y;
        if (c.x == 0.0f) {
            EXPECT_EQ(at(pixels, 0.5f, 0.05f), 0u);
        }
    }
}

}  // namespace

namespace {

// A named texture belongs to the operation that acquired it: copies share it without a
// reference of their own, and only the template's destruction gives the reference back.
TEST_F(ParticlePixelTest, OnlyTheTemplateReleasesItsTexture) {
    tools::PeaWriter w;
    w.group("owner").newSystem(4, {{"ENABLED", "1"}}).addpop("SETRENDERSTATES", {{"TEXTURE", "fx\\spark"}});
    w.duplicateSystem({{"ENABLED", "1"}});
    const std::string& text = w.text();
    PE_SYSTEM* system = PE_parseSystemText(text.data(), text.size(), 1, "owner.pea");
    ASSERT_NE(system, nullptr);
    LM_Texture* texture = LMTEXTURE_find("fx\\spark");
    ASSERT_NE(texture, nullptr);
    const uint16_t held = texture->references;
    PE_SYSTEM* instance = PE_createSystem(system);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(texture->references, held);
    PE_destroySystem(instance);
    EXPECT_EQ(texture->references, held) << "copies give back nothing";
    PE_destroySystem(system);
    // The template's own reference is gone: the texture left the list or holds one less.
    LM_Texture* after = LMTEXTURE_find("fx\\spark");
    EXPECT_TRUE(after == nullptr || after->references + 1 == held);
}

}  // namespace
