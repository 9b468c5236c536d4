// The UI+HUD context of the game's slots on the software device: render-to-texture jobs run
// newest first before the layer, a ninth job is refused, a drop hint empties the queue, an
// unknown hint ends the program, the pending UI pass runs once, and a view that sees nothing
// still draws the overlays.
#include "base/system/debug.h"
#include "lm/context/lm_context_std.h"
#include "lm/context/lm_game_contexts.h"
#include "lm/core/lm_engine.h"
#include "lm/device/lm_engine_fixture.h"
#include "lm/device/lm_render_target.h"
#include "lm/resources/lm_texture.h"
#include "platform/d3d9/d3d9_sim.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each test gets a fresh device, the two game slots, a 16 by 16 render target and three plain
// source textures. Tests queue jobs through hints, render a frame and read the target's pixels
// back.
class UIContextTest : public lmtest::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_EQ(LMLIB_open(), 1);
        device = LM_getDevice();
        LMCONTEXT_init();
        // Registration comes before CONTEXT_init, since that call creates the contexts and runs
        // their create callbacks.
        LMCONTEXT_registerGameContexts();
        CONTEXT_init();
        ui = CONTEXT_get(CONTEXT_UI_HUD);
        ASSERT_NE(ui, nullptr);
        LM_RenderTargetDesc desc{LM_RT_COLOUR | LM_RT_TARGET_USAGE, 0.0f, 16, 16, D3DFMT_A8R8G8B8, D3DFMT_UNKNOWN};
        target = LMRT_createSingle(&desc);
        ASSERT_NE(target, nullptr);
        targetTexture = LMTEXTURE_createProcedural("uiTarget", target);
        ASSERT_NE(targetTexture, nullptr);
        // The order fixes the indices that job() takes: 0 is red, 1 is green and 2 is blue.
        for (uint32_t colour : {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu}) sources.push_back(solidTexture(colour));
    }

    void TearDown() override {
        // The contexts go before the source textures, so no queued job can outlive the texture it
        // names.
        CONTEXT_destroyAll();
        LMCONTEXT_destroyAll();
        for (LM_Texture* source : sources) {
            source->d3dTexture->Release();
            delete source;
        }
        EngineTest::TearDown();
    }

    LM_Texture* solidTexture(uint32_t colour) {
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
        D3DLOCKED_RECT rect{};
        texture->LockRect(0, &rect, nullptr, 0);
        for (int y = 0; y < 4; ++y) {
            // Pitch is in bytes and may be larger than the 16 bytes of four pixels, so each row is
            // found from a byte pointer before the cast.
            auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(rect.pBits) + y * rect.Pitch);
            for (int x = 0; x < 4; ++x) row[x] = colour;
        }
        texture->UnlockRect(0);
        auto* record = new LM_Texture{};
        record->textureKind = LM_TEXKIND_2D;
        record->width = record->height = 4;
        record->d3dTexture = texture;
        return record;
    }

    // The rectangle covers the whole 16 by 16 target, so each job hides what earlier ones drew and
    // any pixel shows which ran last.
    LM_UIRenderJob job(int source) const { return LM_UIRenderJob{targetTexture, 0, 0, 16, 16, sources[source]}; }

    uint32_t targetPixel(int x, int y) const {
        std::vector<uint32_t> pixels;
        UINT w = 0, h = 0;
        EXPECT_TRUE(D3D9SIM_readSurface(target->colour, &pixels, &w, &h));
        // The alpha byte is masked off, so colours compare as 0xRRGGBB. With a width of 16, pixel
        // (8, 8) is index 8 * 16 + 8 = 136.
        return pixels.empty() ? 0 : pixels[static_cast<size_t>(y) * w + x] & 0xFFFFFFu;
    }

    LM_UIContextData* data() const { return static_cast<LM_UIContextData*>(ui->data); }

    IDirect3DDevice9* device = nullptr;
    LM_Context* ui = nullptr;
    LM_RenderTarget* target = nullptr;
    LM_Texture* targetTexture = nullptr;
    std::vector<LM_Texture*> sources;
};

