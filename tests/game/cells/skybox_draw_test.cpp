// The sky in the "World" context on the software device: a selected sky is drawn behind
// everything once the main thread commits it, unloading it leaves the scene without a sky, and a
// second select installs nothing while a sky is current.
#include "game/cells/skybox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/cells/cell.h"
#include "game/cells/section.h"
#include "lm/context/lm_context_std.h"
#include "lm/context/lm_game_contexts.h"
#include "lm/core/lm_engine.h"
#include "lm/instance/lm_instance.h"
#include "lm/resources/lm_texture_fixture.h"
#include "platform/d3d9_test_device.h"
#include "world_view_fixture.h"

namespace {

constexpr uint32_t kDuskRgb = 0x3366CC;
constexpr uint32_t kDawnRgb = 0xCC6633;

bool near(uint32_t pixel, uint32_t rgb) {
    return d3d9test::near(pixel, rgb, 4);
}

class SkyboxDrawTest : public lmtest::TextureEngineTest {
protected:
    void SetUp() override {
        lmtest::TextureEngineTest::SetUp();
        ENV_setValue("LM", "lm");
        plantSolid("lm/default.wim", 0xFFFFFFFFu);
        plantSky("dusk", 0xFF000000u | kDuskRgb);
        plantSky("dawn", 0xFF000000u | kDawnRgb);
        LMCONTEXT_init();
        LMCONTEXT_registerGameContexts();
        CONTEXT_init();
        world = CONTEXT_get(CONTEXT_WORLD);
        ASSERT_NE(world, nullptr);
        view = worldview::addWorldCamera(D3DXVECTOR3(3, 4, 1.7f), D3DXVECTOR3(10, 4, 1.7f));
        SECTION::LoadAllFrom("no sections.ini");
        SKYBOX_register(nullptr);
    }

    void TearDown() override {
        SKYBOX_unloadAll();
        CONTEXT_destroyAll();
        worldview::destroyWorldCamera(&view);
        LMCONTEXT_destroyAll();
        lmtest::TextureEngineTest::TearDown();
    }

    void plantSky(const std::string& name, uint32_t argb) {
        for (const auto& file : worldview::skyFiles(name, argb)) plant(file.first, file.second);
    }

    static uint32_t middlePixel() { return worldview::middlePixel(); }

    LM_Context* world = nullptr;
    worldview::WorldCamera view;
};

TEST_F(SkyboxDrawTest, ASelectedSkyShowsFromTheNextCommitUntilItIsUnloaded) {
    EXPECT_EQ(middlePixel(), 0u);
    SKYBOX_SLOT* dusk = SKYBOX_slotOfNumber(8);
    SKYBOX_SLOT* dawn = SKYBOX_slotOfNumber(7);
    ASSERT_NE(SKYBOX_addModel("skies\\dusk"), 0u);
    ASSERT_NE(SKYBOX_addModel("skies\\dawn"), 0u);

    SKYBOX_select(dusk);
    ASSERT_EQ(SKYBOX_isLoaded(dusk), 1);
    EXPECT_EQ(LMCONTEXT_stdGetSky(world), nullptr);  // loaded, not yet handed over
    EXPECT_EQ(middlePixel(), 0u);
    SKYBOX_commit();
    EXPECT_EQ(LMCONTEXT_stdGetSky(world), dusk->model);
    EXPECT_EQ(dusk->model->instanceWord, 1);
    EXPECT_TRUE(near(middlePixel(), kDuskRgb));

    // Not drawn from a cell marked without a sky; installed still.
    CELL inside{};
    inside.flags = CELL_FLAG_NO_SKY;
    SKYBOX_followEyeCell(&inside);
    EXPECT_EQ(middlePixel(), 0u);
    inside.flags = 0;
    SKYBOX_followEyeCell(&inside);
    EXPECT_TRUE(near(middlePixel(), kDuskRgb));

    // A second sky waits until the current one goes.
    SKYBOX_select(dawn);
    SKYBOX_commit();
    EXPECT_EQ(SKYBOX_getCurrent(), dusk);
    EXPECT_TRUE(near(middlePixel(), kDuskRgb));

    SKYBOX_unloadSlot(dusk);
    EXPECT_EQ(SKYBOX_isLoaded(dusk), 0);
    EXPECT_EQ(SKYBOX_getCurrent(), nullptr);
    EXPECT_EQ(LMCONTEXT_stdGetSky(world), nullptr);
    EXPECT_EQ(middlePixel(), 0u);
    EXPECT_NE(dusk->nameId, 0u);  // named still: it can be loaded again

    EXPECT_EQ(SKYBOX_setCurrent(dawn), 1);
    EXPECT_TRUE(near(middlePixel(), kDawnRgb));
    SKYBOX_select(dusk);
    SKYBOX_commit();
    EXPECT_TRUE(near(middlePixel(), kDawnRgb));
}

}  // namespace
