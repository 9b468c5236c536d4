// Screen effects: the alpha ramps over frames (delays, zero durations, the end of a ramp), the
// loading-screen gate of the black cover, the cover latch and the HUD alpha; then the overlays
// in pixels of the software device, drawn as the UI+HUD context draws its screen overlays, with a
// page's panel over them while the game is paused, and the letterbox bars in a frame of the
// game's own contexts.
#include "game/screen/screen_fx.h"

#include "game/core/cover_latch.h"
#include "game/core/game_state.h"
#include "lm/context/lm_context.h"
#include "lm/context/lm_context_std.h"
#include "lm/context/lm_game_contexts.h"
#include "lm/core/lm_engine.h"
#include "lm/core/lm_lib.h"
#include "lm/device/lm_engine_fixture.h"
#include "lm/immediate/lm_immediate.h"
#include "lm/state/lm_render_state.h"
#include "platform/d3d9/d3d9_sim.h"
#include "platform/d3d9_test_device.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

int g_screenFxLoadingScreen = 0;
std::vector<float> g_screenFxHudAlphas;

int screenFxLoadingScreen() {
    return g_screenFxLoadingScreen;
}

void screenFxHudAlpha(float alpha) {
    g_screenFxHudAlphas.push_back(alpha);
}

class ScreenFxTimingTest : public ::testing::Test {
protected:
    void SetUp() override {
        SCREENFX_reset();
        g_screenFxLoadingScreen = 0;
        g_screenFxHudAlphas.clear();
        SCREENFX_setLoadingScreenQuery(screenFxLoadingScreen);
        SCREENFX_setHudAlphaHandler(screenFxHudAlpha);
    }
    void TearDown() override { SCREENFX_reset(); }
};

TEST_F(ScreenFxTimingTest, RampsFollowTheTimerAndHoldThroughFrameDelays) {
    struct Step {
        float dt;
        float alpha;
        int active;
    };
    struct Case {
        bool up;
        uint32_t delay;
        float duration;
        float startAlpha;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        // Up over 1 s: rises, then stays at full alpha and active once the timer runs out.
        {true, 0, 1.0f, 0.0f, {{0.25f, 0.25f, 1}, {0.5f, 0.75f, 1}, {0.5f, 1.0f, 1}, {0.5f, 1.0f, 1}}},
        // Down with a delay of three frames: holds its starting alpha, then falls and ends.
        {false, 3, 1.0f, 1.0f, {{0.5f, 1.0f, 1}, {0.5f, 1.0f, 1}, {0.5f, 1.0f, 1}, {0.5f, 0.5f, 1}, {0.75f, 0.0f, 0}}},
        // Duration 0: full alpha at once; a ramp down ends on its first update.
        {true, 0, 0.0f, 1.0f, {{0.1f, 1.0f, 1}}},
        {false, 0, 0.0f, 1.0f, {{0.1f, 1.0f, 0}}},
    };
    for (const Case& c : cases) {
        SCREENFX_reset();
        if (c.up) {
            SCREENFX_fadeOut(SCREENFX_BLACK, c.delay, c.duration);
        } else {
            SCREENFX_fadeIn(SCREENFX_BLACK, c.delay, c.duration);
        }
        EXPECT_TRUE(SCREENFX_isActive(SCREENFX_BLACK));
        EXPECT_FLOAT_EQ(SCREENFX_getAlpha(SCREENFX_BLACK), c.startAlpha);
        int frame = 0;
        for (const Step& step : c.steps) {
            SCREENFX_update(step.dt);
            ++frame;
            EXPECT_EQ(SCREENFX_isActive(SCREENFX_BLACK), step.active)
                << (c.up ? "up" : "down") << " duration " << c.duration << " frame " << frame;
            if (step.active) {
                EXPECT_FLOAT_EQ(SCREENFX_getAlpha(SCREENFX_BLACK), step.alpha) << "frame " << frame;
            }
        }
    }
}