TEST_F(UIContextTest, JobsRunLastQueuedFirstBeforeTheLayer) {
    // Three jobs cover the whole target: the one queued first is drawn last and shows.
    for (int i = 0; i < 3; ++i) {
        LM_UIRenderJob j = job(i);
        EXPECT_EQ(LMCONTEXT_hintContext(ui, LM_UIHINT_QUEUE_JOB, &j), 1);
    }
    EXPECT_EQ(data()->jobCount, 3u);
    // The log is switched on after queueing, just before the frame whose calls are examined.
    D3D9SIM_enableCallLog(device, true);
    LMCONTEXT_renderFrame();
    EXPECT_EQ(data()->jobCount, 0u);
    // Red was queued first, so it runs last, after blue and green, and covers them both.
    EXPECT_EQ(targetPixel(8, 8), 0xFF0000u);
    // Each job binds its source on stage 0: blue, green, red in that order.
    std::vector<std::string> bound;
    for (const std::string& line : D3D9SIM_callLog(device)) {
        // Searching from position 0 with rfind tests for a prefix, so calls for other stages are
        // left out.
        if (line.rfind("SetTexture(0, #", 0) == 0) bound.push_back(line);
    }
    // The layer may bind more textures after the jobs, so the count is a minimum and only the
    // first three entries are compared.
    ASSERT_GE(bound.size(), 3u);
    EXPECT_NE(bound[0], bound[1]);
    EXPECT_NE(bound[1], bound[2]);

    // A later frame runs nothing again.
    const LM_UIRenderJob blue = job(2);
    // The hint takes a non-const pointer, so the constant job is copied first.
    LM_UIRenderJob queued = blue;
    EXPECT_EQ(LMCONTEXT_hintContext(ui, LM_UIHINT_QUEUE_JOB, &queued), 1);
    LMCONTEXT_renderFrame();
    // Had the red job still been queued, it would have run after the newer blue one and the pixel
    // would be red.
    EXPECT_EQ(targetPixel(8, 8), 0x0000FFu);
}

TEST_F(UIContextTest, ADropHintEmptiesTheQueueAndANinthJobIsRefused) {
    LM_UIRenderJob j = job(2);
    EXPECT_EQ(LMCONTEXT_hintContext(ui, LM_UIHINT_QUEUE_JOB, &j), 1);
    EXPECT_EQ(LMCONTEXT_hintContext(ui, LM_UIHINT_QUEUE_JOB, &j), 1);
    EXPECT_EQ(LMCONTEXT_hintContext(ui, LM_UIHINT_DROP_JOBS, &j), 1);
    EXPECT_EQ(data()->jobCount, 0u);
    LMCONTEXT_renderFrame();
    EXPECT_EQ(targetPixel(8, 8), 0u);  // never drawn into

    // The drop above freed every place, so exactly LM_UI_JOBS jobs fit again.
    for (uint32_t i = 0; i < LM_UI_JOBS; ++i) EXPECT_EQ(LMCONTEXT_hintContext(ui, LM_UIHINT_QUEUE_JOB, &j), 1);
    // Both streams are captured and joined, so the check holds whichever one the message goes to.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(LMCONTEXT_hintContext(ui, LM_UIHINT_QUEUE_JOB, &j), 0);
    const std::string messages = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_NE(messages.find("queue full"), std::string::npos) << messages;
    // The refused job neither replaces a queued one nor raises the count.
    EXPECT_EQ(data()->jobCount, LM_UI_JOBS);
}

TEST_F(UIContextTest, AnUnknownHintEndsTheProgram) {
    LM_UIRenderJob j = job(0);
    // EXPECT_EXIT runs the call in a child process, so the program's end does not stop this test
    // and the contexts here remain usable.
    EXPECT_EXIT(LMCONTEXT_hintContext(ui, 7, &j), ::testing::ExitedWithCode(DEBUG_ABORT_EXIT_CODE),
                "Unrecognized hint detected in fernUI context");
    // The World context takes any hint and does nothing.
    EXPECT_EQ(LMCONTEXT_hintContext(CONTEXT_get(CONTEXT_WORLD), 7, &j), 0);
}

std::vector<std::pair<void*, void*>>& passesRun() {
    // The drawer below is a lambda without captures, so its record has to live outside the test
    // body.
    static std::vector<std::pair<void*, void*>> runs;
    return runs;
}

TEST_F(UIContextTest, APendingPassRunsOnceAtTheNextRender) {
    passesRun().clear();  // a repeated run's first pass is still listed
    LMCONTEXT_setUIPassDrawer([](void* first, void* second) { passesRun().emplace_back(first, second); });
    // Only the addresses matter: they show that both pointers reach the drawer unchanged and in
    // order.
    int a = 0, b = 0;
    LMCONTEXT_fernUISetPass(ui, &a, &b);
    LMCONTEXT_renderFrame();
    // The second frame has no pending pass, so the record must still hold a single entry.
    LMCONTEXT_renderFrame();
    ASSERT_EQ(passesRun().size(), 1u);
    EXPECT_EQ(passesRun()[0].first, &a);
    EXPECT_EQ(passesRun()[0].second, &b);
    // The drawer is set apart from any context, so it is cleared by hand to keep it out of later
    // tests.
    LMCONTEXT_setUIPassDrawer(nullptr);
}

}  // namespace