TEST_F(ScreenFxTimingTest, TheCoverNeedsTheLoadingScreen) {
    SCREENFX_fadeOut(SCREENFX_COVER, 0, 1.0f);
    SCREENFX_fadeIn(SCREENFX_COVER, 0, 1.0f);
    EXPECT_FALSE(SCREENFX_isActive(SCREENFX_COVER));
    SCREENFX_fadeOut(SCREENFX_WHITE, 0, 1.0f);
    SCREENFX_stopAll();  // refused too without the loading screen
    EXPECT_TRUE(SCREENFX_isActive(SCREENFX_WHITE));

    g_screenFxLoadingScreen = 1;
    SCREENFX_fadeOut(SCREENFX_COVER, 0, 0.5f);
    EXPECT_TRUE(SCREENFX_isActive(SCREENFX_COVER));
    SCREENFX_update(0.25f);
    EXPECT_EQ(SCREENFX_getCoverLatch(), 0u);
    SCREENFX_update(0.5f);
    // Ramped up to the end: it stays on screen and latches each frame it is drawn opaque.
    EXPECT_TRUE(SCREENFX_isActive(SCREENFX_COVER));
    EXPECT_EQ(SCREENFX_getCoverLatch(), 1u);
    SCREENFX_clearCoverLatch();
    SCREENFX_update(10.0f);
    EXPECT_EQ(SCREENFX_getCoverLatch(), 1u);
    SCREENFX_stopAll();
    for (int slot = 0; slot < SCREENFX_SLOT_COUNT; ++slot) EXPECT_FALSE(SCREENFX_isActive(slot)) << slot;
}

TEST_F(ScreenFxTimingTest, TheHudSlotSetsTheHudAlphaWithoutDrawing) {
    SCREENFX_fadeOut(SCREENFX_HUD, 0, 1.0f);
    ASSERT_EQ(g_screenFxHudAlphas.size(), 1u);  // applied at once
    EXPECT_FLOAT_EQ(g_screenFxHudAlphas[0], 0.0f);
    SCREENFX_update(0.5f);
    EXPECT_FLOAT_EQ(g_screenFxHudAlphas.back(), 0.5f);
    SCREENFX_fadeIn(SCREENFX_HUD, 0, 1.0f);
    EXPECT_FLOAT_EQ(g_screenFxHudAlphas.back(), 1.0f);
    SCREENFX_update(0.75f);
    EXPECT_FLOAT_EQ(g_screenFxHudAlphas.back(), 0.25f);
    const size_t before = g_screenFxHudAlphas.size();
    SCREENFX_update(0.5f);  // ends: applied once more at its final alpha
    EXPECT_EQ(g_screenFxHudAlphas.size(), before + 1);
    EXPECT_FLOAT_EQ(g_screenFxHudAlphas.back(), 0.0f);
    EXPECT_FALSE(SCREENFX_isActive(SCREENFX_HUD));
    // A draw of the HUD slot never sets up the overlay state.
    EXPECT_EQ(SCREENFX_draw(SCREENFX_HUD, 0), 0);
}

// Overlays in pixels: a 320 x 240 target, half the virtual screen's size.
class ScreenFxPixelTest : public lmtest::EngineTest {
protected:
    void SetUp() override {
        lmtest::EngineTest::SetUp();
        ASSERT_EQ(LMLIB_open(), 1);
        device = LM_getDevice();
        LM_immInit(64, 983040, 0, 0, 0, 0, 16);
        LM_immFlip();
        LM_setImmEnabled(1);
        LM_setRenderThread(0xFFFFFFFF);
        SCREENFX_reset();
        g_screenFxLoadingScreen = 1;
        SCREENFX_setLoadingScreenQuery(screenFxLoadingScreen);
    }

    void TearDown() override {
        SCREENFX_reset();
        LM_immShutdown();
        LM_setImmEnabled(0);
        lmtest::EngineTest::TearDown();
    }

    // One frame: flip, advance the effects, draw the screen overlays over a grey target.
    std::vector<uint32_t> frame(float dt) {
        LM_immFlip();
        SCREENFX_update(dt);
        LMRS_beginScene();
        device->Clear(0, nullptr, D3DCLEAR_TARGET, kBackground, 1.0f, 0);
        LM_immDrawScreenLayers();
        LMRS_endScene();
        UINT w = 0, h = 0;
        std::vector<uint32_t> pixels = d3d9test::targetPixels(device, &w, &h);
        EXPECT_EQ(w, 320u);
        EXPECT_EQ(h, 240u);
        return pixels;
    }

    // A pixel of the virtual screen's point (x, y).
    static uint32_t at(const std::vector<uint32_t>& pixels, int x, int y) {
        return pixels[static_cast<size_t>(y / 2) * 320 + static_cast<size_t>(x / 2)] & 0xFFFFFF;
    }

    static uint32_t grey(int level) {
        const auto c = static_cast<uint32_t>(level);
        return (c << 16) | (c << 8) | c;
    }

    static constexpr uint32_t kBackground = 0xFF808080;
    IDirect3DDevice9* device = nullptr;
};

TEST_F(ScreenFxPixelTest, LetterboxDarkensOnlyItsBands) {
    SCREENFX_fadeOut(SCREENFX_LETTERBOX, 0, 1.0f);
    struct Probe {
        int y;
        bool band;
    };
    const Probe probes[] = {{10, true}, {50, true}, {70, false}, {240, false}, {410, false}, {430, true}, {470, true}};
    for (const float dt : {0.5f, 0.5f}) {
        const std::vector<uint32_t> pixels = frame(dt);
        const float alpha = SCREENFX_getAlpha(SCREENFX_LETTERBOX);
        const int banded = static_cast<int>(128.0f * (1.0f - alpha));
        for (const Probe& p : probes) {
            for (const int x : {20, 320, 620}) {
                const uint32_t pixel = at(pixels, x, p.y);
                EXPECT_TRUE(d3d9test::near(pixel, grey(p.band ? banded : 128), 3))
                    << "alpha " << alpha << " at (" << x << ", " << p.y << ") " << d3d9test::hex(pixel);
            }
        }
    }
}

TEST_F(ScreenFxPixelTest, FlashAndFadeCoverTheScreenOverTime) {
    struct Case {
        int slot;
        bool up;
        int target;  // grey level at full alpha
    };
    const Case cases[] = {{SCREENFX_WHITE, true, 255}, {SCREENFX_BLACK, false, 0}, {SCREENFX_COVER, true, 0}};
    for (const Case& c : cases) {
        SCREENFX_reset();
        g_screenFxLoadingScreen = 1;
        SCREENFX_setLoadingScreenQuery(screenFxLoadingScreen);
        if (c.up) {
            SCREENFX_fadeOut(c.slot, 1, 0.5f);
        } else {
            SCREENFX_fadeIn(c.slot, 1, 0.5f);
        }
        // One frame of delay, then two quarter-second steps; the last frame shows the ramp's end.
        const float expectedAlpha[] = {c.up ? 0.0f : 1.0f, 0.5f, c.up ? 1.0f : 0.0f};
        for (const float alpha : expectedAlpha) {
            const std::vector<uint32_t> pixels = frame(0.25f);
            const int level = static_cast<int>(128.0f + (static_cast<float>(c.target) - 128.0f) * alpha);
            for (const int y : {40, 240, 440}) {
                const uint32_t pixel = at(pixels, 320, y);
                EXPECT_TRUE(d3d9test::near(pixel, grey(level), 3))
                    << "slot " << c.slot << " alpha " << alpha << " y " << y << " " << d3d9test::hex(pixel);
            }
        }
        EXPECT_EQ(SCREENFX_getCoverLatch(), c.slot == SCREENFX_COVER ? 1u : 0u) << c.slot;
    }
}

// A page over the level's overlays: a white panel in the middle of the virtual screen at the
// pages' first draw key, queued after the overlays as the pages are. While the game runs the
// black fade covers it; while it is paused (the pause page and the pages it opens) the panel
// reads over the fade, which still darkens the rest; the black cover hides it either way.
TEST_F(ScreenFxPixelTest, WhilePausedThePagesDrawOverTheLevelsOverlaysButNotOverTheCover) {
    const auto panelFrame = [this]() {
        LM_immFlip();
        SCREENFX_update(0.0f);
        LM_immSetOverlayState();
        LM_ImmBatch* panel = LM_immBegin(LM_IMM_TRIANGLE_STRIP, 0, 4, 0, 0, 200, nullptr, 0);
        EXPECT_NE(panel, nullptr);
        if (panel == nullptr) return std::vector<uint32_t>{};
        const float corners[4][2] = {{200.0f, 140.0f}, {440.0f, 140.0f}, {200.0f, 340.0f}, {440.0f, 340.0f}};
        for (const auto& corner : corners) {
            float x = 0.0f, y = 0.0f;
            LMRENDER_toDeviceCoordinates(corner[0], corner[1], &x, &y);
            LM_immVertex2(x, y);
            LM_immColor(1.0f, 1.0f, 1.0f, 1.0f);
        }
        LM_immEnd();
        LMRS_beginScene();
        device->Clear(0, nullptr, D3DCLEAR_TARGET, kBackground, 1.0f, 0);
        LM_immDrawScreenLayers();
        LMRS_endScene();
        UINT w = 0, h = 0;
        return d3d9test::targetPixels(device, &w, &h);
    };
    const struct {
        int slot;
        int paused;
        uint32_t panel;
    } cases[] = {{SCREENFX_BLACK, 0, 0x000000}, {SCREENFX_BLACK, 1, 0xFFFFFF}, {SCREENFX_COVER, 1, 0x000000}};
    for (const auto& c : cases) {
        SCREENFX_reset();
        SCREENFX_setLoadingScreenQuery(screenFxLoadingScreen);
        SCREENFX_set(c.slot, 0, 0.0f, 0.0f, SCREENFX_ACTIVE);  // no duration: full black at once
        GAME_STATE.paused = c.paused;
        const std::vector<uint32_t> pixels = panelFrame();
        GAME_STATE.paused = 0;
        ASSERT_FALSE(pixels.empty());
        EXPECT_TRUE(d3d9test::near(at(pixels, 320, 240), c.panel, 3))
            << "slot " << c.slot << " paused " << c.paused << " " << d3d9test::hex(at(pixels, 320, 240));
        EXPECT_TRUE(d3d9test::near(at(pixels, 40, 40), 0x000000, 3))
            << "slot " << c.slot << " paused " << c.paused << ": the level stays black";
    }
}

// The game's own frame: the letterbox bars the effects queue early in the frame are drawn by the
// UI+HUD context over the World, which has no camera here and only clears to grey.
class ScreenFxGameContextsTest : public ScreenFxPixelTest {
protected:
    void SetUp() override {
        ScreenFxPixelTest::SetUp();
        LMCONTEXT_init();
        LMCONTEXT_registerGameContexts();
        CONTEXT_init();
        LMCONTEXT_setCurrent(CONTEXT_get(CONTEXT_WORLD));
        LMCONTEXT_setClearColour(1.0f, 0.5f, 0.5f, 0.5f);
    }

    void TearDown() override {
        CONTEXT_destroyAll();
        for (int slot = 0; slot < CONTEXT_SLOTS; ++slot) CONTEXT_setCallbackSet(slot, nullptr);
        LMCONTEXT_destroyAll();
        ScreenFxPixelTest::TearDown();
    }

    // One game frame: flip, the effects, the contexts; then the frame is presented.
    std::vector<uint32_t> gameFrame(float dt) {
        LM_immFlip();
        SCREENFX_update(dt);
        CONTEXT_renderFrame();
        LMCONTEXT_frameStep();
        UINT w = 0;
        std::vector<uint32_t> pixels = lmtest::presentedFrame(device, &w);
        EXPECT_EQ(w, 320u);
        return pixels;
    }
};

TEST_F(ScreenFxGameContextsTest, TheUIContextDrawsTheLetterboxBarsOverTheWorld) {
    SCREENFX_fadeOut(SCREENFX_LETTERBOX, 0, 1.0f);
    for (const float dt : {0.5f, 0.5f}) {
        const std::vector<uint32_t> pixels = gameFrame(dt);
        const float alpha = SCREENFX_getAlpha(SCREENFX_LETTERBOX);
        const int banded = static_cast<int>(128.0f * (1.0f - alpha));
        for (const int y : {10, 50, 430, 470}) {
            const uint32_t pixel = at(pixels, 320, y);
            EXPECT_TRUE(d3d9test::near(pixel, grey(banded), 3))
                << "alpha " << alpha << " at y " << y << " " << d3d9test::hex(pixel);
        }
        for (const int y : {70, 240, 410}) {
            const uint32_t pixel = at(pixels, 320, y);
            EXPECT_TRUE(d3d9test::near(pixel, grey(128), 3)) << "y " << y << " " << d3d9test::hex(pixel);
        }
    }
}

}  // namespace
